#include "settings/SettingsPanel.h"

namespace kalmora
{

namespace
{
    const juce::String settingsPanelId { "settingsPanel" };
}

const juce::String& SettingsPanel::componentId = settingsPanelId;

SettingsPanel::SettingsPanel (Model modelToUse)
    : model (std::move (modelToUse))
{
    setComponentID (componentId);
}

SettingsPanel::~SettingsPanel() = default;

} // namespace kalmora
