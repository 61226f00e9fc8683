/*
 * Shows and edits a preset's rumble reduction as a radio group, one button per entry of
 * constants::rumbleReductionOptions, so a button's index is the option's index in that list. A
 * user's pick writes the option to the preset model; a change in the model reselects the matching
 * button. A caption sits under the group, laid out as a column.
 */
#include "preamp/RumbleReductionControls.h"

#include <base-components/ColourIds.h>
#include <base-components/FontScheme.h>
#include <widgets/Column.h>

#include <algorithm>

namespace kalmora
{
RumbleReductionControls::RumbleReductionControls (EnhancePresetModel presetModelToUse)
    : presetModel (std::move (presetModelToUse))
{
    for (const auto& option : constants::rumbleReductionOptions)
    {
        auto button = createRadioButton (option);
        // The fill colour is read from the look and feel once, at construction.
        button->setColour (RadioButton::selectedFillColourId, findColour (colourIds::selectedFill));
        radioGroup.addButton (std::move (button));
    }

    // Selected before the callback is set, so opening writes nothing.
    radioGroup.setSelectedIndex (indexOf (presetModel.getRumbleReduction()));
    radioGroup.onChange = [this]
    {
        const auto index = radioGroup.getSelectedIndex();
        // Guards against -1 (nothing selected) and any index past the option list.
        if (index >= 0 && static_cast<size_t> (index) < constants::rumbleReductionOptions.size())
            presetModel.setRumbleReduction (constants::rumbleReductionOptions[static_cast<size_t> (index)]);
    };
    addAndMakeVisible (radioGroup);

    caption.setText (juce::translate ("Rumble Reduction"));
    caption.setJustificationType (juce::Justification::centred);
    caption.setAccessible (false);
    caption.setFontId (fontId::small);
    addAndMakeVisible (caption);

    // Registered last, so notices arrive only once the group and its callback exist; the
    // destructor removes it.
    presetModel.addListener (this);
}

RumbleReductionControls::~RumbleReductionControls()
{
    presetModel.removeListener (this);
}

float RumbleReductionControls::getMinimumRequiredHeight() const
{
    // Matches what resized stacks: the group's height, its top and bottom margins, and the
    // caption's unwrapped height.
    const auto& margin = constants::rumbleReductionRadioGroupMargin;
    return radioGroup.getMinimumRequiredHeight() + margin.top + margin.bottom +
           caption.getUnwrappedHeight();
}

void RumbleReductionControls::resized()
{
    // Rebuilt at each resize; the group stays at its minimum height with its margin, and the
    // caption row goes below.
    auto column = createColumn (juce::FlexBox::AlignItems::stretch);
    column.items.add (juce::FlexItem (radioGroup)
                          .withHeight (radioGroup.getMinimumRequiredHeight())
                          .withMargin (constants::rumbleReductionRadioGroupMargin));
    column.items.add (labelRow (caption));
    column.performLayout (getLocalBounds());
}

// Reads the current option from the model rather than from the argument.
void RumbleReductionControls::rumbleReductionChanged (const EnhancePresetModel&)
{
    // A changed selection writes the same option back, which leaves the tree as it is.
    radioGroup.setSelectedIndex (indexOf (presetModel.getRumbleReduction()));
}

std::unique_ptr<RadioButton> createRadioButton (enhance::RumbleReduction rumbleReduction)
{
    auto button = std::make_unique<RadioButton>();
    // The button shows the option's name as its text and its title as the button title.
    button->setText (rumbleReduction.getName());
    button->setButtonTitle (rumbleReduction.getTitle());
    return button;
}

int indexOf (enhance::RumbleReduction rumbleReduction)
{
    const auto& options = constants::rumbleReductionOptions;
    const auto found = std::find (options.begin(), options.end(), rumbleReduction);
    // Example: the third option gives 2; an option not in the list gives -1, which is passed to
    // setSelectedIndex as is.
    return found == options.end() ? -1 : static_cast<int> (std::distance (options.begin(), found));
}

} // namespace kalmora
