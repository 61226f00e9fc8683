#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace kalmora
{

/** The product's icon in the system tray. Nothing in the application makes one: on desktops
    without a tray host the framework shows it as a small window of its own.
    Message thread; owned by whoever made it. */
class SystemTrayIcon : public juce::SystemTrayIconComponent
{
public:
    /** Called, through a copy, with every mouse-up on the icon; empty until set. */
    std::function<void (const juce::MouseEvent&)> onMouseUp;

    /** Shows the product's tray image. */
    SystemTrayIcon();
    ~SystemTrayIcon() override;

    void mouseUp (const juce::MouseEvent& event) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemTrayIcon)
};

} // namespace kalmora
