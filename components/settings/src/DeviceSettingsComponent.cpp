/*
 * Shows the connected device's state on the settings page and offers a factory reset behind a
 * confirmation. A status line always shows; the sample rate, firmware and driver lines, the reset
 * button and the Auto Gain controls appear only once the model knows the device's description, and
 * modelDeviceSpecificationChanged switches them and rebuilds the controls. A reset click records
 * the device present at that moment, asks through the confirmer, and resets only on a yes while
 * the same described device is still there. The minimum height and the layout walk the visible
 * parts in the same order.
 */
#include "settings/DeviceSettingsComponent.h"

#include <base-components/FontScheme.h>
#include <widgets/Column.h>

namespace kalmora
{

namespace
{
    const juce::BorderSize<int> factoryDefaultButtonPadding { 5, 10, 5, 10 };

    void setUpPropertyLabel (trelvane::Label& label)
    {
        label.setWantsKeyboardFocus (true);
    }
} // namespace

juce::String getConnectivityStatus (const Model& model)
{
    // With no device the status is only the disconnected text and the device type is not read.
    if (! model.hasDevice())
        return juce::translate ("Disconnected");

    // Any type other than Kalmora One is shown as Kalmora Two; the name is appended untranslated
    // after the translated prefix.
    const auto name =
        model.getTypeOfConnectedDevice() == deviceConstants::DeviceType::kalmoraOne ? " Kalmora One" : " Kalmora Two";
    return juce::translate ("Connected:") + name;
}

Confirmer makeNativeConfirmer()
{
    // The box is asynchronous: this returns at once and answer runs later from the message loop,
    // with true only for OK, a non-zero result.
    return [] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
    {
        juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, nullptr,
                                                 juce::ModalCallbackFunction::create (
                                                     [answer = std::move (answer)] (int result)
                                                     {
                                                         // An empty answer function is tolerated and the
                                                         // result is dropped.
                                                         if (answer)
                                                             answer (result != 0);
                                                     }));
    };
}

//==============================================================================
const juce::FlexItem::Margin DeviceSettingsTitleLabel::margin { 0.0f, 0.0f, 10.0f, 0.0f };

DeviceSettingsTitleLabel::DeviceSettingsTitleLabel()
    : trelvane::Label ("Kalmora", fontId::subheading1)
{
    setWantsKeyboardFocus (true);
}

//==============================================================================
const juce::FlexItem::Margin FactoryDefaultButton::margin { 5.0f, 0.0f, 10.0f, 0.0f };

FactoryDefaultButton::FactoryDefaultButton (Confirmer confirmerToUse)
    : confirmer (std::move (confirmerToUse))
{
    setPadding (factoryDefaultButtonPadding);
    setText (juce::translate ("Restore factory defaults"));
    setStyle (Style::raised);
    onClick = [this] { askForConfirmation(); };
}

void FactoryDefaultButton::askForConfirmation()
{
    // Without a confirmer a click does nothing, so no reset can happen without a question being
    // asked.
    if (! confirmer)
        return;

    // The answer comes after this handler has returned; by then the page may have been rebuilt.
    auto answer = [safeThis = juce::Component::SafePointer<FactoryDefaultButton> (this)] (bool confirmed)
    {
        // Nothing happens on Cancel, when the button was destroyed while the box was open, or when
        // it was hidden because the device lost its description.
        if (! confirmed || safeThis == nullptr || ! safeThis->isVisible())
            return;

        // Copied before the call, so the function being run stays alive even if it replaces
        // onRestoreConfirmed.
        if (const auto callback = safeThis->onRestoreConfirmed)
            callback();
    };

    confirmer (juce::translate ("Restore factory defaults"),
               juce::translate ("Press OK to restore all the settings on your Kalmora."), std::move (answer));
}

//==============================================================================
/** Notes which device the confirmation is about, at the click that asks for it (listeners come
    before the button's own click callback). */
class DeviceSettingsComponent::ClickWatcher : public Button::Listener
{
public:
    explicit ClickWatcher (DeviceSettingsComponent& ownerToUse)
        : owner (ownerToUse)
    {
    }

    // Overwritten at every click, so the recorded device is always the one present at the latest
    // question.
    void buttonClicked (Button&) override { owner.deviceAskedAbout = owner.model.findDeviceTree(); }

private:
    DeviceSettingsComponent& owner;
};

DeviceSettingsComponent::DeviceSettingsComponent (Model modelToUse, Confirmer confirmer)
    : model (std::move (modelToUse))
    , titleLabel (std::make_unique<DeviceSettingsTitleLabel>())
    , factoryDefaultButton (std::make_unique<FactoryDefaultButton> (std::move (confirmer)))
    , clickWatcher (std::make_unique<ClickWatcher> (*this))
{
    addAndMakeVisible (*titleLabel);

    setUpPropertyLabel (statusLabel);
    statusLabel.setText (getConnectivityStatus (model));
    addAndMakeVisible (statusLabel);

    // Fixed: the rate is not read from the device.
    setUpPropertyLabel (sampleRateLabel);
    sampleRateLabel.setText ("Sample rate: 48kHz");
    // Added hidden; they show only once the device is described.
    addChildComponent (sampleRateLabel);

    setUpPropertyLabel (firmwareLabel);
    addChildComponent (firmwareLabel);
    setUpPropertyLabel (driverLabel);
    addChildComponent (driverLabel);

    // Registered before any click can happen, so every question has its device recorded before the
    // confirmer is called.
    factoryDefaultButton->addListener (*clickWatcher);
    factoryDefaultButton->onRestoreConfirmed = [this]
    {
        // Only the device the user was asked about, and only while it is still here and described.
        const auto device = model.findDeviceTree();
        // Example: device A is clicked, unplugged and replaced by B while the box is open; the
        // tree is now B's, differs from A's, and nothing is reset.
        if (! device.isValid() || device != deviceAskedAbout || ! model.deviceSpecificationKnown())
            return;

        model.restoreFactoryDefaults();
    };
    addChildComponent (*factoryDefaultButton);

    // Calls modelDeviceSpecificationChanged at once when the device is already described.
    model.addListener (*this);
}

