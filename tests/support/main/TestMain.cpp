// The main of every test binary: a failed assertion, ours or JUCE's, fails the test that hit it.

#include "testsupport/TestMainHooks.h"

#include <gmock/gmock.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleMock (&argc, argv);
    testsupport::installAssertionHooks();

    return RUN_ALL_TESTS();
}
