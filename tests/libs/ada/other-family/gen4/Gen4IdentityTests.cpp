// The fourth generation's construction, identity and link tables, each run on the strategy itself and
// through a control-protocol device that mounts it, and checked on the emulated unit's own state.
#include "Gen4OnPath.h"

#include <apx/Metadata.h>
#include <apx/PalDeviceProxy.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using namespace gen4test;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace
{

std::string pathAndModel (const testing::TestParamInfo<std::tuple<Path, std::uint32_t>>& info)
{
    // Test names join the path's name and the model's name.
    return std::string (testsupport::pathName (std::get<0> (info.param))) + modelName (std::get<1> (info.param));
}

auto everyModel()
{
    // The four models every construction test runs on, crossed with each path in the instantiation
    // below.
    return testing::Values (firstId, secondId, thirdId, multiProcessorId);
}

// Reads the four button press counters at indices 0 to 3.
std::vector<std::int64_t> buttonCounters (const emu::Unit& unit)
{
    std::vector<std::int64_t> counters;
    for (std::uint32_t i = 0; i < 4; ++i)
        counters.push_back (unit.get ("buttonPressCounters", { i }));
    return counters;
}

/** The inputs that have clip safe, each told it is off: "c, false". */
std::vector<std::string> clipSafeOffForInputs (int count)
{
    // For a count of 2 this gives "0, false" and "1, false": one entry per input index, in order.
    std::vector<std::string> events;
    for (int c = 0; c < count; ++c)
        events.push_back (std::to_string (c) + ", false");
    return events;
}

bool hasChannel (const ada::Result<std::vector<ada::Channel>>& channels, const std::string& name)
{
    // Calls value(), so it expects the channel list to be read successfully.
    return std::ranges::any_of (channels.value(), [&] (const ada::Channel& channel) { return channel.name == name; });
}

int inputsWithControls (std::uint32_t productId)
{
    // Gives the inputs with controls per model, 4 on the third model and 2 on every other, which
    // sizes the expected clip safe events.
    return productId == thirdId ? 4 : 2;
}

//==============================================================================
// Construction

class Gen4Construction : public testing::TestWithParam<std::tuple<Path, std::uint32_t>>
{
protected:
    Path path() const { return std::get<0> (GetParam()); }
    std::uint32_t model() const { return std::get<1> (GetParam()); }
};

// The arrangement sets the counters to 7, 8, 9 and 10; once the unit is built, all four must read
// 0.
TEST_P (Gen4Construction, ZeroesTheButtonCountersTheUnitStartsWith)
{
    Gen4OnPath unit (model(), path(),
                     [] (emu::Unit& u)
                     {
                         for (std::uint32_t i = 0; i < 4; ++i)
                             u.set ("buttonPressCounters", { i }, 7 + i);
                     });

    EXPECT_THAT (buttonCounters (*unit.unit), ElementsAre (0, 0, 0, 0));
}

TEST_P (Gen4Construction, ResetsTheSecondAirModeAndClipSafeOnlyAtQuadBandRates)
{
    struct Row
    {
        std::uint32_t rate;
        bool resets;
    };
    // 48 and 96 kHz leave the remembered modes and clip safe alone; 176.4 and 192 kHz reset them.
    for (const auto row : { Row { 48000, false }, Row { 96000, false }, Row { 176400, true }, Row { 192000, true } })
    {
        SCOPED_TRACE (row.rate);
        Gen4OnPath unit (model(), path(),
                         [&] (emu::Unit& u)
                         {
                             // The rate is part of the arrangement, so the reset is expected from
                             // construction alone, with no operation called.
                             setUnitSampleRate (u, row.rate);
                             // Input 2 remembers the second air mode, input 1 the first.
                             u.set ("previouslySelectedAirMode", { 1 }, 2);
                         });

        if (row.resets)
        {
            // At quad rates, input index 1 drops from the second remembered mode to the first,
            // with one onAirModeChanged event. Clip safe is reported off on every input with
            // controls.
            EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 1 }), 1);
            EXPECT_THAT (unit.argumentsOf ("onAirModeChanged"), ElementsAre ("1, 0"));
            EXPECT_THAT (unit.argumentsOf ("onClipSafeEnabledChanged"),
                         ElementsAreArray (clipSafeOffForInputs (inputsWithControls (model()))));
        }
        else
        {
            // Below quad rates, the remembered 2 survives and no event of either kind is sent.
            EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 1 }), 2);
            EXPECT_THAT (unit.argumentsOf ("onAirModeChanged"), IsEmpty());
            EXPECT_THAT (unit.argumentsOf ("onClipSafeEnabledChanged"), IsEmpty());
        }
        EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 0 }), 1) << "the first mode stays";
    }
}

