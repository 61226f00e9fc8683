#pragma once

#include <base-components/ChannelStripComponentLookAndFeelMethods.h>
#include <base-components/ComponentIds.h>
#include <base-components/LookAndFeelView.h>

#include <model/Model.h>
#include <trelvane/Label.h>
#include <utils/Level.h>
#include <widgets/LevelMeter.h>
#include <widgets/LevelMeterFeed.h>
#include <widgets/MuteButton.h>
#include <widgets/Slider.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

namespace constants
{
    /** Kept free below a strip's level meter, above its mute button. */
    inline const juce::BorderSize<int> sliderMargin { 0, 0, 15, 0 };
} // namespace constants

/** The untranslated title of a strip's mute button: the name, " Mix" for Host and Guest, then " Mute". */
juce::String getMuteButtonTitle (MixerChannelRole role);

/** A model gain as the fader shows it: 20 log10 of the level, never below -128; -128 for 0 or less. */
double levelToFaderValue (utils::Level level);

/** A fader value, taken as a float, as the gain the model stores: 10^(v / 20), or 0 at -128 and below. */
utils::Level faderValueToLevel (double value);

/** A strip's meter: a vertical mono level meter whose clip lamp never lights for a role that cannot clip.
    Message thread; owned by its strip. */
class ChannelStripLevelMeter : public LevelMeter
{
public:
    explicit ChannelStripLevelMeter (MixerChannelRole role,
                                     trelvane::MillisecondCounter counter = trelvane::getSystemMillisecondCounter());
};

/** One column of the mixer for one channel role: a fader over the level meter, a mute button below and
    the channel's name at the bottom. It reads and writes only the model: the fader and the button write
    the channel's gain and mute, model changes move them, and its meter follows the channel's meter levels
    (LevelMeterFeed) from the moment the device is described until it is removed.

    Message thread only; owned and destroyed by its mix panel. Its model handle and listener
    registrations end with it. */
class ChannelStripComponent : public juce::Component, public Model::Listener
{
public:
    using LookAndFeelMethods = ChannelStripComponentLookAndFeelMethods;
    using ChildComponentIds = componentIds::ChannelStripComponent::ChildComponentIds;

    /** The meter's bars fall by the counter's time; the system's unless one is given. */
    ChannelStripComponent (const Model& model, MixerChannelRole role,
                           trelvane::MillisecondCounter meterCounter = trelvane::getSystemMillisecondCounter());
    ~ChannelStripComponent() override;

    /** A hidden button keeps its place in the layout. */
    void setMuteButtonIsVisible (bool shouldBeVisible);

    MixerChannelRole getRole() const noexcept { return role; }
    ChannelStripLevelMeter& getLevelMeter() noexcept { return *levelMeter; }
    Slider& getFader() noexcept { return fader; }
    MuteButton& getMuteButton() noexcept { return muteButton; }
    trelvane::Label& getNameLabel() noexcept { return nameLabel; }

    void resized() override;

    /** What moves the meter; tests and benchmarks drive its ticks without a window. */
    LevelMeterFeed& getMeterFeed() noexcept { return meterFeed; }

    void modelDeviceSpecificationChanged() override;
    void modelKalmoraDeviceRemoved() override;
    void modelMixerGainLevelChanged (MixerChannelRole changedRole) override;
    void modelMixerMuteChanged (MixerChannelRole changedRole) override;
    void modelMeterClipIndicatorsCleared() override;

private:
    void showModelGain();
    void writeFaderToModel();

    Model model;
    MixerChannelRole role;
    std::unique_ptr<ChannelStripLevelMeter> levelMeter;
    LevelMeterFeed meterFeed;
    Slider fader;
    MuteButton muteButton;
    trelvane::Label nameLabel;
    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStripComponent)
};

} // namespace kalmora
