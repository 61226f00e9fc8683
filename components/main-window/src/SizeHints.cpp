// Only this file sees the X11 declarations: their macros would clash with ordinary names elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "SizeHints.h"

namespace kalmora
{

void sendSizeHints (juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        windowSystem->updateConstraints (reinterpret_cast<::Window> (peer.getNativeHandle()));
#else
    juce::ignoreUnused (peer);
#endif
}

} // namespace kalmora