DeviceSettingsComponent::~DeviceSettingsComponent()
{
    // Model callbacks stop first so none reaches a part being torn down; the watcher is detached
    // before both it and the button are destroyed.
    model.removeListener (*this);
    factoryDefaultButton->removeListener (*clickWatcher);
}

void DeviceSettingsComponent::modelDeviceSpecificationChanged()
{
    statusLabel.setText (getConnectivityStatus (model));

    const auto known = model.deviceSpecificationKnown();
    if (known)
    {
        showDevicePropertyLabels();

        // Rebuilt from scratch with every description.
        auto controls = std::make_unique<AutoGainTargetControls> (model);
        // The new controls are made first; the old ones are taken off this component here and
        // destroyed when the pointer is replaced.
        if (autoGainTargetControls != nullptr)
            removeChildComponent (autoGainTargetControls.get());
        autoGainTargetControls = std::move (controls);
        addAndMakeVisible (*autoGainTargetControls);
    }
    else
    {
        sampleRateLabel.setVisible (false);
        firmwareLabel.setVisible (false);
        driverLabel.setVisible (false);
        // Destroying the controls also takes them off this component, so the height and layout
        // skip them from now on.
        autoGainTargetControls.reset();
    }

    factoryDefaultButton->setVisible (known);

    // Before the first resize there is no area to lay out; resized will lay out the same parts
    // later.
    if (getWidth() > 0 && getHeight() > 0)
        updateLayout();
}

void DeviceSettingsComponent::showDevicePropertyLabels()
{
    sampleRateLabel.setVisible (true);

    firmwareLabel.setText (juce::translate ("Firmware version:") + " " + model.getFirmwareVersion());
    firmwareLabel.setVisible (true);

    const auto driverVersion = model.getDriverVersion();
    // Without a driver version the label hides and keeps whatever text it had before.
    if (driverVersion.has_value())
        driverLabel.setText (juce::translate ("Driver version:") + " " + *driverVersion);
    driverLabel.setVisible (driverVersion.has_value());
}

void DeviceSettingsComponent::hideDevicePropertyLabels()
{
    sampleRateLabel.setVisible (false);
    firmwareLabel.setVisible (false);
    driverLabel.setVisible (false);
}

float DeviceSettingsComponent::getMinimumRequiredHeight() const
{
    // Mirrors updateLayout item by item; with no device only the title, its 10-pixel margin and
    // the status line count.
    auto height = titleLabel->getUnwrappedHeight() + DeviceSettingsTitleLabel::margin.bottom +
                  statusLabel.getUnwrappedHeight();

    for (const auto* label : { &sampleRateLabel, &firmwareLabel, &driverLabel })
        if (label->isVisible())
            height += label->getUnwrappedHeight();

    // The button adds its own height plus 5 pixels above and 10 below.
    if (factoryDefaultButton->isVisible())
        height += static_cast<float> (factoryDefaultButton->getMinimumRequiredHeight()) +
                  FactoryDefaultButton::margin.top + FactoryDefaultButton::margin.bottom;

    if (autoGainTargetControls != nullptr)
        height += autoGainTargetControls->getMinimumRequiredHeight();

    return height;
}

void DeviceSettingsComponent::resized()
{
    updateLayout();
}

void DeviceSettingsComponent::updateLayout()
{
    // Stretch gives each row the full width; only the reset button is held to its minimum width.
    auto column = createColumn (juce::FlexBox::AlignItems::stretch);

    column.items.add (labelRow (*titleLabel).withMargin (DeviceSettingsTitleLabel::margin));
    column.items.add (labelRow (statusLabel));

    for (auto* label : { &sampleRateLabel, &firmwareLabel, &driverLabel })
        if (label->isVisible())
            column.items.add (labelRow (*label));

    if (factoryDefaultButton->isVisible())
        column.items.add (juce::FlexItem (*factoryDefaultButton)
                              .withHeight (static_cast<float> (factoryDefaultButton->getMinimumRequiredHeight()))
                              .withWidth (static_cast<float> (factoryDefaultButton->getMinimumRequiredWidth()))
                              .withMargin (FactoryDefaultButton::margin));

    if (autoGainTargetControls != nullptr)
        column.items.add (
            juce::FlexItem (*autoGainTargetControls).withHeight (autoGainTargetControls->getMinimumRequiredHeight()));

    column.performLayout (getLocalBounds().toFloat());
}

} // namespace kalmora
