#pragma once

namespace testsupport
{

/** JUCE looks some window-manager atoms (WM_PROTOCOLS, WM_STATE, ...) up only if they already exist
    on the display, and then writes window properties with them all the same: on a bare test display,
    with no window manager and no other client, the first window a test opens fails with an X error
    that ends the process. This names them as a window manager would, on a connection kept open for
    the whole run. Must run before JUCE opens the display; the message-thread main calls it.
    Answers whether a display was there and every atom got named; later calls answer the same. */
bool nameWindowManagerAtoms();

} // namespace testsupport
