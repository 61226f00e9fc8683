/*
 * Tests that device metadata is fetched in chunks, decoded, and checked for every failure, and
 * that device sections are read into channels, sample rates, clocks and mixes. RecordingDevice
 * stands in for the transport. It answers command 12 with a 4-byte info word and any other command
 * with one 1024-byte slice of its stored blob, and it logs every call so a test can compare the
 * requests against the expected plan. The failure cases put broken blobs into that device and
 * expect an error, never an empty document. The later tests parse prepared documents and check the
 * accessor functions directly.
 */
#include <apx/ChannelSearch.h>
#include <apx/Metadata.h>

#include "ErrorText.h"
#include "TestDocuments.h"

#include <kalmora-emulator/Faults.h>

#include <pal/DeviceBase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace apx;
using namespace apx::metadata;

namespace
{

/** Serves the metadata commands from a stored blob and records each command with its response capacity. */
class RecordingDevice : public Pal::DeviceBase
{
public:
    // One recorded call: the command index, the 4-byte argument, the response capacity the caller
    // offered, and whether a response buffer was passed at all.
    struct Command
    {
        std::uint16_t index = 0;
        std::uint32_t argument = 0;
        std::size_t capacity = 0;
        bool toBlock = false;
    };

    std::int32_t dcpCommand (std::uint16_t, std::uint16_t index, const void* data, std::size_t dataLength,
                             void* response, std::size_t* responseLength) override
    {
        // The capacity comes from the caller's length before it is overwritten. A null length
        // records capacity 0.
        Command command { index, 0, responseLength != nullptr ? *responseLength : 0, response != nullptr };
        // The argument is read only when the payload is exactly 4 bytes; otherwise it stays 0.
        if (dataLength == 4)
            std::memcpy (&command.argument, data, 4);
        commands.push_back (command);

        // With failInfo set, the info command returns a nonzero status before any reply is
        // written, so the caller's length is left as it was.
        if (failInfo && index == 12)
            return 1;

        std::vector<std::uint8_t> reply;
        if (index == 12)
        {
            // Version in the low 16 bits, stored size in the high 16. For example, version 1 and
            // 1500 bytes give 1500 << 16 | 1.
            const auto word = version | (static_cast<std::uint32_t> (stored.getSize()) << 16);
            reply.resize (4);
            std::memcpy (reply.data(), &word, 4);
        }
        else
        {
            // Chunk n starts at n * 1024. A start at or past the end leaves the reply empty, which
            // is how a request for chunk 1 of a 1024-byte blob gets 0 bytes.
            const std::size_t start = command.argument * 1024u;
            const auto* bytes = static_cast<const std::uint8_t*> (stored.getData());
            if (start < stored.getSize())
                reply.assign (bytes + start, bytes + std::min (stored.getSize(), start + 1024));
        }

        // The reply is cut to the offered capacity, and the length reports what was actually
        // copied.
        const auto n = std::min (reply.size(), command.capacity);
        if (n > 0)
            std::memcpy (response, reply.data(), n);
        *responseLength = n;
        return 0;
    }

    // Matches the 1024-byte slices served above, so the reader's chunk size and this device agree.
    std::uint32_t maxTransferSize() override { return 1024; }

