#pragma once

// The app space's error kinds belong to the device library; this header is kept for its users.
#include <ada/Errors.h>
