#pragma once

#include "preamp/EnhancePresetsDropdown.h"

#include <enhance/EnhancePresetModel.h>
#include <model/Model.h>
#include <widgets/PushButton.h>

#include <trelvane/IgnoredComponent.h>

#include <optional>

namespace kalmora
{

/** The preset row of the enhance edit view: the preset dropdown and the button that restores the current
    preset's built-in values, enabled only while the user's edits differ from them. Follows the role's
    preset index in the model.

    Lives on the message thread; the edit view's body owns and destroys it. */
class EnhancePresetControls : public trelvane::IgnoredComponent,
                              public Model::Listener,
                              public EnhancePresetModel::Listener,
                              public juce::ComponentListener
{
public:
    EnhancePresetControls (const Model& model, PreampRole role);
    ~EnhancePresetControls() override;

    /** True when there is no current preset model. */
    bool hasDefaultSettings() const;
    /** Empty when the model's preset index names no built-in preset. */
    juce::String getCurrentPresetName() const;
    float getMinimumRequiredHeight() const;

    PushButton& getResetButton() noexcept { return resetButton; }
    EnhancePresetsDropdown& getDropdown() noexcept { return dropdown; }

    void resized() override;

private:
    void modelEnhancePresetChanged (PreampRole changedRole) override;
    void compressionAmountChanged (const EnhancePresetModel&) override;
    void eqBandLevelChanged (const EnhancePresetModel&, enhance::EqBand) override;
    void rumbleReductionChanged (const EnhancePresetModel&) override;
    void componentEnablementChanged (juce::Component& component) override;

    void updateCurrentPresetModel();
    void updateResetButtonEnablement();
    void showModelPreset();

    Model model;
    PreampRole role;
    std::optional<EnhancePresetModel> currentPresetModel;
    PushButton resetButton;
    EnhancePresetsDropdown dropdown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnhancePresetControls)
};

} // namespace kalmora
