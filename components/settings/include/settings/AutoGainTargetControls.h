#pragma once

#include <autogain/Target.h>
#include <model/Model.h>
#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>
#include <widgets/RadioGroup.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

/** "Auto Gain", in every language. Message thread; owned by the target controls. */
class AutoGainTargetControlsTitle : public trelvane::Label
{
public:
    static const juce::FlexItem::Margin margin;

    AutoGainTargetControlsTitle();
};

/** Default, Stream and Camera, in target order. Message thread; owned by the target controls. */
class AutoGainTargetRadioGroup : public RadioGroup
{
public:
    static const juce::FlexItem::Margin margin;

    AutoGainTargetRadioGroup();

    static std::unique_ptr<RadioButton> createRadioButton (autoGain::Target target);
};

/** The auto gain target choice: shows the model's target and stores the one the user picks.

    Message thread; owned by the device settings, which rebuild it with every description of the device. */
class AutoGainTargetControls : public trelvane::IgnoredComponent, public Model::Listener
{
public:
    explicit AutoGainTargetControls (Model model);
    ~AutoGainTargetControls() override;

    void resized() override;
    void modelAutoGainTargetChanged() override;

    /** Leaves out the group's margin above, so the column is that much short at this height. */
    float getMinimumRequiredHeight() const;

    AutoGainTargetControlsTitle& getTitle() noexcept { return *title; }
    trelvane::Label& getDescription() noexcept { return description; }
    AutoGainTargetRadioGroup& getRadioGroup() noexcept { return *radioGroup; }

private:
    Model model;
    std::unique_ptr<AutoGainTargetControlsTitle> title;
    trelvane::Label description;
    std::unique_ptr<AutoGainTargetRadioGroup> radioGroup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGainTargetControls)
};

} // namespace kalmora
