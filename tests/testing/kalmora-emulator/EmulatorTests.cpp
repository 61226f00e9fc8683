/*
 * Tests the Emulator's command handling. A Request carries a category, an index, a sequence number
 * and a little-endian payload, and handle returns a Reply with a result code, data and a sequence.
 * The helpers bytes and field build and read little-endian words of a given width. Tests cover
 * system information, category support, meters, mixer, router, NVM segments, clock commands,
 * faults, the bounded command log, a ReplyGate that holds one reply, reset and notification
 * handlers, and handlers added for further categories. withState gives direct access to the
 * DeviceState for planting or reading values.
 */
#include <kalmora-emulator/Emulator.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using namespace kalmora::emulator;
using testing::ElementsAre;

namespace
{

// Writes each value as width bytes, low byte first; bytes({0x1000, 0xF000}, 2) gives 00 10 00 F0,
// and bytes({2}, 4) gives 02 00 00 00.
std::vector<std::uint8_t> bytes (std::initializer_list<std::uint32_t> values, std::size_t width)
{
    std::vector<std::uint8_t> out;
    for (auto v : values)
        for (std::size_t i = 0; i < width; ++i)
            out.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    return out;
}

// Reads width bytes at offset as a little-endian number, the inverse of bytes; at() throws if the
// reply is shorter than the field.
std::uint32_t field (const std::vector<std::uint8_t>& data, std::size_t offset, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= static_cast<std::uint32_t> (data.at (offset + i)) << (8 * i);
    return v;
}

class EmulatorTest : public testing::Test
{
protected:
    Reply send (std::uint16_t category, std::uint16_t index, std::vector<std::uint8_t> payload = {},
                std::uint16_t sequence = 5)
    {
        // The default sequence of 5 lets tests check the echo without passing a sequence each
        // time.
        return emulator.handle (Request { category, index, sequence, std::move (payload) });
    }