// Every path is combined with every model, and the name from pathAndModel tells the cases apart.
INSTANTIATE_TEST_SUITE_P (Gen4, Gen4Construction, testing::Combine (bothPaths(), everyModel()), pathAndModel);

//==============================================================================
// Identity

class Gen4Identity : public testing::TestWithParam<Path>
{
protected:
    Path path() const { return GetParam(); }
};

TEST_P (Gen4Identity, NamesAndFirmwareOfEveryModel)
{
    struct Row
    {
        std::uint32_t id;
        const char* firmware;
        bool encrypted;
    };
    // Expected firmware text and encryption flag for each model; in this table only the third
    // model is encrypted.
    for (const auto& row : { Row { firstId, "2079.0", false }, Row { secondId, "2078.9", false },
                             Row { thirdId, "2080.1", true }, Row { multiProcessorId, "2079.0", false } })
    {
        SCOPED_TRACE (modelName (row.id));
        Gen4OnPath unit (row.id, path());
        auto& device = unit.operations();

        EXPECT_EQ (device.getProductName(), unit.unit->description().productName);
        EXPECT_EQ (device.getFirmwareVersion(), row.firmware);
        EXPECT_EQ (device.getFirmwareIsEncrypted(), row.encrypted);
        // For these default units, the flag matches a boot mode of exactly 0x80.
        EXPECT_EQ (unit.unit->get ("bootAndJTAGMode") == 0x80, row.encrypted);
    }
}

TEST_P (Gen4Identity, TheEncryptedFlagIsBitSevenOfTheBootMode)
{
    // Only bit 7 decides: 0x7F has every lower bit set and is not encrypted, while 0xC1 has bit 7
    // among others and is.
    for (const auto& [mode, encrypted] :
         { std::pair { 0x00, false }, std::pair { 0x7F, false }, std::pair { 0x80, true }, std::pair { 0xC1, true } })
    {
        SCOPED_TRACE (mode);
        Gen4OnPath unit (firstId, path(), [mode] (emu::Unit& u) { u.set ("bootAndJTAGMode", { 0 }, mode); });
        EXPECT_EQ (unit.operations().getFirmwareIsEncrypted(), encrypted);
    }
}

TEST_P (Gen4Identity, AnUnreadableBuildNumberCountsAsZero)
{
    // The host's document no longer describes "versionBuildNr", so reading it fails.
    auto model = withDocument (
        thirdId, [] (juce::var& document)
        { document["structs"]["APP_SPACE"]["members"].getDynamicObject()->removeProperty ("versionBuildNr"); });
    // The build number 5 is written but cannot be read, so the version reads "2079.0". The failure
    // is taken as a build of 0, not as an error for the whole call.
    Gen4OnPath unit (std::move (model), path(),
                     [] (emu::Unit& u)
                     {
                         u.set ("versionStageRelease", { 0 }, 2079);
                         u.set ("versionBuildNr", { 0 }, 5);
                     });

    EXPECT_EQ (unit.operations().getFirmwareVersion(), "2079.0");
}

TEST_P (Gen4Identity, WithoutAProductNameEveryOtherOperationWorks)
{
    // Drops "product-name" from the device section of the first model's document.
    Gen4OnPath unit (withDocument (firstId, [] (juce::var& d) { deviceSection (d).removeProperty ("product-name"); }),
                     path());
    auto& device = unit.operations();

    // Only the product name fails. The checks after it show the firmware, channels, the single
    // clock, routings and four input links still read.
    EXPECT_EQ (errorText (device.getProductName()), "No product name found in metadata");
    EXPECT_EQ (device.getFirmwareVersion(), "2079.0");
    EXPECT_TRUE (hasChannel (device.getInputs(), "Analogue 1"));
    EXPECT_EQ (device.getClocks()->size(), 1u);
    EXPECT_FALSE (device.getRoutings()->empty());
    EXPECT_EQ (device.getInputLinks()->size(), 4u);
}

