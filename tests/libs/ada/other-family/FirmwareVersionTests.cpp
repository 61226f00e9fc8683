// Firmware version texts of the other family and the preamp toggle encoding they choose.
#include <ada/other-family/ArdentisProducts.h>
#include <ada/other-family/FirmwareVersions.h>

#include <ada/Errors.h>
#include <ada/KalmoraProducts.h>
#include <apx/OtherFamilyValues.h>
#include <pal/ProductRule.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>

namespace
{

using Parts = std::array<std::uint16_t, 4>;

// The text of a result's error, used both to check failures and to print them.
std::string errorText (const auto& result)
{
    return ada::result::description (result);
}

// Builds a version with major first, and segment App_Upgrade unless another is given.
ada::FirmwareVersion version (std::uint16_t major, std::uint16_t minor, std::uint16_t third = 0,
                              std::uint16_t fourth = 0, std::string segment = "App_Upgrade")
{
    return { { std::move (segment) }, { major, minor, third, fourth } };
}

TEST (FirmwareVersion, ParsesMajorAndMinorFromExactlyTwoPieces)
{
    struct Row
    {
        const char* text;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> expected;
    };

    // The text must have exactly two dot-separated pieces. Each piece reads its leading integer (0
    // when it starts with a non-digit, as in "v3.1") cut to 16 bits: 70000 - 65536 = 4464.
    const Row rows[] {
        { "2079.0", std::pair { 2079, 0 } },
        { "2079.", std::pair { 2079, 0 } }, // an empty piece counts as a piece
        { ".", std::pair { 0, 0 } },
        { "12abc.7x", std::pair { 12, 7 } }, // the leading integer of each piece
        { "v3.1", std::pair { 0, 1 } },
        { "70000.1", std::pair { 4464, 1 } }, // cut to 16 bits
        { "2079", std::nullopt },
        { "1.2.3", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        const auto parsed = ada::parseFirmwareVersion (row.text);
        if (! row.expected)
        {
            EXPECT_EQ (errorText (parsed), "invalid firmware version");
            continue;
        }

        ASSERT_TRUE (parsed.has_value()) << errorText (parsed);
        EXPECT_EQ (parsed->segment.name, "App_Upgrade");
        // Only major and minor are parsed, so the last two parts stay 0.
        EXPECT_EQ (parsed->parts, (Parts { row.expected->first, row.expected->second, 0, 0 }));
    }
}

TEST (FirmwareVersion, GivesPartsZeroToThreeAndRefusesAnyOther)
{
    auto writable = version (1, 2, 3, 4);
    // A const view of the same version, so both operator[] overloads are exercised.
    const auto& readable = writable;

    for (std::size_t index = 0; index < 4; ++index)
    {
        // Parts 0 to 3 hold 1 to 4.
        EXPECT_EQ (readable[index], index + 1);
        writable[index] = static_cast<std::uint16_t> (10 + index);
    }
    EXPECT_EQ (writable.parts, (Parts { 10, 11, 12, 13 }));

    // 4 is one past the last part and 100 far past it; both overloads must throw.
    for (const std::size_t index : { std::size_t { 4 }, std::size_t { 100 } })
    {
        try
        {
            // The read is kept, so a missing throw reaches ADD_FAILURE.
            [[maybe_unused]] const auto part = readable[index];
            ADD_FAILURE() << "index " << index << " was accepted";
        }
        catch (const ada::Exception& e)
        {
            EXPECT_STREQ (e.what(), "Invalid firmware segment access");
        }
        EXPECT_THROW (writable[index] = 1, ada::Exception);
    }
}

TEST (FirmwareVersion, OrdersByMajorThenMinorAlone)
{
    struct Row
    {
        ada::FirmwareVersion a, b;
        bool less;
    };

    // Only the first two parts are compared, in lexicographic order, so (1, 65535) comes before
    // (2, 0). When major and minor are equal, neither version is less, whatever the other parts or
    // segment names.
    const Row rows[] {
        { version (2078, 9), version (2079, 0), true },
        { version (2079, 0), version (2079, 1), true },
        { version (2079, 1), version (2079, 0), false },
        { version (2079, 0), version (2079, 0), false },
        { version (1, 65535), version (2, 0), true },
        // The other parts and the segment take no part.
        { version (2079, 0, 0, 0), version (2079, 0, 9, 9), false },
        { version (2079, 0, 9, 9), version (2079, 0, 0, 0), false },
        { version (2079, 0, 0, 0, "ESP32"), version (2079, 0, 0, 0, "App_Upgrade"), false },
        { version (1, 0, 0, 0, "Z"), version (2, 0, 0, 0, "A"), true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.a.parts[0] << "." << row.a.parts[1] << " < " << row.b.parts[0] << "."
                                         << row.b.parts[1]);
        EXPECT_EQ (row.a < row.b, row.less);
    }
}

/** Segment name and parts, the whole of a version. */
std::pair<std::string, Parts> contents (const ada::FirmwareVersion& v)
{
    // Compares whole versions in the tests below, which the ordering above would not do.
    return { v.segment.name, v.parts };
}

std::string withNul (std::string text)
{
    // Appends a NUL, which ends a part for the co-processor parser just as a dot does.
    return text + '\0';
}

TEST (CoProcessorVersion, ReadsVersionTextsWithoutThrowing)
{
    struct Row
    {
        std::string text;
        std::optional<Parts> expected; // none: "Invalid firmware segment access"
    };

    // A part is stored only when a dot or NUL ends it, and non-digits add nothing: "v1" reads 1
    // and "x" reads 0. Text after the NUL is ignored, and a fifth ended part is an error.
    const Row rows[] {
        { withNul ("v1.2.3"), Parts { 1, 2, 3, 0 } },
        { "v1.2.3", Parts { 1, 2, 0, 0 } }, // without the NUL the last part stays 0
        { withNul ("1.2.3.4"), Parts { 1, 2, 3, 4 } },
        { withNul ("1.2.3.4") + "9.9", Parts { 1, 2, 3, 4 } }, // the walk ends at the NUL
        { withNul ("1.x.3"), Parts { 1, 0, 3, 0 } },
        { withNul ("1.2.3.4.5"), std::nullopt },
        { "1.2.3.4.5", Parts { 1, 2, 3, 4 } }, // a fifth part that is never ended is never stored
        { "1.2.3.4.5.", std::nullopt },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::PrintToString (row.text));
        // Errors come back in the result rather than as a throw.
        const auto read = ada::ardentis4thGen::toEsp32FirmwareVersion (row.text);
        if (! row.expected)
        {
            EXPECT_EQ (errorText (read), "Invalid firmware segment access");
            continue;
        }

        ASSERT_TRUE (read.has_value()) << errorText (read);
        EXPECT_EQ (read->segment.name, "ESP32");
        EXPECT_EQ (read->parts, *row.expected);
    }
}

juce::var espSpace (const std::string& text)
{
    // One array element per character code of the text.
    juce::Array<juce::var> codes;
    for (const auto c : text)
        codes.add (static_cast<int> (static_cast<unsigned char> (c)));

    // An object with a "firmwareVersion" array, the shape readEsp32FirmwareVersion reads.
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("firmwareVersion", codes);
    return object.get();
}

TEST (CoProcessorVersion, ReadsTheEspSpaceValueWithoutThrowing)
{
    // The first NUL ends the third part, and the second is never reached.
    const auto current = ada::ardentis4thGen::readEsp32FirmwareVersion (espSpace (withNul ("v1.2.3") + '\0'));
    ASSERT_TRUE (current.has_value()) << errorText (current);
    EXPECT_EQ (contents (*current), contents (version (1, 2, 3, 0, "ESP32")));

    // Character codes keep their low byte only: 256 + '7' is '7'.
    auto wide = espSpace ("");
    // Appends the codes 256 + '7', '.', '1' and 0 to the empty array.
    wide["firmwareVersion"].getArray()->addArray (juce::Array<juce::var> { 256 + '7', '.', '1', 0 });
    EXPECT_EQ (contents (ada::ardentis4thGen::readEsp32FirmwareVersion (wide).value()),
               contents (version (7, 1, 0, 0, "ESP32")));

    // The too-many-parts error passes through unchanged.
    EXPECT_EQ (errorText (ada::ardentis4thGen::readEsp32FirmwareVersion (espSpace (withNul ("1.2.3.4.5")))),
               "Invalid firmware segment access");

    // No value, a plain number, and text in place of an array all read as a default version,
    // without an error.
    for (const auto& shapeless : { juce::var(), juce::var (12), juce::JSON::parse (R"({ "firmwareVersion": "1.2" })") })
    {
        const auto empty = ada::ardentis4thGen::readEsp32FirmwareVersion (shapeless);
        ASSERT_TRUE (empty.has_value());
        EXPECT_EQ (contents (*empty), contents (ada::FirmwareVersion {}));
    }
}

TEST (PreampToggleEncoding, IsChosenByFirmwareVersionWith2079AsTheSplit)
{
    using ada::PreampControlStrategy;

    struct Row
    {
        const char* version;
        std::optional<PreampControlStrategy> expected;
    };

    // Versions below 2079.0 choose immediate and 2079.0 and above enumerated; "2078.9" shows a
    // large minor does not cross the split. Texts that do not parse as two pieces give the parse
    // error.
    const Row rows[] {
        { "2078.9", PreampControlStrategy::immediate },
        { "1.0", PreampControlStrategy::immediate },
        { "2079.0", PreampControlStrategy::enumerated },
        { "2079.", PreampControlStrategy::enumerated },
        { "2079.12", PreampControlStrategy::enumerated },
        { "3000.0", PreampControlStrategy::enumerated },
        { "2079", std::nullopt },
        { "2079.0.1", std::nullopt },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.version);
        const auto chosen = ada::getPreampControlStrategyForFirmwareVersion (row.version);
        if (row.expected)
            EXPECT_EQ (chosen, *row.expected) << errorText (chosen);
        else
            EXPECT_EQ (errorText (chosen), "invalid firmware version");
    }
}

