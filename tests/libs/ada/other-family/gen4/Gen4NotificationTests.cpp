// What the fourth generation's listeners hear when the device changes itself: each member the strategy
// dispatches by name and each input control, changed on the emulated unit, on the strategy and through a
// mounted device's handle. A row lists every callback the change raises, in order, and nothing else.
#include "Gen4OnPath.h"

#include <kalmora-emulator/app-space/AppSpace.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace gen4test;

namespace
{

// Parameterised over the two paths, so each test runs once on the strategy and once through a
// mounted device's handle.
class Gen4Notifications : public testing::TestWithParam<Path>
{
protected:
    Path path() const { return GetParam(); }
};

// The name generator turns each parameter into a readable suffix through pathName, so a failure
// shows which path broke.
INSTANTIATE_TEST_SUITE_P (BothPaths, Gen4Notifications, bothPaths(),
                          [] (const auto& param) { return std::string (testsupport::pathName (param.param)); });

// Renders the strategy's current gain range for a channel as "minimum to maximum" in gain units,
// or "no range" when it reports none; rows use it so the expected text follows whatever range the
// strategy computes rather than a fixed number.
std::string gainRangeText (Gen4OnPath& unit, int channel)
{
    const auto range = unit.operations().getPreampGainRangeForChannel (channel);
    if (! range)
        return "no range";
    std::ostringstream text;
    text << range->minimum.toGain() << " to " << range->maximum.toGain();
    return text.str();
}

// One notification case: the model to emulate, the change made on the unit's side, and the
// callbacks it should raise, in order.
struct Row
{
    const char* name;
    std::uint32_t model;
    std::function<void (emu::Unit&)> change;
    /** The events, given the unit after the change (a gain range is the strategy's own reading). */
    std::function<std::vector<std::string> (Gen4OnPath&)> expected;
};

// Wraps a fixed list of events as an expectation that ignores the unit, for rows whose text does
// not depend on the state after the change.
std::function<std::vector<std::string> (Gen4OnPath&)> just (std::vector<std::string> events)
{
    // The closure owns the moved list and hands back a copy on every call, so the same row can be
    // checked more than once.
    return [events = std::move (events)] (Gen4OnPath&) { return events; };
}

TEST_P (Gen4Notifications, EachControlRaisesItsCallbacksForEveryChannelOnItsField)
{
    // Each row name carries the rule under test; for example, phantom power written as 2 reads on
    // for the enumerated first model, while the second model takes 1 as a boolean.
    const std::vector<Row> rows {
        { "phantom power on input 2 (enumerated: 2 is on)", firstId, set ("phantomPower", { 1 }, 2),
          just ({ "onPhantomPowerChanged(1, true)" }) },
        { "phantom power as a boolean", secondId, set ("phantomPower", { 0 }, 1),
          just ({ "onPhantomPowerChanged(0, true)" }) },
        { "air 0 to 2 without airPlus: on, then mode 1", thirdId, set ("inputAir", { 1 }, 2),
          just ({ "onAirChanged(1, true)", "onAirModeChanged(1, 1)" }) },
        { "air 0 to 1: on, mode 0", thirdId, set ("inputAir", { 0 }, 1),
          just ({ "onAirChanged(0, true)", "onAirModeChanged(0, 0)" }) },
        { "clip safe", firstId, set ("clipSafe", { 0 }, 1), just ({ "onClipSafeEnabledChanged(0, true)" }) },
        { "instrument on: the type, then the range it gives", firstId, set ("instrumentInput", { 0 }, 2),
          [] (Gen4OnPath& u)
          {
              // The type is expected before the range, and EXPECT_EQ compares the vectors element
              // by element, so the order of the callbacks is part of what is checked.
              return std::vector<std::string> { "onInputTypeChanged(0, 1)",
                                                "onPreampGainRangeChanged(0, " + gainRangeText (u, 0) + ")" };
          } },
        { "instrument rewritten off as 0 (3 and 0 both read off)", firstId, set ("instrumentInput", { 0 }, 0),
          just ({}) },
        { "preamp gain 20 dB", firstId, set ("preampGain", { 1 }, 20), just ({ "onPreampGainChanged(1, 10)" }) },
        { "auto gain running", firstId, set ("autoGainInProgress", { 0 }, 1),
          just ({ "onAutoGainInProgressChanged(0, true)" }) },
        { "a link element shared by both inputs of the pair", firstId, set ("channelLink", { 0 }, 1),
          just ({ "onChannelLinkChanged(0, true)", "onChannelLinkChanged(1, true)" }) },
        { "the exit status has no handler", firstId, set ("autoGainExitStatus", { 0 }, 2), just ({}) },
        { "an element no control names", firstId, set ("meanTargetNegDBFS", { 0 }, 12), just ({}) },
        { "a jack plugged in: the range of that input", firstId, set ("inputTRSPresent", { 1 }, 1),
          [] (Gen4OnPath& u)
          { return std::vector<std::string> { "onPreampGainRangeChanged(1, " + gainRangeText (u, 1) + ")" }; } },
        { "output volume -20 dB", firstId, set ("outputVol", { 0 }, -40), just ({ "onMainOutputLevelChanged(0.01)" }) },
        { "output volume -128 is silence", firstId, set ("outputVol", { 0 }, -128),
          just ({ "onMainOutputLevelChanged(0)" }) },
        { "power state: its low byte", firstId, set ("inLowVoltageState", { 0 }, 1),
          just ({ "onPowerModeChanged(1)" }) },
        { "selected input", firstId, set ("selectedInput", { 0 }, 1), just ({ "onSelectedInputChanged(1)" }) },
        { "loopback mirroring", firstId, set ("loopbackMirrorsDirectMonitorMix", { 0 }, 1),
          just ({ "onLoopbackMirrorsDirectMonitorMixChanged(true)" }) },
        { "video call mode", firstId, set ("videoCallModeEnabled", { 0 }, 1),
          just ({ "onVideoCallModeEnabledChanged(true)" }) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row gets a fresh unit, so no row sees a value or remembered count left by an
        // earlier one.
        Gen4OnPath unit (row.model, path());
        const auto events = heardAfter (unit, row.change);
        // The expectation is built after the change, so a gain range text is read from the changed
        // unit.
        EXPECT_EQ (events, row.expected (unit));
    }
}

TEST_P (Gen4Notifications, AirTurnedOnAtTheDeviceRemembersItsMode)
{
    Gen4OnPath unit (thirdId, path());
    // The value is written straight to the unit and delivered before the measured change, so that
    // change starts from this remembered value rather than the default.
    unit.unit->set ("previouslySelectedAirMode", { 1 }, 1);
    unit.deliver();

    // The events are dropped here; only the remembered value written back is checked. inputAir 2
    // is air mode 1, and the test expects it stored as 2.
    heardAfter (unit, set ("inputAir", { 1 }, 2));
    EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 1 }), 2) << "mode 1 remembered";
    EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 0 }), 1) << "the input with air off keeps its mode";
}

