// The fourth generation's description of itself, read from small metadata documents.
#include <ada/other-family/DeviceDescription.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ada
{
// Google Test finds PrintTo next to the type by argument-dependent lookup, hence overloads in ada
// and ada::ardentis4thGen. A channel that is not present prints "unset".
void PrintTo (const ChannelId& id, std::ostream* os)
{
    *os << (id.isPresent() ? std::to_string (id.index()) : std::string ("unset"));
}

namespace ardentis4thGen
{
    // Prints a field as "member"[index] in failure messages.
    void PrintTo (const DeviceSpecification::AppSpaceField& field, std::ostream* os)
    {
        *os << '"' << field.member << "\"[" << field.index << "]";
    }
} // namespace ardentis4thGen
} // namespace ada

using ada::ChannelId;
using ada::ardentis4thGen::DeviceSpecification;
using Field = DeviceSpecification::AppSpaceField;

namespace
{

// Parses the fixture and builds the description from its metadata. A fixture that fails to parse
// is flagged here rather than showing up as an empty description.
DeviceSpecification describe (const char* json)
{
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (json));
    EXPECT_TRUE (parsed.isObject()) << json;
    return DeviceSpecification (apx::metadata::Metadata (parsed));
}

// Two analogue inputs sharing one link element, a third without "controls", a host channel whose control names a
// numeric member, two mixer sources and one mix.
constexpr const char* twoPreamps = R"({
  "device-specification": {
    "product-name": "Four Inputs",
    "available-sample-rates": [44100, 48000, 96000],
    "sources": [
      { "type": "analogue", "name": "Analogue 1", "router-pin": 128,
        "controls": { "phantom-power": { "member": "phantom", "index": 0 },
                      "preamp-gain": { "member": "gain", "index": 0 },
                      "channel-link": { "member": "link", "index": 0 } } },
      { "type": "analogue", "name": "Analogue 2", "router-pin": 129,
        "controls": { "phantom-power": { "member": "phantom", "index": 1 },
                      "channel-link": { "member": "link", "index": 0 },
                      "air": { "member": "air" } } },
      { "type": "analogue", "name": "Analogue 3", "router-pin": 130 },
      { "type": "host", "name": "USB 1", "router-pin": 512,
        "controls": { "clip-safe": { "member": 42, "index": 3 } } },
      { "type": "mixer", "name": "Mixer 1", "router-pin": 768, "mixer-output-index": 4 },
      { "type": "mixer", "name": "Mixer 2", "router-pin": 769, "mixer-output-index": 5 }
    ],
    "destinations": [
      { "type": "analogue", "name": "Monitor 1", "router-pin": 1 },
      { "type": "analogue", "name": "Monitor 2", "router-pin": 2 }
    ],
    "mixes": [ { "name": "Direct Monitor", "mixer-source-left": "Mixer 1", "mixer-source-right": "Mixer 2" } ]
  }
})";

// An input entry of a kind the channel list does not know, between two analogue inputs.
constexpr const char* unknownEntryBetweenInputs = R"({
  "device-specification": {
    "sources": [
      { "type": "analogue", "name": "Analogue 1", "router-pin": 128,
        "controls": { "phantom-power": { "member": "phantom", "index": 0 } } },
      { "type": "optical-bridge", "name": "Bridge", "router-pin": 200,
        "controls": { "phantom-power": { "member": "bridgePower", "index": 0 },
                      "preamp-gain": { "member": "bridgeGain", "index": 0 } } },
      { "type": "analogue", "name": "Analogue 2", "router-pin": 129,
        "controls": { "phantom-power": { "member": "phantom", "index": 1 } } },
      { "type": "analogue", "name": "Analogue 3", "router-pin": 130,
        "controls": { "preamp-gain": { "member": "gain", "index": 2 } } }
    ]
  }
})";

// One lookup: control name, channel position, and the field expected, or none.
struct FieldRow
{
    const char* control;
    int channel;
    std::optional<Field> expected;
};

