/*
 * Tests the mixer's channel strip against a model that the tests fill. It checks names and titles
 * per role, the fader range, and the conversions between fader values and levels. It also checks
 * writes from the fader and mute button to the model, and how model changes reach the controls
 * without being written back. Each strip runs its meters from a millisecond counter that the
 * fixture holds still and moves by hand, so envelopes and meter starts and stops can be checked
 * exactly. A recording listener logs the model's notifications by name and role number, so writes
 * can be counted.
 */
#include <mixer/ChannelStripComponent.h>
#include <widgets/LookAndFeel.h>

#include <ada/KalmoraProducts.h>
#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::ChannelStripComponent;
using kalmora::MixerChannelRole;

// Levels are built from decibels, with utils::silenceDecibels as the floor.
utils::Level levelAt (float decibels)
{
    return utils::Level::fromDecibels (decibels, utils::silenceDecibels);
}

// Converts back to decibels through the gain, for comparisons within a tolerance.
float decibelsOf (utils::Level level)
{
    return utils::gainToDecibels (level.toGain());
}

// Counts exact matches of one recorded call, such as "modelMixerGainLevelChanged(0)".
int countOf (const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<int> (std::count (calls.begin(), calls.end(), call));
}

/** Strips built over a model the test fills, their meters on a millisecond counter that stands still; each
    strip sits in a parent so it finds its painters. */
class ChannelStripTest : public testsupport::UiTest
{
protected:
    ChannelStripTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    ChannelStripComponent& makeStrip (MixerChannelRole role)
    {
        // The counter lambda reads the fixture's now on each call, so moving now moves every
        // strip's clock.
        auto strip = std::make_unique<ChannelStripComponent> (model, role, [this] { return now; });
        auto& added = *strip;
        // Each strip sits in parent, where it finds its painters, and stays alive in strips until
        // the fixture goes.
        parent.addAndMakeVisible (added);
        added.setBounds (0, 0, 80, 300);
        strips.push_back (std::move (strip));
        return added;
    }

    /** Every role's levels at the given gain, as many as the role has meters. */
    void setEveryMeter (float gain)
    {
        // Counts come from the model's current levels for each role, so the vectors match the
        // device's meters.
        for (const auto role : model.getChannelStripRoles())
            model.setMeterLevels (role,
                                  std::vector<utils::Level> (model.getMeterLevels (role).size(), utils::Level (gain)));
    }

    // Stays put unless a test adds to it.
    std::uint32_t now = 100'000;
    juce::Component parent;
    std::vector<std::unique_ptr<ChannelStripComponent>> strips;
};

