/*
 * Tests the host AppSpace, a cache of a device's app-space byte image laid out by a JSON document,
 * against an emulated device whose image and handler the tests set directly. Construction reads
 * the whole image, and get serves values from the cache. Set checks name, access and range before
 * any traffic, then sends a write record and, when the member has one, a message. Parameter-buffer
 * members instead send channel and value writes and are refreshed only on notify. Notify rereads
 * the members whose bits match and reports the changed elements to listeners. The fixture builds
 * the AppSpace lazily, after its own image setup, and clears the recorded commands.
 */
#include <apx/AppSpace.h>
#include <apx/PalDeviceWrapper.h>

#include "ErrorText.h"
#include "TestDocuments.h"

#include <kalmora-emulator/Faults.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

using namespace apx;
using namespace apx::appspace;
using kalmora::emulator::Fault;
using kalmora::emulator::Request;

namespace
{

// One listener call as recorded: the member name, the element index, the old and new values, and
// the byte offset of the new bytes in the image.
struct Change
{
    juce::String member;
    Index index;
    juce::var oldValue;
    juce::var newValue;
    std::uint64_t offset;
};

class RecordingListener : public AppSpace::Listener
{
public:
    // Appends in call order, so tests can check both how many calls arrived and their order.
    void onAppSpaceMemberChanged (const Member& member, const ValueChange& change, const Index& index) override
    {
        changes.push_back ({ member.name, index, change.oldValue(), change.newValue(), change.newBytes.offset });
    }

    std::vector<Change> changes;
};

/** Offset and length of a read command, or of a write record with its data. */
struct Read
{
    std::uint32_t offset;
    std::uint32_t length;
    bool operator== (const Read&) const = default;
};

// Treats commands with index 0 as reads and takes their offset and length from the 32-bit words at
// payload bytes 0 and 4. All other commands are skipped.
std::vector<Read> readsIn (const std::vector<Request>& commands)
{
    std::vector<Read> reads;
    for (const auto& c : commands)
        if (c.index == 0)
            reads.push_back ({ test::u32At (c.payload, 0), test::u32At (c.payload, 4) });
    return reads;
}

// The index of every command, in order. In these tests 1 appears for write records and 2 for the
// message sent after them.
std::vector<std::uint16_t> kindsOf (const std::vector<Request>& commands)
{
    std::vector<std::uint16_t> kinds;
    for (const auto& c : commands)
        kinds.push_back (c.index);
    return kinds;
}

class AppSpaceTest : public ::testing::Test
{
protected:
    // Writes into the device image before any AppSpace exists, so the construction read picks
    // these bytes up as the cached starting state.
    AppSpaceTest()
    {
        auto& image = device.handler->image;
        image[8] = 11;    // gain[0]
        image[9] = 12;    // gain[1]
        image[12] = 0xFE; // levels[0] = -2
        image[13] = 0xFF;
        image[24] = 2;    // mode: two names
        image[28] = 0x39; // version 0x1739
        image[29] = 0x17;
        // Registers a target for the levels message with the handler. The parameter-buffer tests
        // later find the written levels in the image at offset 12.
        device.handler->parameterTargets[test::levelsMessage] = { 12, 2 };
    }

    // Builds the AppSpace on first use, so tests can change the device before construction. It
    // then adds the listener and clears the construction reads, so commands() holds only the
    // traffic the test itself caused.
    AppSpace& space()
    {
        if (! appSpace)
        {
            appSpace = std::make_unique<AppSpace> (device.proxy, test::parseDocument (test::testDocumentJson()));
            appSpace->addListener (listener);
            device.emulator.clearCommands();
        }
        return *appSpace;
    }

    std::vector<Request> commands() const { return device.appSpaceCommands(); }