    Emulator emulator;
};

TEST_F (EmulatorTest, SystemInformationCarriesTheIdentityOfEachModel)
{
    for (auto model : { Model::One, Model::Two })
    {
        // The second Options value comes back at offset 72 of the 88-byte reply; the vendor and
        // product ids sit at offsets 48 and 52.
        Emulator e (Emulator::Options { model, 0xA1B2C3D4, 1024 });
        const auto info = e.handle (Request { 0, 2, 0, {} });
        ASSERT_EQ (info.data.size(), 88u);
        EXPECT_EQ (field (info.data, 8, 2), 1042u);
        EXPECT_EQ (field (info.data, 48, 4), vendorId);
        EXPECT_EQ (field (info.data, 52, 4), productIdOf (model));
        EXPECT_EQ (field (info.data, 72, 4), 0xA1B2C3D4u);
    }
    EXPECT_NE (kalmoraOneProductId, kalmoraTwoProductId);
}

TEST_F (EmulatorTest, CategorySupportAnswers)
{
    for (std::uint32_t c = 0; c <= 9; ++c)
    {
        // Category support is asked with a 16-bit category number and answered with one byte: 1
        // for categories 1 to 4 and 0 otherwise. That includes 6, whose clock commands still run.
        const auto reply = send (0, 1, bytes ({ c }, 2));
        ASSERT_EQ (reply.data.size(), 1u);
        EXPECT_EQ (reply.data[0], c >= 1 && c <= 4 ? 1 : 0) << c;
    }
    // Without the 2-byte payload the question is malformed; index 9, and any command in category
    // 0x800, is not known at all.
    EXPECT_EQ (send (0, 1).result, result::badRequest);
    EXPECT_EQ (send (0, 9).result, result::unknownCommand);
    EXPECT_EQ (send (0x800, 1).result, result::unknownCommand);
}

TEST_F (EmulatorTest, RepliesEchoTheSequenceExceptTheFlush)
{
    EXPECT_EQ (send (0, 2, {}, 57).sequence, 57);
    // Index 0 is the flush, and its reply carries sequence 0 whatever sequence was sent.
    EXPECT_EQ (send (0, 0, {}, 57).sequence, 0);
    EXPECT_EQ (send (0x800, 3, {}, 9).sequence, 9); // refused commands echo as well
}

TEST_F (EmulatorTest, MixerAndRouterKeepWhatIsWrittenAndRefuseOutOfRange)
{
    // The payload is output 0 and input 7, followed by two 16-bit values, 0x1000 and 0xF000.
    auto write = bytes ({ 0, 7 }, 1);
    const auto values = bytes ({ 0x1000, 0xF000 }, 2);
    write.insert (write.end(), values.begin(), values.end());
    EXPECT_EQ (send (2, 2, write).result, result::ok);
    const auto coefficients = emulator.withState ([] (DeviceState& s) { return s.coefficients; });
    EXPECT_EQ (coefficients[7], 0x1000);
    // 0xF000 is stored as a signed 16-bit coefficient: 61440 - 65536 = -4096.
    EXPECT_EQ (coefficients[8], -4096); // wrapped into output 1, input 0

    // The read request is output 0, input 7 and a 16-bit count of 2; it returns the same four
    // bytes that were written.
    const auto read = send (2, 1, { 0, 7, 2, 0 });
    EXPECT_EQ (read.data, values);
    EXPECT_EQ (send (2, 1, { 0, 8, 1, 0 }).result, result::outOfRange); // input 8 of 8
    EXPECT_EQ (send (2, 1, { 7, 7, 2, 0 }).result, result::outOfRange); // runs off the matrix
    EXPECT_EQ (send (2, 2, { 0, 0, 1 }).result, result::badRequest);    // half a value

    // A router write is a 16-bit start index (here 2), two zero bytes, then one 32-bit word per
    // route.
    auto route = bytes ({ 2 }, 2);
    route.push_back (0);
    route.push_back (0);
    const auto entry = bytes ({ 0xDEADBEEF }, 4);
    route.insert (route.end(), entry.begin(), entry.end());
    EXPECT_EQ (send (3, 2, route).result, result::ok);
    EXPECT_EQ (send (3, 1, { 2, 0, 1, 0 }).data, entry);
    EXPECT_EQ (send (3, 1, { 15, 0, 2, 0 }).result, result::outOfRange);
    // Start 15 with 2 entries runs past the router. Here the count bytes 1, 3 read as 0x0301 =
    // 769, far beyond the router's end.
    EXPECT_EQ (send (3, 1, { 0, 0, 1, 3 }).result, result::outOfRange);
}

TEST_F (EmulatorTest, EachModelHoldsEveryMeterAndCrosspointItsLayoutsAddress)
{
    struct Case
    {
        Model model;
        std::uint32_t peaks;
        std::uint32_t outputs;
        std::uint32_t inputs;
    };
    // The highest meter positions are the preamps (the Two's guest at 17, the One's host at 12); the show
    // mix is the highest input pair and the highest stereo mix of each model.
    for (const auto& c : { Case { Model::One, 13, 8, 8 }, Case { Model::Two, 18, 10, 12 } })
    {
        SCOPED_TRACE (c.model == Model::One ? "One" : "Two");
        Emulator e (Emulator::Options { c.model, 1, 1024 });
        const auto run = [&e] (std::uint16_t category, std::uint16_t index, std::vector<std::uint8_t> payload)
        { return e.handle (Request { category, index, 1, std::move (payload) }); };

        // Command 1/0 answers the meter count as a 16-bit value; 13 and 18 are one more than the
        // highest positions named above.
        EXPECT_EQ (field (run (1, 0, {}).data, 0, 2), c.peaks);
        e.withState ([&c] (DeviceState& s) { s.peaks.at (c.peaks - 1) = 0x123456; });
        // A meter read is a 16-bit start and a 16-bit count, then a 32-bit clear flag; the flag is
        // 0 here, so the planted peak is only read.
        auto lastPeak = bytes ({ c.peaks - 1, 1 }, 2);
        const auto noClear = bytes ({ 0 }, 4);
        lastPeak.insert (lastPeak.end(), noClear.begin(), noClear.end());
        EXPECT_EQ (run (1, 1, lastPeak).data, bytes ({ 0x123456 }, 4));

        const auto caps = run (2, 0, {}).data;
        ASSERT_GE (caps.size(), 2u);
        EXPECT_EQ (caps[0], c.outputs);
        EXPECT_EQ (caps[1], c.inputs);

        const auto lastOutput = static_cast<std::uint8_t> (c.outputs - 1);
        const auto lastInput = static_cast<std::uint8_t> (c.inputs - 1);
        // Writes 0x0800 (bytes 00 08, low byte first) at the last crosspoint; one past the last
        // input or the last output is refused.
        EXPECT_EQ (run (2, 2, { lastOutput, lastInput, 0x00, 0x08 }).result, result::ok);
        EXPECT_EQ (run (2, 1, { lastOutput, lastInput, 1, 0 }).data, bytes ({ 0x0800 }, 2));
        EXPECT_EQ (run (2, 1, { lastOutput, static_cast<std::uint8_t> (c.inputs), 1, 0 }).result, result::outOfRange);
        EXPECT_EQ (run (2, 1, { static_cast<std::uint8_t> (c.outputs), 0, 1, 0 }).result, result::outOfRange);
    }
}

TEST_F (EmulatorTest, NvmSegmentsEraseProgramReadAndChecksum)
{
    const auto caps = send (4, 0);
    // The word at offset 4 of the capabilities reply is the segment count, 3.
    EXPECT_EQ (field (caps.data, 4, 4), 3u);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        const auto info = send (4, 1, bytes ({ i }, 4));
        ASSERT_EQ (info.data.size(), 24u);
        // Each 24-byte info reply carries the segment's name as a zero-ended string starting at
        // offset 8.
        names.emplace_back (reinterpret_cast<const char*> (info.data.data() + 8));
    }
    EXPECT_THAT (names, ElementsAre ("App_Upgrade", "App_Env", "App_Settings"));
    EXPECT_EQ (send (4, 1, bytes ({ 3 }, 4)).result, result::outOfRange);

