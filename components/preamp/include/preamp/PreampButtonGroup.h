#pragma once

#include "preamp/EnhancePresetsDropdown.h"
#include "preamp/PreampHeaderLayout.h"

#include <model/Model.h>
#include <widgets/PushButton.h>
#include <widgets/ToggleButton.h>

#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

/** The preamp's mute toggle, a microphone crossed out while on. Message thread; owned by its group. */
class PreampMuteButton : public ToggleButton
{
public:
    PreampMuteButton();
};

/** The row of large buttons under a preamp's fader: Auto Gain, Enhance (with the preset dropdown in its
    corner) and Mute, each with a caption below. The device type decides the order, through a strategy
    chosen once: the same kind of device always gets the same page. Clicks write to the model; model
    changes of this preamp move the buttons and the dropdown without writing back. The state machine of
    the controls enables the buttons and shows or hides the group.

    Lives on the message thread; owned by its MainPreampControls. */
class PreampButtonGroup : public trelvane::IgnoredComponent, private Model::Listener
{
public:
    /** Places the buttons and orders the keyboard focus for one kind of device. Owned by its group. */
    class DeviceTypeStrategy
    {
    public:
        explicit DeviceTypeStrategy (PreampButtonGroup& group);
        virtual ~DeviceTypeStrategy() = default;

        /** Seven items: gap, button, gap, Enhance, gap, button, gap; buttons flex 3, gaps flex 1. */
        virtual juce::Array<juce::FlexItem> getFlexItems() = 0;
        virtual void resetFocusOrder() = 0;

    protected:
        PreampButtonGroup& group;
    };

    /** Auto Gain, Enhance, Mute. */
    class KalmoraOneStrategy : public DeviceTypeStrategy
    {
    public:
        using DeviceTypeStrategy::DeviceTypeStrategy;
        juce::Array<juce::FlexItem> getFlexItems() override;
        void resetFocusOrder() override;
    };

    /** Mute, Enhance, Auto Gain, on both preamps. */
    class KalmoraTwoStrategy : public DeviceTypeStrategy
    {
    public:
        using DeviceTypeStrategy::DeviceTypeStrategy;
        juce::Array<juce::FlexItem> getFlexItems() override;
        void resetFocusOrder() override;
    };

    PreampButtonGroup (const Model& model, PreampRole role);
    ~PreampButtonGroup() override;

    void setAutoGainButtonEnabled (bool shouldBeEnabled);
    void setMuteButtonEnabled (bool shouldBeEnabled);

    /** Picks the strategy for the connected device's type and orders the focus by it. */
    void resetDeviceStrategy();

    /** The dropdown's arrow takes the Enhance button's content colour for its state. */
    void updateEnhanceDropdownColour();

    /** 25 by 25, two pixels in from the Enhance button's bottom-right corner. */
    juce::Rectangle<int> calculatePresetsDropdownBounds() const;

    void resized() override;

    PreampMuteButton& getMuteButton() noexcept { return *muteButton; }
    PreampEnhanceButton& getEnhanceButton() noexcept { return enhanceButton; }
    EnhancePresetsDropdown& getPresetsDropdown() noexcept { return presetsDropdown; }
    PushButton& getAutoGainButton() noexcept { return autoGainButton; }
    trelvane::Label& getMuteCaption() noexcept { return muteCaption; }
    trelvane::Label& getEnhanceCaption() noexcept { return enhanceCaption; }
    trelvane::Label& getAutoGainCaption() noexcept { return autoGainCaption; }

private:
    void modelAutoGainStateChanged (PreampRole changedRole) override;
    void modelPreampEnhanceChanged (PreampRole changedRole) override;
    void modelPreampMuteChanged (PreampRole changedRole) override;
    void modelEnhancePresetChanged (PreampRole changedRole) override;

    Model model;
    PreampRole role;
    std::unique_ptr<DeviceTypeStrategy> strategy;
    std::unique_ptr<PreampMuteButton> muteButton;
    trelvane::Label muteCaption;
    PreampEnhanceButton enhanceButton;
    EnhancePresetsDropdown presetsDropdown;
    trelvane::Label enhanceCaption;
    PushButton autoGainButton;
    trelvane::Label autoGainCaption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampButtonGroup)
};

} // namespace kalmora
