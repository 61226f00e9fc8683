// What the fourth generation's listeners hear when the device changes its monitoring, a mix or its rate: direct
// monitoring and its remembered mode (with the writes they make inside the notification), a mix element
// changed on the device, and the resets of a new sample rate. On the strategy and through a mounted device's
// handle, checked on the emulated unit.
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

class Gen4NotificationsOfMonitoring : public testing::TestWithParam<Path>
{
protected:
    Path path() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P (BothPaths, Gen4NotificationsOfMonitoring, bothPaths(),
                          [] (const auto& param) { return std::string (testsupport::pathName (param.param)); });

std::vector<std::string> operator+ (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** The first model's mono sources (its two unlinked analogue inputs) in the direct monitor mix (mix 0), as
    panned in mono and in stereo. */
std::vector<std::string> directPans (int mode)
{
    if (mode == 1)
        return { "onMixerPanChanged(mix 0, 0, 0)", "onMixerPanChanged(mix 0, 1, 0)" };
    return { "onMixerPanChanged(mix 0, 0, -1)", "onMixerPanChanged(mix 0, 1, 1)" };
}

struct DirectMonitoringRow
{
    const char* name;
    std::int64_t before;
    std::int64_t after;
    std::vector<std::string> expected;
    /** "previouslySelectedDirectMonitorMode" afterwards; it starts at 1. */
    std::int64_t remembered;
    bool saved;
};

/** Remembering a new mode inside the notification is itself a change of the remembered mode: the app space
    reports it at once, so its pans and mode come before the rest of the direct-monitoring steps. */
std::vector<std::string> rememberedInside (int mode)
{
    return directPans (mode) + std::vector<std::string> { "onDirectMonitorModeChanged(" + std::to_string (mode) + ")" };
}

TEST_P (Gen4NotificationsOfMonitoring, DirectMonitoringSwitchedAtTheDevice)
{
    const std::vector<DirectMonitoringRow> rows {
        { "off to stereo", 0, 2,
          directPans (2) + rememberedInside (2) +
              std::vector<std::string> { "onDirectMonitorEnabledChanged(true)", "onDirectMonitorChanged(2)" },
          2, true },
        { "mono to stereo: still on", 1, 2,
          directPans (2) + rememberedInside (2) + std::vector<std::string> { "onDirectMonitorChanged(2)" }, 2, true },
        { "off to mono: mono was remembered already", 0, 1,
          directPans (1) +
              std::vector<std::string> { "onDirectMonitorEnabledChanged(true)", "onDirectMonitorChanged(1)" },
          1, true },
        { "stereo to off: the mode stays",
          2,
          0,
          { "onDirectMonitorEnabledChanged(false)", "onDirectMonitorChanged(0)" },
          1,
          false },
        { "from an unknown 3", 3, 1, {}, 1, false },
        { "to an unknown 3", 1, 3, {}, 1, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Gen4OnPath unit (firstId, path(), [&] (emu::Unit& u) { u.set ("directMonitoring", { 0 }, row.before); });
        const auto saves = unit.unit->appSpace().flashSaves().deferredRequests;

        EXPECT_EQ (heardAfter (unit, set ("directMonitoring", { 0 }, row.after)), row.expected);
        EXPECT_EQ (unit.unit->get ("previouslySelectedDirectMonitorMode"), row.remembered);
        EXPECT_EQ (unit.unit->appSpace().flashSaves().deferredRequests > saves, row.saved);
        EXPECT_EQ (heardAfter (unit, [] (emu::Unit&) {}), std::vector<std::string> {})
            << "the mode written inside the notification raises nothing more";
    }
}

TEST_P (Gen4NotificationsOfMonitoring, RememberedModeChangedAtTheDevice)
{
    {
        SCOPED_TRACE ("not mirrored");
        Gen4OnPath unit (firstId, path());
        EXPECT_EQ (heardAfter (unit, set ("previouslySelectedDirectMonitorMode", { 0 }, 2)),
                   directPans (2) + std::vector<std::string> { "onDirectMonitorModeChanged(2)" });
        EXPECT_EQ (heardAfter (unit, set ("previouslySelectedDirectMonitorMode", { 0 }, 0)),
                   std::vector<std::string> {})
            << "0 is no mode";
    }
    {
        SCOPED_TRACE ("mirrored: the loopback mix follows (its pans change on the unit), and hears the told pans too");
        Gen4OnPath unit (firstId, path(), [] (emu::Unit& u) { u.set ("loopbackMirrorsDirectMonitorMix", { 0 }, 1); });
        const auto coefficientsBefore = unit.unit->emulator().withState ([] (auto& s) { return s.coefficients; });
        EXPECT_EQ (heardAfter (unit, set ("previouslySelectedDirectMonitorMode", { 0 }, 2)),
                   (std::vector<std::string> { "onMixerPanChanged(mix 2, 0, -1)", "onMixerPanChanged(mix 2, 1, 1)",
                                               "onMixerPanChanged(mix 0, 0, -1)", "onMixerPanChanged(mix 2, 0, -1)",
                                               "onMixerPanChanged(mix 0, 1, 1)", "onMixerPanChanged(mix 2, 1, 1)",
                                               "onDirectMonitorModeChanged(2)" }));
        EXPECT_NE (unit.unit->emulator().withState ([] (auto& s) { return s.coefficients; }), coefficientsBefore)
            << "the loopback mix was written";
    }
}

TEST_P (Gen4NotificationsOfMonitoring, AMixChangedAtTheDeviceRaisesOnlyTheFieldsThatDiffer)
{
    Gen4OnPath unit (firstId, path());
    const auto element = [] (std::vector<std::pair<std::string, std::int64_t>> fields) {
        return [fields] (emu::Unit& u) { u.setFields ("mixerState", { 1, 0 }, fields); };
    };

    EXPECT_EQ (heardAfter (unit, element ({ { "levelDb", -20 } })),
               std::vector<std::string> { "onMixerLevelChanged(mix 1, 0, 0.1)" });
    EXPECT_EQ (heardAfter (unit, element ({ { "levelDb", -20 } })), std::vector<std::string> {});
    EXPECT_EQ (
        heardAfter (unit, element ({ { "mute", 1 }, { "solo", 1 } })),
        (std::vector<std::string> { "onMixerMuteChanged(mix 1, 0, true)", "onMixerSoloChanged(mix 1, 0, true)" }));
    EXPECT_EQ (heardAfter (unit, element ({ { "effectiveMute", 1 } })),
               std::vector<std::string> { "onMixerEffectiveMuteChanged(mix 1, 0, true)" });
    // The pan byte spans -128..127 over -1..1, read to the hundredth.
    EXPECT_EQ (
        heardAfter (unit, element ({ { "pan", -50 }, { "mute", 0 } })),
        (std::vector<std::string> { "onMixerPanChanged(mix 1, 0, -0.39)", "onMixerMuteChanged(mix 1, 0, false)" }));
}

/** The rate changed on the unit's side. Through the handle the face tells the device, which calls the
    strategy and then reports the rate; on the strategy path the test is the device. */
std::vector<std::string> heardAfterRate (Gen4OnPath& unit, std::uint32_t rate)
{
    const auto before = heard (unit).size();
    unit.unit->changeSampleRate (rate);
    if (unit.onStrategyPath())
        dynamic_cast<ada::ApxDeviceStrategy&> (unit.operations()).sampleRateChanged();
    unit.settle();
    auto all = heard (unit);
    return { all.begin() + static_cast<std::ptrdiff_t> (before), all.end() };
}

TEST_P (Gen4NotificationsOfMonitoring, ANewRateStopsAutoGainAndAboveNinetySixKilohertzResetsAirAndClipSafe)
{
    const auto arrange = [] (emu::Unit& u)
    {
        u.set ("inputAir", { 1 }, 2); // mode 1 on input 2
        u.set ("previouslySelectedAirMode", { 1 }, 2);
        u.set ("clipSafe", { 0 }, 1);
        u.set ("autoGainInProgress", { 2 }, 1);
    };
    const auto reported = [this] (const char* rate)
    {
        return path() == Path::handle ? std::vector<std::string> { std::string ("onSampleRateChanged(") + rate + ")" }
                                      : std::vector<std::string> {};
    };

    {
        SCOPED_TRACE ("96 kHz: only automatic gain");
        Gen4OnPath unit (thirdId, path(), arrange);
        EXPECT_EQ (heardAfterRate (unit, 96000),
                   std::vector<std::string> { "onAutoGainInProgressChanged(2, false)" } + reported ("96000"));
        EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 1 }), 2);
    }
    {
        SCOPED_TRACE ("192 kHz: air modes, clip safe, then automatic gain");
        Gen4OnPath unit (thirdId, path(), arrange);
        EXPECT_EQ (heardAfterRate (unit, 192000),
                   (std::vector<std::string> {
                        "onAirModeChanged(1, 0)", "onClipSafeEnabledChanged(0, false)",
                        "onClipSafeEnabledChanged(1, false)", "onClipSafeEnabledChanged(2, false)",
                        "onClipSafeEnabledChanged(3, false)", "onAutoGainInProgressChanged(2, false)" } +
                    reported ("192000")));
        EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 1 }), 1) << "mode 0 remembered";
        EXPECT_EQ (unit.unit->get ("inputAir", { 1 }), 2) << "the air members are left alone";
        EXPECT_EQ (unit.unit->get ("clipSafe", { 0 }), 1);
        EXPECT_EQ (unit.unit->get ("autoGainInProgress", { 2 }), 1);
    }
}

} // namespace
