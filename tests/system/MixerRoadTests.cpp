// The mixer of the emulated Kalmora Two and One as a user works it: faders and mutes reach the unit's
// mixer, the unit's meters move the strips' meters and light the clip lamps, the phone's Bluetooth
// volume moves its fader with nothing written back, and the feedback card records its answer.
#include "EmulatedAppFixture.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using kalmora::system_tests::EmulatedAppTest;

/** What a test needs to know about one emulated unit: where its strips sit in the unit's mixer and
    meters (the firmware's numbering). */
struct Unit
{
    std::string name;
    std::vector<std::string> arguments;
    /** The Aux strip's (first) mixer input and meter. */
    int auxInput = 0;
    int auxMeter = 0;
    /** Aux at -10 dB as the unit's crosspoint into the first mix holds it: a mono Aux is 3 dB lower. */
    std::string auxAtMinusTenOnTheUnit;
    int loopback1Input = 0;
    int hostMeter = 0;
};

/** Failures name the unit, not its bytes. */
void PrintTo (const Unit& unit, std::ostream* stream)
{
    *stream << "Kalmora " << unit.name;
}

const Unit kalmoraTwo { .name = "Two",
                        .arguments = {},
                        .auxInput = 2,
                        .auxMeter = 2,
                        .auxAtMinusTenOnTheUnit = "-10",
                        .loopback1Input = 6,
                        .hostMeter = 16 };
const Unit kalmoraOne { .name = "One",
                        .arguments = { "--kalmora-one" },
                        .auxInput = 1,
                        .auxMeter = 1,
                        .auxAtMinusTenOnTheUnit = "-13",
                        .loopback1Input = 2,
                        .hostMeter = 12 };

const std::string aux = "Aux Channel Strip";
const std::string host = "Host Channel Strip";
const std::string bluetooth = "Bluetooth Channel Strip";
const std::string loopback2 = "Loopback 2 Channel Strip";
const std::string hostPreamp = "hostPreampPanel";
const std::string lamp = "/Clip Indicator";

std::string pageOf (const Unit& unit)
{
    return unit.name == "Two" ? "kalmoraTwoMainPage" : "kalmoraOneMainPage";
}

/** Pixels of the middle 30 columns (the meter's width) between a quarter and three quarters of the
    height that differ clearly between two paintings of the same strip. */
int changedMeterPixels (const juce::Image& before, const juce::Image& after)
{
    if (! before.isValid() || before.getBounds() != after.getBounds())
        return -1;
    const auto centre = before.getWidth() / 2;
    int changed = 0;
    for (int y = before.getHeight() / 4; y < before.getHeight() * 3 / 4; ++y)
    {
        for (int x = centre - 15; x < centre + 15; ++x)
        {
            const auto a = before.getPixelAt (x, y);
            const auto b = after.getPixelAt (x, y);
            const auto difference = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                                    std::abs (a.getBlue() - b.getBlue());
            if (difference > 24)
                ++changed;
        }
    }
    return changed;
}

class MixerRoad : public EmulatedAppTest, public ::testing::WithParamInterface<Unit>
{
protected:
    void startWith (const Unit& unit)
    {
        start (unit.arguments, "device " + unit.name);
        ASSERT_EQ (await ("showing " + pageOf (unit) + "/" + aux), "showing " + pageOf (unit) + "/" + aux)
            << standardError();
    }
};

TEST_P (MixerRoad, TheAuxFaderAndTheLoopback1MuteReachTheUnitsMixer)
{
    const auto& unit = GetParam();
    startWith (unit);
    const auto auxCrosspoint = "unit mixer 0 " + std::to_string (unit.auxInput) + " ";
    const auto loopback1 = std::to_string (unit.loopback1Input);

    act ("drag " + aux + "/slider -10");
    EXPECT_EQ (await ("value " + aux + "/slider -10"), "value " + aux + "/slider -10");
    EXPECT_EQ (await (auxCrosspoint + unit.auxAtMinusTenOnTheUnit), auxCrosspoint + unit.auxAtMinusTenOnTheUnit);

    EXPECT_EQ (request ("unit mixer-mute " + loopback1), "unit mixer-mute " + loopback1 + " off");
    act ("click Loopback 1 Mute");
    EXPECT_EQ (await ("unit mixer-mute " + loopback1 + " on"), "unit mixer-mute " + loopback1 + " on");
    EXPECT_EQ (await ("unit mixer 0 " + loopback1 + " off"), "unit mixer 0 " + loopback1 + " off");
    EXPECT_EQ (request ("toggle Loopback 1 Mute"), "toggle Loopback 1 Mute on");
    // Aux keeps its own.
    EXPECT_EQ (request (auxCrosspoint), auxCrosspoint + unit.auxAtMinusTenOnTheUnit);
    snapshot ("mixer-" + unit.name + "-aux-down-loopback1-muted");
}