TEST_F (ChannelStripTest, EachRoleHasItsNameRangeMuteTitleAndClipLatching)
{
    const double levelSkew = 4.573722510708411;
    const struct
    {
        MixerChannelRole role;
        const char* name;
        double start, end, skew;
        const char* muteTitle;
        bool latches;
    } cases[] {
        { MixerChannelRole::host, "Host", -128.0, 0.0, levelSkew, "Host Mix Mute", true },
        { MixerChannelRole::guest, "Guest", -128.0, 0.0, levelSkew, "Guest Mix Mute", true },
        { MixerChannelRole::loopback1, "Loopback 1", -128.0, 0.0, levelSkew, "Loopback 1 Mute", false },
        { MixerChannelRole::loopback2, "Loopback 2", -128.0, 0.0, levelSkew, "Loopback 2 Mute", false },
        { MixerChannelRole::aux, "Aux", -128.0, 0.0, levelSkew, "Aux Mute", true },
        { MixerChannelRole::bluetooth, "Bluetooth", 0.0, 30.0, 1.0, "Bluetooth Mute", false },
        { MixerChannelRole::showMix, "Show Mix", -128.0, 0.0, levelSkew, "Show Mix Mute", true },
    };

    connectKalmoraTwo();
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto& strip = makeStrip (testCase.role);
        const juce::String name (testCase.name);

        EXPECT_EQ (strip.getName(), name);
        EXPECT_EQ (strip.getTitle(), name + " Channel Strip");
        EXPECT_EQ (strip.getNameLabel().getText(), name);
        EXPECT_EQ (kalmora::getMuteButtonTitle (testCase.role), juce::String (testCase.muteTitle));
        EXPECT_EQ (strip.getMuteButton().getInnerButton().getTitle(), juce::String (testCase.muteTitle));

        const auto& fader = strip.getFader().getInnerSlider();
        EXPECT_EQ (fader.getTitle(), name + " Level");
        EXPECT_EQ (strip.getFader().getComponentID(), "slider");
        // Every role except Bluetooth runs from -128 to 0 with the shared skew; Bluetooth runs
        // from 0 to 30 with no skew.
        EXPECT_DOUBLE_EQ (fader.getMinimum(), testCase.start);
        EXPECT_DOUBLE_EQ (fader.getMaximum(), testCase.end);
        // One-decibel steps, which the snapping tests below rely on.
        EXPECT_DOUBLE_EQ (fader.getInterval(), 1.0);
        EXPECT_NEAR (fader.getSkewFactor(), testCase.skew, 1e-12);
        EXPECT_FALSE (fader.isSymmetricSkew());

        // Full scale, and louder than that: only the roles that can clip latch, and stay lit when quieter.
        for (const auto gain : { 1.0f, 2.0f, 0.01f })
        {
            // Each gain is written to every meter of the role, and tick feeds it through. 2.0 is
            // louder than full scale, and 0.01 checks that a lit lamp stays lit once quieter.
            model.setMeterLevels (testCase.role, std::vector<utils::Level> (model.getMeterLevels (testCase.role).size(),
                                                                            utils::Level (gain)));
            strip.getMeterFeed().tick();
            EXPECT_EQ (strip.getLevelMeter().getClipIndicator().getToggleState(), testCase.latches) << "gain " << gain;
        }
    }
}

TEST_F (ChannelStripTest, GainsConvertBothWaysWithMinus128AsSilence)
{
    const struct
    {
        const char* what;
        utils::Level level;
        double faderValue;
    } toFader[] {
        { "silence", utils::Level (0.0f), -128.0 },
        { "below silence", utils::Level (-1.0f), -128.0 },
        { "below the floor", levelAt (-140.0f), -128.0 },
        { "unity", utils::Level (1.0f), 0.0 },
        { "-3.4 dB", levelAt (-3.4f), -3.4 },
        { "+30 dB", levelAt (30.0f), 30.0 },
    };
    // Everything at or below the floor, including a negative gain, maps to -128; +30 dB passes
    // through unchanged.
    for (const auto& testCase : toFader)
        EXPECT_NEAR (kalmora::levelToFaderValue (testCase.level), testCase.faderValue, 1e-5) << testCase.what;

    const struct
    {
        const char* what;
        double faderValue;
        float gain;
    } toModel[] {
        { "the floor", -128.0, 0.0f },
        { "below the floor", -200.0, 0.0f },
        { "just above the floor", -127.0, static_cast<float> (std::pow (10.0, -127.0 * 0.05)) },
        { "0 dB", 0.0, 1.0f },
        { "-3 dB", -3.0, static_cast<float> (std::pow (10.0, -0.15)) },
        { "the top of the Bluetooth fader", 30.0, static_cast<float> (std::pow (10.0, 1.5)) },
    };
    // Fader values convert by 10^(dB/20), so -3 gives 10^-0.15, about 0.708, while -128 and below
    // give exactly zero. EXPECT_EQ demands an exact float match.
    for (const auto& testCase : toModel)
        EXPECT_EQ (kalmora::faderValueToLevel (testCase.faderValue).toGain(), testCase.gain) << testCase.what;
}

