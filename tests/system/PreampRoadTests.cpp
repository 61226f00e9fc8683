// The preamp panels of the emulated Kalmora Two as a user works them: the window's controls reach the
// unit, the unit's own knob and buttons reach the window with nothing written back, an auto gain run
// lifts its panel until the unit's clock ends it, a unit that comes with Warm shows Warm, and a fresh
// unit's Radio opens untouched.
#include "EmulatedAppFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

const std::string host = "hostPreampPanel";
const std::string guest = "guestPreampPanel";
const std::string countdownText = "Speak at your normal volume for ";

/** The emulated Kalmora Two with the unit's clock standing still until the test moves it. */
class PreampRoad : public kalmora::system_tests::EmulatedAppTest
{
protected:
    void SetUp() override
    {
        start ({ "--manual-device-clock" }, "device Two");
        ASSERT_EQ (await ("showing " + guest), "showing " + guest) << standardError();
    }
};

TEST_F (PreampRoad, FortyEightVoltsMuteTheFaderEnhanceAndAPresetChosenInTheWindowReachTheUnit)
{
    act ("click " + host + "/phantomPowerButton");
    EXPECT_EQ (await ("unit 48v 0 on"), "unit 48v 0 on");
    EXPECT_EQ (request ("unit 48v 1"), "unit 48v 1 off") << "the other preamp keeps its own";

    act ("click " + guest + "/Mute");
    EXPECT_EQ (await ("unit mute 1 on"), "unit mute 1 on");
    EXPECT_EQ (request ("unit mute 0"), "unit mute 0 off");

    act ("drag " + host + "/slider 40");
    EXPECT_EQ (await ("unit gain 0 40"), "unit gain 0 40");
    // The unit's answers to the drag's earlier steps may still be on their way to the fader: it settles
    // where the drag ended.
    EXPECT_EQ (await ("value " + host + "/slider 40"), "value " + host + "/slider 40");

    act ("click " + guest + "/Enhance");
    EXPECT_EQ (await ("unit enhance 1 on"), "unit enhance 1 on");

    // Choosing a preset turns enhance on as well.
    pickFromMenu (host, "Bright");
    EXPECT_EQ (await ("unit preset 0 Bright"), "unit preset 0 Bright");
    EXPECT_EQ (await ("unit enhance 0 on"), "unit enhance 0 on");
    EXPECT_EQ (await ("combo " + host + " Bright"), "combo " + host + " Bright");
    snapshot ("preamps-after-window-changes");
}

TEST_F (PreampRoad, TheUnitsKnobAndButtonsMoveTheControlsWithNothingWrittenBack)
{
    const auto writesBefore = unitWrites();

    act ("unit knob 1 30");
    act ("unit press-mute 1 on");
    act ("unit press-48v 1 on");
    act ("unit press-enhance 0 on");
    EXPECT_EQ (await ("value " + guest + "/slider 30"), "value " + guest + "/slider 30");
    EXPECT_EQ (await ("toggle " + guest + "/Mute on"), "toggle " + guest + "/Mute on");
    EXPECT_EQ (await ("toggle " + guest + "/phantomPowerButton on"), "toggle " + guest + "/phantomPowerButton on");
    EXPECT_EQ (await ("toggle " + host + "/Enhance on"), "toggle " + host + "/Enhance on");
    EXPECT_EQ (request ("toggle " + host + "/Mute"), "toggle " + host + "/Mute off");

    // One write of our own behind them: the unit takes writes in order, so any write-back of the
    // changes above would have come before it.
    act ("click " + host + "/phantomPowerButton");
    ASSERT_EQ (await ("unit 48v 0 on"), "unit 48v 0 on");
    EXPECT_EQ (unitWrites(), writesBefore + 1);
}