TEST_P (MixerRoad, APeakOnTheUnitMovesOnlyThatStripsMeter)
{
    const auto& unit = GetParam();
    startWith (unit);
    const auto auxSilent = snapshotOf (aux, "meter-" + unit.name + "-aux-silent");
    const auto loopback2Silent = snapshotOf (loopback2, "meter-" + unit.name + "-loopback2-silent");

    act ("unit peak " + std::to_string (unit.auxMeter) + " -6");
    ASSERT_EQ (await ("meter " + aux + " -6"), "meter " + aux + " -6");
    const auto auxLoud = snapshotOf (aux, "meter-" + unit.name + "-aux-at-minus-6");
    EXPECT_EQ (request ("meter " + loopback2), "meter " + loopback2 + " silent");
    const auto loopback2Still = snapshotOf (loopback2, "meter-" + unit.name + "-loopback2-still");

    // Most of the bar's middle half lights up at -6 dBFS; a strip without signal stays as it was.
    EXPECT_GT (changedMeterPixels (auxSilent, auxLoud), 300);
    EXPECT_EQ (changedMeterPixels (loopback2Silent, loopback2Still), 0);
    // A peak below full scale lights no lamp.
    EXPECT_EQ (request ("toggle " + aux + lamp), "toggle " + aux + lamp + " off");

    act ("unit peak " + std::to_string (unit.auxMeter) + " off");
    EXPECT_EQ (await ("meter " + aux + " silent"), "meter " + aux + " silent");
}

TEST_P (MixerRoad, AFullScalePeakOnHostLightsTheStripsAndThePreampsLampsAndOneClickClearsBoth)
{
    const auto& unit = GetParam();
    startWith (unit);
    const auto hostMeter = std::to_string (unit.hostMeter);

    act ("unit peak " + hostMeter + " 0");
    EXPECT_EQ (await ("toggle " + host + lamp + " on"), "toggle " + host + lamp + " on");
    EXPECT_EQ (await ("toggle " + hostPreamp + lamp + " on"), "toggle " + hostPreamp + lamp + " on");
    EXPECT_EQ (request ("enabled " + host + lamp), "enabled " + host + lamp + " yes");
    EXPECT_EQ (request ("toggle " + aux + lamp), "toggle " + aux + lamp + " off");
    act ("unit peak " + hostMeter + " off");

    // Latched: the lamps stay lit once the signal is gone.
    EXPECT_EQ (await ("meter " + host + " silent"), "meter " + host + " silent");
    EXPECT_EQ (request ("toggle " + hostPreamp + lamp), "toggle " + hostPreamp + lamp + " on");

    // The One's lamp is clicked on the preamp, the Two's on the strip: either puts both out.
    const auto clicked = unit.name == "One" ? hostPreamp : host;
    act ("click " + clicked + lamp);
    EXPECT_EQ (await ("toggle " + host + lamp + " off"), "toggle " + host + lamp + " off");
    EXPECT_EQ (await ("toggle " + hostPreamp + lamp + " off"), "toggle " + hostPreamp + lamp + " off");
    EXPECT_EQ (request ("enabled " + host + lamp), "enabled " + host + lamp + " no");
}

INSTANTIATE_TEST_SUITE_P (KalmoraTwoAndOne, MixerRoad, ::testing::Values (kalmoraTwo, kalmoraOne),
                          [] (const ::testing::TestParamInfo<Unit>& parameter)
                          { return "Kalmora" + parameter.param.name; });

/** A Kalmora Two only: its Bluetooth strip. */
class BluetoothRoad : public MixerRoad
{
};

TEST_F (BluetoothRoad, ThePhonesVolumeMovesTheFaderAndOneBelowItsRangeIsNeverWrittenBack)
{
    startWith (kalmoraTwo);

    act ("unit set-bluetooth 25");
    EXPECT_EQ (await ("value " + bluetooth + "/slider 25"), "value " + bluetooth + "/slider 25");

    act ("drag " + bluetooth + "/slider 10");
    ASSERT_EQ (await ("unit bluetooth 10"), "unit bluetooth 10");
    ASSERT_EQ (await ("value " + bluetooth + "/slider 10"), "value " + bluetooth + "/slider 10");
    const auto writesBefore = unitWrites();

    // The phone turns it below what the fader shows: the fader shows its bottom, the unit keeps -20.
    act ("unit set-bluetooth -20");
    EXPECT_EQ (await ("value " + bluetooth + "/slider 0"), "value " + bluetooth + "/slider 0");

    // One write of our own behind it: the unit takes writes in order, so a write-back of the shown 0
    // would have come before it.
    act ("click " + hostPreamp + "/phantomPowerButton");
    ASSERT_EQ (await ("unit 48v 0 on"), "unit 48v 0 on");
    EXPECT_EQ (request ("unit bluetooth"), "unit bluetooth -20");
    EXPECT_EQ (unitWrites(), writesBefore + 1);
}