    juce::MemoryBlock stored;
    std::uint32_t version = 0;
    bool failInfo = false;
    std::vector<Command> commands;
};

struct ChunkPlanCase
{
    std::size_t storedSize;
    // Each expected chunk request after the info command, as the chunk index sent and the capacity
    // offered.
    std::vector<std::pair<std::uint32_t, std::size_t>> chunks; // (index, capacity)
};

/** A document holding only the given device section. */
juce::String withDeviceSection (const char* section)
{
    return juce::String ("{ \"") + deviceSectionKey + "\": " + section + " }";
}

TEST (MetadataRetrieval, ChunkPlanFollowsTheStoredSize)
{
    // The capacity of the last chunk is the remainder: 1500 gives 1024 then 476, and 3000 gives
    // 1024, 1024, 952. An exact multiple (1024) still gets a trailing request of capacity 0, and
    // an empty blob gets a single request of capacity 0.
    const std::vector<ChunkPlanCase> cases {
        { 1500, { { 0, 1024 }, { 1, 476 } } },
        { 1024, { { 0, 1024 }, { 1, 0 } } },
        { 0, { { 0, 0 } } },
        { 3000, { { 0, 1024 }, { 1, 1024 }, { 2, 952 } } },
    };

    for (const auto& c : cases)
    {
        RecordingDevice device;
        // The zero-filled blob is not a valid document, so the result is ignored and only the
        // request plan is checked.
        device.stored.setSize (c.storedSize, true);
        (void)getMetadata (device);

        // One more command than chunks, because the info command comes first with a 4-byte
        // capacity.
        ASSERT_EQ (device.commands.size(), c.chunks.size() + 1) << c.storedSize;
        EXPECT_EQ (device.commands[0].index, 12);
        EXPECT_EQ (device.commands[0].capacity, 4u);
        for (std::size_t i = 0; i < c.chunks.size(); ++i)
        {
            EXPECT_EQ (device.commands[i + 1].index, 13);
            EXPECT_EQ (device.commands[i + 1].argument, c.chunks[i].first) << c.storedSize;
            EXPECT_EQ (device.commands[i + 1].capacity, c.chunks[i].second) << c.storedSize;
        }
    }
}

TEST (MetadataRetrieval, DecodesADocumentLargerThanOneChunk)
{
    // A real document padded with 2000 numbers, so that its stored form spans more than two
    // chunks; the seeded generator makes the size repeatable.
    juce::String json =
        juce::String ("{ \"") + deviceSectionKey + "\": { \"product-name\": \"Kalmora Test\" }, \"padding\": [";
    juce::Random random (7);
    for (int i = 0; i < 2000; ++i)
        json << (i > 0 ? "," : "") << random.nextInt();
    json << "] }";

    RecordingDevice device;
    device.stored = test::storeDocument (json);
    ASSERT_GT (device.stored.getSize(), 2048u);

    const auto metadata = getMetadata (device);
    ASSERT_TRUE (metadata) << errorText (metadata.error());
    EXPECT_EQ (getProductName (*metadata), "Kalmora Test");
    // All 2000 padding entries survive, so no chunk was lost or duplicated when the pieces were
    // joined.
    EXPECT_EQ (metadata->getVar()["padding"].size(), 2000);
}

TEST (MetadataRetrieval, FailuresAreErrorsNotEmptyDocuments)
{
    const auto good = test::storeDocument (test::testDocumentJson());

    auto corruptBase64 = good;
    // A '*' at byte 10 puts a character outside the Base64 alphabet into otherwise valid text.
    static_cast<char*> (corruptBase64.getData())[10] = '*';

    auto corruptZlib = test::zlib (test::testDocumentJson());
    static_cast<std::uint8_t*> (corruptZlib.getData())[0] = 0x00;

    auto truncatedZlib = test::zlib (test::testDocumentJson());
    // Cutting the stream in half leads to a JSON error, not a zlib error, as the case table
    // expects.
    truncatedZlib.setSize (truncatedZlib.getSize() / 2);

    // 100000 nested arrays, far beyond any depth limit, to check that nesting is refused rather
    // than recursed into.
    const auto nested = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);

    // 20 MB of spaces inflate past the limit.
    juce::MemoryOutputStream bomb;
    {
        // Level 9 packs 20 MiB of identical bytes into a small stream. The scope closes the
        // compressor so the stream is finished before it is read.
        juce::GZIPCompressorOutputStream deflater (bomb, 9);
        const std::vector<char> spaces (1 << 20, ' ');
        for (int i = 0; i < 20; ++i)
            deflater.write (spaces.data(), spaces.size());
    }

    struct Case
    {
        const char* name;
        std::uint16_t version;
        juce::MemoryBlock stored;
        const char* error;
    };
    // Messages are matched by prefix, so the error may carry more detail after the checked text.
    const std::vector<Case> cases {
        { "empty", 0, {}, "Metadata is empty" },
        { "version 1", 1, good, "Unsupported metadata format version 1" },
        { "bad Base64", 0, corruptBase64, "Metadata is not valid Base64" },
        { "not Base64 at all", 0, juce::MemoryBlock ("\xC3\xA9t\xC3\xA9", 6), "Metadata is not valid Base64" },
        { "bad zlib", 0, test::storeBytes (corruptZlib), "Metadata is not a valid zlib stream" },
        { "truncated zlib", 0, test::storeBytes (truncatedZlib), "Metadata is not valid JSON" },
        { "bad JSON", 0, test::storeDocument ("{ \"enums\": "), "Metadata is not valid JSON" },
        { "JSON not an object", 0, test::storeDocument ("[1, 2]"), "Metadata is not a JSON object" },
        { "deep nesting", 0, test::storeDocument (nested), "Metadata nests too deeply" },
        { "number beyond 64 bits", 0, test::storeDocument ("{ \"a\": [ 44100333333333333333 ] }"),
          "Metadata holds a number out of range" },
        { "exponent beyond an int", 0, test::storeDocument ("{ \"a\": 1e99999999999 }"),
          "Metadata holds a number out of range" },
        { "bomb", 0, test::storeBytes (bomb.getMemoryBlock()), "Metadata inflates beyond its size limit" },
    };

