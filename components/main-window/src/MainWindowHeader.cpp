/*
 * Builds the window's top row: the logo, headphone and speaker mute toggles, and a settings
 * button, laid out left to right in a flex box. Clicks write straight to the model. Model
 * callbacks set the buttons back without sending notifications, so a model change never loops back
 * into a click handler. The mute buttons start hidden and disabled, appear once the device's
 * specification is known, and hide again when the device is removed. The settings button is
 * disabled while the settings page is open.
 */
#include "main-window/MainWindowHeader.h"

#include <base-components/Icons.h>
#include <trelvane/FocusHelpers.h>

namespace kalmora
{

namespace
{
    juce::XmlElement parsedOrEmpty (std::unique_ptr<juce::XmlElement> svg)
    {
        // An embedded icon that did not parse shows nothing rather than taking the header down.
        return svg != nullptr ? juce::XmlElement (*svg) : juce::XmlElement ("svg");
    }

    /** Shown and enabled together; a hidden mute button keeps its place in the row. */
    void showMuteButton (MuteButton& button, bool shouldShow)
    {
        button.setVisible (shouldShow);
        button.setEnabled (shouldShow);
    }
} // namespace

const juce::String MainWindowHeader::ChildComponentIds::headphoneMuteButton { "headphoneMuteButton" };
const juce::String MainWindowHeader::ChildComponentIds::speakerMuteButton { "speakerMuteButton" };

MainWindowHeader::MainWindowHeader (const Model& modelToUse)
    : model (modelToUse)
    , logo (getKalmoraLogo())
    , headphoneMuteButton (parsedOrEmpty (getHeadphonesMutedIcon()), parsedOrEmpty (getHeadphonesIcon()))
    , speakerMuteButton (parsedOrEmpty (getMonitorMuteIcon()), parsedOrEmpty (getMonitorIcon()))
{
    logo.setTitle (juce::translate ("Kalmora Zez Logo"));
    logo.setPlacement (juce::RectanglePlacement::xLeft);
    logo.setWantsKeyboardFocus (true);
    addAndMakeVisible (logo);

    headphoneMuteButton.setComponentID (ChildComponentIds::headphoneMuteButton);
    headphoneMuteButton.setButtonTitle (juce::translate ("Headphone Mute"));
    headphoneMuteButton.setEnabled (false);
    headphoneMuteButton.onClick = [this] { model.setHeadphonesMuted (headphoneMuteButton.getToggleState()); };
    addChildComponent (headphoneMuteButton);

    speakerMuteButton.setComponentID (ChildComponentIds::speakerMuteButton);
    speakerMuteButton.setButtonTitle (juce::translate ("Speaker Mute"));
    speakerMuteButton.setEnabled (false);
    speakerMuteButton.onClick = [this] { model.setSpeakersMuted (speakerMuteButton.getToggleState()); };
    addChildComponent (speakerMuteButton);

    settingsButton.setButtonTitle (juce::translate ("Settings"));
    settingsButton.setIcon (getHamburgerMenuIcon());
    // Read at construction, so a header built while settings is open starts with the button
    // disabled.
    settingsButton.setEnabled (! model.isSettingsPanelVisible());
    settingsButton.onClick = [this] { model.setSettingsPanelVisibility (true); };
    addAndMakeVisible (settingsButton);

    trelvane::ExplicitFocusOrder::startingWith (logo)
        .then (headphoneMuteButton)
        .then (speakerMuteButton)
        .then (settingsButton);

    // Calls modelDeviceSpecificationChanged at once when what the device offers is already known, so a
    // header built beside a connected device shows its mutes straight away.
    model.addListener (*this);
}

MainWindowHeader::~MainWindowHeader() = default;

void MainWindowHeader::resized()
{
    juce::FlexBox box;

    // Each button is a square as wide as the header is high; the logo's flex takes the remaining
    // width.
    const auto buttonWidth = static_cast<float> (getHeight());
    box.items.add (juce::FlexItem (logo).withFlex (1.0f).withMargin (constants::header::logoMargin));
    for (auto* button : { &headphoneMuteButton, &speakerMuteButton })
        box.items.add (juce::FlexItem (*button).withWidth (buttonWidth).withMargin (constants::header::buttonMargin));
    box.items.add (
        juce::FlexItem (settingsButton).withWidth (buttonWidth).withMargin (constants::header::buttonMargin));

    box.performLayout (getLocalBounds());
}

void MainWindowHeader::modelDeviceSpecificationChanged()
{
    const auto known = model.deviceSpecificationKnown();
    showMuteButton (speakerMuteButton, known);
    showMuteButton (headphoneMuteButton, known);
    // The toggle states are refreshed even when the specification is not known; notifications stay
    // off so the model is not written back.
    speakerMuteButton.setToggleState (model.speakersMuted(), juce::dontSendNotification);
    headphoneMuteButton.setToggleState (model.headphonesMuted(), juce::dontSendNotification);
}

void MainWindowHeader::modelKalmoraDeviceRemoved()
{
    // Only visibility and enablement change here; the toggle states keep their last values until
    // the next specification arrives.
    showMuteButton (speakerMuteButton, false);
    showMuteButton (headphoneMuteButton, false);
}

void MainWindowHeader::modelSpeakersMutedChanged()
{
    // Mirrors the model without notification, so the speaker click handler does not run again.
    speakerMuteButton.setToggleState (model.speakersMuted(), juce::dontSendNotification);
}

void MainWindowHeader::modelHeadphonesMutedChanged()
{
    headphoneMuteButton.setToggleState (model.headphonesMuted(), juce::dontSendNotification);
}

void MainWindowHeader::modelSettingsPanelVisibilityChanged()
{
    const auto visible = model.isSettingsPanelVisible();
    // Focus goes back to the header after the settings page; a header that is not on screen cannot
    // take it.
    if (! visible && isShowing())
        grabKeyboardFocus();
    // The button is usable again only while the settings page is closed, so it cannot request the
    // page twice.
    settingsButton.setEnabled (! visible);
}

} // namespace kalmora