TEST_F (ChannelStripTest, FaderMovesWriteTheRoleGainIntoTheModel)
{
    const struct
    {
        MixerChannelRole role;
        double faderValue;
        float storedDecibels;
    } cases[] {
        { MixerChannelRole::host, -128.0, -128.0f },
        { MixerChannelRole::aux, -20.0, -20.0f },
        { MixerChannelRole::bluetooth, 0.0, 0.0f },
        { MixerChannelRole::bluetooth, 30.0, 30.0f },
    };

    connectKalmoraTwo();
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.role.getName() + " at " + juce::String (testCase.faderValue));
        // Start away from the target, so that the fader really moves.
        model.setMixerGainLevel (testCase.role, levelAt (15.0f));
        auto& strip = makeStrip (testCase.role);
        ASSERT_TRUE (drainMessages());

        strip.getFader().setValue (testCase.faderValue, juce::sendNotificationSync);

        // Stored levels are compared in decibels, within 1e-4.
        EXPECT_NEAR (decibelsOf (model.getMixerGainLevel (testCase.role)), testCase.storedDecibels, 1e-4);
        // The floor must be stored as exact silence, not as 10^(-128/20).
        if (testCase.storedDecibels == -128.0f)
        {
            EXPECT_EQ (model.getMixerGainLevel (testCase.role).toGain(), 0.0f);
        }
    }
}

TEST_F (ChannelStripTest, TheFaderResetWritesZeroDecibelsTopOfTheLevelRangeBottomOfTheBluetoothOne)
{
    connectKalmoraTwo();
    // Host's range is -128 to 0, so 0 dB is its top; Bluetooth's 0 to 30 puts 0 dB at its bottom.
    for (const MixerChannelRole role : { MixerChannelRole::host, MixerChannelRole::bluetooth })
    {
        SCOPED_TRACE (role.getName());
        // Both start 20 dB away from 0, so the reset has something to change.
        model.setMixerGainLevel (role, levelAt (role == MixerChannelRole::bluetooth ? 20.0f : -20.0f));
        auto& strip = makeStrip (role);
        ASSERT_TRUE (drainMessages());

        strip.getFader().resetValue();
        ASSERT_TRUE (drainMessages());

        EXPECT_DOUBLE_EQ (strip.getFader().getValue(), 0.0);
        // A gain of 1.0 is 0 dB, written through to the model.
        EXPECT_EQ (model.getMixerGainLevel (role).toGain(), 1.0f);
    }
}

TEST_F (ChannelStripTest, AFaderSnapsTheModelGainAndWritesTheSnappedValueBackOnce)
{
    connectKalmoraTwo();
    // -3.4 dB is set before the strip exists, and building the strip rounds it to the fader's
    // step.
    model.setMixerGainLevel (MixerChannelRole::host, levelAt (-3.4f));
    testsupport::RecordingModelListener listener (model);

    auto& strip = makeStrip (MixerChannelRole::host);
    ASSERT_TRUE (drainMessages());

    // The fader shows -3 and the model receives -3 once; (0) is how the listener records the host
    // role.
    EXPECT_DOUBLE_EQ (strip.getFader().getValue(), -3.0);
    EXPECT_NEAR (decibelsOf (model.getMixerGainLevel (MixerChannelRole::host)), -3.0f, 1e-5);
    EXPECT_EQ (countOf (listener.calls, "modelMixerGainLevelChanged(0)"), 1) << "the one write-back";

    // The fader already shows -3: nothing moves, nothing is written.
    listener.calls.clear();
    model.setMixerGainLevel (MixerChannelRole::host, levelAt (-3.4f));
    ASSERT_TRUE (drainMessages());
    EXPECT_DOUBLE_EQ (strip.getFader().getValue(), -3.0);
    // The model keeps -3.4 because the fader value did not change, so nothing wrote it back.
    EXPECT_NEAR (decibelsOf (model.getMixerGainLevel (MixerChannelRole::host)), -3.4f, 1e-5);
    EXPECT_EQ (countOf (listener.calls, "modelMixerGainLevelChanged(0)"), 1) << "only the model's own change";
}

