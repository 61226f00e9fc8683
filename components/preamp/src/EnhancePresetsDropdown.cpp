/*
 * Fills the presets dropdown from the enhance preset list. It also maps a preset index to its
 * name, and lets the user's pick set both the preset index and the enhance switch in the model.
 */
#include "preamp/EnhancePresetsDropdown.h"

#include <base-components/Icons.h>
#include <enhance/Preset.h>

namespace kalmora
{

EnhancePresetsDropdown::EnhancePresetsDropdown()
{
    setIcon (getDropdownArrowIcon());
    setPadding ({ 5, 5, 5, 5 });
    setStyle (Button::Style::flat);

    const auto& presets = enhance::getPresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        juce::PopupMenu::Item item (presets[i].name);
        // The item IDs start at 1 because a popup menu does not use ID 0. Index i therefore
        // becomes ID i + 1.
        item.itemID = static_cast<int> (i) + 1;
        addMenuItem (item);
    }
}

void EnhancePresetsDropdown::showPreset (int presetIndex)
{
    // An index outside the list selects item id 0, which clears the tick.
    setSelectedItem (presetIndex, juce::dontSendNotification);
}

juce::String getPresetName (int presetIndex)
{
    if (const auto preset = enhance::findPresetAt (presetIndex))
        return preset->name;
    // An index with no preset gives an empty name.
    return {};
}

void choosePreset (Model& model, PreampRole role, int presetIndex)
{
    // The index is set first and the enhance switch second, so enhancing turns on with the newly
    // chosen preset.
    model.setEnhancePresetIndex (role, presetIndex);
    model.setPreampEnhanced (role, true);
}

} // namespace kalmora
