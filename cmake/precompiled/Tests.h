// The framework's and the test framework's headers, parsed once into the tests' precompiled header.
#include "Framework.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