TEST_F (ChannelStripTest, ABluetoothVolumeOutsideTheFaderIsShownClampedAndNeverWrittenBack)
{
    connectKalmoraTwo();
    model.setMixerGainLevel (MixerChannelRole::bluetooth, levelAt (10.0f));
    auto& strip = makeStrip (MixerChannelRole::bluetooth);
    auto& fader = strip.getFader();
    ASSERT_TRUE (drainMessages());
    // The strip starts at 10 dB, inside the 0 to 30 range.
    ASSERT_DOUBLE_EQ (fader.getValue(), 10.0);

    const struct
    {
        const char* what;
        float phoneDecibels;
        double shown;
    } cases[] {
        { "the phone turns it down to -20 dB", -20.0f, 0.0 },
        { "back within the range", 12.0f, 12.0 },
        { "silence", -128.0f, 0.0 },
        { "between two steps", 7.4f, 7.0 },
        { "above the range", 36.0f, 30.0 },
    };

    testsupport::RecordingModelListener listener (model);
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        listener.calls.clear();
        // Each phone level lands in the model, and the fader shows it clamped to 0 to 30 and
        // rounded to its step. So -20 and -128 show 0, 7.4 shows 7 and 36 shows 30.
        model.setMixerGainLevel (MixerChannelRole::bluetooth, levelAt (testCase.phoneDecibels));
        ASSERT_TRUE (drainMessages());

        EXPECT_DOUBLE_EQ (fader.getValue(), testCase.shown);
        // The thumb is checked on its own, so a value change without a moved thumb fails.
        EXPECT_EQ (fader.getThumb().getBounds().getCentre(), fader.calculatePositionOfValue (testCase.shown))
            << "the thumb follows";
        EXPECT_NEAR (decibelsOf (model.getMixerGainLevel (MixerChannelRole::bluetooth)), testCase.phoneDecibels, 1e-4)
            << "the device keeps the phone's volume";
        // There is exactly one notification per case, for role 5: the model's own change, never a
        // write-back of the clamped value.
        EXPECT_EQ (countOf (listener.calls, "modelMixerGainLevelChanged(5)"), 1) << "only the phone's change";
    }
}

TEST_F (ChannelStripTest, MuteFollowsTheModelWithoutEchoAndClicksWriteIt)
{
    connectKalmoraTwo();
    model.setMixerMute (MixerChannelRole::aux, true);
    auto& strip = makeStrip (MixerChannelRole::aux);
    auto& button = strip.getMuteButton();
    ASSERT_TRUE (drainMessages());
    // The mute set before the strip was built shows on the button once messages drain.
    EXPECT_TRUE (button.getToggleState()) << "loaded when built";

    // A model change toggles the button without running its click.
    struct ClickCounter : kalmora::Button::Listener
    {
        void buttonClicked (kalmora::Button&) override { ++clicks; }
        int clicks = 0;
    } counter;
    // Counts the button's clicks while the model drives it, and must stay at zero.
    button.addListener (counter);

    testsupport::RecordingModelListener listener (model);
    for (const bool muted : { false, true, false })
    {
        listener.calls.clear();
        model.setMixerMute (MixerChannelRole::aux, muted);
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (button.getToggleState(), muted);
        // One mute notification per change, recorded for aux as role 4, so following the model
        // writes nothing back.
        EXPECT_EQ (listener.calls, std::vector<std::string> { "modelMixerMuteChanged(4)" }) << "no echo";
    }
    EXPECT_EQ (counter.clicks, 0);
    button.removeListener (counter);

    // Another role's mute leaves the button alone.
    model.setMixerMute (MixerChannelRole::host, true);
    // The loop ended unmuted, so the host mute must leave the aux button off.
    EXPECT_FALSE (button.getToggleState());

    // Each click toggles from the current state, which starts unmuted, so the mute goes true and
    // then false, and each click writes it once.
    for (const bool expected : { true, false })
    {
        listener.calls.clear();
        button.getInnerButton().triggerClick();
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (model.getMixerMute (MixerChannelRole::aux), expected);
        EXPECT_EQ (button.getToggleState(), expected);
        EXPECT_EQ (listener.calls, std::vector<std::string> { "modelMixerMuteChanged(4)" });
    }
}