TEST_P (Gen4Identity, CoProcessorVersion)
{
    Gen4OnPath multi (multiProcessorId, path());
    const auto version = multi.operations().getEsp32FirmwareVersion();
    // The two paths answer differently, so each is checked in its own branch.
    if (! multi.onStrategyPath())
    {
        // The factory wraps this model in the multi-processor decorator, which answers it itself.
        ASSERT_FALSE (version.has_value());
        // The error carries ada::NotImplemented, which throwException raises so EXPECT_THROW can
        // check its type.
        EXPECT_THROW (version.error().throwException(), ada::NotImplemented);
        return;
    }
    ASSERT_TRUE (version.has_value()) << errorText (version);
    // On the strategy path, the segment is named "ESP32" and has four parts.
    EXPECT_EQ (version->segment.name, "ESP32");
    EXPECT_THAT (version->parts, ElementsAre (1, 2, 3, 0));

    // A text of five parts is an answer, not an exception.
    Gen4OnPath fiveParts (multiProcessorId, path(),
                          [] (emu::Unit& u)
                          {
                              // The text is written character by character into espSpace's
                              // firmwareVersion field, the i-th character at index i.
                              const std::string text = "v1.2.3.4.5";
                              for (std::uint32_t i = 0; i < text.size(); ++i)
                                  u.appSpace().setField ("espSpace", { 0 }, "firmwareVersion", text[i], i);
                          });
    // Five numeric parts come back as an error result with this message.
    EXPECT_EQ (errorText (fiveParts.operations().getEsp32FirmwareVersion()), "Invalid firmware segment access");

    // A model without the co-processor side answers the app space's error.
    Gen4OnPath single (firstId, path());
    // The first model has no co-processor side, so only a failed result is expected, with no
    // specific message.
    EXPECT_FALSE (single.operations().getEsp32FirmwareVersion().has_value());
}

INSTANTIATE_TEST_SUITE_P (Gen4, Gen4Identity, bothPaths(), testsupport::pathOnly);

//==============================================================================
// Links

std::vector<std::string> linkNames (const ada::Result<std::vector<ada::ChannelLink>>& links)
{
    // Formats each link as "name (shortName)", e.g. "USB 1 - 2 (1-2)".
    std::vector<std::string> names;
    for (const auto& link : links.value())
        names.push_back (link.name + " (" + link.shortName + ")");
    return names;
}

class Gen4Links : public testing::TestWithParam<Path>
{
protected:
    Path path() const { return GetParam(); }
};

