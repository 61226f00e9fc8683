#pragma once

#include <enhance/EnhancePresetModel.h>
#include <widgets/RadioGroup.h>

#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>

#include <memory>
#include <vector>

namespace kalmora
{

namespace constants
{
    /** Every rumble reduction option, in the order of the buttons. */
    inline const std::vector<enhance::RumbleReduction> rumbleReductionOptions {
        enhance::RumbleReduction::None,
        enhance::RumbleReduction::Low,
        enhance::RumbleReduction::High,
    };

    /** The gap between the options and the caption under them. */
    inline const juce::FlexItem::Margin rumbleReductionRadioGroupMargin { 0.0f, 0.0f, 2.0f, 0.0f };
} // namespace constants

/** The rumble reduction choice of one preset: "None", "Low" and "High" in a row, captioned below.
    Mirrors the preset model's option from construction on and writes a choice back to it.
    Lives on the message thread; the edit view's body owns it and replaces it with each new preset. */
class RumbleReductionControls : public trelvane::IgnoredComponent, public EnhancePresetModel::Listener
{
public:
    explicit RumbleReductionControls (EnhancePresetModel presetModel);
    ~RumbleReductionControls() override;

    float getMinimumRequiredHeight() const;

    RadioGroup& getRadioGroup() noexcept { return radioGroup; }
    const trelvane::Label& getCaption() const noexcept { return caption; }

    void resized() override;

private:
    void rumbleReductionChanged (const EnhancePresetModel&) override;

    EnhancePresetModel presetModel;
    RadioGroup radioGroup;
    trelvane::Label caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RumbleReductionControls)
};

/** A button showing the option's name, its title as the accessible title (both translated). */
std::unique_ptr<RadioButton> createRadioButton (enhance::RumbleReduction rumbleReduction);

/** The option's position in constants::rumbleReductionOptions, or -1. */
int indexOf (enhance::RumbleReduction rumbleReduction);

} // namespace kalmora