// Names each parameter in the generated test output.
void PrintTo (const FieldRow& row, std::ostream* os)
{
    *os << row.control << " on " << row.channel;
}

class ChannelFields : public testing::TestWithParam<FieldRow>
{
};

// Channel numbers are positions in the sources list: 0 and 1 are the linked analogue pair, 2 has
// no controls, and 3 is the host input. A missing "index" reads as 0, and the numeric member 42
// reads as "42".
INSTANTIATE_TEST_SUITE_P (Table, ChannelFields,
                          testing::Values (FieldRow { "phantom-power", 1, Field { "phantom", 1 } },
                                           FieldRow { "phantom-power", 0, Field { "phantom", 0 } },
                                           FieldRow { "preamp-gain", 1, std::nullopt },   // the channel's map lacks it
                                           FieldRow { "phantom-power", 2, std::nullopt }, // an input without "controls"
                                           FieldRow { "phantom-power", 9, std::nullopt }, // no such channel
                                           FieldRow { "air", 1, Field { "air", 0 } },     // no "index"
                                           FieldRow { "clip-safe", 3, Field { "42", 3 } }
                                           // a numeric "member" is its text
                                           ));

TEST_P (ChannelFields, AnswerTheFieldOfTheChannelsOwnEntry)
{
    const auto description = describe (twoPreamps);
    const auto& row = GetParam();
    // The lookup answers only from the given channel's own controls.
    EXPECT_EQ (description.getAppSpaceFieldForChannel (row.control, ChannelId (row.channel)), row.expected);
}

TEST (DeviceSpecification, FindsTheChannelsAndTheControlOfAField)
{
    const auto description = describe (twoPreamps);

    // Field to search for, the channels expected to use it, and the control name mapped to it.
    struct Row
    {
        Field field;
        std::vector<ChannelId> channels;
        std::optional<std::string> control;
    };

    const std::vector<Row> rows {
        // One element shared by a linked pair: both channels, the control found on the lower one.
        { { "link", 0 }, { ChannelId (0), ChannelId (1) }, "channel-link" },
        { { "phantom", 1 }, { ChannelId (1) }, "phantom-power" },
        { { "42", 3 }, { ChannelId (3) }, "clip-safe" },
        // Same member, another index: nothing.
        { { "phantom", 7 }, {}, std::nullopt },
        { { "", 0 }, {}, std::nullopt },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.field.member + "[" + std::to_string (row.field.index) + "]");
        // The shared link element gives channels 0 and 1 in that order, and every channel returned
        // must be present.
        const auto channels = description.getChannelsWhichUseAppSpaceField (row.field);
        EXPECT_EQ (channels, row.channels);
        for (const auto& channel : channels)
            EXPECT_TRUE (channel.isPresent());
        // The control name comes back once, even when two channels share the field.
        EXPECT_EQ (description.getControlIdentifierMatchingAppSpaceField (row.field), row.control);
    }
}

TEST (DeviceSpecification, KeepsTheLaterInputsControlsOnTheirOwnChannelsPastAnEntryOfUnknownType)
{
    // The optical-bridge entry is left out of the channel list, so the inputs after it move down
    // one place (Analogue 2 becomes channel 1, Analogue 3 channel 2) and their controls follow
    // them.
    const auto description = describe (unknownEntryBetweenInputs);

    ASSERT_EQ (description.getInputChannels().size(), 3u);
    EXPECT_EQ (description.getInputChannels()[1].name, "Analogue 2");

    EXPECT_EQ (description.getAppSpaceFieldForChannel ("phantom-power", ChannelId (0)), (Field { "phantom", 0 }));
    EXPECT_EQ (description.getAppSpaceFieldForChannel ("phantom-power", ChannelId (1)), (Field { "phantom", 1 }));
    // Channel 1 has no preamp-gain of its own, even though the dropped entry before it had one;
    // channel 3 does not exist.
    EXPECT_EQ (description.getAppSpaceFieldForChannel ("preamp-gain", ChannelId (1)), std::nullopt);
    EXPECT_EQ (description.getAppSpaceFieldForChannel ("preamp-gain", ChannelId (2)), (Field { "gain", 2 }));
    EXPECT_EQ (description.getAppSpaceFieldForChannel ("phantom-power", ChannelId (3)), std::nullopt);

    // The dropped entry's controls belong to no channel.
    EXPECT_TRUE (description.getChannelsWhichUseAppSpaceField ({ "bridgePower", 0 }).empty());
    EXPECT_TRUE (description.getChannelsWhichUseAppSpaceField ({ "bridgeGain", 0 }).empty());
    // phantom[1] belongs to Analogue 2, now channel 1.
    EXPECT_EQ (description.getChannelsWhichUseAppSpaceField ({ "phantom", 1 }), std::vector { ChannelId (1) });
}

