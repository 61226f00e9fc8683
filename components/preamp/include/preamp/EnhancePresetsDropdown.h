#pragma once

#include <model/Model.h>
#include <widgets/ComboBox.h>

namespace kalmora
{

/** The list of built-in enhance presets: one item per preset, in preset order, item id = index + 1, the
    preset's own name as text. Both preset dropdowns of a preamp (the button group's and the edit view's)
    are this class, kept in step with the model through showPreset and writing with choosePreset.

    Lives on the message thread; its owner destroys it, also from inside onChange (called through a copy). */
class EnhancePresetsDropdown : public ComboBox
{
public:
    EnhancePresetsDropdown();

    /** Ticks the item of the preset index without announcing it, so the next pick of any other item
        is heard; an index that names no preset leaves nothing ticked. Owners call it at construction
        and on every modelEnhancePresetChanged for their role, whoever changed the index. */
    void showPreset (int presetIndex);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnhancePresetsDropdown)
};

/** The name of the built-in preset at the index, or the empty text when the index names none. */
juce::String getPresetName (int presetIndex);

/** What a pick in a preset dropdown does: stores the preset index for the role, then turns enhance on,
    so choosing a preset always enables it. */
void choosePreset (Model& model, PreampRole role, int presetIndex);

} // namespace kalmora
