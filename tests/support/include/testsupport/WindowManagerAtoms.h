#pragma once

#include <utils/WindowManagerAtoms.h>

namespace testsupport
{

/** The product's own naming of the window manager's atoms: on a bare test display the first window a
    test opens would otherwise fail with an X error. The message-thread main calls it before the
    framework opens the display. */
using utils::nameWindowManagerAtoms;

} // namespace testsupport