TEST (DeviceSpecification, KeysNoEntryBeyondTheGivenChannelList)
{
    const auto metadata = apx::metadata::Metadata (juce::JSON::parse (unknownEntryBetweenInputs));
    auto channels = apx::metadata::getInputChannels (metadata);
    // Only the first input is kept in the channel list given to the map builder.
    channels.resize (1);

    // The map is keyed by channel position and gets entries only for channels in the list passed,
    // however many sources the metadata has.
    const auto map = ada::ardentis4thGen::buildAppSpaceInputControlMapFromMetadata (channels, metadata);

    ASSERT_EQ (map.size(), 1u);
    EXPECT_EQ (map.begin()->first, 0);
}

TEST (DeviceSpecification, CopiesTheListsOfTheDeviceSection)
{
    const auto description = describe (twoPreamps);

    EXPECT_EQ (description.getProductName(), "Four Inputs");
    // The six inputs count every source, host and mixer entries included.
    EXPECT_EQ (description.getInputChannels().size(), 6u);
    EXPECT_EQ (description.getOutputChannels().size(), 2u);
    EXPECT_EQ (description.getAvailableSampleRates(),
               (std::vector<utils::Hertz> { utils::Hertz (44100), utils::Hertz (48000), utils::Hertz (96000) }));

    // Mixer channels 4 and 5 feed the mix; the mix list leaves the mixer outputs to the index map.
    const auto mixes = description.getMixes();
    ASSERT_EQ (mixes.size(), 1u);
    // The mix is numbered 0 and holds channels 4 and 5 as its left and right sources; the index
    // map pairs mix 0 with the stereo mixer indexes 4 and 5.
    EXPECT_EQ (mixes[0], (ada::Mix { ada::MixId { 0 }, "Direct Monitor", ChannelId (4), ChannelId (5) }));
    EXPECT_EQ (description.getMixIndexMap(),
               (std::map<ada::MixId, apx::StereoMixIndex> { { ada::MixId { 0 }, apx::StereoMixIndex { 4, 5 } } }));
}

TEST (DeviceSpecification, AnEmptyDeviceSectionDescribesNothing)
{
    // A non-string product name reads as none, and with no lists every getter answers empty.
    const auto description = describe (R"({ "device-specification": { "product-name": 7 } })");

    EXPECT_EQ (description.getProductName(), std::nullopt);
    EXPECT_TRUE (description.getInputChannels().empty());
    EXPECT_TRUE (description.getMixes().empty());
    EXPECT_TRUE (description.getMixIndexMap().empty());
    EXPECT_TRUE (description.getAvailableSampleRates().empty());
    EXPECT_EQ (description.getAppSpaceFieldForChannel ("phantom-power", ChannelId (0)), std::nullopt);
}

TEST (DeviceSpecification, ReadsPhysicalInputsWhenThereAreNoSources)
{
    // With "sources" absent, "physical-inputs" is read with the same entry layout.
    const auto description = describe (R"({ "device-specification": { "physical-inputs": [
        { "type": "analogue", "name": "Analogue 1", "router-pin": 128,
          "controls": { "instrument": { "member": "instrument", "index": 0 } } } ] } })");

    EXPECT_EQ (description.getAppSpaceFieldForChannel ("instrument", ChannelId (0)), (Field { "instrument", 0 }));
}

} // namespace