    for (const auto& c : cases)
    {
        RecordingDevice device;
        device.stored = juce::MemoryBlock (c.stored); // a copy-assigned empty block copies from null
        device.version = c.version;
        const auto metadata = getMetadata (device);
        // Every broken input must give an error; an empty but successful document would fail here.
        ASSERT_FALSE (metadata) << c.name;
        EXPECT_TRUE (errorText (metadata.error()).starts_with (c.error))
            << c.name << ": " << errorText (metadata.error());
    }

    // A device that refuses the info command also yields an error.
    RecordingDevice silent;
    silent.failInfo = true;
    ASSERT_FALSE (getMetadata (silent));
}

TEST (MetadataRetrieval, StoredTextMayEndWithATerminator)
{
    auto stored = test::storeDocument ("{\"a\": 1}");
    stored.append ("\r\n\0\0", 4);
    // This overload decodes a version and blob directly, without a device. A trailing CR LF and
    // NUL bytes after the text are accepted.
    const auto metadata = getMetadata (0, stored);
    ASSERT_TRUE (metadata);
    EXPECT_EQ (metadata->getVar()["a"], juce::var (1));
}

// Through the direct face and its emulator: faults of the transport reach the caller as errors.
TEST (MetadataRetrieval, OverTheEmulatorMissingOrShortChunksAreErrors)
{
    using kalmora::emulator::Fault;

    test::EmulatedDevice device;
    // The unfaulted emulator must first decode correctly, so the later failures can only come from
    // the injected faults.
    const auto good = getMetadata (device.proxy);
    ASSERT_TRUE (good) << errorText (good.error());
    EXPECT_TRUE (good->getVar()["structs"]["APP_SPACE"].isObject());

    // Faults target category 0x800: command 12 is the info query and 13 the chunk read. A reply of
    // 2000 bytes exceeds the 1024-byte chunk.
    const std::vector<std::pair<const char*, Fault>> faults {
        { "info fails", Fault::failWith (0x800, 12, 0x21) },      { "info short", Fault::shortReply (0x800, 12, 2) },
        { "chunk fails", Fault::failWith (0x800, 13, 0x21) },     { "chunk short", Fault::shortReply (0x800, 13, 100) },
        { "chunk too long", Fault::longReply (0x800, 13, 2000) },
    };
    for (const auto& [name, fault] : faults)
    {
        // Faults are cleared each time, so every case runs with exactly one fault.
        device.emulator.clearFaults();
        device.emulator.addFault (fault);
        EXPECT_FALSE (getMetadata (device.proxy)) << name;
    }
}

TEST (DeviceSpecification, ChannelsTakeIdsInOrderAndSkipUnknownTypes)
{
    // "Analogue" differs only in case from a known type and is skipped. physical-inputs is ignored
    // because sources is present.
    const auto metadata = test::parseDocument (withDeviceSection (R"({
        "sources": [ { "type": "analogue", "name": "Mic 1", "router-pin": 70000 },
                     { "type": "Analogue", "name": "Mic 2" },
                     { "type": "host", "name": "Playback 3 L", "router-pin": 12 },
                     { "type": "headphones", "name": "Headphones" },
                     { "type": "dsp", "name": "" } ],
        "physical-inputs": [ { "type": "adat", "name": "ignored" } ],
        "physical-outputs": [ { "type": "spdif", "name": "S/PDIF 1" } ],
        "available-sample-rates": [ 44100, 48000.0, "96000" ],
        "clocks": [ { "name": "Internal", "id": 1 }, { "name": "S/PDIF" } ] })"));

    const auto inputs = getInputChannels (metadata);
    ASSERT_EQ (inputs.size(), 4u);
    // Skipped entries take no id, so "Playback 3 L" gets id 1 although it is the third entry.
    EXPECT_EQ (inputs[0].id, ada::ChannelId (0));
    // A router pin wider than 16 bits is expected to wrap as the uint16_t cast does.
    EXPECT_EQ (inputs[0].routerPin, static_cast<std::uint16_t> (70000));
    // The short name is the text after the first space: "Mic 1" gives "1" and "Playback 3 L" gives
    // "3 L". A name with no space, or an empty one, gives "".
    EXPECT_EQ (inputs[0].shortName, "1");
    EXPECT_EQ (inputs[1].id, ada::ChannelId (1));
    EXPECT_EQ (inputs[1].shortName, "3 L");
    EXPECT_EQ (inputs[1].type, ada::Channel::Type::host);
    EXPECT_EQ (inputs[2].shortName, "");
    EXPECT_EQ (inputs[3].shortName, "");

    const auto outputs = getOutputChannels (metadata);
    ASSERT_EQ (outputs.size(), 1u);
    EXPECT_EQ (outputs[0].name, "S/PDIF 1");

    // Rates are accepted as integers, doubles or numeric strings.
    EXPECT_EQ (getAvailableSampleRates (metadata), (std::vector<utils::Hertz> { 44100, 48000, 96000 }));

    const auto clocks = getClocks (metadata);
    ASSERT_EQ (clocks.size(), 2u);
    EXPECT_EQ (clocks[0].id, 1u);
    // A clock without an id gets 0 and reads as not locked.
    EXPECT_EQ (clocks[1].id, 0u);
    EXPECT_FALSE (clocks[1].locked);
    EXPECT_FALSE (getProductName (metadata));
}

