#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** Tells the window manager the peer's current size limits at once, rather than at the window's next
    move or resize. Message thread. */
void sendSizeHints (juce::ComponentPeer& peer);

} // namespace kalmora
