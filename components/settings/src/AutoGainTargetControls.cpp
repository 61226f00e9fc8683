/*
 * Shows and edits the device's Auto Gain target: a title, a line of description and a radio group
 * of Default, Stream and Camera. The group's index stands for the target's variant in both
 * directions: the model's target selects a button, and a user's choice is turned back into a
 * target and written to the model. As a model listener the group follows target changes made
 * elsewhere. The minimum height is the same sum the column lays out, kept in fractions.
 */
#include "settings/AutoGainTargetControls.h"

#include <base-components/FontScheme.h>
#include <widgets/Column.h>

namespace kalmora
{

namespace
{
    const juce::BorderSize<int> targetButtonPadding { 2, 10, 2, 10 };

    juce::String getTargetText (autoGain::Target target)
    {
        // A variant outside the three cases falls through to empty text.
        switch (target.getVariant())
        {
        case autoGain::Target::defaultTarget:
            return juce::translate ("Default");
        case autoGain::Target::stream:
            return juce::translate ("Stream");
        case autoGain::Target::camera:
            return juce::translate ("Camera");
        }
        return {};
    }
} // namespace

//==============================================================================
const juce::FlexItem::Margin AutoGainTargetControlsTitle::margin { 0.0f, 0.0f, 5.0f, 0.0f };

AutoGainTargetControlsTitle::AutoGainTargetControlsTitle()
    : trelvane::Label ("Auto Gain", fontId::subheading2)
{
    setWantsKeyboardFocus (true);
}

//==============================================================================
const juce::FlexItem::Margin AutoGainTargetRadioGroup::margin { 5.0f, 0.0f, 0.0f, 0.0f };

AutoGainTargetRadioGroup::AutoGainTargetRadioGroup()
{
    // Buttons are added in variant order so that button index and variant value match; the
    // constructor, onChange and modelAutoGainTargetChanged all rely on this.
    for (const auto variant : { autoGain::Target::defaultTarget, autoGain::Target::stream, autoGain::Target::camera })
        addButton (createRadioButton (variant));

    // Nothing is connected yet, so this default selection reaches no model.
    setSelectedIndex (0);
}

std::unique_ptr<RadioButton> AutoGainTargetRadioGroup::createRadioButton (autoGain::Target target)
{
    auto button = std::make_unique<RadioButton>();
    button->setPadding (targetButtonPadding);
    button->setText (getTargetText (target));
    return button;
}

//==============================================================================
AutoGainTargetControls::AutoGainTargetControls (Model modelToUse)
    : model (std::move (modelToUse))
    , title (std::make_unique<AutoGainTargetControlsTitle>())
    , radioGroup (std::make_unique<AutoGainTargetRadioGroup>())
{
    addAndMakeVisible (*title);

    description.setText (juce::translate ("Change the target Mic Level for Auto Gain:"));
    description.setWantsKeyboardFocus (true);
    addAndMakeVisible (description);

    // Selected before the callback exists, so showing the model's target writes nothing back.
    radioGroup->setSelectedIndex (static_cast<int> (model.getAutoGainTarget().getVariant()));

    radioGroup->onChange = [this]
    {
        const auto index = radioGroup->getSelectedIndex();
        // Guards the cast: a selection of -1 or an index past the known target levels is never
        // written to the model.
        if (index >= 0 && static_cast<std::size_t> (index) < autoGain::Target::m_targetLevels.size())
            model.setAutoGainTarget (autoGain::Target (static_cast<autoGain::Target::Variant> (index)));
    };

    addAndMakeVisible (*radioGroup);
    model.addListener (*this);
}

AutoGainTargetControls::~AutoGainTargetControls()
{
    // Unregistered before the members go, so no target change reaches a destroyed radio group.
    model.removeListener (*this);
}

void AutoGainTargetControls::modelAutoGainTargetChanged()
{
    // Follows a target set from elsewhere, for example by a factory reset of the device.
    radioGroup->setSelectedIndex (static_cast<int> (model.getAutoGainTarget().getVariant()));
}

float AutoGainTargetControls::getMinimumRequiredHeight() const
{
    // Kept as a float without rounding: the title, its 5-pixel bottom margin, the description and
    // the group's own minimum.
    return title->getUnwrappedHeight() + AutoGainTargetControlsTitle::margin.bottom +
           description.getUnwrappedHeight() + radioGroup->getMinimumRequiredHeight();
}

void AutoGainTargetControls::resized()
{
    auto column = createColumn (juce::FlexBox::AlignItems::stretch);

    column.items.add (labelRow (*title).withMargin (AutoGainTargetControlsTitle::margin));
    column.items.add (labelRow (description));
    column.items.add (juce::FlexItem (*radioGroup)
                          .withHeight (radioGroup->getMinimumRequiredHeight())
                          .withWidth (radioGroup->getMinimumRequiredWidth())
                          .withMargin (AutoGainTargetRadioGroup::margin));

    // Laid out in float bounds, matching the unrounded height the device settings give this
    // component.
    column.performLayout (getLocalBounds().toFloat());
}

} // namespace kalmora
