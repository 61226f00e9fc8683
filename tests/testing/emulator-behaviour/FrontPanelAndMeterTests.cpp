/*
 * Checks the device behaviour's front panel controls, peak meters and deferred flash saves against
 * the app space members and notifications they touch. Each test builds a Bench, a Two by default,
 * whose manual clock fires timed work only when advanced. Panel cases are table driven: an action
 * on DeviceBehaviour, the member element it changes, its value before and after, and the bits of
 * the last notification. The meter and erase tests send raw requests to the emulator. The save
 * tests follow App_Settings through deferred and immediate save messages and segment erases.
 */
#include "BehaviourTestSupport.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kalmora::emulator;
using namespace kalmora::emulator::behaviour;
using namespace kalmora::emulator::behaviour::test;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace
{

// One front panel action, the member element it must move from before to after, and the
// notification bits expected last.
struct PanelCase
{
    const char* name;
    std::function<void (DeviceBehaviour&)> act;
    const char* member;
    appspace::AppSpace::Index index;
    std::int64_t before;
    std::int64_t after;
    std::uint32_t bits;
};

// Lets gtest print a case by its name, since std::function members cannot be printed.
void PrintTo (const PanelCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrontPanel : public testing::TestWithParam<PanelCase>
{
};

// The gain knob stops at 70. Phantom power keeps the other channel's bit, so turning both on gives
// 0b11. The phone volume case needs the Two's bluetoothVolume member.
INSTANTIATE_TEST_SUITE_P (
    Cases, FrontPanel,
    testing::Values (PanelCase { "GainKnob",
                                 [] (auto& b) { b.turnGainKnob (1, 33); },
                                 "preampGainStage",
                                 { 1 },
                                 0,
                                 33,
                                 appspace::notification::inputs | appspace::notification::autoGain },
                     PanelCase { "GainKnobStopsAtItsEnd",
                                 [] (auto& b) { b.turnGainKnob (0, 99); },
                                 "preampGainStage",
                                 { 0 },
                                 0,
                                 70,
                                 appspace::notification::inputs | appspace::notification::autoGain },
                     PanelCase { "MuteButton",
                                 [] (auto& b) { b.pressInputMute (1, true); },
                                 "inputMutes",
                                 { 1 },
                                 0,
                                 1,
                                 appspace::notification::inputs },
                     PanelCase { "DspButton",
                                 [] (auto& b) { b.pressInputDsp (0, true); },
                                 "inputDSP",
                                 { 0 },
                                 0,
                                 1,
                                 appspace::notification::inputs },
                     PanelCase { "PhantomOnKeepsOtherBits",
                                 [] (auto& b)
                                 {
                                     b.pressPhantomPower (0, true);
                                     b.pressPhantomPower (1, true);
                                 },
                                 "enablePhantomPower",
                                 { 0 },
                                 0,
                                 0b11,
                                 appspace::notification::phantomPower },
                     PanelCase { "SpeakerMuteIsBitZero",
                                 [] (auto& b) { b.pressSpeakerMute (true); },
                                 "directMonitorMainOffset",
                                 { 0 },
                                 0,
                                 0x01,
                                 appspace::notification::outputMutes },
                     PanelCase { "HeadphoneMuteIsBitsOneAndTwo",
                                 [] (auto& b) { b.pressHeadphoneMute (true); },
                                 "directMonitorMainOffset",
                                 { 0 },
                                 0,
                                 0x06,
                                 appspace::notification::outputMutes },
                     PanelCase { "PhoneVolume",
                                 [] (auto& b) { b.setBluetoothVolume (-20); },
                                 "bluetoothVolume",
                                 { 0 },
                                 0,
                                 -20,
                                 appspace::notification::bluetoothVolume }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_P (FrontPanel, ChangesTheMemberAndNotifies)
{
    const auto& c = GetParam();
    Bench bench;
    ASSERT_EQ (bench.value (c.member, c.index), c.before);

    c.act (bench.behaviour);

    EXPECT_EQ (bench.value (c.member, c.index), c.after);
    // Only the last notification is compared, because an action such as pressing two phantom
    // buttons raises more than one.
    const auto raised = bench.device.notifications();
    ASSERT_FALSE (raised.empty());
    EXPECT_EQ (raised.back(), c.bits);
}

TEST (FrontPanelButtons, ReleasingAMuteClearsOnlyItsOwnBits)
{
    Bench bench;
    // Several controls share a member, so releasing one clears only its own bits: 0x01 and 0x06
    // together minus 0x01 leave 0x06, and 0b10 remains after channel 0's phantom power goes off.
    bench.behaviour.pressSpeakerMute (true);
    bench.behaviour.pressHeadphoneMute (true);
    bench.behaviour.pressSpeakerMute (false);
    EXPECT_EQ (bench.value ("directMonitorMainOffset"), 0x06);
    bench.behaviour.pressPhantomPower (1, true);
    bench.behaviour.pressPhantomPower (0, false);
    EXPECT_EQ (bench.value ("enablePhantomPower"), 0b10);
}

class Meters : public testing::Test
{
protected:
    // Reads every meter with one raw request. The 8-byte payload carries the meter count in byte 2
    // and the clear flag in byte 4, and the count fits in that byte (18 on the Two). The reply is
    // split into 32-bit values, and a trailing partial word is dropped.
    std::vector<std::uint32_t> readPeaks (bool clear)
    {
        const auto count = static_cast<std::uint32_t> (bench.behaviour.numberOfPeaks());
        std::vector<std::uint8_t> payload {
            0, 0, static_cast<std::uint8_t> (count), 0, static_cast<std::uint8_t> (clear ? 1 : 0), 0, 0, 0
        };
        const auto reply = bench.device.emulator.handle (Request { 1, 1, 1, payload });
        std::vector<std::uint32_t> values;
        for (std::size_t i = 0; i + 4 <= reply.data.size(); i += 4)
            values.push_back (appspace::test::u32At (reply.data, i));
        return values;
    }

    Bench bench;
};

TEST_F (Meters, APeakIsHeldUntilAClearingRead)
{
    // Peaks are raw 24-bit values: 1.0 maps to 2^24 - 1, 0.5 to 2^23, and anything above 1.0 is
    // clamped to full scale.
    const auto fullScale = (1u << 24) - 1;
    EXPECT_EQ (bench.behaviour.rawPeak (1.0), fullScale);
    EXPECT_EQ (bench.behaviour.rawPeak (0.5), (fullScale + 1) / 2);
    EXPECT_EQ (bench.behaviour.rawPeak (2.0), fullScale);

    bench.behaviour.setPeak (2, 0.5);
    bench.behaviour.setPeak (2, 0.25); // a lower peak does not replace a held one
    bench.behaviour.setPeak (0, 1.0);
    bench.behaviour.setPeak (17, 0.5); // the Two's last meter, its guest preamp

    // A plain read leaves the held peaks, the clearing read returns the same values, and the read
    // after it finds every meter at zero. An index equal to the meter count throws out_of_range.
    auto first = readPeaks (false);
    ASSERT_EQ (first.size(), 18u);
    EXPECT_EQ (first[0], fullScale);
    EXPECT_EQ (first[2], bench.behaviour.rawPeak (0.5));
    EXPECT_EQ (first[17], bench.behaviour.rawPeak (0.5));
    EXPECT_EQ (readPeaks (true), first);
    EXPECT_EQ (readPeaks (false), std::vector<std::uint32_t> (first.size(), 0u));
    EXPECT_THROW (bench.behaviour.setPeak (bench.behaviour.numberOfPeaks(), 1.0), std::out_of_range);
}

TEST (DeferredSaves, RequestsAreCoalescedIntoOneTimedWrite)
{
    Bench bench;
    const auto& table = bench.device.appSpace.table();
    ASSERT_EQ (bench.device.write (table.find ("DSPPreset")->offset, { 3 }).result, result::ok);
    // The two deferred requests, 500ms apart, are joined. Nothing is saved at 500ms, and 1s after
    // the first request exactly one deferred write and one timed save have run, with no timer
    // left.
    bench.device.message (appspace::message::flashCtrlDeferred);
    bench.clock->advance (500ms);
    bench.device.message (appspace::message::flashCtrlDeferred);

    EXPECT_EQ (bench.device.appSpace.savedValue ("DSPPreset"), 0);
    bench.clock->advance (500ms);

    EXPECT_EQ (bench.device.appSpace.savedValue ("DSPPreset"), 3);
    EXPECT_EQ (bench.device.appSpace.flashSaves().deferredWrites, 1);
    EXPECT_EQ (bench.behaviour.timedSaves(), 1);
    EXPECT_EQ (bench.clock->pendingTasks(), 0u);
}

/** The host's erase of a segment through the memory commands (category 4): start it (2), then poll (3)
    until the device reports it done. */
void eraseSegment (Bench& bench, const std::string& name)
{
    // The segment index comes from the device state, and a negative index means there is no such
    // segment.
    const auto index = bench.device.emulator.withState ([&] (DeviceState& state) { return state.findSegment (name); });
    ASSERT_GE (index, 0);
    // Start and poll share the payload: the segment index, then 0. Up to 16 polls are made, each
    // must succeed, and a reply of the single byte 255 ends the wait. An ASSERT failure here only
    // returns from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    const auto payload = appspace::test::u32s ({ static_cast<std::uint32_t> (index), 0 });
    ASSERT_EQ (bench.device.emulator.handle (Request { 4, 2, 1, payload }).result, result::ok);
    for (int poll = 0; poll < 16; ++poll)
    {
        const auto reply = bench.device.emulator.handle (Request { 4, 3, 1, payload });
        ASSERT_EQ (reply.result, result::ok);
        if (reply.data == std::vector<std::uint8_t> { 255 })
            return;
    }
    FAIL() << "the erase of " << name << " never ended";
}

TEST (DeferredSaves, AnImmediateSaveSettlesTheSavesAskedForBeforeIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> messagesBeforeTheErase;
        /** What "App_Settings" holds for "DSPPreset" once the save timer has fired: none, still erased. */
        std::optional<std::int64_t> savedAfterTheTimer;
    };
    using appspace::message::flashCtrl;
    using appspace::message::flashCtrlDeferred;
    // An immediate save made after a deferred request settles that request, so the timer has
    // nothing left to write to the erased segment. A deferred request made after the immediate
    // save stays pending and writes 3 back when the timer fires.
    const std::vector<Case> cases {
        { "deferred, erase: the timer writes the settings back", { flashCtrlDeferred }, 3 },
        { "deferred, immediate, erase: nothing left to save", { flashCtrlDeferred, flashCtrl }, std::nullopt },
        { "deferred, immediate, deferred, erase: the later request is saved",
          { flashCtrlDeferred, flashCtrl, flashCtrlDeferred },
          3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bench bench;
        ASSERT_EQ (bench.device.write (bench.device.appSpace.table().find ("DSPPreset")->offset, { 3 }).result,
                   result::ok);
        for (const auto message : c.messagesBeforeTheErase)
            ASSERT_EQ (bench.device.message (message).result, result::ok);
        // The erase clears the saved value, so anything read after the timer can only come from a
        // deferred save.
        ASSERT_NO_FATAL_FAILURE (eraseSegment (bench, "App_Settings"));
        ASSERT_EQ (bench.device.appSpace.savedValue ("DSPPreset"), std::nullopt);

        // In every case, no deferred save may remain pending once the timer has fired.
        bench.clock->advance (DeviceBehaviour::defaultDeferredSaveDelay);
        EXPECT_EQ (bench.device.appSpace.savedValue ("DSPPreset"), c.savedAfterTheTimer);
        EXPECT_FALSE (bench.device.appSpace.deferredSavePending());
    }
}

TEST (DeferredSaves, AResetLosesAPendingSave)
{
    Bench bench;
    const auto& table = bench.device.appSpace.table();
    ASSERT_EQ (bench.device.write (table.find ("DSPPreset")->offset, { 2 }).result, result::ok);
    bench.device.message (appspace::message::flashCtrlDeferred);
    // The reset request drops the pending save: a second later no timed save has run and the saved
    // preset is still 0.
    bench.device.emulator.handle (Request { 0, 3, 1, {} });

    bench.clock->advance (1s);
    EXPECT_EQ (bench.behaviour.timedSaves(), 0);
    EXPECT_EQ (bench.device.appSpace.savedValue ("DSPPreset"), 0);
}

} // namespace
