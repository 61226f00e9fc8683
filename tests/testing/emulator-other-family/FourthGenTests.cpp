/*
 * Checks the four fourth-generation models through their published JSON documents and their
 * app-space tables. The checks cover what the host reads from a document, where the models differ,
 * how a stored document is fetched in chunks, and router and peak data. They also cover that
 * device-side changes raise notification bits. Most tests build a unit with fourthgen::makeUnit,
 * wrap it in a UnitFace, call initialise before using it and shutdown at the end.
 */
#include "OtherFamilyTestSupport.h"

#include <kalmora-emulator/other-family/FourthGen.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace kalmora::emulator::otherfamily::test
{
namespace
{

    // Product ids of the four fourth-generation models; DocumentsCarryWhatTheHostReads runs its
    // checks once for each.
    constexpr std::uint32_t allModels[] = { ardentis4thGenFirstProductId, ardentis4thGenSecondProductId,
                                            ardentis4thGenThirdProductId, ardentis4thGenMultiProcessorProductId };

    // Parses the unit's description document as JSON. A parse failure is reported as a test
    // failure, and the returned var is then whatever parse left in it.
    juce::var documentOf (const Unit& unit)
    {
        juce::var parsed;
        const auto result = juce::JSON::parse (juce::String (*unit.description().document), parsed);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return parsed;
    }

    // Maps each entry of a JSON array by its name field; if two entries share a name, the later
    // one wins.
    std::map<juce::String, juce::var> byName (const juce::var& list)
    {
        std::map<juce::String, juce::var> entries;
        for (const auto& entry : *list.getArray())
            entries[entry["name"].toString()] = entry;
        return entries;
    }

    /** The stored document as the host fetches it: information word, then 1 KiB chunks of Base64 text of
        a zlib stream. */
    juce::String fetchDocument (Pal::Device& device)
    {
        // Bytes 2 and 3 of the reply hold the document's stored size, low byte first. For example,
        // 0x34 and 0x12 give 0x1234, which is 4660 characters.
        std::uint8_t info[4] {};
        std::size_t length = sizeof (info);
        EXPECT_EQ (device.vendorDcpCommand (0x800, 12, nullptr, 0, info, &length), 0);
        const std::uint32_t size = info[2] | static_cast<std::uint32_t> (info[3]) << 8;
        std::string stored;
        // Asks for chunk after chunk until the stored size is reached or a reply comes back empty.
        // The chunk index is sent as a single byte in the first byte of the request.
        for (std::uint32_t chunk = 0; stored.size() < size; ++chunk)
        {
            std::vector<std::uint8_t> bytes (1024);
            std::size_t received = bytes.size();
            const std::uint8_t request[4] = { static_cast<std::uint8_t> (chunk), 0, 0, 0 };
            EXPECT_EQ (device.vendorDcpCommand (0x800, 13, request, 4, bytes.data(), &received), 0);
            if (received == 0)
                break;
            stored.append (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (received));
        }
        juce::MemoryOutputStream compressed;
        // Base64 text is decoded to bytes, and those bytes are then inflated as a zlib stream into
        // the document text.
        EXPECT_TRUE (juce::Base64::convertFromBase64 (compressed, juce::String (stored)));
        juce::MemoryInputStream in (compressed.getData(), compressed.getDataSize(), false);
        juce::GZIPDecompressorInputStream zlib (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
        return zlib.readEntireStreamAsString();
    }

    TEST (FourthGenModels, DocumentsCarryWhatTheHostReads)
    {
        for (const auto id : allModels)
        {
            SCOPED_TRACE (std::to_string (id));
            const auto unit = fourthgen::makeUnit (id);
            const auto document = documentOf (*unit);
            // The product name must match the unit's description. The document must list six
            // sample rates, and the first clock must have id 41.
            const auto& device = document["device-specification"];
            EXPECT_EQ (device["product-name"].toString().toStdString(), unit->description().productName);
            EXPECT_EQ (device["available-sample-rates"].size(), 6);
            ASSERT_TRUE (device["clocks"].isArray());
            EXPECT_EQ (static_cast<int> (device["clocks"][0]["id"]), 41);

            // Every channel has a type and a pin of its own within its list.
            for (const auto* list : { "sources", "destinations" })
            {
                // A pin must be unique only within one list, so the set is rebuilt for sources and
                // then for destinations.
                std::set<int> pins;
                for (const auto& entry : *device[list].getArray())
                {
                    EXPECT_TRUE (entry["type"].isString()) << list;
                    EXPECT_TRUE (pins.insert (static_cast<int> (entry["router-pin"])).second)
                        << list << " " << entry["name"].toString();
                }
            }

            // The channels the link tables name, and the mixes' sources.
            const auto sources = byName (device["sources"]);
            const auto destinations = byName (device["destinations"]);
            for (const auto* name : { "USB 1", "USB 2", "Mixer 1", "Mixer 2", "Mixer 3", "Mixer 4" })
                EXPECT_TRUE (sources.contains (name)) << name;
            for (const auto* name :
                 { "Monitor 1", "Monitor 2", "Headphone L", "Headphone R", "Loopback 1", "Loopback 2" })
                EXPECT_TRUE (destinations.contains (name)) << name;
            // Both sides of every mix must name a source whose type is mixer and that carries a
            // mixer output index.
            for (const auto& mix : *device["mixes"].getArray())
                for (const auto* side : { "mixer-source-left", "mixer-source-right" })
                {
                    const auto source = sources.find (mix[side].toString());
                    ASSERT_NE (source, sources.end()) << mix[side].toString();
                    EXPECT_EQ (source->second["type"].toString(), "mixer");
                    EXPECT_TRUE (source->second.hasProperty ("mixer-output-index"));
                }

            // Every control names a member of the table, with notification bits, at an element it has.
            const auto& table = unit->appSpace().table();
            const auto& members = document["structs"]["APP_SPACE"]["members"];
            for (const auto& entry : *device["sources"].getArray())
            {
                auto* controls = entry["controls"].getDynamicObject();
                if (controls == nullptr)
                    continue;
                // Each control's member must be in the unit's table with non-zero notification
                // bits and must appear in the document's APP_SPACE members. Its index must be
                // below the member's first dimension.
                for (const auto& [controlId, field] : controls->getProperties())
                {
                    const auto member = field["member"].toString().toStdString();
                    const auto* found = table.find (member);
                    ASSERT_NE (found, nullptr) << controlId.toString() << " names " << member;
                    EXPECT_NE (found->notifyClient, 0u) << member;
                    EXPECT_TRUE (members.hasProperty (juce::Identifier (member)));
                    EXPECT_LT (static_cast<std::uint32_t> (static_cast<int> (field["index"])), found->shape.at (0));
                }
            }
        }
    }

    TEST (FourthGenModels, EachModelDiffersWhereTheHostTellsThemApart)
    {
        struct Row
        {
            std::uint32_t id;
            bool airPlus;
            std::int64_t stageRelease;
            int analogue;
            int withoutControls;
            int withoutInstrument;
            bool coProcessor;
        };
        // Each row gives, per model: whether an airPlus member exists, the stage-release version,
        // the number of analogue sources, how many of those lack controls and how many have
        // controls but no instrument control, and whether an espSpace member exists.
        const Row rows[] = {
            { ardentis4thGenFirstProductId, true, 2079, 2, 0, 1, false },
            { ardentis4thGenSecondProductId, false, 2078, 3, 1, 0, false },
            { ardentis4thGenThirdProductId, false, 2080, 4, 0, 2, false },
            { ardentis4thGenMultiProcessorProductId, false, 2079, 2, 0, 0, true },
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE (std::to_string (row.id));
            const auto unit = fourthgen::makeUnit (row.id);
            EXPECT_EQ (unit->appSpace().table().find ("airPlus") != nullptr, row.airPlus);
            EXPECT_EQ (unit->get ("versionStageRelease"), row.stageRelease);
            EXPECT_EQ (unit->appSpace().table().find ("espSpace") != nullptr, row.coProcessor);

            int analogue = 0, withoutControls = 0, withoutInstrument = 0;
            const auto document = documentOf (*unit);
            for (const auto& entry : *document["device-specification"]["sources"].getArray())
            {
                if (entry["type"] != juce::var ("analogue"))
                    continue;
                ++analogue;
                // An analogue source with no controls counts only as without controls, never also
                // as without an instrument control.
                if (! entry.hasProperty ("controls"))
                    ++withoutControls;
                else if (! entry["controls"].hasProperty ("instrument"))
                    ++withoutInstrument;
            }
            EXPECT_EQ (analogue, row.analogue);
            EXPECT_EQ (withoutControls, row.withoutControls);
            EXPECT_EQ (withoutInstrument, row.withoutInstrument);
        }
        // An id outside the fourth generation is refused with invalid_argument.
        EXPECT_THROW (fourthgen::model (ardentisDuo3rdGenProductId), std::invalid_argument);
    }

    TEST (FourthGenModels, ThePublishedDocumentIsTheModelsAndTheCoProcessorSideHoldsItsVersion)
    {
        auto unit = fourthgen::makeUnit (ardentis4thGenMultiProcessorProductId);
        auto face = std::make_shared<UnitFace> (*unit);
        face->initialise();
        // The text fetched through the chunked commands must equal the unit's description document
        // exactly.
        EXPECT_EQ (fetchDocument (*face).toStdString(), *unit->description().document);

        const auto version = [&]
        {
            std::string text;
            // Reads up to 16 characters from element 0 of espSpace's firmwareVersion, skipping
            // zero bytes.
            for (std::uint32_t i = 0; i < 16; ++i)
                if (const auto c = unit->appSpace().getField ("espSpace", { 0 }, "firmwareVersion", i); c != 0)
                    text += static_cast<char> (c);
            return text;
        };
        EXPECT_EQ (version(), "v1.2.3");
        // The co-processor reports it again after every boot, and the host cannot write over it.
        EXPECT_NE (writeAppSpace (*face, unit->appSpace().table().find ("espSpace")->offset, { 'x' }), 0);
        EXPECT_EQ (face->resetDevice(), 0);
        // After the reset the version is read again, so it must have been set again after this one
        // reset.
        EXPECT_EQ (unit->emulator().withState ([] (DeviceState& state) { return state.resetCount; }), 1u);
        EXPECT_EQ (version(), "v1.2.3");
        face->shutdown();
    }

    TEST (FourthGenModels, RouterFeedsTheMixerAndTheMixesFeedTheOutputs)
    {
        const auto unit = fourthgen::makeUnit (ardentis4thGenThirdProductId);
        auto face = std::make_shared<UnitFace> (*unit);
        face->initialise();
        const auto device = documentOf (*unit)["device-specification"];
        // Maps router pin to channel type for each list, so that each route's two ends can be
        // classified.
        std::map<int, juce::String> sourceType, destinationType;
        for (const auto& e : *device["sources"].getArray())
            sourceType[static_cast<int> (e["router-pin"])] = e["type"].toString();
        for (const auto& e : *device["destinations"].getArray())
            destinationType[static_cast<int> (e["router-pin"])] = e["type"].toString();

        // The three router buffers and the peak list all have the same number of slots.
        const auto slots = face->numRoutes (Pal::Device::DCP_ROUTER_BUFFER_0);
        EXPECT_EQ (face->numRoutes (Pal::Device::DCP_ROUTER_BUFFER_1), slots);
        EXPECT_EQ (face->numRoutes (Pal::Device::DCP_ROUTER_BUFFER_2), slots);
        EXPECT_EQ (face->numPeaks(), slots);
        std::vector<std::uint32_t> routes (slots);
        face->getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, routes.data(), slots);

        int intoMixer = 0, outOfMixer = 0;
        for (const auto route : routes)
        {
            // A route value of 0 is an empty slot.
            if (route == 0)
                continue;
            const auto source = static_cast<int> (wire::sourcePin (route));
            const auto destination = static_cast<int> (wire::destinationPin (route));
            ASSERT_TRUE (sourceType.contains (source)) << std::hex << route;
            ASSERT_TRUE (destinationType.contains (destination)) << std::hex << route;
            intoMixer += destinationType[destination] == "mixer" ? 1 : 0;
            outOfMixer += sourceType[source] == "mixer" ? 1 : 0;
        }
        // Four analogue, two S/PDIF and six USB inputs into the mixer; four monitors, headphones and loopback
        // out of it.
        EXPECT_EQ (intoMixer, 12);
        EXPECT_EQ (outOfMixer, 8);
        EXPECT_EQ (face->numMixerInputs(), 12);
        EXPECT_EQ (face->numMixerOutputs(), 6);

        // Peak slot 3 is set on the device and must read back unchanged through getPeaks.
        unit->setPeak (3, 0xABCDEF);
        std::vector<std::uint32_t> peaks (slots);
        face->getPeaks (0, peaks.data(), slots, true);
        EXPECT_EQ (peaks[3], 0xABCDEFu);
        face->shutdown();
    }

    TEST (FourthGenModels, ChangesOnTheDeviceRaiseTheirMembersBitsAndRateAndClockAreKept)
    {
        const auto unit = fourthgen::makeUnit (ardentis4thGenFirstProductId);
        testsupport::NotificationRecorder delegate;
        auto face = std::make_shared<UnitFace> (*unit);
        face->setDelegate (&delegate);
        face->initialise();
        // Drops the notifications raised during initialise, so each row below sees only its own.
        delegate.take();

        const std::pair<const char*, std::uint32_t> rows[] = {
            { "phantomPower", fourthgen::notification::inputs },
            { "inputTRSPresent", fourthgen::notification::inputs },
            { "autoGainExitStatus", fourthgen::notification::autoGain },
            { "selectedInput", fourthgen::notification::settings },
            { "buttonPressCounters", fourthgen::notification::frontPanel },
        };
        for (const auto& [member, bits] : rows)
        {
            // Writes 2 to the member. A one-dimensional member is written at index 1; any other
            // shape gets the single index 0. Each write must raise exactly one notification word
            // with that member's bits.
            unit->set (member, { 1 == unit->appSpace().table().find (member)->shape.size() ? 1u : 0u }, 2);
            EXPECT_EQ (delegate.take(), std::vector<std::uint32_t> { bits }) << member;
        }

        // A fresh unit starts on the internal clock; the rate and source set through the face must
        // then be what the unit reports.
        EXPECT_EQ (face->getClockSource(), fourthgen::internalClock);
        face->setSampleRate (192000);
        face->setClockSource (fourthgen::spdifClock);
        EXPECT_EQ (unit->sampleRate(), 192000u);
        EXPECT_EQ (unit->clockSource(), fourthgen::spdifClock);
        face->shutdown();
    }

} // namespace
} // namespace kalmora::emulator::otherfamily::test
