// The fourth generation's air and its two modes, with and without the "airPlus" member, run on the strategy
// and through a mounted device's handle: each step's writes checked on the emulated unit.
#include "Gen4OnPath.h"

#include <kalmora-emulator/app-space/AppSpace.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace gen4test;

namespace
{

using ada::AirMode;

class Gen4Air : public testing::TestWithParam<Path>
{
};

INSTANTIATE_TEST_SUITE_P (BothPaths, Gen4Air, bothPaths(),
                          [] (const auto& param) { return std::string (testsupport::pathName (param.param)); });

/** One step on input 1 and what the unit holds after it. */
struct Step
{
    const char* name;
    std::function<ada::Result<void> (Operations&)> action;
    std::int64_t inputAir;
    /** -1: the model has no "airPlus". */
    std::int64_t airPlus;
    std::int64_t remembered;
    bool air;
    AirMode mode;
};

constexpr int channel = 1;

std::function<ada::Result<void> (Operations&)> setAir (bool on)
{
    return [on] (Operations& o) { return o.setAirForChannel (channel, on); };
}

std::function<ada::Result<void> (Operations&)> setMode (AirMode mode)
{
    return [mode] (Operations& o) { return o.setAirModeForChannel (channel, mode); };
}

void runSteps (Gen4OnPath& unit, const std::vector<Step>& steps)
{
    auto& o = unit.operations();
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        ASSERT_TRUE (step.action (o).has_value());
        EXPECT_EQ (unit.unit->get ("inputAir", { channel }), step.inputAir);
        if (step.airPlus >= 0)
        {
            EXPECT_EQ (unit.unit->get ("airPlus", { channel }), step.airPlus);
        }
        EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { channel }), step.remembered);
        EXPECT_EQ (unit.unit->get ("inputAir", { 0 }), 0) << "the other input untouched";
        EXPECT_EQ (o.getAirForChannel (channel), step.air);
        EXPECT_EQ (o.getAirModeForChannel (channel), step.mode);
    }
}

TEST_P (Gen4Air, WithoutAirPlusBothModesLiveInInputAir)
{
    Gen4OnPath unit (thirdId, GetParam());
    const auto deferred = unit.unit->appSpace().flashSaves().deferredRequests;

    runSteps (unit, {
                        { "mode 1", setMode (AirMode::second), 2, -1, 2, true, AirMode::second },
                        { "off", setAir (false), 0, -1, 2, false, AirMode::second },
                        { "on again: the remembered mode", setAir (true), 2, -1, 2, true, AirMode::second },
                        { "mode 0", setMode (AirMode::first), 1, -1, 1, true, AirMode::first },
                        { "off", setAir (false), 0, -1, 1, false, AirMode::first },
                        { "on again", setAir (true), 1, -1, 1, true, AirMode::first },
                    });
    // Each chosen mode is saved (2); and the app space reports the host's own write of "inputAir", so each
    // write leaving air on remembers the current mode again (4 more; deferred requests coalesce on the unit).
    EXPECT_EQ (unit.unit->appSpace().flashSaves().deferredRequests, deferred + 6) << "each chosen mode is saved";
}

TEST_P (Gen4Air, WithAirPlusTheSecondModeSetsAirPlusAndNothingClearsIt)
{
    Gen4OnPath unit (firstId, GetParam());

    runSteps (unit, {
                        // "inputAir" is left as it was, so air still reads as off.
                        { "mode 1", setMode (AirMode::second), 0, 1, 2, false, AirMode::second },
                        { "mode 0", setMode (AirMode::first), 1, 1, 1, true, AirMode::first },
                        { "off", setAir (false), 0, 1, 1, false, AirMode::first },
                        { "on again", setAir (true), 1, 1, 1, true, AirMode::first },
                        { "mode 1 while on", setMode (AirMode::second), 1, 1, 2, true, AirMode::first },
                        { "off", setAir (false), 0, 1, 2, false, AirMode::second },
                        { "on again with mode 1 remembered", setAir (true), 0, 1, 2, false, AirMode::second },
                    });
}

TEST_P (Gen4Air, AirReadsWhatTheUnitHolds)
{
    {
        Gen4OnPath unit (secondId, GetParam(), [] (emu::Unit& u) { u.set ("inputAir", { channel }, 2); });
        EXPECT_EQ (unit.operations().getAirForChannel (channel), true);
        EXPECT_EQ (unit.operations().getAirModeForChannel (channel), AirMode::second);
    }
    {
        Gen4OnPath unit (secondId, GetParam(),
                         [] (emu::Unit& u)
                         {
                             u.set ("inputAir", { channel }, 0);
                             u.set ("previouslySelectedAirMode", { channel }, 2);
                         });
        EXPECT_EQ (unit.operations().getAirForChannel (channel), false);
        EXPECT_EQ (unit.operations().getAirModeForChannel (channel), AirMode::second) << "the remembered mode";
        ASSERT_TRUE (unit.operations().setAirForChannel (channel, true).has_value());
        EXPECT_EQ (unit.unit->get ("inputAir", { channel }), 2);
    }
    {
        Gen4OnPath unit (secondId, GetParam(),
                         [] (emu::Unit& u) { u.set ("previouslySelectedAirMode", { channel }, 0); });
        EXPECT_EQ (unit.operations().getAirModeForChannel (channel), AirMode::first) << "none remembered: mode 0";
    }
}

} // namespace
