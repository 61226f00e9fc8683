// The fourth generation's direct-monitor setters, the remembered mode and the device's plain modes (mass storage,
// standalone, video call), on the strategy and through a mounted device's handle: each write checked on the
// emulated unit, with its saves to flash.
#include "Gen4OnPath.h"

#include <kalmora-emulator/app-space/AppSpace.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

using namespace gen4test;

namespace
{

using ada::DirectMonitor;
using ada::DirectMonitorMode;

class Gen4DirectMonitorSettings : public testing::TestWithParam<Path>
{
protected:
    Path path() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P (BothPaths, Gen4DirectMonitorSettings, bothPaths(),
                          [] (const auto& param) { return std::string (testsupport::pathName (param.param)); });

/** The unit with direct monitoring and the remembered mode as the device left them. */
Gen4OnPath::Arrangement withDirectMonitoring (std::int64_t directMonitoring, std::int64_t remembered)
{
    // Captures both values by copy, so the returned arrangement stays valid after this call. Both
    // members sit at index 0.
    return [=] (emu::Unit& u)
    {
        u.set ("directMonitoring", { 0 }, directMonitoring);
        u.set ("previouslySelectedDirectMonitorMode", { 0 }, remembered);
    };
}

/** The model as published, less one member of the app space. */
emu::ModelDescription withoutMember (std::uint32_t productId, const char* member)
{
    // Removes one member from APP_SPACE's member list in the model's document, so reading or
    // writing that member on the unit fails.
    return withDocument (productId, [member] (juce::var& document)
                         { document["structs"]["APP_SPACE"]["members"].getDynamicObject()->removeProperty (member); });
}

int deferredSaves (Gen4OnPath& unit)
{
    // Counts deferred flash-save requests; tests take a count before the call and compare the
    // difference.
    return unit.unit->appSpace().flashSaves().deferredRequests;
}

// One table case: the unit's two values before, the call, the two values after and how many
// deferred saves it adds.
struct Row
{
    const char* name;
    std::int64_t directMonitoringBefore;
    std::int64_t rememberedBefore;
    std::function<ada::Result<void> (Operations&)> action;
    std::int64_t directMonitoring;
    std::int64_t remembered;
    int savesAdded;
};

std::function<ada::Result<void> (Operations&)> setDirectMonitor (std::int32_t value)
{
    // Casts a raw number, so a value outside the enum, such as 7, can be passed.
    return [value] (Operations& o) { return o.setDirectMonitor (static_cast<DirectMonitor> (value)); };
}

std::function<ada::Result<void> (Operations&)> setEnabled (bool on)
{
    return [on] (Operations& o) { return o.setDirectMonitorEnabled (on); };
}

std::function<ada::Result<void> (Operations&)> setMode (DirectMonitorMode mode)
{
    return [mode] (Operations& o) { return o.setDirectMonitorMode (mode); };
}

// Worked row: "stereo is remembered too" starts at 0 with mono remembered, writes 2 to both
// members and adds two saves. A remembered value that is neither 1 nor 2, like 0 or 3, switches on
// as mono with one save. Switching off never saves.
TEST_P (Gen4DirectMonitorSettings, SettersWriteTheStateAndRememberTheMode)
{
    // Switching monitoring on is remembered twice over: by the setter, and again by the strategy's handling
    // of the "directMonitoring" change, which saves once more.
    const Row rows[] {
        { "off writes only directMonitoring", 1, 2, setDirectMonitor (0), 0, 2, 0 },
        { "stereo is remembered too", 0, 1, setDirectMonitor (2), 2, 2, 2 },
        { "mono is remembered too", 2, 2, setDirectMonitor (1), 1, 1, 2 },
        { "an unknown value switches it off", 2, 2, setDirectMonitor (7), 0, 2, 0 },
        { "on restores remembered stereo", 0, 2, setEnabled (true), 2, 2, 1 },
        { "on restores remembered mono", 0, 1, setEnabled (true), 1, 1, 1 },
        { "on with a remembered 0 is mono", 0, 0, setEnabled (true), 1, 1, 1 },
        { "on with a remembered 3 is mono", 0, 3, setEnabled (true), 1, 1, 1 },
        { "off keeps the remembered mode", 2, 2, setEnabled (false), 0, 2, 0 },
        { "stereo while off is only remembered", 0, 1, setMode (DirectMonitorMode::stereo), 0, 2, 1 },
        { "stereo while on switches too", 1, 1, setMode (DirectMonitorMode::stereo), 2, 2, 2 },
        { "mono while on switches too", 2, 2, setMode (DirectMonitorMode::mono), 1, 1, 2 },
    };

    // Each row gets a fresh unit arranged with its own starting values, so rows carry no state
    // into each other.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Gen4OnPath unit (firstId, path(), withDirectMonitoring (row.directMonitoringBefore, row.rememberedBefore));
        // The count is taken after construction, so only saves caused by the row's call are
        // counted.
        const auto saves = deferredSaves (unit);

        const auto outcome = row.action (unit.operations());
        // On failure the error text is printed and the row stops, since the later checks need the
        // write.
        ASSERT_TRUE (outcome.has_value()) << errorText (outcome);
        EXPECT_EQ (unit.unit->get ("directMonitoring"), row.directMonitoring);
        EXPECT_EQ (unit.unit->get ("previouslySelectedDirectMonitorMode"), row.remembered);
        EXPECT_EQ (deferredSaves (unit) - saves, row.savesAdded);
    }
}

TEST_P (Gen4DirectMonitorSettings, AnUnreadableRememberedModeSwitchesOnInMono)
{
    // The host's document no longer describes the remembered mode, so reading it fails.
    Gen4OnPath unit (withoutMember (firstId, "previouslySelectedDirectMonitorMode"), path(),
                     withDirectMonitoring (0, 2));

    // With the remembered mode unreadable, switching on falls back to mono (1) instead of the
    // remembered 2.
    ASSERT_TRUE (unit.operations().setDirectMonitorEnabled (true).has_value());
    EXPECT_EQ (unit.unit->get ("directMonitoring"), 1);

    // Setting the mode needs the unreadable member, so it fails with that member's message and
    // neither value changes from the step before.
    const auto mode = unit.operations().setDirectMonitorMode (DirectMonitorMode::stereo);
    EXPECT_EQ (errorText (mode), "previouslySelectedDirectMonitorMode feature not supported on device");
    EXPECT_EQ (unit.unit->get ("previouslySelectedDirectMonitorMode"), 2);
    EXPECT_EQ (unit.unit->get ("directMonitoring"), 1);
}

TEST_P (Gen4DirectMonitorSettings, WithoutDirectMonitoringTheSettersRefuseAndWriteNothing)
{
    Gen4OnPath unit (withoutMember (firstId, "directMonitoring"), path(), withDirectMonitoring (1, 2));
    const auto saves = deferredSaves (unit);
    auto& o = unit.operations();

    // All three setters refuse with the same message, and neither member nor the deferred save
    // count changes.
    const auto expected = "directMonitoring feature not supported on device";
    EXPECT_EQ (errorText (o.setDirectMonitor (DirectMonitor::stereo)), expected);
    EXPECT_EQ (errorText (o.setDirectMonitorEnabled (true)), expected);
    EXPECT_EQ (errorText (o.setDirectMonitorEnabled (false)), expected);
    EXPECT_EQ (unit.unit->get ("directMonitoring"), 1);
    EXPECT_EQ (unit.unit->get ("previouslySelectedDirectMonitorMode"), 2);
    EXPECT_EQ (deferredSaves (unit), saves);
}

TEST_P (Gen4DirectMonitorSettings, StandaloneIsSavedAtOnceAndNeverFails)
{
    {
        Gen4OnPath unit (secondId, path());
        // Standalone uses the immediate save counter, not the deferred one.
        const auto saves = unit.unit->appSpace().flashSaves().immediate;
        ASSERT_TRUE (unit.operations().setStandaloneMode (true).has_value());
        EXPECT_EQ (unit.unit->get ("enableStandalone"), 1);
        EXPECT_EQ (unit.unit->appSpace().flashSaves().immediate, saves + 1);
        EXPECT_EQ (unit.operations().getStandaloneMode(), true);
    }
    {
        Gen4OnPath unit (withoutMember (secondId, "enableStandalone"), path());
        // Without the member, the setter still reports success but writes nothing; only the getter
        // reports the member as absent.
        const auto outcome = unit.operations().setStandaloneMode (true);
        EXPECT_TRUE (outcome.has_value()) << errorText (outcome);
        EXPECT_EQ (unit.unit->get ("enableStandalone"), 0);
        EXPECT_FALSE (unit.operations().getStandaloneMode().has_value());
    }
}

TEST_P (Gen4DirectMonitorSettings, VideoCallModeIsSavedDeferredAndAMissingMemberIsAnError)
{
    {
        Gen4OnPath unit (thirdId, path());
        const auto saves = deferredSaves (unit);
        ASSERT_TRUE (unit.operations().setVideoCallModeEnabled (true).has_value());
        EXPECT_EQ (unit.unit->get ("videoCallModeEnabled"), 1);
        // Video call mode adds one deferred save rather than an immediate one.
        EXPECT_EQ (deferredSaves (unit), saves + 1);
        EXPECT_EQ (unit.operations().getVideoCallModeEnabled(), true);
    }
    {
        Gen4OnPath unit (withoutMember (thirdId, "videoCallModeEnabled"), path());
        const auto saves = deferredSaves (unit);
        // Unlike standalone, a missing member makes this setter fail.
        EXPECT_FALSE (unit.operations().setVideoCallModeEnabled (true).has_value())
            << "the app space's own refusal comes back";
        EXPECT_EQ (unit.unit->get ("videoCallModeEnabled"), 0);
        EXPECT_EQ (deferredSaves (unit), saves) << "nothing saved after a refused write";
        EXPECT_EQ (errorText (unit.operations().getVideoCallModeEnabled()),
                   "videoCallModeEnabled feature not supported on device");
    }
}

TEST_P (Gen4DirectMonitorSettings, MassStorageModeReadsTheDevice)
{
    // The unit starts with mass storage on, so the first read shows the getter reads the device
    // and the second shows the setter wrote it.
    Gen4OnPath unit (firstId, path(), [] (emu::Unit& u) { u.set ("enableMSD", { 0 }, 1); });
    EXPECT_EQ (unit.operations().getMsdMode(), true);
    ASSERT_TRUE (unit.operations().setMsdMode (false).has_value());
    EXPECT_EQ (unit.operations().getMsdMode(), false);
}

} // namespace
