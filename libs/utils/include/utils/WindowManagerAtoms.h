#pragma once

namespace utils
{

/** The framework looks the window manager's atoms (WM_STATE, WM_PROTOCOLS, _NET_WM_STATE, ...) up once,
    when it opens the display, and only if they already exist; it then uses them all the same. On a
    display no window manager has prepared, every check of whether a window is showing (made on layout,
    focus and removal of components) becomes a failed request, which assertion-enabled builds report
    as "X returned BadAtom", and windows are created without their protocols. This names the atoms as a
    window manager would, on a connection of its own kept for the whole run (a bare X server forgets
    every name when its last client leaves).

    Must run before the framework opens the display (before juce::Desktop is first used); message
    thread. Answers whether a display was there and every atom got named; later calls answer the same. */
bool nameWindowManagerAtoms();

} // namespace utils