    // Erase steps 0, 128, 255, then the segment reads as erased.
    EXPECT_EQ (send (4, 2, bytes ({ 2, 0 }, 4)).result, result::ok);
    std::vector<std::uint8_t> progress;
    for (int i = 0; i < 3; ++i)
        progress.push_back (send (4, 3, bytes ({ 2, 0 }, 4)).data.at (0));
    EXPECT_THAT (progress, ElementsAre (0, 128, 255));

    // The program payload is segment 2, offset 10 and a third word of 0, followed by the bytes to
    // write.
    auto program = bytes ({ 2, 10, 0 }, 4);
    program.insert (program.end(), { 'a', 'b', 'c' });
    EXPECT_EQ (send (4, 4, program).result, result::ok);
    // Reading 5 bytes from offset 9 shows the three written bytes between erased bytes, 0xFF.
    EXPECT_EQ (send (4, 5, bytes ({ 2, 9, 5 }, 4)).data, (std::vector<std::uint8_t> { 0xFF, 'a', 'b', 'c', 0xFF }));
    // Offset 4095 plus two bytes lies past the end of segment 2, so the read is refused.
    EXPECT_EQ (send (4, 5, bytes ({ 2, 4095, 2 }, 4)).result, result::outOfRange);

    // Checksum of "abc" from offset 10, in steps of two bytes, continued by the caller.
    emulator.withState ([] (DeviceState& s) { s.crcStepSize = 2; });
    // The checksum payload is segment, offset, a running value to continue from, and length. With
    // crcStepSize 2, only 2 of the 3 bytes are taken: the word at offset 4 reports how many, and
    // the word at offset 0 is the running value.
    auto step = send (4, 6, bytes ({ 2, 10, 0, 3 }, 4));
    EXPECT_EQ (field (step.data, 4, 4), 2u);
    // The caller continues at offset 12 with the 1 byte left, passing the previous running value
    // as the third word.
    step = send (4, 6, bytes ({ 2, 12, field (step.data, 0, 4), 1 }, 4));
    EXPECT_EQ (field (step.data, 4, 4), 1u);
    EXPECT_EQ (field (step.data, 0, 4), 0xCA6598D0u);
}

TEST_F (EmulatorTest, EnvironmentSegmentHoldsKeyValueLinesThenAZeroByte)
{
    // environmentText() renders the segment's key=value lines, each ending in a newline.
    const auto text = emulator.withState ([] (DeviceState& s) { return s.environmentText(); });
    EXPECT_EQ (text, "serial_str=KLM1-20240117\nmodel=Kalmora One\n");
    // Reading one byte more than the text shows the zero byte after the last newline.
    const auto raw = send (4, 5, bytes ({ 1, 0, static_cast<std::uint32_t> (text.size() + 1) }, 4));
    EXPECT_EQ (raw.data.back(), 0);
    EXPECT_EQ (raw.data[text.size() - 1], '\n');

    // Segment 99 is not one of the three listed segments, yet offset upgradeSegmentSize under it
    // reads the environment's first 11 bytes.
    const auto whole = send (4, 5, bytes ({ 99, upgradeSegmentSize, 11 }, 4));
    EXPECT_EQ (std::string (whole.data.begin(), whole.data.end()), "serial_str=");
}

TEST_F (EmulatorTest, MetersClearAllHeldPeaksWhenAsked)
{
    emulator.withState ([] (DeviceState& s) { s.peaks = { 1, 2, 3, 4 }; });
    // Without the 32-bit clear flag, the meter request is malformed.
    EXPECT_EQ (send (1, 1, bytes ({ 1, 2 }, 2)).result, result::badRequest);
    auto request = bytes ({ 1, 2 }, 2);
    const auto clear = bytes ({ 1 }, 4);
    request.insert (request.end(), clear.begin(), clear.end());
    // Start 1 with count 2 returns peaks 2 and 3, and the clear flag then zeroes all four peaks,
    // not only the two that were read.
    EXPECT_EQ (send (1, 1, request).data, bytes ({ 2, 3 }, 4));
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.peaks; }), (std::vector<std::uint32_t> (4, 0)));
}