/** The main pages with meters at different levels and a lit lamp, Light and Dark, into the screenshot
    folder; the pixel probes are in the tests above. */
class MainPageScreenshots : public EmulatedAppTest, public ::testing::WithParamInterface<std::tuple<Unit, bool>>
{
};

TEST_P (MainPageScreenshots, MetersAtDifferentLevelsAndALitLamp)
{
    const auto& [unit, dark] = GetParam();
    chooseTheme (dark);
    start (unit.arguments, "device " + unit.name);
    ASSERT_EQ (await ("showing " + pageOf (unit)), "showing " + pageOf (unit));

    act ("unit peak " + std::to_string (unit.hostMeter) + " 0");
    EXPECT_EQ (await ("toggle " + host + lamp + " on"), "toggle " + host + lamp + " on");
    act ("unit peak " + std::to_string (unit.auxMeter) + " -12");
    act ("unit peak " + std::to_string (unit.auxMeter + 1) + " -20");
    act ("unit peak " + std::to_string (unit.name == "Two" ? 8 : 4) + " -30");
    EXPECT_EQ (await ("meter " + aux + " -12"), "meter " + aux + " -12");
    EXPECT_EQ (await ("meter Loopback 2 Channel Strip -30"), "meter Loopback 2 Channel Strip -30");
    snapshot (std::string (dark ? "dark" : "light") + "-main-page-" + unit.name + "-meters");
}

INSTANTIATE_TEST_SUITE_P (LightAndDark, MainPageScreenshots,
                          ::testing::Combine (::testing::Values (kalmoraTwo, kalmoraOne), ::testing::Bool()),
                          [] (const ::testing::TestParamInfo<std::tuple<Unit, bool>>& parameter) {
                              return "Kalmora" + std::get<0> (parameter.param).name +
                                     (std::get<1> (parameter.param) ? "Dark" : "Light");
                          });

/** The feedback card on a Kalmora Two's page. */
class FeedbackRoad : public EmulatedAppTest
{
protected:
    std::filesystem::path feedbackFile() const { return settingsFolder() / "Feedback" / "feedback.xml"; }

    /** The time an element of feedback.xml records; invalid when absent. */
    juce::Time recorded (const juce::String& element) const
    {
        const auto xml = juce::parseXML (juce::File (juce::String (feedbackFile().string())));
        const auto* child = xml != nullptr ? xml->getChildByName (element) : nullptr;
        return child != nullptr ? juce::Time::fromISO8601 (child->getStringAttribute ("time")) : juce::Time();
    }
};

TEST_F (FeedbackRoad, MaybeLaterRecordsTheDismissalAndHidesTheCard)
{
    // Answered long ago, so the only new time in the file is the one this answer writes.
    const auto longAgo = juce::Time (2020, 0, 1, 12, 0);
    std::filesystem::create_directories (feedbackFile().parent_path());
    juce::File (juce::String (feedbackFile().string()))
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Feedback><LastSubmission time=\"" +
                          longAgo.toISO8601 (true) + "\"/><LastDismissal time=\"" + longAgo.toISO8601 (true) +
                          "\"/></Feedback>\r\n");

    start ({ "--request-feedback" }, "device Two");
    ASSERT_EQ (await ("showing feedbackPanel"), "showing feedbackPanel");
    EXPECT_EQ (request ("title feedbackPanel/giveFeedbackButton"),
               "title feedbackPanel/giveFeedbackButton Give feedback");
    snapshot ("light-main-page-Two-feedback-card");

    const auto beforeTheAnswer = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1.0);
    act ("click feedbackPanel/maybeLaterButton");
    EXPECT_EQ (await ("hidden feedbackPanel"), "hidden feedbackPanel");

    EXPECT_GE (recorded ("LastDismissal").toMilliseconds(), beforeTheAnswer.toMilliseconds())
        << recorded ("LastDismissal").toISO8601 (true);
    EXPECT_EQ (recorded ("LastSubmission").toISO8601 (true), longAgo.toISO8601 (true))
        << "a dismissal is no submission";
    snapshot ("light-main-page-Two-feedback-answered");
}

} // namespace
