/*
 * Checks the emulated device's metadata service for each model: the info word, the chunked reads
 * that serve a base64 text, the decoding of that text to a JSON document, and how the document
 * mirrors the device's member table. Each test builds a Device, sends raw commands and compares
 * the replies with what the AppSpace reports about itself: its stored text, its document JSON and
 * its table. Fault knobs on the AppSpace and on the core emulator are switched on, seen through
 * decode results or reply codes, and then switched off to show that later requests work again.
 * Small helpers read optional JSON properties with defaults, so absent keys compare predictably.
 */
#include "AppSpaceTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

using namespace kalmora::emulator;
using namespace kalmora::emulator::appspace;
using namespace kalmora::emulator::appspace::test;

namespace
{

// Every member the Kalmora strategy names, with the type kind it relies on.
struct Named
{
    const char* name;
    bool integer; // false: a struct of int32 fields
};

// The table test checks that each of these 26 names exists and has a primitive type exactly when
// marked integer. The One has exactly these members; the Two adds bluetoothVolume.
const Named strategyMembers[] = {
    { "autogainExitStatus", true },
    { "autogainInProgress", true },
    { "hotTargetNegDBFS", true },
    { "bootAndJTAGMode", true },
    { "compressorParams", false },
    { "directMonitorMainOffset", true },
    { "DSPPreset", true },
    { "enableInputAir", true },
    { "enableMSD", true },
    { "enablePhantomPower", true },
    { "filterParameters", false },
    { "filterParametersInitialisedMagicNumberFlag", true },
    { "inputDSP", true },
    { "inputMutes", true },
    { "mixerLevels", true },
    { "mixerMutes", true },
    { "parameterChannel", true },
    { "PEQCoeffs", false },
    { "peqEnable", true },
    { "powerCycleCounter", true },
    { "preCompFilterCoeffs", false },
    { "preCompFilterEnable", true },
    { "preampGainStage", true },
    { "versionStageRelease", true },
    { "versionBuildNr", true },
    { "parameterValue", true },
};

// Returns absent when the key is missing (a void var), otherwise the property converted through
// juce::int64. Each caller picks the default that a missing key should compare as.
std::int64_t intOr (const juce::var& object, const char* key, std::int64_t absent)
{
    const auto v = object.getProperty (key, juce::var());
    return v.isVoid() ? absent : static_cast<std::int64_t> (static_cast<juce::int64> (v));
}

// Yields the dimensions listed under "array-shape", or an empty vector when there is none, so a
// scalar matches a table member whose shape is empty.
std::vector<std::uint32_t> shapeOf (const juce::var& description)
{
    std::vector<std::uint32_t> shape;
    if (const auto* dims = description.getProperty ("array-shape", juce::var()).getArray())
        for (const auto& d : *dims)
            shape.push_back (static_cast<std::uint32_t> (static_cast<int> (d)));
    return shape;
}

// Lists property names in the order the dynamic object holds them. A value that is not an object
// gives an empty list, so size and order checks fail instead of crashing.
std::vector<std::string> keysOf (const juce::var& object)
{
    std::vector<std::string> keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.push_back (p.name.toString().toStdString());
    return keys;
}

// Runs each test once per model, with a fresh Device built from the parameter for every test.
class MetadataPerModel : public testing::TestWithParam<Model>
{
protected:
    Device device { GetParam() };
};

// The name generator uses modelName, so each instance is labelled by its model.
INSTANTIATE_TEST_SUITE_P (Models, MetadataPerModel, testing::Values (Model::One, Model::Two),
                          [] (const auto& p) { return std::string (modelName (p.param)); });

TEST_P (MetadataPerModel, IsServedInChunksAndDecodesToTheJsonDocument)
{
    // The info reply is one 32-bit word: the low 16 bits are the format version, which must be 0
    // here, and the high 16 bits are the byte length of the stored text.
    const auto info = device.send (command::metadataInfo);
    ASSERT_EQ (info.result, result::ok);
    ASSERT_EQ (info.data.size(), 4u);
    const auto word = u32At (info.data, 0);
    EXPECT_EQ (word & 0xFFFF, 0u) << "format version";
    const auto size = word >> 16;
    ASSERT_EQ (size, device.appSpace.storedText().size());
    // Big enough that the host's whole-chunk loop runs as well as the remainder.
    ASSERT_GT (size, command::chunkSize);

    std::string stored;
    // full counts whole chunks, and the loop runs to full + 1 so it also reads the remainder chunk
    // and one chunk past it. With a chunk size of 100 and a size of 250, full is 2: chunks 0 and 1
    // give 100 bytes, chunk 2 gives 50, and chunk 3 gives 0 bytes but still an ok result.
    const auto full = size / command::chunkSize;
    for (std::uint32_t i = 0; i <= full + 1; ++i)
    {
        const auto chunk = device.send (command::metadataChunk, u32s ({ i }));
        ASSERT_EQ (chunk.result, result::ok) << "chunk " << i;
        // When size is an exact multiple of the chunk size, chunk full is empty too, because size
        // % chunkSize is 0.
        const auto expected = i < full ? command::chunkSize : i == full ? size % command::chunkSize : 0u;
        EXPECT_EQ (chunk.data.size(), expected) << "chunk " << i;
        stored.append (chunk.data.begin(), chunk.data.end());
    }
    EXPECT_EQ (stored, device.appSpace.storedText());

    // Standard alphabet, padded, nothing else: no line breaks, no NUL.
    EXPECT_EQ (stored.size() % 4, 0u);
    EXPECT_TRUE (std::regex_match (stored, std::regex ("[A-Za-z0-9+/]*={0,2}")));

    // decode reports each stage on its own. Base64 and JSON must both pass before the inflated
    // text and the parsed document are compared.
    const auto decoded = decode (stored);
    ASSERT_TRUE (decoded.base64Ok);
    ASSERT_TRUE (decoded.jsonOk);
    EXPECT_EQ (decoded.inflated, device.appSpace.documentJson());
    // The device section carries the product name, which is the one field checked here that
    // differs between the models.
    EXPECT_EQ (decoded.document[kalmora::emulator::appspace::deviceSectionKey]["product-name"].toString(),
               GetParam() == Model::One ? "Kalmora One" : "Kalmora Two");
}

TEST_P (MetadataPerModel, DocumentDescribesTheMemberTable)
{
    const auto decoded = decode (device.fetchStored());
    ASSERT_TRUE (decoded.jsonOk);
    const auto& table = device.appSpace.table();
    // The APP_SPACE struct must list every table member under "members", in table order, with
    // matching attributes.
    const auto appSpace = decoded.document["structs"]["APP_SPACE"];
    const auto members = appSpace["members"];

    std::vector<std::string> tableNames;
    for (const auto& m : table.members())
        tableNames.push_back (m.name);
    EXPECT_EQ (keysOf (members), tableNames) << "members in table order";

    for (const auto& m : table.members())
    {
        SCOPED_TRACE (m.name);
        const auto d = members[juce::Identifier (m.name)];
        EXPECT_EQ (d["type"].toString().toStdString(), m.typeName);
        // Absent offset, size and notify keys read as 0, and an absent set-via-parameter-buffer
        // reads as false, so the document may leave them out where the table holds 0 or false.
        EXPECT_EQ (intOr (d, "offset", 0), m.offset);
        EXPECT_EQ (intOr (d, "size", 0), m.size);
        EXPECT_EQ (shapeOf (d), m.shape);
        EXPECT_EQ (intOr (d, "notify-device", 0), m.notifyDevice);
        EXPECT_EQ (intOr (d, "notify-client", 0), m.notifyClient);
        EXPECT_EQ (static_cast<bool> (d.getProperty ("set-via-parameter-buffer", false)), m.setViaParameterBuffer);
        // Only two policy strings are accepted: read-only for Access::readOnly and read-write for
        // every other access.
        EXPECT_EQ (d["access-policy"].toString(), m.access == Access::readOnly ? "read-only" : "read-write");
        const auto range = d["range"];
        // A range object must be present exactly when the member has one, with min and max equal
        // to the pair's first and second.
        ASSERT_EQ (range.isObject(), m.range.has_value());
        if (m.range)
        {
            EXPECT_EQ (intOr (range, "min", -1), m.range->first);
            EXPECT_EQ (intOr (range, "max", -1), m.range->second);
        }
    }

    // Each struct type in the table has its own entry under "structs". Its fields carry a
    // primitive name, an offset, a byte size and a shape, and absent values default to -1 here.
    for (const auto& type : table.structs())
    {
        SCOPED_TRACE (type.name);
        const auto fields = decoded.document["structs"][juce::Identifier (type.name)]["members"];
        ASSERT_EQ (keysOf (fields).size(), type.fields.size());
        for (const auto& f : type.fields)
        {
            const auto d = fields[juce::Identifier (f.name)];
            EXPECT_EQ (d["type"].toString().toStdString(), primitiveName (f.type));
            EXPECT_EQ (intOr (d, "offset", -1), f.offset);
            // The byte size is the element count times the primitive size; for example, 6 elements
            // of a 4-byte primitive must give 24.
            EXPECT_EQ (intOr (d, "size", -1), f.elementCount() * primitiveSize (f.type));
            EXPECT_EQ (shapeOf (d), f.shape);
        }
    }

    // The message enum must be uint32 and hold exactly the table's messages with their values. The
    // two flash-control enumerators are also pinned to the constants the tests send.
    const auto messages = decoded.document["enums"]["eDEV_APX_USER_MESSAGE_TYPE"];
    EXPECT_EQ (messages["type"].toString(), "uint32");
    ASSERT_EQ (keysOf (messages["enumerators"]).size(), table.messages().size());
    for (const auto& m : table.messages())
        EXPECT_EQ (intOr (messages["enumerators"], m.name.c_str(), -1), m.value) << m.name;
    EXPECT_EQ (intOr (messages["enumerators"], "eMSG_FLASH_CTRL", -1), message::flashCtrl);
    EXPECT_EQ (intOr (messages["enumerators"], "eMSG_FLASH_CTRL_DEFERRED", -1), message::flashCtrlDeferred);

    EXPECT_EQ (appSpace["parameter-buffer"]["index"].toString(), "parameterChannel");
    EXPECT_EQ (appSpace["parameter-buffer"]["value"].toString(), "parameterValue");
}

// What the host side relies on, checked on the table itself.
TEST_P (MetadataPerModel, TableKeepsTheRulesTheHostReliesOn)
{
    const auto& table = device.appSpace.table();
    const bool two = GetParam() == Model::Two;

    // Struct-of-int32 members have no primitive, so has_value must match the integer flag of each
    // listed name.
    for (const auto& named : strategyMembers)
    {
        const auto* m = table.find (named.name);
        ASSERT_NE (m, nullptr) << named.name;
        EXPECT_EQ (m->primitive().has_value(), named.integer) << named.name;
    }
    EXPECT_EQ (table.find ("bluetoothVolume") != nullptr, two);
    EXPECT_EQ (table.members().size(), std::size (strategyMembers) + (two ? 1 : 0));

    // Shapes scale with the model: one preamp on the One and two on the Two, filterParameters adds
    // 5 per preamp, and mixers have 8 or 12 entries. An empty shape marks a scalar.
    const std::uint32_t preamps = two ? 2 : 1;
    const std::pair<const char*, std::vector<std::uint32_t>> shapes[] = {
        { "preampGainStage", { preamps } },    { "inputMutes", { preamps } },
        { "compressorParams", { preamps } },   { "filterParameters", { preamps, 5 } },
        { "mixerLevels", { two ? 12u : 8u } }, { "mixerMutes", { two ? 12u : 8u } },
        { "enablePhantomPower", {} },          { "parameterValue", {} },
    };
    for (const auto& [name, shape] : shapes)
        EXPECT_EQ (table.find (name)->shape, shape) << name;
    // One stored level and mute per input of the mixer the firmware reports.
    const std::uint32_t mixerInputs = device.emulator.withState ([] (DeviceState& s) { return s.mixerInputs; });
    EXPECT_EQ (table.find ("mixerLevels")->shape, std::vector<std::uint32_t> { mixerInputs });

    // Inside one whole-image read, without overlaps.
    EXPECT_LE (table.imageSize(), device.emulator.maxTransferSize());
    // owner maps each image byte to the index of the member that claimed it, or -1 while
    // unclaimed, so a second claim names the overlapping member and byte. The size must also
    // divide evenly by the element count, so every element has the same width.
    std::vector<int> owner (table.imageSize(), -1);
    for (std::size_t i = 0; i < table.members().size(); ++i)
    {
        const auto& m = table.members()[i];
        // This is an ASSERT so that owner[b] below never indexes past the image.
        ASSERT_LE (m.offset + m.size, table.imageSize()) << m.name;
        EXPECT_EQ (m.size % m.elementCount(), 0u) << m.name;
        for (auto b = m.offset; b < m.offset + m.size; ++b)
        {
            EXPECT_EQ (owner[b], -1) << m.name << " overlaps at " << b;
            owner[b] = static_cast<int> (i);
        }
    }

    std::set<std::uint32_t> parameterMessages;
    for (const auto& m : table.members())
    {
        SCOPED_TRACE (m.name);
        // Client notification bits may only fall inside 0x1FE00000, the bits 21 to 28 named in the
        // failure message.
        EXPECT_EQ (m.notifyClient & ~0x1FE00000u, 0u) << "notify bits outside 21-28";
        // A member written through the parameter buffer needs an integer primitive, a nonzero
        // device message shared with no other such member, and write access.
        if (m.setViaParameterBuffer)
        {
            EXPECT_TRUE (m.primitive().has_value());
            EXPECT_NE (m.notifyDevice, 0u);
            EXPECT_TRUE (parameterMessages.insert (m.notifyDevice).second) << "message shared";
            EXPECT_NE (m.access, Access::readOnly);
        }
        // Every member with a device message must be the one memberForMessage returns for that
        // message.
        if (m.notifyDevice != 0)
        {
            EXPECT_EQ (table.memberForMessage (m.notifyDevice), &m) << "one member per message";
        }
    }

    for (const auto* readOnly : { "versionStageRelease", "versionBuildNr", "bootAndJTAGMode", "autogainExitStatus" })
        EXPECT_EQ (table.find (readOnly)->access, Access::readOnly) << readOnly;
    EXPECT_EQ (table.find ("parameterValue")->typeName, "int32");
    EXPECT_FALSE (table.find ("parameterChannel")->setViaParameterBuffer);
}

TEST (MetadataDocument, NullParameterBufferEntryIsWrittenAsNull)
{
    // Builds a Two whose document options ask for a null parameter-buffer entry. The key must
    // still exist and parse to a void var, and the members still include parameterChannel.
    Device device (Model::Two, AppSpace::Options { DocumentOptions { ParameterBufferEntry::null } });
    const auto decoded = decode (device.fetchStored());
    ASSERT_TRUE (decoded.jsonOk);
    const auto appSpace = decoded.document["structs"]["APP_SPACE"];
    ASSERT_TRUE (appSpace.hasProperty ("parameter-buffer"));
    EXPECT_TRUE (appSpace["parameter-buffer"].isVoid());
    EXPECT_TRUE (appSpace["members"].hasProperty ("parameterChannel"));
}

TEST (MetadataDocument, WritesTheDocumentsOfBothModelsToAFolder)
{
    // The folder name combines the test's random seed and the process id, so concurrent runs do
    // not share a folder. The folder is removed at the end.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("emulator-documents-" + std::to_string (testing::UnitTest::GetInstance()->random_seed()) +
                         "-" + std::to_string (::getpid()));
    writeDocuments (folder);
    const auto slurp = [] (const std::filesystem::path& p)
    {
        std::ifstream in (p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // For each model, a fresh emulator and AppSpace give the reference text. The .json file must
    // equal the document JSON and the .b64 file the stored text, byte for byte, since both are
    // read in binary mode.
    for (auto model : { Model::One, Model::Two })
    {
        Emulator emulator (Emulator::Options { model, 1, 1024 });
        AppSpace appSpace (emulator);
        const std::string stem = model == Model::One ? "kalmora-one" : "kalmora-two";
        EXPECT_EQ (slurp (folder / (stem + ".json")), appSpace.documentJson());
        EXPECT_EQ (slurp (folder / (stem + ".b64")), appSpace.storedText());
    }
    std::filesystem::remove_all (folder);
}

// Each knob damages exactly the step it names.
struct StoredFaultCase
{
    const char* name;
    MetadataFault fault;
    bool base64Ok;
    // True when the inflated text equals the full document JSON.
    bool inflatesWhole;
    bool jsonOk;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo (const StoredFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredFaults : public testing::TestWithParam<StoredFaultCase>
{
};

// Corrupting base64 fails every stage. Corrupting or truncating the zlib stream, or breaking the
// JSON, keeps base64 valid but loses the whole document and its parse.
INSTANTIATE_TEST_SUITE_P (
    Knobs, StoredFaults,
    testing::Values (StoredFaultCase { "none", MetadataFault::none, true, true, true },
                     StoredFaultCase { "corruptBase64", MetadataFault::corruptBase64, false, false, false },
                     StoredFaultCase { "corruptZlib", MetadataFault::corruptZlib, true, false, false },
                     StoredFaultCase { "truncatedZlib", MetadataFault::truncatedZlib, true, false, false },
                     StoredFaultCase { "badJson", MetadataFault::badJson, true, false, false }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_P (StoredFaults, DamageTheStepTheyName)
{
    const auto& c = GetParam();
    // Each knob is tried on both models, each with a fresh device.
    for (auto model : { Model::One, Model::Two })
    {
        SCOPED_TRACE (modelName (model));
        Device device (model);
        device.appSpace.setMetadataFault (c.fault);
        const auto stored = device.fetchStored();
        const auto decoded = decode (stored);
        EXPECT_EQ (decoded.base64Ok, c.base64Ok);
        EXPECT_EQ (decoded.inflated == device.appSpace.documentJson(), c.inflatesWhole);
        EXPECT_EQ (decoded.jsonOk, c.jsonOk);
        // A corrupt stream inflates to nothing, unlike truncation and bad JSON.
        if (c.fault == MetadataFault::corruptZlib)
        {
            EXPECT_TRUE (decoded.inflated.empty());
        }
        if (c.fault == MetadataFault::truncatedZlib || c.fault == MetadataFault::badJson)
        {
            // The text is a cut-short document: only the parse can tell.
            EXPECT_FALSE (decoded.inflated.empty());
            EXPECT_TRUE (device.appSpace.documentJson().starts_with (decoded.inflated));
        }

        // Clearing the knob must give a parseable document again on the same device.
        device.appSpace.setMetadataFault (MetadataFault::none);
        EXPECT_TRUE (decode (device.fetchStored()).jsonOk) << "the knob turns back";
    }
}

TEST (MetadataFaults, DroppedChunkFailsOnlyThatChunk)
{
    Device device (Model::Two);
    // Only index 1 fails, with no data. Chunk 0 still returns a full chunk, or the whole text when
    // that is shorter than one chunk. Passing nullopt restores chunk 1.
    device.appSpace.dropMetadataChunk (1);
    const auto size = u32At (device.send (command::metadataInfo).data, 0) >> 16;

    const auto first = device.send (command::metadataChunk, u32s ({ 0 }));
    const auto dropped = device.send (command::metadataChunk, u32s ({ 1 }));
    EXPECT_EQ (first.result, result::ok);
    EXPECT_EQ (first.data.size(), std::min<std::size_t> (size, command::chunkSize));
    EXPECT_NE (dropped.result, result::ok);
    EXPECT_TRUE (dropped.data.empty());

    device.appSpace.dropMetadataChunk (std::nullopt);
    EXPECT_EQ (device.send (command::metadataChunk, u32s ({ 1 })).result, result::ok);
}

TEST (MetadataFaults, VersionKnobChangesOnlyTheVersion)
{
    Device device (Model::One);
    const auto before = u32At (device.send (command::metadataInfo).data, 0);
    // Only the low 16 bits change. The length in the high 16 bits and the document itself stay the
    // same.
    device.appSpace.setMetadataVersion (1);
    const auto after = u32At (device.send (command::metadataInfo).data, 0);
    EXPECT_EQ (after & 0xFFFF, 1u);
    EXPECT_EQ (after >> 16, before >> 16);
    EXPECT_TRUE (decode (device.fetchStored()).jsonOk);
}

TEST (MetadataFaults, CoreFaultKnobsStillApplyToAppSpaceCommands)
{
    Device device (Model::Two);
    // The short-reply fault cuts the next chunk reply to 10 bytes and is used up by it, since the
    // identical second request returns a full chunk.
    device.emulator.addFault (Fault::shortReply (command::category, command::metadataChunk, 10));
    EXPECT_EQ (device.send (command::metadataChunk, u32s ({ 0 })).data.size(), 10u);
    EXPECT_EQ (device.send (command::metadataChunk, u32s ({ 0 })).data.size(), command::chunkSize);

    // failWith makes the next read reply with the given code, 0x55, and no data.
    device.emulator.addFault (Fault::failWith (command::category, command::read, 0x55));
    const auto refused = device.read (0, 4);
    EXPECT_EQ (refused.result, 0x55);
    EXPECT_TRUE (refused.data.empty());
}

TEST (MetadataCommands, MalformedRequestsAreRefused)
{
    Device device (Model::One);
    // An info request carrying a payload byte and a chunk request whose payload is not a whole
    // 32-bit index are refused. An index far past the end answers with no data, and command 7 is
    // unknown.
    EXPECT_EQ (device.send (command::metadataInfo, { 1 }).result, result::badRequest);
    EXPECT_EQ (device.send (command::metadataChunk, { 0, 0 }).result, result::badRequest);
    EXPECT_EQ (device.send (command::metadataChunk, u32s ({ 0xFFFFFFFF })).data.size(), 0u);
    EXPECT_EQ (device.send (7).result, result::unknownCommand);
}

} // namespace