TEST_F (EmulatorTest, OversizedCommandsAreRefused)
{
    // The 1025-byte payload is refused as badRequest even under category 0x800, which otherwise
    // gives unknownCommand, so size is checked before dispatch. A read of 1025 bytes is refused as
    // outOfRange.
    EXPECT_EQ (send (0x800, 1, std::vector<std::uint8_t> (1025)).result, result::badRequest);
    EXPECT_EQ (send (4, 5, bytes ({ 0, 0, 1025 }, 4)).result, result::outOfRange);
}

TEST_F (EmulatorTest, FaultKnobsShapeTheReply)
{
    struct Case
    {
        const char* name;
        Fault fault;
        std::int32_t result;
        std::size_t length;
        std::uint16_t sequence;
    };
    // System information is 88 bytes, so a long reply of 3 gives 91, and a two-byte patch at
    // offset 90 extends the reply to 92. A fault for index 3 leaves the index 2 reply untouched.
    const Case cases[] = {
        { "refused", Fault::failWith (0, 2, 77), 77, 0, 5 },
        { "short", Fault::shortReply (0, 2, 10), 0, 10, 5 },
        { "long", Fault::longReply (0, 2, 3), 0, 91, 5 },
        { "wrong sequence", Fault::wrongSequenceNumber (0, 2), 0, 88, 0x5A5F },
        { "patched past the end", Fault::patchReply (0, 2, 90, { 1, 2 }), 0, 92, 5 },
        { "other command", Fault::failWith (0, 3, 77), 0, 88, 5 },
    };
    for (const auto& c : cases)
    {
        // Each case uses a fresh emulator, so a fault from one case cannot carry over to the next.
        Emulator e;
        e.addFault (c.fault);
        const auto reply = e.handle (Request { 0, 2, 5, {} });
        EXPECT_EQ (reply.result, c.result) << c.name;
        EXPECT_EQ (reply.data.size(), c.length) << c.name;
        EXPECT_EQ (reply.sequence, c.sequence) << c.name;
        // A fault is used once unless told otherwise.
        EXPECT_EQ (e.handle (Request { 0, 2, 5, {} }).data.size(), 88u) << c.name;
    }
}

TEST_F (EmulatorTest, RefusedCommandsAreNotRunAndLastingFaultsStay)
{
    // always() keeps the fault after it is used, so both sends are refused.
    emulator.addFault (Fault::failWith (0, 3, 1).always());
    EXPECT_EQ (send (0, 3).result, 1);
    EXPECT_EQ (send (0, 3).result, 1);
    // resetCount stays at 0 because a refused reset is never run.
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.resetCount; }), 0u);
    emulator.clearFaults();
    EXPECT_EQ (send (0, 3).result, 0);
    // The log holds all three commands, including the refused ones.
    EXPECT_EQ (emulator.commands().size(), 3u);
}

TEST_F (EmulatorTest, TheLogKeepsTheNewestRequestsAndStopsGrowing)
{
    const std::size_t beyond = 100;
    // Sends 100 more requests than the log keeps, each with its loop index as sequence, so the
    // oldest kept request is 100 and the newest is keptCommands + 99.
    for (std::size_t i = 0; i < Emulator::keptCommands + beyond; ++i)
        send (0, 2, {}, static_cast<std::uint16_t> (i));
    auto kept = emulator.commands();
    ASSERT_EQ (kept.size(), Emulator::keptCommands);
    EXPECT_EQ (kept.front().sequence, beyond);
    EXPECT_EQ (kept.back().sequence, Emulator::keptCommands + beyond - 1);

    // One more request pushes out the oldest (sequence 100), so the front becomes 101 and the back
    // is this index 1 request.
    send (0, 1, bytes ({ 2 }, 2), 1);
    kept = emulator.commands();
    ASSERT_EQ (kept.size(), Emulator::keptCommands);
    EXPECT_EQ (kept.front().sequence, beyond + 1);
    EXPECT_EQ (kept.back().index, 1);
}

