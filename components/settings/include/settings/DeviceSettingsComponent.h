#pragma once

#include "settings/AutoGainTargetControls.h"

#include <model/Model.h>
#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>
#include <widgets/PushButton.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kalmora
{

/** "Disconnected", or "Connected:" and the product's name. */
juce::String getConnectivityStatus (const Model& model);

/** Puts an OK/Cancel question to the user and answers later, on the message thread, with true for OK.
    The answer may come after whoever asked is gone; the asker guards its own lifetime. */
using Confirmer = std::function<void (const juce::String& title, const juce::String& message,
                                      std::function<void (bool confirmed)> answer)>;

/** The operating system's OK/Cancel box with the warning icon, attached to no component, asynchronous.
    On Linux the framework draws it as an AlertWindow through the current look and feel. */
Confirmer makeNativeConfirmer();

/** The section's title, "Kalmora" in every language. Message thread; owned by the device settings. */
class DeviceSettingsTitleLabel : public trelvane::Label
{
public:
    static const juce::FlexItem::Margin margin;

    DeviceSettingsTitleLabel();
};

/** "Restore factory defaults": asks for confirmation and calls onRestoreConfirmed on OK. The answer
    reaches the button only while it still exists and is showing; a page rebuilt meanwhile (unplug,
    another device, a theme change) drops it.

    Message thread; owned by the device settings. */
class FactoryDefaultButton : public PushButton
{
public:
    static const juce::FlexItem::Margin margin;

    /** Called, through a copy, when the user confirms. */
    std::function<void()> onRestoreConfirmed;

    explicit FactoryDefaultButton (Confirmer confirmer = makeNativeConfirmer());

private:
    void askForConfirmation();

    Confirmer confirmer;
};

/** The settings page's "Kalmora" section: the connection line and, once the device's offer is known,
    its sample rate, versions, the factory reset and the auto gain target. Reads and writes the model;
    the device mediator does the rest.

    Message thread; built with every settings page and owned by it. */
class DeviceSettingsComponent : public trelvane::IgnoredComponent, public Model::Listener
{
public:
    explicit DeviceSettingsComponent (Model model, Confirmer confirmer = makeNativeConfirmer());
    ~DeviceSettingsComponent() override;

    void resized() override;
    void modelDeviceSpecificationChanged() override;

    float getMinimumRequiredHeight() const;

    void showDevicePropertyLabels();
    void hideDevicePropertyLabels();
    void updateLayout();

    // For the page and its tests.
    DeviceSettingsTitleLabel& getTitleLabel() noexcept { return *titleLabel; }
    trelvane::Label& getStatusLabel() noexcept { return statusLabel; }
    trelvane::Label& getSampleRateLabel() noexcept { return sampleRateLabel; }
    trelvane::Label& getFirmwareLabel() noexcept { return firmwareLabel; }
    trelvane::Label& getDriverLabel() noexcept { return driverLabel; }
    FactoryDefaultButton& getFactoryDefaultButton() noexcept { return *factoryDefaultButton; }
    /** Null until the device's offer is known. */
    AutoGainTargetControls* getAutoGainTargetControls() noexcept { return autoGainTargetControls.get(); }

private:
    class ClickWatcher;

    Model model;
    std::unique_ptr<DeviceSettingsTitleLabel> titleLabel;
    trelvane::Label statusLabel;
    trelvane::Label sampleRateLabel;
    trelvane::Label firmwareLabel;
    trelvane::Label driverLabel;
    std::unique_ptr<FactoryDefaultButton> factoryDefaultButton;
    std::unique_ptr<AutoGainTargetControls> autoGainTargetControls;
    std::unique_ptr<ClickWatcher> clickWatcher;
    // The device subtree the confirmation was asked about; an answer reaches only that device.
    juce::ValueTree deviceAskedAbout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSettingsComponent)
};

} // namespace kalmora