TEST_P (Gen4Notifications, ButtonCountersRaiseOneClickPerCountUpToTheBound)
{
    Gen4OnPath unit (firstId, path());
    const std::string click = "onHardwareUserInterfaceEvent(button 2)";

    // A counter going from 0 to 3 raises three clicks, one for each step past the last count seen.
    EXPECT_EQ (heardAfter (unit, set ("buttonPressCounters", { 2 }, 3)), std::vector<std::string> (3, click));
    // After the drop to 1 the remembered count is still 3, as the next two checks show: 2 posts
    // nothing and 4 posts one click (4 minus 3).
    EXPECT_EQ (heardAfter (unit, set ("buttonPressCounters", { 2 }, 1)), std::vector<std::string> {})
        << "a counter going down posts nothing";
    EXPECT_EQ (heardAfter (unit, set ("buttonPressCounters", { 2 }, 2)), std::vector<std::string> {})
        << "still below the count remembered";
    EXPECT_EQ (heardAfter (unit, set ("buttonPressCounters", { 2 }, 4)), std::vector<std::string> (1, click));
    // A jump from 4 to 4000 would be 3996 clicks; it is capped at maximumClicksPerChange, yet 4000
    // is remembered, so 4001 raises exactly one.
    EXPECT_EQ (heardAfter (unit, set ("buttonPressCounters", { 2 }, 4000)),
               std::vector<std::string> (ada::ardentis4thGen::FactoryTest::maximumClicksPerChange, click))
        << "a counter that ran ahead is bounded";
    EXPECT_EQ (heardAfter (unit, set ("buttonPressCounters", { 2 }, 4001)), std::vector<std::string> (1, click))
        << "and the count is remembered";
}

TEST_P (Gen4Notifications, KnobsRaiseAnEventOnlyWhenTheirReadingMoves)
{
    Gen4OnPath unit (firstId, path());
    // Builds the expected knob text, whose wiper range reads 0..4095.
    const auto position = [] (int knob, int wiper)
    {
        return "onHardwareUserInterfaceEvent(knob " + std::to_string (knob) + " position " + std::to_string (wiper)
               + " of 0..4095)";
    };
    const auto setPot = [] (std::vector<std::pair<std::string, std::int64_t>> fields)
    { return [fields] (emu::Unit& u) { u.setFields ("singlePotData", { 0 }, fields); }; };
    const auto setContinuous = [] (std::vector<std::pair<std::string, std::int64_t>> fields)
    { return [fields] (emu::Unit& u) { u.setFields ("contPotData", { 0 }, fields); }; };

    // setFields writes only the named fields and the others keep their values, so later writes of
    // potId alone keep wiper 2048.
    EXPECT_EQ (heardAfter (unit, setPot ({ { "potId", 3 }, { "currentWiper", 2048 } })),
               std::vector<std::string> { position (3, 2048) });
    // An event fires when the pair of knob and wiper differs from the last one reported, so a new
    // knob id alone is enough.
    EXPECT_EQ (heardAfter (unit, setPot ({ { "potId", 2 } })), std::vector<std::string> { position (2, 2048) })
        << "another knob at the same position is news";
    EXPECT_EQ (heardAfter (unit, setPot ({ { "potId", 3 } })), std::vector<std::string> {}) << "knob 3 is where it was";
    // The knob id stays 3 from the write before, so only the wiper moved.
    EXPECT_EQ (heardAfter (unit, setPot ({ { "currentWiper", 100 } })), std::vector<std::string> { position (3, 100) });

    // 90 degrees in radians; a negative arc turns the knob the negative way (0).
    EXPECT_EQ (heardAfter (unit, setContinuous ({ { "potId", 1 }, { "polar", 90 }, { "arclength", -4 } })),
               std::vector<std::string> { "onHardwareUserInterfaceEvent(knob 1 angle 1.5708 wipers 0 0 direction 0)" });
    // The wiper change alone raises nothing, yet the next event reports wipers 7 0, so the new
    // value is carried into the next reported reading.
    EXPECT_EQ (heardAfter (unit, setContinuous ({ { "wiper1", 7 } })), std::vector<std::string> {})
        << "the angle is what counts";
    // 91 degrees is 1.58825 radians, and the positive arc turns the direction to 1.
    EXPECT_EQ (heardAfter (unit, setContinuous ({ { "polar", 91 }, { "arclength", 3 } })),
               std::vector<std::string> { "onHardwareUserInterfaceEvent(knob 1 angle 1.58825 wipers 7 0 direction 1)" });
}

} // namespace
