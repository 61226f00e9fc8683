#include "mixer/ChannelStripComponent.h"

#include <base-components/FontScheme.h>
#include <base-components/Icons.h>

#include <utils/Decibels.h>

#include <cmath>
#include <utility>

namespace kalmora
{

namespace
{
    constexpr int muteButtonWidth = 30;
    constexpr int muteButtonHeight = 20;
    constexpr int meterWidth = 30;
    constexpr int thumbThickness = 10;
    constexpr float thumbCornerRadius = 2.0f;

    std::unique_ptr<juce::XmlElement> orEmptyIcon (std::unique_ptr<juce::XmlElement> icon)
    {
        return icon != nullptr ? std::move (icon) : std::make_unique<juce::XmlElement> ("svg");
    }

    // Halves of odd differences are rounded towards zero, as integer division does.
    juce::Rectangle<int> centredHorizontally (juce::Rectangle<int> area, int width, int height)
    {
        return { area.getX() + (area.getWidth() - width) / 2, area.getBottom() - height, width, height };
    }
} // namespace

juce::String getMuteButtonTitle (MixerChannelRole role)
{
    const auto isPreampChannel = role == MixerChannelRole::host || role == MixerChannelRole::guest;
    return role.getName() + (isPreampChannel ? " Mix" : "") + " Mute";
}

double levelToFaderValue (utils::Level level)
{
    return static_cast<double> (utils::gainToDecibels (level.toGain()));
}

utils::Level faderValueToLevel (double value)
{
    return utils::Level::fromDecibels (static_cast<float> (value), utils::silenceDecibels);
}

//==============================================================================
ChannelStripLevelMeter::ChannelStripLevelMeter (MixerChannelRole role, trelvane::MillisecondCounter counter)
    : LevelMeter (std::move (counter))
{
    if (! role.canClip())
        setClippingPredicate ([] (utils::Level) { return false; });
}

//==============================================================================
ChannelStripComponent::ChannelStripComponent (const Model& modelToUse, MixerChannelRole roleToUse,
                                              trelvane::MillisecondCounter meterCounter)
    : model (modelToUse)
    , role (roleToUse)
    , levelMeter (std::make_unique<ChannelStripLevelMeter> (roleToUse, std::move (meterCounter)))
    , meterFeed (model, roleToUse, *levelMeter)
    , muteButton (*orEmptyIcon (getSpeakerMuteIcon()), *orEmptyIcon (getSpeakerIcon()))
{
    // Every lamp of the window goes out together, the preamp meters' too: they hear the same model event.
    levelMeter->onClipIndicatorClicked = [this] { model.clearMeterClipIndicators(); };
    addAndMakeVisible (*levelMeter);

    const auto translatedName = juce::translate (model.getMixerChannelName (role));

    fader.setComponentID (ChildComponentIds::slider);
    fader.setSliderTitle (translatedName + " Level");
    fader.setThumbThickness (thumbThickness);
    fader.setThumbCornerRadius (thumbCornerRadius);
    fader.onValueChange = [this] { writeFaderToModel(); };
    if (role == MixerChannelRole::bluetooth)
        fader.setNormalisableRange ({ 0.0, 30.0, 1.0, 1.0, false });
    addAndMakeVisible (fader);

    muteButton.setButtonTitle (juce::translate (getMuteButtonTitle (role)));
    muteButton.setPadding (juce::BorderSize<int> (2));
    muteButton.onClick = [this] { model.setMixerMute (role, muteButton.getToggleState()); };
    addAndMakeVisible (muteButton);

    nameLabel.setText (translatedName);
    nameLabel.setFontId (fontId::small);
    nameLabel.setJustificationType (juce::Justification::centredBottom);
    nameLabel.setAccessible (false);
    addAndMakeVisible (nameLabel);

    view.attachTo (*this);

    setName (model.getMixerChannelName (role));
    setTitle (translatedName + " Channel Strip");
    setFocusContainerType (FocusContainerType::focusContainer);

    // When the device is already described, this loads the gain and mute and starts metering at once.
    model.addListener (*this);
}

ChannelStripComponent::~ChannelStripComponent()
{
    model.removeListener (*this);
}

void ChannelStripComponent::setMuteButtonIsVisible (bool shouldBeVisible)
{
    JUCE_ASSERT_MESSAGE_THREAD
    muteButton.setVisible (shouldBeVisible);
}

void ChannelStripComponent::resized()
{
    auto area = getLocalBounds();

    const auto nameHeight =
        std::min (area.getHeight(), static_cast<int> (std::ceil (nameLabel.getUnwrappedHeight())));
    nameLabel.setBounds (area.removeFromBottom (nameHeight));

    if (auto* painter = view.getPainter())
        area = painter->getChannelStripSliderMargin().subtractedFrom (area);

    const auto buttonHeight = std::min (muteButtonHeight, area.getHeight());
    muteButton.setBounds (centredHorizontally (area, muteButtonWidth, buttonHeight));

    const auto meterArea = constants::sliderMargin.subtractedFrom (area.withTrimmedBottom (buttonHeight));
    levelMeter->setBounds (centredHorizontally (meterArea, meterWidth, meterArea.getHeight()));

    // The fader's track lies over the meter bars; its margin leaves room for the thumb's shadows.
    fader.setBounds (fader.getMargin().addedTo (levelMeter->getMeterBounds()));
}

void ChannelStripComponent::modelDeviceSpecificationChanged()
{
    levelMeter->setChannelConfiguration (model.getChannelConfiguration (role));
    meterFeed.start();
    showModelGain();
    muteButton.setToggleState (model.getMixerMute (role), juce::dontSendNotification);
}

void ChannelStripComponent::modelKalmoraDeviceRemoved()
{
    meterFeed.stop();
}

void ChannelStripComponent::modelMixerGainLevelChanged (MixerChannelRole changedRole)
{
    if (changedRole == role)
        showModelGain();
}

void ChannelStripComponent::modelMixerMuteChanged (MixerChannelRole changedRole)
{
    if (changedRole == role)
        muteButton.setToggleState (model.getMixerMute (role), juce::dontSendNotification);
}

void ChannelStripComponent::modelMeterClipIndicatorsCleared()
{
    levelMeter->clearClipIndicator();
}

void ChannelStripComponent::showModelGain()
{
    const auto value = levelToFaderValue (model.getMixerGainLevel (role));

    if (role != MixerChannelRole::bluetooth)
    {
        // Announced, so a value the fader snaps to a step is written back and device and fader agree.
        fader.setValue (value, juce::sendNotification);
        return;
    }

    // The device holds Bluetooth volumes the fader cannot show (below 0 dB); it shows them clamped but
    // must never write the clamped value back over the phone's setting. Unannounced, the thumb waits
    // for a layout: lay the fader out now.
    fader.setValue (value, juce::dontSendNotification);
    fader.resized();
}

void ChannelStripComponent::writeFaderToModel()
{
    model.setMixerGainLevel (role, faderValueToLevel (fader.getValue()));
}

} // namespace kalmora