TEST_F (EmulatorTest, GateHoldsTheReplyWithoutHoldingTheDevice)
{
    auto gate = std::make_shared<ReplyGate>();
    emulator.addFault (Fault::slowReply (0, 2, gate));
    // The held reply blocks only the async thread; waitUntilHeld confirms the reply is waiting
    // before the second command is sent.
    auto reply = std::async (std::launch::async, [this] { return send (0, 2); });

    ASSERT_TRUE (gate->waitUntilHeld (std::chrono::seconds (10)));
    EXPECT_EQ (send (0, 1, bytes ({ 2 }, 2)).data.at (0), 1); // other commands still run
    // After release, the held command completes with its full 88-byte reply.
    gate->release();
    ASSERT_EQ (reply.wait_for (testsupport::scaled (std::chrono::seconds (10))), std::future_status::ready);
    EXPECT_EQ (reply.get().data.size(), 88u);
}

TEST_F (EmulatorTest, ResetAndNotificationsReachTheFaces)
{
    std::promise<void> reset;
    emulator.setResetHandler ([&] { reset.set_value(); });
    std::vector<std::uint32_t> words;
    emulator.setNotificationHandler ([&] (std::uint32_t bits) { words.push_back (bits); });

    EXPECT_EQ (send (0, 3).result, result::ok);
    // The handler runs before send returns, so the future is ready without any wait.
    EXPECT_EQ (reset.get_future().wait_for (std::chrono::seconds (0)), std::future_status::ready);
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.resetCount; }), 1u);

    emulator.raiseNotification (0x00200008);
    EXPECT_THAT (words, ElementsAre (0x00200008u));
}

TEST_F (EmulatorTest, ClockCommandsAnswerTheStateTheyRead)
{
    struct Row
    {
        double rate;
        std::uint32_t source;
        std::uint32_t auxiliary;
        std::vector<std::uint8_t> clock;  // 6/2
        std::vector<std::uint8_t> answer; // 6/5
    };
    // The clock reply is the rate as a 32-bit little-endian word, then the low 16 bits of the
    // source, then two zero bytes. For example, 48000 is 0xBB80, 44100 is 0xAC44 and 192000 is
    // 0x02EE00. The 6/5 reply is the auxiliary value as 32 bits.
    const Row rows[] = {
        { 48000.0, 0, 0, { 0x80, 0xBB, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { 44100.0, 0x0201, 7, { 0x44, 0xAC, 0, 0, 0x01, 0x02, 0, 0 }, { 7, 0, 0, 0 } },
        // Only the low 16 bits of the source id travel.
        { 192000.0, 0x03000005, 0xA1B2C3D4, { 0x00, 0xEE, 0x02, 0, 0x05, 0, 0, 0 }, { 0xD4, 0xC3, 0xB2, 0xA1 } },
    };
    for (const auto& row : rows)
    {
        emulator.withState ([&] (DeviceState& s) {
            s.sampleRate = row.rate;
            s.clockSource = row.source;
            s.clockAuxiliary = row.auxiliary;
        });
        const auto clock = send (6, 2);
        EXPECT_EQ (clock.result, result::ok) << row.rate;
        EXPECT_EQ (clock.data, row.clock) << row.rate;
        const auto auxiliary = send (6, 5);
        EXPECT_EQ (auxiliary.result, result::ok) << row.rate;
        EXPECT_EQ (auxiliary.data, row.answer) << row.rate;
    }
    // A new emulator starts with clockAuxiliary at 0.
    EXPECT_EQ (Emulator().withState ([] (DeviceState& s) { return s.clockAuxiliary; }), 0u);
    // Index 3 of category 6 is unknown, and category 6 is still reported as unsupported.
    EXPECT_EQ (send (6, 3).result, result::unknownCommand);
    EXPECT_EQ (send (0, 1, bytes ({ 6 }, 2)).data.at (0), 0); // still not advertised
}

TEST_F (EmulatorTest, LaterCategoriesPlugIntoTheDispatcher)
{
    struct Echo : CommandHandler
    {
        // Replies with the request index and a byte saying whether firmwareBuild is above 0.
        Reply handle (DeviceState& state, const Request& request) override
        {
            return { result::ok, 0, { static_cast<std::uint8_t> (request.index), state.firmwareBuild > 0 } };
        }
    };
    // The third argument decides whether the category is advertised: 0x800 runs but is not listed,
    // while 7 is listed as supported.
    emulator.setHandler (0x800, std::make_shared<Echo>(), false);
    emulator.setHandler (7, std::make_shared<Echo>(), true);
    EXPECT_EQ (send (0x800, 12).data, (std::vector<std::uint8_t> { 12, 1 }));
    EXPECT_EQ (send (0, 1, bytes ({ 7 }, 2)).data.at (0), 1);
    EXPECT_EQ (send (6, 4).data, bytes ({ 1 }, 4)); // the clock lock is answered without being advertised
}

} // namespace