TEST (DeviceSpecification, SourcesThatAreNotAListDoNotFallBack)
{
    // A sources value that is present but not a list gives no channels, without falling back to
    // physical-inputs.
    EXPECT_TRUE (getSources (test::parseDocument (withDeviceSection (R"({ "sources": 5,
        "physical-inputs": [ { "type": "adat" } ] })")))
                     .isEmpty());
    // Only a missing sources key falls back to physical-inputs.
    EXPECT_EQ (getSources (test::parseDocument (withDeviceSection (R"({
        "physical-inputs": [ { "type": "adat" } ] })")))
                   .size(),
               1);
    EXPECT_TRUE (getSources (Metadata()).isEmpty());
}

TEST (DeviceSpecification, MixesThatDoNotConvertTakeNoId)
{
    // Source ids run 0 to 4 in order: Mic 1, Mix A L, Mix A R, Mix B L, Mix B R.
    const auto metadata = test::parseDocument (withDeviceSection (R"({
        "sources": [ { "type": "analogue", "name": "Mic 1" },
                     { "type": "mixer", "name": "Mix A L", "mixer-output-index": 4 },
                     { "type": "mixer", "name": "Mix A R", "mixer-output-index": 5 },
                     { "type": "mixer", "name": "Mix B L" },
                     { "type": "mixer", "name": "Mix B R", "mixer-output-index": 7 } ],
        "mixes": [ { "name": "Broken", "mixer-source-left": "Mix A L" },
                   { "name": "A", "mixer-source-left": "Mix A L", "mixer-source-right": "Mix A R" },
                   { "name": "Wrong", "mixer-source-left": "Mic 1", "mixer-source-right": "Mix A R" },
                   { "name": "B", "mixer-source-left": "Mix B L", "mixer-source-right": "Mix B R" } ] })"));

    const auto mixes = getMixes (metadata);
    ASSERT_EQ (mixes.size(), 2u);
    // Only converted mixes take ids, so "A" and "B" get 0 and 1 while "Broken" and "Wrong" are
    // dropped. "Mix B L" has no mixer-output-index and contributes 0.
    EXPECT_EQ (mixes[0], (Mix { ada::MixId { 0 }, "A", ada::ChannelId (1), ada::ChannelId (2), { 4, 5 } }));
    EXPECT_EQ (mixes[1], (Mix { ada::MixId { 1 }, "B", ada::ChannelId (3), ada::ChannelId (4), { 0, 7 } }));

    const auto mixers = ada::getChannelsMatchingType (getInputChannels (metadata), ada::Channel::Type::mixer);
    // A mix with only a left source fails for the missing right one. A mix whose left source is
    // not a mixer channel fails the name match.
    EXPECT_EQ (errorText (varToMix (metadata, {}, metadata.getVar()[deviceSectionKey]["mixes"][0], mixers).error()),
               "missing mixer-source-* properties");
    EXPECT_EQ (errorText (varToMix (metadata, {}, metadata.getVar()[deviceSectionKey]["mixes"][2], mixers).error()),
               "no source channels found matching names");
}

} // namespace