TEST (PreampToggleEncoding, WritesAndReadsEachPairsValues)
{
    using ada::PreampControlToggle;
    constexpr auto on = PreampControlToggle::on;
    constexpr auto off = PreampControlToggle::off;

    struct Row
    {
        const char* version;
        juce::var onValue, offValue;
        std::vector<std::pair<juce::var, PreampControlToggle>> reads;
    };

    // The immediate encoding writes true and false and reads any non-zero value as on, 2 included.
    // The enumerated encoding writes 2 for on and 3 for off, reads 1, 2 and true as on, and reads
    // 3, 0 and 4 as off.
    const Row rows[] {
        { "2078.0", true, false, { { true, on }, { false, off }, { 1, on }, { 2, on }, { 0, off } } },
        { "2079.0", 2, 3, { { 1, on }, { 2, on }, { 3, off }, { 0, off }, { 4, off }, { true, on } } },
        // A version that does not parse takes the current encoding.
        { "unknown", 2, 3, { { 2, on }, { 3, off } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.version);
        const auto converter = ada::makePreampControlToggleConverterForFirmwareVersion (row.version);

        const auto written = converter.toVar (on);
        // The type check makes sure a bool is written where a bool is expected and an int where an
        // int is.
        EXPECT_TRUE (written.hasSameTypeAs (row.onValue) && written == row.onValue) << written.toString();
        EXPECT_EQ (converter.toVar (off), row.offValue);

        for (const auto& [stored, expected] : row.reads)
            EXPECT_EQ (converter.fromVar (stored), expected) << stored.toString();
    }
}

TEST (OtherFamilyProducts, CarryTheFamilyByteAndNameEachModelOnce)
{
    // Collects IDs across all three lists, so a duplicate between lists also fails.
    std::set<std::uint32_t> seen;
    const auto add = [&] (const auto& ids)
    {
        for (const auto id : ids)
        {
            EXPECT_TRUE (seen.insert (id).second) << std::hex << id;
            // Bits 8 to 15 of each ID must hold the family byte.
            EXPECT_EQ ((id >> 8) & 0xFF, Pal::otherFamilyProductByte) << std::hex << id;
            EXPECT_TRUE (Pal::productIdIsSupported (id)) << std::hex << id;
            // No ID may equal either Kalmora product ID.
            EXPECT_NE (id, ada::kalmoraOneProductId);
            EXPECT_NE (id, ada::kalmoraTwoProductId);
        }
    };

    add (ada::ardentis3rdGenProductIds);
    add (ada::ardentis4thGenProductIds);
    add (ada::ardentis4thGenMultiProcessorProductIds);

    // The Duo must be among the third-generation IDs.
    EXPECT_NE (std::ranges::find (ada::ardentis3rdGenProductIds, ada::ardentisDuo3rdGenProductId),
               ada::ardentis3rdGenProductIds.end());
    // The fourth-generation list must be exactly these three IDs, in this order.
    EXPECT_EQ (ada::ardentis4thGenProductIds,
               (std::array { ada::ardentis4thGenFirstProductId, ada::ardentis4thGenSecondProductId,
                             ada::ardentis4thGenThirdProductId }));
}

} // namespace
