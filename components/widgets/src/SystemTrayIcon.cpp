#include "widgets/SystemTrayIcon.h"

#include <base-components/Images.h>

namespace kalmora
{

SystemTrayIcon::SystemTrayIcon()
{
    setIconImage (getTrayIconImage(), {});
}

SystemTrayIcon::~SystemTrayIcon() = default;

void SystemTrayIcon::mouseUp (const juce::MouseEvent& event)
{
    // The callback may delete this icon.
    if (auto callback = onMouseUp)
        callback (event);
}

} // namespace kalmora
