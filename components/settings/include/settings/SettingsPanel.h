#pragma once

#include <model/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The settings page, shown in place of the other pages while the model says the settings are
    visible. An empty page for now: its sections are filled in by their own work later.

    Lives on the message thread; built by the page controller, owned by the main window component
    until the next page replaces it. */
class SettingsPanel : public juce::Component
{
public:
    static const juce::String& componentId;

    explicit SettingsPanel (Model model);
    ~SettingsPanel() override;

private:
    Model model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

} // namespace kalmora