TEST_P (Gen4Links, EachModelListsItsOwnLinks)
{
    struct Row
    {
        std::uint32_t id;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    };
    // The multi-processor model lists no links at all; the other three differ in how many USB,
    // mixer and output pairs they link.
    const std::vector<Row> rows {
        { firstId,
          { "USB 1 - 2 (1-2)", "Mixer 1 - 2 (1-2)", "Mixer 3 - 4 (3-4)", "Mixer 5 - 6 (5-6)" },
          { "Outputs 1 - 2 (1-2)", "Loopback (LB)" } },
        { secondId,
          { "USB 1 - 2 (1-2)", "Mixer 1 - 2 (1-2)", "Mixer 3 - 4 (3-4)" },
          { "Outputs 1 - 2 (1-2)", "Loopback (LB)" } },
        { thirdId,
          { "USB 1 - 2 (1-2)", "USB 3 - 4 (3-4)", "USB 5 - 6 (5-6)", "Mixer 1 - 2 (1-2)", "Mixer 3 - 4 (3-4)",
            "Mixer 5 - 6 (5-6)" },
          { "Outputs 1 - 2 (1-2)", "Outputs 3 - 4 (3-4)", "Headphones (HP)", "Loopback (LB)" } },
        { multiProcessorId, {}, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (modelName (row.id));
        Gen4OnPath unit (row.id, path());
        auto& device = unit.operations();
        EXPECT_THAT (linkNames (device.getInputLinks()), ElementsAreArray (row.inputs));
        EXPECT_THAT (linkNames (device.getOutputLinks()), ElementsAreArray (row.outputs));
    }
}

TEST_P (Gen4Links, ALinkNamesTheIdsOfItsChannels)
{
    Gen4OnPath unit (thirdId, path());
    auto& device = unit.operations();
    const auto inputs = device.getInputs().value();
    const auto outputs = device.getOutputs().value();
    // Finds a channel id by name and throws on an unknown one, so a misspelt name fails the test.
    const auto idOf = [] (const std::vector<ada::Channel>& channels, const std::string& name)
    {
        for (const auto& channel : channels)
            if (channel.name == name)
                return channel.id;
        throw std::invalid_argument ("no channel " + name);
    };

    // The second input link of the third model pairs USB 3 and USB 4 by id, with its name and
    // short name.
    EXPECT_EQ (device.getInputLinks()->at (1),
               (ada::ChannelLink { idOf (inputs, "USB 3"), idOf (inputs, "USB 4"), "USB 3 - 4", "3-4" }));
    // The third output link pairs the headphone channels under the name "Headphones" and short
    // name "HP".
    EXPECT_EQ (device.getOutputLinks()->at (2),
               (ada::ChannelLink { idOf (outputs, "Headphone L"), idOf (outputs, "Headphone R"), "Headphones", "HP" }));
}

/** Adds mixer sources "Mixer <first>" to "Mixer <last>" after the existing ones. */
void addMixerSources (juce::var& document, int first, int last)
{
    // Works on the device section's sources array by reference, so the added entries become part
    // of the document.
    auto& sources = *deviceSection (document).getProperty ("sources").getArray();
    for (int n = first; n <= last; ++n)
    {
        auto entry = juce::DynamicObject::Ptr (new juce::DynamicObject());
        entry->setProperty ("name", "Mixer " + juce::String (n));
        entry->setProperty ("type", "mixer");
        // Each source gets router pin 0x300 + n - 1, so Mixer 5 gets 0x304 and Mixer 6 gets 0x305.
        entry->setProperty ("router-pin", 0x300 + n - 1);
        sources.add (entry.get());
    }
}

void removeChannel (juce::var& document, const juce::String& name)
{
    // Removes every channel with this name from both the source and destination lists.
    for (const auto* list : { "sources", "destinations" })
    {
        auto& channels = *deviceSection (document).getProperty (list).getArray();
        // Walks from the end, so removing an entry does not shift the ones still to be checked.
        for (int i = channels.size(); --i >= 0;)
            if (channels[i]["name"].toString() == name)
                channels.remove (i);
    }
}

TEST_P (Gen4Links, OnlyTheModelsTableCountsAndBothChannelsMustExist)
{
    // With all six mixer channels, the second model still lists only its three input links.
    Gen4OnPath second (withDocument (secondId, [] (juce::var& d) { addMixerSources (d, 5, 6); }), path());
    // Mixer 6 is now an input, yet the links still follow the second model's own table of three.
    EXPECT_TRUE (hasChannel (second.operations().getInputs(), "Mixer 6"));
    EXPECT_THAT (linkNames (second.operations().getInputLinks()),
                 ElementsAre ("USB 1 - 2 (1-2)", "Mixer 1 - 2 (1-2)", "Mixer 3 - 4 (3-4)"));

    // A link whose second channel is missing is left out; the others stay in order.
    Gen4OnPath first (withDocument (firstId,
                                    [] (juce::var& d)
                                    {
                                        // Without Mixer 4 the "Mixer 3 - 4" link loses its second
                                        // channel, and without Loopback 2 the loopback output link
                                        // does.
                                        removeChannel (d, "Mixer 4");
                                        removeChannel (d, "Loopback 2");
                                    }),
                      path());
    EXPECT_THAT (linkNames (first.operations().getInputLinks()),
                 ElementsAre ("USB 1 - 2 (1-2)", "Mixer 1 - 2 (1-2)", "Mixer 5 - 6 (5-6)"));
    // Only the outputs link is left once the loopback link is dropped.
    EXPECT_THAT (linkNames (first.operations().getOutputLinks()), ElementsAre ("Outputs 1 - 2 (1-2)"));
}

INSTANTIATE_TEST_SUITE_P (Gen4, Gen4Links, bothPaths(), testsupport::pathOnly);

} // namespace