TEST_F (ChannelStripTest, StereoChannelsShowTwoBarsAndEachTickFeedsTheBarsInOrder)
{
    // A device whose Host is mono and whose Aux is stereo; a third level has no bar.
    testsupport::announceKalmora (model, ada::kalmoraTwoProductId);
    // The product's own specification, with the meter counts changed to Host 1, Aux 2 and Show Mix
    // 3.
    auto offered = testsupport::specificationFor (ada::kalmoraTwoProductId);
    offered.numMetersPerRole[MixerChannelRole::host] = 1;
    offered.numMetersPerRole[MixerChannelRole::aux] = 2;
    offered.numMetersPerRole[MixerChannelRole::showMix] = 3;
    model.setDeviceSpecification (offered);

    const struct
    {
        MixerChannelRole role;
        std::vector<float> decibels;
        bool secondBarShown;
    } cases[] {
        { MixerChannelRole::host, { -6.0f }, false },
        { MixerChannelRole::aux, { -6.0f, -20.0f }, true },
        { MixerChannelRole::showMix, { -6.0f, -20.0f, -1.0f }, false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.role.getName());
        auto& strip = makeStrip (testCase.role);
        auto& meter = strip.getLevelMeter();
        // The first bar is always visible; the second only where the case says so.
        EXPECT_TRUE (meter.getMeter (0).isVisible());
        EXPECT_EQ (meter.getMeter (1).isVisible(), testCase.secondBarShown);

        std::vector<utils::Level> levels;
        for (const auto decibels : testCase.decibels)
            levels.push_back (levelAt (decibels));
        model.setMeterLevels (testCase.role, levels);
        // One tick carries the model's levels into the bars in order: the first level to bar 0,
        // the second to bar 1.
        strip.getMeterFeed().tick();

        // Bar 0 reads -6 dB in every case; bar 1 is checked only where there is a second level.
        EXPECT_NEAR (decibelsOf (meter.getMeter (0).getEnvelope()), -6.0f, 1e-3f);
        if (testCase.decibels.size() > 1)
        {
            EXPECT_NEAR (decibelsOf (meter.getMeter (1).getEnvelope()), -20.0f, 1e-3f);
        }
        EXPECT_FALSE (meter.getClipIndicator().getToggleState()) << "the third level never reaches a bar";
    }
}

TEST_F (ChannelStripTest, MeteringRunsFromAKnownSpecificationUntilTheDeviceGoes)
{
    auto& early = makeStrip (MixerChannelRole::host);
    // With no device, the feed has not started.
    EXPECT_FALSE (early.getMeterFeed().isStarted()) << "no device";

    testsupport::announceKalmora (model, ada::kalmoraOneProductId);
    EXPECT_FALSE (early.getMeterFeed().isStarted()) << "announced, not yet described";

    model.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraOneProductId));
    // Only the specification starts the feed.
    EXPECT_TRUE (early.getMeterFeed().isStarted());

    auto& late = makeStrip (MixerChannelRole::aux);
    EXPECT_TRUE (late.getMeterFeed().isStarted()) << "built while the device is described";

    // Once a tick found nothing moving, levels written reach the meter at once, without a tick.
    early.getMeterFeed().tick();
    // A tick that finds steady levels stops the ticking, and the next write goes straight to the
    // meter.
    EXPECT_FALSE (early.getMeterFeed().isTicking());
    model.setMeterLevels (MixerChannelRole::host, { levelAt (-6.0f) });
    EXPECT_NEAR (decibelsOf (early.getLevelMeter().getMeter (0).getEnvelope()), -6.0f, 1e-3f);

    // Half the 1.5 s release later on the strip's counter, the bar is half way down from -6 dB to -60 dB.
    now += 750;
    // Half way from -6 to -60 is -6 - 54 / 2 = -33 dB; reading the envelope needs no tick.
    EXPECT_NEAR (decibelsOf (early.getLevelMeter().getMeter (0).getEnvelope()), -33.0f, 1e-3f);

    // Removing the device stops the feeds of both strips, whether they were built before or after
    // the specification.
    model.removeDevice();
    EXPECT_FALSE (early.getMeterFeed().isStarted());
    EXPECT_FALSE (late.getMeterFeed().isStarted());
    EXPECT_FALSE (early.getMeterFeed().isTicking());
    EXPECT_FALSE (late.getMeterFeed().isTicking());
}

