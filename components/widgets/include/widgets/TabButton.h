#pragma once

#include <trelvane/Label.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** A tab of the tabbed component: the framework tab button with the tab name in a centred maker
    label over it and the pointing-hand cursor. The look and feel draws the button itself.
    Message thread; owned by its tab bar. */
class TabButton : public juce::TabBarButton
{
public:
    TabButton (const juce::String& name, juce::TabbedButtonBar& bar);
    ~TabButton() override;

    const trelvane::Label& getLabel() const noexcept { return label; }

    void resized() override;

private:
    trelvane::Label label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabButton)
};

} // namespace kalmora