TEST_F (PreampRoad, AutoGainLiftsThePanelCountsDownAndTheUnitsEndBringsTheGainAndThePanelBack)
{
    act ("unit autogain-outcome 1 35 0");
    act ("click " + guest + "/Auto Gain");
    EXPECT_EQ (await ("unit autogain 1 running"), "unit autogain 1 running");
    EXPECT_EQ (await ("showing lightbox"), "showing lightbox");
    // The countdown runs on the application's own clock, which the test does not hold: "10" shows for
    // half a second only, so the test finds the number showing now and then watches the next one come.
    const auto countdownLabel = [] (int seconds) { return "label " + countdownText + std::to_string (seconds); };
    int showing = 0;
    for (int seconds = 10; seconds >= 1 && showing == 0; --seconds)
        if (request (countdownLabel (seconds)) == countdownLabel (seconds))
            showing = seconds;
    ASSERT_GT (showing, 1) << "the countdown had run out before the test looked";

    // Only the lifted panel is within reach.
    EXPECT_EQ (request ("hit " + host + "/Auto Gain"), "hit " + host + "/Auto Gain no");
    EXPECT_EQ (request ("title " + host + "/slider"), "untitled " + host + "/slider");
    EXPECT_EQ (request ("title " + guest), "title " + guest + " Guest");
    EXPECT_EQ (request ("hit " + guest + "/cancelButton"), "hit " + guest + "/cancelButton yes");

    // The countdown runs on the application's clock; the run ends on the unit's.
    EXPECT_EQ (await (countdownLabel (showing - 1)), countdownLabel (showing - 1));
    snapshot ("preamps-auto-gain-running");

    // Muted on the unit during the run: the panel shows it once the run is over.
    act ("unit press-mute 1 on");
    act ("unit advance 10000");
    EXPECT_EQ (await ("unit autogain 1 idle"), "unit autogain 1 idle");
    EXPECT_EQ (await ("hidden lightbox"), "hidden lightbox");
    EXPECT_EQ (await ("value " + guest + "/slider 35"), "value " + guest + "/slider 35");
    EXPECT_EQ (await ("toggle " + guest + "/Mute on"), "toggle " + guest + "/Mute on");
    // Muted, a new run cannot start and the fader is held.
    EXPECT_EQ (await ("enabled " + guest + "/Auto Gain no"), "enabled " + guest + "/Auto Gain no");
    EXPECT_EQ (request ("enabled " + host + "/Auto Gain"), "enabled " + host + "/Auto Gain yes");
    EXPECT_EQ (request ("hit " + host + "/Auto Gain"), "hit " + host + "/Auto Gain yes");
    EXPECT_EQ (request ("unit runs 1"), "unit runs 1 1");
}

TEST_F (PreampRoad, AUnitThatComesWithItsHostOnWarmShowsWarmAndPickingRadioReachesIt)
{
    act ("unplug");
    ASSERT_EQ (await ("device none"), "device none");
    act ("unit set-preset 0 Warm");
    act ("plug");
    ASSERT_EQ (await ("showing " + host), "showing " + host);

    EXPECT_EQ (await ("combo " + host + " Warm"), "combo " + host + " Warm");
    pickFromMenu (host, "Radio");
    EXPECT_EQ (await ("unit preset 0 Radio"), "unit preset 0 Radio");
    EXPECT_EQ (await ("combo " + host + " Radio"), "combo " + host + " Radio");
}

TEST_F (PreampRoad, TheEditViewOfAFreshUnitsRadioShowsRadioUntouched)
{
    ASSERT_EQ (await ("combo " + host + " Radio"), "combo " + host + " Radio");
    act ("click " + host + "/enhanceEditButton");
    ASSERT_EQ (await ("showing " + host + "/Restore preset defaults"), "showing " + host + "/Restore preset defaults");

    EXPECT_EQ (request ("value " + host + "/Compress"), "value " + host + "/Compress 75");
    EXPECT_EQ (request ("enabled " + host + "/Restore preset defaults"),
               "enabled " + host + "/Restore preset defaults no");
    snapshot ("edit-view-of-a-fresh-unit");
}

TEST_F (PreampRoad, UnpluggingDuringARunLeavesConnectYourKalmoraWithinReach)
{
    act ("click " + host + "/Auto Gain");
    ASSERT_EQ (await ("showing lightbox"), "showing lightbox");

    act ("unplug");
    ASSERT_EQ (await ("showing deviceDisconnectedPanel"), "showing deviceDisconnectedPanel");
    EXPECT_EQ (await ("hidden lightbox"), "hidden lightbox");
    EXPECT_EQ (request ("label Connect your Kalmora"), "label Connect your Kalmora");
    for (const std::string link : { "Help Centre", "Contact Support" })
    {
        EXPECT_EQ (request ("hit deviceDisconnectedPanel/" + link), "hit deviceDisconnectedPanel/" + link + " yes");
        EXPECT_EQ (request ("title deviceDisconnectedPanel/" + link),
                   "title deviceDisconnectedPanel/" + link + " " + link);
    }
    snapshot ("preamps-unplugged-during-auto-gain");
}

} // namespace
