/*
 * Tests the flash-backed settings: the power-cycle count taken at boot, immediate and deferred
 * saves started by messages, and what a reset boots with. The Flash fixture gives each test a
 * fresh Model::Two device and three helpers. writeMember writes one byte at an element's offset.
 * reset sends a raw request outside the app-space category, which the counter checks show to be a
 * reboot. eraseSettings fills the App_Settings segment with 0xFF directly in the device state.
 * savedValue reads what flash holds, apart from the live image.
 */
#include "AppSpaceTestSupport.h"

#include <gmock/gmock.h>

using namespace kalmora::emulator;
using namespace kalmora::emulator::appspace;
using namespace kalmora::emulator::appspace::test;

namespace
{

class Flash : public testing::Test
{
protected:
    // Writes a single byte, so it suits only one-byte members.
    void writeMember (const char* name, std::uint8_t value, std::uint32_t index = 0)
    {
        const auto location = device.appSpace.table().locate (name, { index });
        ASSERT_TRUE (location);
        ASSERT_EQ (device.write (location->offset, { value }).result, result::ok);
    }

    // Uses a fixed sequence of 1 and bypasses Device's own sequence counter.
    void reset() { ASSERT_EQ (device.emulator.handle (Request { 0, 3, 1, {} }).result, result::ok); }

    void eraseSettings()
    {
        device.emulator.withState (
            [] (DeviceState& state)
            {
                // The segment is looked up by name each time and changed in place through
                // withState, without any request.
                auto& data = state.segments[static_cast<std::size_t> (state.findSegment ("App_Settings"))].data;
                std::ranges::fill (data, std::uint8_t { 0xFF });
            });
    }

    Device device { Model::Two };
};

TEST_F (Flash, BootCountsThePowerCycleAndKeepsIt)
{
    EXPECT_EQ (device.appSpace.get ("powerCycleCounter"), 1);
    // The count taken at boot is saved as well as shown in the image.
    EXPECT_EQ (device.appSpace.savedValue ("powerCycleCounter"), 1);
    reset();
    EXPECT_EQ (device.appSpace.get ("powerCycleCounter"), 2);
    EXPECT_EQ (device.appSpace.savedValue ("powerCycleCounter"), 2);
}

TEST_F (Flash, ImmediateSaveWritesTheSettingsNow)
{
    writeMember ("enableMSD", 1);
    ASSERT_EQ (device.message (message::msd).result, result::ok);
    // The msd message alone does not save the settings.
    EXPECT_EQ (device.appSpace.savedValue ("enableMSD"), 0);

    ASSERT_EQ (device.message (message::flashCtrl).result, result::ok);
    EXPECT_EQ (device.appSpace.savedValue ("enableMSD"), 1);
    EXPECT_EQ (device.appSpace.flashSaves().immediate, 1);
    EXPECT_EQ (device.appSpace.messageCount (message::flashCtrl), 1u);
    // An immediate save leaves no deferred save pending.
    EXPECT_FALSE (device.appSpace.deferredSavePending());
}

TEST_F (Flash, DeferredSavesCoalesceUntilTheTimerRuns)
{
    writeMember ("DSPPreset", 2, 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (device.message (message::flashCtrlDeferred).result, result::ok);
    EXPECT_TRUE (device.appSpace.deferredSavePending());
    EXPECT_EQ (device.appSpace.savedValue ("DSPPreset", { 1 }), 0);

    // The second run finds nothing pending and writes nothing, so three requests end in one write.
    device.appSpace.runDeferredSave();
    device.appSpace.runDeferredSave();
    EXPECT_EQ (device.appSpace.savedValue ("DSPPreset", { 1 }), 2);
    const auto saves = device.appSpace.flashSaves();
    EXPECT_EQ (saves.deferredRequests, 3);
    EXPECT_EQ (saves.deferredWrites, 1);
    EXPECT_EQ (saves.immediate, 0);
    EXPECT_FALSE (device.appSpace.deferredSavePending());
}

TEST_F (Flash, ResetBootsFromTheSavedSettings)
{
    writeMember ("enableMSD", 1);
    ASSERT_EQ (device.message (message::flashCtrl).result, result::ok);
    writeMember ("DSPPreset", 3);
    ASSERT_EQ (device.message (message::flashCtrlDeferred).result, result::ok);
    // Set on the device side; the reset below restores the firmware value 1769 instead of this
    // 1800.
    device.appSpace.set ("versionStageRelease", { 0 }, 1800);

    reset();
    EXPECT_EQ (device.appSpace.get ("enableMSD"), 1) << "saved";
    EXPECT_EQ (device.appSpace.get ("DSPPreset"), 0) << "the deferred save never ran";
    EXPECT_FALSE (device.appSpace.deferredSavePending());
    EXPECT_EQ (device.appSpace.get ("versionStageRelease"), 1769) << "firmware values are not settings";
    EXPECT_EQ (device.appSpace.get ("powerCycleCounter"), 2);
}

TEST_F (Flash, ErasedSettingsBootWithDefaults)
{
    writeMember ("enableMSD", 1);
    ASSERT_EQ (device.message (message::flashCtrl).result, result::ok);
    eraseSettings();
    // Once erased, flash holds no value for the member at all.
    EXPECT_EQ (device.appSpace.savedValue ("enableMSD"), std::nullopt);

    reset();
    EXPECT_EQ (device.appSpace.get ("enableMSD"), 0);
    // With the settings erased, the count starts again at 1 instead of going on from 2.
    EXPECT_EQ (device.appSpace.get ("powerCycleCounter"), 1);
    EXPECT_EQ (device.appSpace.get ("hotTargetNegDBFS"), 12);
    // The defaults are the values a fresh device boots with, not the ones saved before the erase.
    EXPECT_EQ (device.appSpace.get ("filterParametersInitialisedMagicNumberFlag"), 0);
    // The first app-space command after the reset sees the booted image too.
    const auto* counter = device.appSpace.table().find ("powerCycleCounter");
    EXPECT_EQ (device.read (counter->offset, 4).data, (std::vector<std::uint8_t> { 1, 0, 0, 0 }));
}

TEST_F (Flash, ResetSeenFirstByACommand)
{
    reset();
    const auto* counter = device.appSpace.table().find ("powerCycleCounter");
    // The first read after a reset already answers the count of the second boot.
    EXPECT_EQ (device.read (counter->offset, 4).data, (std::vector<std::uint8_t> { 2, 0, 0, 0 }));
    EXPECT_EQ (device.appSpace.get ("powerCycleCounter"), 2) << "booted once";
}

} // namespace