TEST_F (ChannelStripTest, AStripBuiltForADescribedDeviceShowsItsGainAndMuteAtOnce)
{
    connectKalmoraOne();
    model.setMixerGainLevel (MixerChannelRole::loopback2, levelAt (-40.0f));
    model.setMixerMute (MixerChannelRole::loopback2, true);

    // There is no drain here: a strip built after the description loads its gain and mute as it is
    // built.
    auto& strip = makeStrip (MixerChannelRole::loopback2);

    EXPECT_DOUBLE_EQ (strip.getFader().getValue(), -40.0);
    EXPECT_TRUE (strip.getMuteButton().getToggleState());
}

TEST_F (ChannelStripTest, AClearedClipEventPutsOutEveryStripLamp)
{
    connectKalmoraTwo();
    for (const auto role : { MixerChannelRole::host, MixerChannelRole::aux, MixerChannelRole::showMix })
        makeStrip (role);

    // Full-scale levels reach every role's meters, and each strip's tick lights its lamp.
    setEveryMeter (1.0f);
    for (auto& strip : strips)
        strip->getMeterFeed().tick();
    for (auto& strip : strips)
        ASSERT_TRUE (strip->getLevelMeter().getClipIndicator().getToggleState());

    // A click on one lamp asks the model, and every strip hears it.
    testsupport::RecordingModelListener listener (model);
    listener.calls.clear();
    // The meter's handler must be set; it is called directly, as a click on the second strip's
    // lamp would call it.
    ASSERT_TRUE (strips[1]->getLevelMeter().onClipIndicatorClicked);
    strips[1]->getLevelMeter().onClipIndicatorClicked();

    // A single clear request reaches the model, and its notification puts out every strip's lamp.
    EXPECT_EQ (listener.calls, std::vector<std::string> { "modelMeterClipIndicatorsCleared()" });
    for (auto& strip : strips)
        EXPECT_FALSE (strip->getLevelMeter().getClipIndicator().getToggleState()) << strip->getName();
}

TEST_F (ChannelStripTest, AStripGoneBeforeItsAnnouncedFaderChangeWritesNothing)
{
    connectKalmoraTwo();
    // Built with no counter and no parent, and owned here so it can be destroyed mid-test.
    auto strip = std::make_unique<ChannelStripComponent> (model, MixerChannelRole::aux);
    ASSERT_TRUE (drainMessages());

    // The snap of -20.4 to -20 would be written back later; the strip goes first.
    model.setMixerGainLevel (MixerChannelRole::aux, levelAt (-20.4f));
    // The fader already shows -20, while its write-back is still queued.
    ASSERT_DOUBLE_EQ (strip->getFader().getValue(), -20.0);
    // Destroying the strip before draining must drop that queued write.
    strip.reset();
    ASSERT_TRUE (drainMessages());

    // The model still holds the -20.4 it was given.
    EXPECT_NEAR (decibelsOf (model.getMixerGainLevel (MixerChannelRole::aux)), -20.4f, 1e-4);
}

} // namespace
