#include "preamp/EnhancePresetControls.h"

#include <base-components/Icons.h>

namespace kalmora
{
namespace
{
    constexpr int resetIconSize = 17;
    constexpr int dropdownIconSize = 11;
    constexpr float resetButtonRightMargin = 6.0f;
} // namespace

EnhancePresetControls::EnhancePresetControls (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
{
    updateCurrentPresetModel();

    resetButton.setButtonTitle (juce::translate ("Restore preset defaults"));
    resetButton.setIcon (getResetIcon());
    resetButton.setIconSize (resetIconSize, resetIconSize);
    resetButton.setPadding ({ 2, 6, 2, 6 });
    updateResetButtonEnablement();
    resetButton.addComponentListener (this);
    resetButton.onClick = [this]
    {
        // Disabled without a preset model, so a click always finds one; the sliders, the rumble choice
        // and this button follow through the preset model's callbacks.
        if (currentPresetModel.has_value())
            currentPresetModel->reset();
    };
    addAndMakeVisible (resetButton);

    dropdown.setIconSize (dropdownIconSize, dropdownIconSize);
    dropdown.setMenuOffset ({ 0, 0 });
    dropdown.setPadding ({ 0, 16, 0, 6 });
    showModelPreset();
    dropdown.onChange = [this] { choosePreset (model, role, dropdown.getSelectedItemIndex()); };
    addAndMakeVisible (dropdown);

    model.addListener (*this);
}

EnhancePresetControls::~EnhancePresetControls()
{
    model.removeListener (*this);
    resetButton.removeComponentListener (this);
    if (currentPresetModel.has_value())
        currentPresetModel->removeListener (this);
}

bool EnhancePresetControls::hasDefaultSettings() const
{
    return ! currentPresetModel.has_value() || currentPresetModel->hasDefaultSettings();
}

juce::String EnhancePresetControls::getCurrentPresetName() const
{
    return getPresetName (model.getEnhancePresetIndex (role));
}

float EnhancePresetControls::getMinimumRequiredHeight() const
{
    return static_cast<float> (std::max (resetButton.getMinimumRequiredHeight(), dropdown.getMinimumRequiredHeight()));
}

void EnhancePresetControls::resized()
{
    const auto width = getWidth() / 2;
    const juce::Rectangle<int> row { (getWidth() - width) / 2, 0, width, getHeight() };

    juce::FlexBox flexBox;
    flexBox.items.add (juce::FlexItem (resetButton)
                           .withWidth (static_cast<float> (resetButton.getMinimumRequiredWidth()))
                           .withMargin ({ 0.0f, resetButtonRightMargin, 0.0f, 0.0f }));
    flexBox.items.add (juce::FlexItem (dropdown).withFlex (1.0f));
    flexBox.performLayout (row);
}

void EnhancePresetControls::modelEnhancePresetChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    updateCurrentPresetModel();
    updateResetButtonEnablement();
    showModelPreset();
}

void EnhancePresetControls::compressionAmountChanged (const EnhancePresetModel&)
{
    updateResetButtonEnablement();
}

void EnhancePresetControls::eqBandLevelChanged (const EnhancePresetModel&, enhance::EqBand)
{
    updateResetButtonEnablement();
}

void EnhancePresetControls::rumbleReductionChanged (const EnhancePresetModel&)
{
    updateResetButtonEnablement();
}

void EnhancePresetControls::componentEnablementChanged (juce::Component& component)
{
    // Heard before the framework moves the focus away from a disabled component, so the focus is
    // still on the button (or its inner button) here.
    if (&component == &resetButton && ! resetButton.isEnabled() && resetButton.hasKeyboardFocus (true))
        dropdown.getBox().grabKeyboardFocus();
}

void EnhancePresetControls::updateCurrentPresetModel()
{
    // The old copy goes first and takes its registration with it.
    currentPresetModel.reset();

    if (auto presetModel = model.getEnhancePresetModel (role, model.getEnhancePresetIndex (role)))
    {
        currentPresetModel.emplace (*presetModel);
        currentPresetModel->addListener (this);
    }
}

void EnhancePresetControls::updateResetButtonEnablement()
{
    resetButton.setEnabled (currentPresetModel.has_value() && ! currentPresetModel->hasDefaultSettings());
}

void EnhancePresetControls::showModelPreset()
{
    const auto index = model.getEnhancePresetIndex (role);
    dropdown.setText (getPresetName (index));
    // The tick follows too, whoever changed the index: the framework box ignores a pick of the ticked
    // item, so a stale tick would swallow the user's choice of the preset it names.
    dropdown.showPreset (index);
}

} // namespace kalmora