    test::EmulatedDevice device;
    RecordingListener listener;
    std::unique_ptr<AppSpace> appSpace;
};

TEST_F (AppSpaceTest, ConstructionReadsTheWholeAppSpaceInTransferSizedCommands)
{
    // The 2040-byte image is read as 1024 bytes and then the remaining 1016, so no read exceeds
    // 1024.
    auto constructed = AppSpace (device.proxy, test::parseDocument (test::testDocumentJson()));
    EXPECT_EQ (readsIn (commands()), (std::vector<Read> { { 0, 1024 }, { 1024, 1016 } }));
    EXPECT_EQ (constructed.get<int> ("version", indexOfFirstElement), 0x1739);
}

TEST_F (AppSpaceTest, FailedOrShortConstructionReadThrows)
{
    // Each fault runs alone because the fault list is cleared first. A failed reply and a reply
    // shorter than requested must both make construction throw.
    for (auto fault : { Fault::failWith (0x800, 0, 0x22), Fault::shortReply (0x800, 0, 1000) })
    {
        device.emulator.clearFaults();
        device.emulator.addFault (fault);
        EXPECT_THROW (AppSpace (device.proxy, test::parseDocument (test::testDocumentJson())), ada::Exception);
    }
}

TEST_F (AppSpaceTest, ReadsComeFromTheCacheWithoutTraffic)
{
    // The values match the bytes the fixture wrote: gain[1] is 12 and levels[0] is −2. An empty
    // index returns the whole array.
    EXPECT_EQ (space().get<int> ("gain", { 1 }), 12);
    EXPECT_EQ (space().get<int> ("levels", { 0 }), -2);
    EXPECT_EQ (space().get<juce::var> ("mode", indexOfFirstElement),
               juce::var (juce::Array<juce::var> { "eModeStereo", "eModeWide" }));
    EXPECT_EQ (space().get<juce::var> ("gain", {}), juce::var (juce::Array<juce::var> { 11, 12 }));
    EXPECT_TRUE (commands().empty());
}

TEST_F (AppSpaceTest, LookupAndAccessErrorsComeBeforeAnyTraffic)
{
    // Each refusal is decided from the document alone, with no command sent: an unknown name, a
    // write to a read-only member and a read of a write-only member.
    EXPECT_EQ (errorText (space().get<int> ("nothing", indexOfFirstElement).error()), "Member nothing does not exist");
    EXPECT_EQ (errorText (space().set ("nothing", 1, indexOfFirstElement).error()), "Member nothing does not exist");
    EXPECT_EQ (errorText (space().set ("version", 1, indexOfFirstElement).error()),
               "Member version does not have write access.");
    EXPECT_EQ (errorText (space().get<int> ("secret", indexOfFirstElement).error()),
               "Member secret does not have read access.");
    // Each of the same members succeeds for the access it does have.
    EXPECT_TRUE (space().get<int> ("version", indexOfFirstElement));
    EXPECT_TRUE (space().set ("secret", 5, indexOfFirstElement));

    // The returned error keeps its concrete type: throwing it raises MemberDoesNotExist
    // specifically.
    bool isMemberError = false;
    try
    {
        space().get<int> ("nothing", indexOfFirstElement).error().throwException();
    }
    catch (const ada::MemberDoesNotExist&)
    {
        isMemberError = true;
    }
    catch (...)
    {
    }
    EXPECT_TRUE (isMemberError);
    EXPECT_EQ (kindsOf (commands()), (std::vector<std::uint16_t> { 1 })); // only the write-only member's write
}

TEST_F (AppSpaceTest, DirectWriteOfANewValueReachesListenersBeforeSetReturns)
{
    // gain is one byte per element at offset 8, so element 1 is at 9. The listener sees offset 9,
    // old value 12 and new value 42, and the device image holds 42 there as well.
    ASSERT_TRUE (space().set ("gain", 42, { 1 }));

    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (listener.changes[0].member, "gain");
    EXPECT_EQ (listener.changes[0].index, Index { 1 });
    EXPECT_EQ (listener.changes[0].oldValue, juce::var (12));
    EXPECT_EQ (listener.changes[0].newValue, juce::var (42));
    EXPECT_EQ (listener.changes[0].offset, 9u);
    EXPECT_EQ (space().get<int> ("gain", { 1 }), 42);
    EXPECT_EQ (device.handler->image[9], 42);

    const auto sent = commands();
    // The write record goes first and the member's message second.
    EXPECT_EQ (kindsOf (sent), (std::vector<std::uint16_t> { 1, 2 }));
    EXPECT_EQ (device.handler->messages, std::vector<std::uint32_t> { test::gainMessage });
}

TEST_F (AppSpaceTest, DirectWriteOfTheSameValueSendsButCallsNoListener)
{
    // 12 is what the cache already holds. The write and message still go out, but no listener is
    // called because the value did not change.
    ASSERT_TRUE (space().set ("gain", 12, { 1 }));
    EXPECT_TRUE (listener.changes.empty());
    EXPECT_EQ (kindsOf (commands()), (std::vector<std::uint16_t> { 1, 2 }));
}

TEST_F (AppSpaceTest, MemberWithoutMessageIsWrittenWithoutOne)
{
    // mode has no message in the document, so only the write record is sent.
    ASSERT_TRUE (space().set<juce::var> ("mode", "eModeMono", indexOfFirstElement));
    EXPECT_EQ (kindsOf (commands()), (std::vector<std::uint16_t> { 1 }));
    EXPECT_EQ (device.handler->image[24], 1);
}

TEST_F (AppSpaceTest, RangeFailureSendsNothing)
{
    // 70.6 fails the range check and sends nothing, while 70.4 passes and is stored as 70. The
    // single write-and-message pair in the commands comes from the second call.
    const auto result = space().set ("gain", 70.6, { 0 });
    ASSERT_FALSE (result);
    EXPECT_EQ (errorText (result.error()), "Value outside of valid range");
    EXPECT_TRUE (space().set ("gain", 70.4, { 0 }));
    EXPECT_EQ (device.handler->image[8], 70);
    EXPECT_EQ (kindsOf (commands()), (std::vector<std::uint16_t> { 1, 2 }));
}

TEST_F (AppSpaceTest, WritesLongerThanOneRecordAreSplit)
{
    // 2000 values, each i % 251, so every value fits in a byte.
    juce::Array<juce::var> values;
    for (int i = 0; i < 2000; ++i)
        values.add (i % 251);

    ASSERT_TRUE (space().set ("big", values, {}));

    const auto sent = commands();
    // The 2000 bytes at offset 34 go out as two records: 1016 bytes at 34, then the remaining 984
    // at 1050.
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (test::u32At (sent[0].payload, 0), 34u);
    EXPECT_EQ (test::u32At (sent[0].payload, 4), 1016u);
    EXPECT_EQ (test::u32At (sent[1].payload, 0), 34u + 1016u);
    EXPECT_EQ (test::u32At (sent[1].payload, 4), 984u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (device.handler->image[34 + static_cast<std::size_t> (i)], i % 251) << i;
    EXPECT_EQ (space().get<juce::var> ("big", {}), juce::var (values));
}

TEST_F (AppSpaceTest, FailedWriteLeavesTheCacheAndListenersAlone)
{
    space();
    // space() runs first, so construction and its reads are finished and cleared before the fault
    // is added.
    device.emulator.addFault (Fault::failWith (0x800, 1, 0x21));
    const auto result = space().set ("gain", 42, { 1 });
    EXPECT_FALSE (result);
    EXPECT_EQ (space().get<int> ("gain", { 1 }), 12);
    EXPECT_TRUE (listener.changes.empty());
    // The failed write is the only command: no message follows it, the cache still holds 12 and no
    // listener ran.
    EXPECT_EQ (kindsOf (commands()), (std::vector<std::uint16_t> { 1 }));
}

TEST_F (AppSpaceTest, ParameterBufferWriteWaitsForTheDevicesNotification)
{
    // levels is set through the parameter buffer. One write puts the channel, 3, at offset 0, a
    // second puts the value, 55, at offset 4, and the levels message follows.
    ASSERT_TRUE (space().set ("levels", 55, { 3 }));

    const auto sent = commands();
    ASSERT_EQ (kindsOf (sent), (std::vector<std::uint16_t> { 1, 1, 2 }));
    EXPECT_EQ (test::u32At (sent[0].payload, 0), 0u); // parameterChannel = 3
    EXPECT_EQ (test::u32At (sent[0].payload, 8), 3u);
    EXPECT_EQ (test::u32At (sent[1].payload, 0), 4u); // parameterValue = 55
    EXPECT_EQ (test::u32At (sent[1].payload, 8), 55u);
    EXPECT_EQ (test::u32At (sent[2].payload, 0), test::levelsMessage);

    // The request alone does not update the cache: element 3 still reads 0 and no listener has
    // run.
    EXPECT_EQ (space().get<int> ("levels", { 3 }), 0);
    EXPECT_TRUE (listener.changes.empty());

    device.emulator.clearCommands();
    // The notification rereads all of levels: 12 bytes at offset 12, six 2-byte elements. It
    // reports element 3 at offset 12 + 3·2 = 18.
    space().notify (test::levelsBit);
    EXPECT_EQ (readsIn (commands()), (std::vector<Read> { { 12, 12 } }));
    EXPECT_EQ (space().get<int> ("levels", { 3 }), 55);
    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (listener.changes[0].index, Index { 3 });
    EXPECT_EQ (listener.changes[0].oldValue, juce::var (0));
    EXPECT_EQ (listener.changes[0].newValue, juce::var (55));
    EXPECT_EQ (listener.changes[0].offset, 18u);
}

TEST_F (AppSpaceTest, ParameterBufferListWritesEachElementOrFailsBeforeSending)
{
    // Five values for a six-element member fail before any command is sent.
    const auto wrongLength = space().set ("levels", juce::Array<juce::var> { 1, 2, 3, 4, 5 }, {});
    ASSERT_FALSE (wrongLength);
    EXPECT_EQ (errorText (wrongLength.error()), "Array sizes don't match");
    EXPECT_TRUE (commands().empty());

    // Each element takes three commands (channel, value and message), so six elements make 18. The
    // channel words run from 0 to 5 even though index {4} is passed with the whole list.
    ASSERT_TRUE (space().set ("levels", juce::Array<juce::var> { 1, 2, 3, 4, 5, 6 }, { 4 }));
    const auto sent = commands();
    ASSERT_EQ (sent.size(), 18u);
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ (test::u32At (sent[i * 3].payload, 8), i);

    space().notify (test::levelsBit);
    EXPECT_EQ (space().get<juce::var> ("levels", {}), juce::var (juce::Array<juce::var> { 1, 2, 3, 4, 5, 6 }));
}

TEST_F (AppSpaceTest, ParameterBufferWritesAreCheckedAgainstTheTargetsRange)
{
    // 200 is out of range for levels. requestToSetInt with −101 is refused as well and, since it
    // returns no result, simply sends nothing.
    const auto result = space().set ("levels", 200, { 0 });
    ASSERT_FALSE (result);
    EXPECT_EQ (errorText (result.error()), "Value outside of valid range");
    space().requestToSetInt ("levels", -101, 0);
    EXPECT_TRUE (commands().empty());

    // The scalar bitfield is addressed by channel: no element-count check.
    space().requestToSetBool ("enablePhantomPower", true, 5);
    const auto sent = commands();
    // Channel 5, then value 1 for true, then the phantom message.
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (test::u32At (sent[0].payload, 8), 5u);
    EXPECT_EQ (test::u32At (sent[1].payload, 8), 1u);
    EXPECT_EQ (test::u32At (sent[2].payload, 0), test::phantomMessage);
}

TEST_F (AppSpaceTest, RequestForAMissingMemberSendsNothing)
{
    space().requestToSetInt ("nothing", 1, 0);
    space().requestToSetBool ("nothing", true, 0);
    EXPECT_TRUE (commands().empty());
}

TEST_F (AppSpaceTest, RequestsNobodyWaitsForLogWhyTheyChangedNothing)
{
    // Captures log output so the refusals of these requests, which return nothing, can be checked.
    // One line names levels[2] with the range error, and one names the missing member.
    const testsupport::LogCapture log;
    space().requestToSetInt ("levels", -101, 2);
    space().requestToSetBool ("nothing", true, 0);

    const auto refused = log.linesContaining ("levels[2]");
    ASSERT_EQ (refused.size(), 1u);
    EXPECT_NE (refused[0].find ("Value outside of valid range"), std::string::npos) << refused[0];
    EXPECT_EQ (log.linesContaining ("nothing[0] dropped: no such member").size(), 1u);
    EXPECT_TRUE (commands().empty());
}

TEST_F (AppSpaceTest, NotifyReadsEachMatchingMemberOnceAndReportsOnlyChangedElements)
{
    // A bit that no member uses causes no read at all.
    space().notify (1u << 30);
    EXPECT_TRUE (commands().empty());

    // matrix is a 2×3 array of signed bytes at offset 2034. Element {0, 1} is at 2034 + 1, and {1,
    // 2} is at 2034 + 3 + 2 = 2039.
    device.handler->image[2035] = 0xFF; // matrix {0, 1} = -1
    device.handler->image[2039] = 9;    // matrix {1, 2}
    space().notify (test::matrixBit);

    // One read of the whole member, then listener calls for only the two changed elements, in
    // row-major order.
    EXPECT_EQ (readsIn (commands()), (std::vector<Read> { { 2034, 6 } }));
    ASSERT_EQ (listener.changes.size(), 2u);
    EXPECT_EQ (listener.changes[0].index, (Index { 0, 1 }));
    EXPECT_EQ (listener.changes[0].newValue, juce::var (-1));
    EXPECT_EQ (listener.changes[1].index, (Index { 1, 2 }));
    EXPECT_EQ (listener.changes[1].newValue, juce::var (9));
}

TEST_F (AppSpaceTest, FailedOrShortNotificationReadLeavesCacheAndListenersAlone)
{
    space();
    // The device image now differs from the cache (33 against 11), so any read that got through
    // would show.
    device.handler->image[8] = 33;

    for (auto fault : { Fault::failWith (0x800, 0, 0x22), Fault::shortReply (0x800, 0, 1) })
    {
        device.emulator.addFault (fault);
        space().notify (test::gainBit);
        EXPECT_EQ (space().get<int> ("gain", { 0 }), 11);
        EXPECT_EQ (space().get<int> ("gain", { 1 }), 12);
        EXPECT_TRUE (listener.changes.empty());
    }

    // With no fault added, the reread succeeds: gain[0] becomes 33 and exactly one change is
    // reported, because gain[1] did not change.
    space().notify (test::gainBit);
    EXPECT_EQ (space().get<int> ("gain", { 0 }), 33);
    EXPECT_EQ (listener.changes.size(), 1u);
}

TEST_F (AppSpaceTest, ListenersAddedTwiceAreCalledTwiceAndRemovedTogether)
{
    space().addListener (listener);
    ASSERT_TRUE (space().set ("gain", 1, { 0 }));
    EXPECT_EQ (listener.changes.size(), 2u); // the fixture added it once, the test once more

    // One removal drops both registrations, so the next set adds no calls.
    space().removeListener (listener);
    ASSERT_TRUE (space().set ("gain", 2, { 0 }));
    EXPECT_EQ (listener.changes.size(), 2u);
}

TEST_F (AppSpaceTest, SaveToFlashSendsTheMessagesOfTheMetadata)
{
    // Each call sends the message its metadata names, immediate first and then deferred, in call
    // order.
    ASSERT_TRUE (space().saveToFlashImmediate());
    ASSERT_TRUE (space().saveToFlashDeferred());
    EXPECT_EQ (device.handler->messages, (std::vector<std::uint32_t> { test::saveNowMessage, test::saveLaterMessage }));

    // A document with no save messages: the deferred save fails with SaveToFlashError's text and
    // sends nothing.
    test::EmulatedDevice bare (R"({ "structs": { "APP_SPACE": { "members": {} } } })");
    AppSpace withoutMessages (bare.proxy, test::parseDocument (R"({ "structs": { "APP_SPACE": { "members": {} } } })"));
    const auto result = withoutMessages.saveToFlashDeferred();
    ASSERT_FALSE (result);
    EXPECT_EQ (errorText (result.error()), ada::SaveToFlashError().what());
    EXPECT_TRUE (bare.appSpaceCommands().empty());
}

TEST_F (AppSpaceTest, TypedConversions)
{
    // Past the last element: success with the empty value's conversion.
    EXPECT_EQ (space().get<int> ("gain", { 5 }), 0);
    EXPECT_EQ (space().get<bool> ("gain", { 5 }), false);

    // All 32 bits of 0xFFFFFFFF are accepted for the write-only member, and the byte at offset 30
    // is 0xFF.
    ASSERT_TRUE (space().set ("secret", std::uint32_t { 0xFFFFFFFF }, indexOfFirstElement));
    EXPECT_EQ (device.handler->image[30], 0xFF);

    // 255 as uint8 is stored as byte 0xFF. Reading it as int gives −1 because matrix holds signed
    // bytes, while reading it as uint8 gives 255 back.
    ASSERT_TRUE (space().set ("matrix", std::uint8_t { 255 }, { 0, 0 }));
    EXPECT_EQ (device.handler->image[2034], 0xFF);
    EXPECT_EQ (space().get<int> ("matrix", { 0, 0 }), -1);
    EXPECT_EQ (space().get<std::uint8_t> ("matrix", { 0, 0 }), 255);

    // An empty optional AirMode is stored as 0, and 0 reads back as empty. A stored 3 also reads
    // back as nullopt instead of an error.
    ASSERT_TRUE (space().set ("gain", std::optional<ada::AirMode> {}, { 0 }));
    EXPECT_EQ (device.handler->image[8], 0);
    EXPECT_EQ (space().get<std::optional<ada::AirMode>> ("gain", { 0 }), std::nullopt);
    ASSERT_TRUE (space().set ("gain", std::optional<ada::AirMode> { ada::AirMode::second }, { 0 }));
    EXPECT_EQ (space().get<std::optional<ada::AirMode>> ("gain", { 0 }), ada::AirMode::second);
    ASSERT_TRUE (space().set ("gain", 3, { 0 }));
    EXPECT_EQ (space().get<std::optional<ada::AirMode>> ("gain", { 0 }), std::nullopt);

    // Struct members take an object whose properties are their fields, and field b keeps −300.
    auto pair = juce::var (new juce::DynamicObject());
    pair.getDynamicObject()->setProperty ("b", -300);
    ASSERT_TRUE (space().set ("pair", pair, {}));
    EXPECT_EQ (space().get<juce::var> ("pair", {}).value()["b"], juce::var (-300));
}

TEST (AppSpaceOverThirtyTwoBits, Uint32ReadsAsLowThirtyTwoBitsOfASignedInteger)
{
    const juce::String json = R"({ "structs": { "APP_SPACE": { "members": {
        "word": { "type": "uint32", "offset": 0, "size": 4 }, "byte": { "type": "uint8", "offset": 4, "size": 1 } } } } })";
    test::EmulatedDevice device (json);
    device.handler->image = { 0xFF, 0xFF, 0xFF, 0xFF, 200 };
    AppSpace space (device.proxy, test::parseDocument (json));

    // Four 0xFF bytes read as int give −1, the low 32 bits of a signed integer. As a var the same
    // word comes back as the int64 4294967295, and the uint8 byte 200 stays 200.
    EXPECT_EQ (space.get<int> ("word", indexOfFirstElement), -1);
    EXPECT_EQ (space.get<juce::var> ("word", indexOfFirstElement), juce::var (juce::int64 { 4294967295 }));
    EXPECT_EQ (space.get<int> ("byte", indexOfFirstElement), 200);
}

TEST (AppSpaceWithoutParameterBuffer, ParameterBufferWritesFail)
{
    // The document's parameter buffer has only an index field, so setting a buffer member fails
    // and no command is sent.
    const juce::String json = R"({ "structs": { "APP_SPACE": { "parameter-buffer": { "index": "idx" }, "members": {
        "x": { "type": "uint8", "offset": 0, "size": 1, "set-via-parameter-buffer": true } } } } })";
    test::EmulatedDevice device (json);
    AppSpace space (device.proxy, test::parseDocument (json));
    device.emulator.clearCommands();

    const auto result = space.set ("x", 1, indexOfFirstElement);
    ASSERT_FALSE (result);
    EXPECT_EQ (errorText (result.error()), "Parameter buffer is not available");
    EXPECT_TRUE (device.appSpaceCommands().empty());
}

} // namespace
