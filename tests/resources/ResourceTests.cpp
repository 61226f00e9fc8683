// The embedded resources: the lookup table against the files it was made from, and the files
// themselves as their users need them (recolourable icons, decodable pictures, firmware images
// of the right size, a readable update key).

#include <BinaryData.h>

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// A resource as its generated constants give it: the constant's name as text, a pointer to its
// bytes and its byte count.
struct Resource
{
    const char* name;
    const char* data;
    int size;
};

// Turns the identifier into text and pastes Size onto it, so KALMORA_RESOURCE (close_svg) gives {
// "close_svg", BinaryData::close_svg, BinaryData::close_svgSize }. A constant that was not
// generated fails to compile.
#define KALMORA_RESOURCE(name) Resource { #name, BinaryData::name, BinaryData::name##Size }

// Every resource by its named constant, in table order.
const Resource resources[] = {
    KALMORA_RESOURCE (NunitoSansBold_ttf),
    KALMORA_RESOURCE (NunitoSansRegular_ttf),
    KALMORA_RESOURCE (NotoSansJPBold_otf),
    KALMORA_RESOURCE (NotoSansJPRegular_otf),
    KALMORA_RESOURCE (NotoSansKRBold_otf),
    KALMORA_RESOURCE (NotoSansKRRegular_otf),
    KALMORA_RESOURCE (NotoSansSCBold_otf),
    KALMORA_RESOURCE (NotoSansSCRegular_otf),
    KALMORA_RESOURCE (autogain_svg),
    KALMORA_RESOURCE (close_svg),
    KALMORA_RESOURCE (dropdownarrow_svg),
    KALMORA_RESOURCE (enhance_svg),
    KALMORA_RESOURCE (enhanceedit_svg),
    KALMORA_RESOURCE (hamburgermenu_svg),
    KALMORA_RESOURCE (headphonesmuted_svg),
    KALMORA_RESOURCE (headphones_svg),
    KALMORA_RESOURCE (micmute_svg),
    KALMORA_RESOURCE (mixerchannelmute_svg),
    KALMORA_RESOURCE (monitormute_svg),
    KALMORA_RESOURCE (monitor_svg),
    KALMORA_RESOURCE (phantompower_svg),
    KALMORA_RESOURCE (reset_svg),
    KALMORA_RESOURCE (speakermute_svg),
    KALMORA_RESOURCE (speaker_svg),
    KALMORA_RESOURCE (tick_svg),
    KALMORA_RESOURCE (updating_svg),
    KALMORA_RESOURCE (trelvanelogo_svg),
    KALMORA_RESOURCE (kalmorazezlogo_svg),
    KALMORA_RESOURCE (noisedark_png),
    KALMORA_RESOURCE (noiselight_png),
    KALMORA_RESOURCE (trayicon_png),
    KALMORA_RESOURCE (kalmoraone_png),
    KALMORA_RESOURCE (kalmoratwomarked_png),
    KALMORA_RESOURCE (kalmoratwo_png),
    KALMORA_RESOURCE (brazilianportuguese_strings),
    KALMORA_RESOURCE (chinese_strings),
    KALMORA_RESOURCE (czech_strings),
    KALMORA_RESOURCE (dutch_strings),
    KALMORA_RESOURCE (finnish_strings),
    KALMORA_RESOURCE (french_strings),
    KALMORA_RESOURCE (german_strings),
    KALMORA_RESOURCE (italian_strings),
    KALMORA_RESOURCE (japanese_strings),
    KALMORA_RESOURCE (korean_strings),
    KALMORA_RESOURCE (polish_strings),
    KALMORA_RESOURCE (portuguese_strings),
    KALMORA_RESOURCE (spanish_strings),
    KALMORA_RESOURCE (swedish_strings),
    KALMORA_RESOURCE (km1firmware_bin),
    KALMORA_RESOURCE (km2firmware_bin),
    KALMORA_RESOURCE (dsa_pub_pem),
};

#undef KALMORA_RESOURCE

// The files the build embedded, in the order it was given them.
const char* const resourceFiles[] = {
#include "ResourceFiles.inc"
};

// The first table test requires both arrays and the generated name list to have exactly this many
// entries, so adding a resource means changing all of them.
constexpr std::size_t resourceCount = 51;

juce::MemoryBlock readFile (const char* path)
{
    juce::MemoryBlock block;
    // EXPECT rather than ASSERT, so an unreadable file records a failure and returns an empty
    // block, which the caller's size checks then reject.
    EXPECT_TRUE (juce::File (path).loadFileAsData (block)) << path;
    return block;
}

const Resource& resourceNamed (std::string_view name)
{
    const auto found = std::ranges::find_if (resources, [&] (const Resource& r) { return name == r.name; });
    // An unknown name throws, so a mistyped name ends the test with that name in the message.
    if (found == std::end (resources))
        throw std::invalid_argument ("no resource constant named " + std::string (name));
    return *found;
}

const char* fileOf (std::string_view name)
{
    // The index comes from the pointer difference, which relies on resources and resourceFiles
    // sharing one order; the first table test checks that they do.
    const auto index = static_cast<std::size_t> (&resourceNamed (name) - std::begin (resources));
    return resourceFiles[index];
}

// Matches on the constant name, where the file's extension became an underscore suffix, so "_svg"
// selects the drawings.
std::vector<const Resource*> resourcesEndingWith (std::string_view suffix)
{
    std::vector<const Resource*> found;
    for (const auto& r : resources)
        if (std::string_view (r.name).ends_with (suffix))
            found.push_back (&r);
    return found;
}

// The lookup's key: times 31 plus each byte taken as a signed 8-bit value, wrapping at 32 bits.
std::uint32_t nameHash (std::string_view name)
{
    std::uint32_t hash = 0;
    for (const char c : name)
        hash = 31u * hash + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (c)));
    return hash;
}

TEST (ResourceTable, ListsEveryResourceOnceInTableOrderUnderTheNameDerivedFromItsFile)
{
    ASSERT_EQ (std::size (resources), resourceCount);
    ASSERT_EQ (std::size (resourceFiles), resourceCount);
    // The hand-written table, the build's file list and the generated name list must all hold the
    // same count.
    ASSERT_EQ (BinaryData::namedResourceListSize, static_cast<int> (resourceCount));

    for (std::size_t i = 0; i < resourceCount; ++i)
    {
        SCOPED_TRACE (resources[i].name);
        // getFileName drops the directory, leaving for example "close.svg", which should match
        // "close_svg".
        const auto fileName = juce::File (resourceFiles[i]).getFileName();
        // The name is the file name without hyphens and with its dot made an underscore.
        EXPECT_EQ (fileName.removeCharacters ("-").replaceCharacter ('.', '_'), resources[i].name);
        // The generated name and file-name lists must follow the table's order index by index.
        EXPECT_STREQ (BinaryData::namedResourceList[i], resources[i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], fileName.toRawUTF8());
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (resources[i].name), fileName.toRawUTF8());
    }
    // A prefix of a real name, such as "german" for "german_strings", finds no file name.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("german"), nullptr);
}

TEST (ResourceTable, EveryNameGivesTheBytesOfItsFileFollowedByAZeroByte)
{
    for (std::size_t i = 0; i < resourceCount; ++i)
    {
        const auto& resource = resources[i];
        SCOPED_TRACE (resource.name);
        // Preset to -1, so a lookup that leaves size unwritten fails the size check.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (resource.name, size);
        ASSERT_NE (data, nullptr);
        // The lookup must return the constant's own storage, not merely equal bytes.
        EXPECT_EQ (data, resource.data);
        EXPECT_EQ (size, resource.size);

        const auto file = readFile (resourceFiles[i]);
        // A file that is empty or unreadable would make the byte comparison below pass without
        // checking anything.
        ASSERT_GT (file.getSize(), 0u);
        ASSERT_EQ (static_cast<std::size_t> (size), file.getSize());
        EXPECT_EQ (std::memcmp (data, file.getData(), file.getSize()), 0);
        // Not counted in the size, so that text resources read as zero-terminated text.
        EXPECT_EQ (data[size], '\0');
    }
}

TEST (ResourceTable, NamesHaveDistinctHashes)
{
    std::set<std::uint32_t> hashes;
    for (const auto& resource : resources)
        hashes.insert (nameHash (resource.name));
    // Requires 51 different keys for the 51 names, so no two names share a key.
    EXPECT_EQ (hashes.size(), resourceCount);
}

TEST (ResourceTable, OnlyWholeNamesAreFound)
{
    int size = -1;
    const auto* german = BinaryData::getNamedResource ("german_strings", size);
    const auto file = readFile (fileOf ("german_strings"));
    ASSERT_NE (german, nullptr);
    ASSERT_EQ (static_cast<std::size_t> (size), file.getSize());
    EXPECT_EQ (std::memcmp (german, file.getData(), file.getSize()), 0);

    // The cases are a prefix, an empty name, a change of case, a trailing space, and the file name
    // with its dot instead of an underscore.
    for (const char* missing : { "german", "", "German_strings", "german_strings ", "dsa_pub.pem" })
    {
        SCOPED_TRACE (std::string ("\"") + missing + "\"");
        // Set to a nonzero value, so the check shows that a failed lookup writes 0.
        size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (missing, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

// Drawings -------------------------------------------------------------------------------------

std::unique_ptr<juce::XmlElement> parseSvg (const Resource& resource)
{
    // The size is passed explicitly, so the trailing zero byte is not needed. parse returns null
    // for malformed XML, which every caller asserts against.
    return juce::XmlDocument::parse (juce::String::createStringFromData (resource.data, resource.size));
}

// The look and feel recolours opaque black, so a drawing may only paint in it: anything else
// would keep its colour whatever the scheme.
void expectOnlyOpaqueBlack (const juce::XmlElement& element)
{
    // Any element outside this set fails, including text, use, defs and gradient elements.
    static const std::set<juce::String> shapes { "svg", "g", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon" };
    static const std::set<juce::String> colours { "fill", "stroke", "color", "stop-color", "flood-color", "lighting-color" };
    // A colour inside style or class would escape the attribute check, and an opacity attribute
    // would make the paint less than opaque.
    static const std::set<juce::String> forbidden { "style", "class", "opacity", "fill-opacity", "stroke-opacity" };

    // Text nodes carry no tag or attributes to check.
    if (element.isTextElement())
        return;
    EXPECT_TRUE (shapes.contains (element.getTagName())) << "element <" << element.getTagName() << ">";
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        // Trimmed and lower-cased, so " #000000 " passes; "black" or "#000" still fail because
        // only the exact forms are accepted.
        const auto value = element.getAttributeValue (i).trim().toLowerCase();
        EXPECT_FALSE (forbidden.contains (name)) << "attribute " << name << " on <" << element.getTagName() << ">";
        if (colours.contains (name))
        {
            EXPECT_TRUE (value == "none" || value == "#000000")
                << name << "=\"" << value << "\" on <" << element.getTagName() << ">";
        }
    }
    for (auto* child : element.getChildIterator())
        expectOnlyOpaqueBlack (*child);
}

struct Painted
{
    int pixels = 0;
    int otherThan = 0; // painted pixels of another colour than the expected one
};

Painted render (const juce::Drawable& drawable, juce::Colour expected)
{
    constexpr int side = 96;
    // The image starts cleared to transparent, so every pixel with nonzero alpha was painted by
    // the drawing.
    juce::Image image (juce::Image::ARGB, side, side, true);
    {
        // The Graphics object goes out of scope before the pixels are read, so all drawing into
        // the image is finished.
        juce::Graphics g (image);
        // Centred placement keeps the aspect ratio, so a wide logo fills only a band of the
        // square.
        drawable.drawWithin (g, { 0.0f, 0.0f, float (side), float (side) }, juce::RectanglePlacement::centred, 1.0f);
    }
    Painted painted;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() == 0)
                continue;
            ++painted.pixels;
            // Alpha is forced to 255 before comparing, so partly covered edge pixels still count
            // as the expected colour.
            if (pixel.withAlpha (juce::uint8 (255)) != expected)
                ++painted.otherThan;
        }
    return painted;
}

TEST (ResourceDrawings, ParseAndPaintOnlyInOpaqueBlackSoTheSchemeCanRecolourThem)
{
    const auto drawings = resourcesEndingWith ("_svg");
    // The 20 drawings are 18 icons and 2 logos.
    ASSERT_EQ (drawings.size(), 20u);
    for (const auto* resource : drawings)
    {
        SCOPED_TRACE (resource->name);
        const auto svg = parseSvg (*resource);
        ASSERT_NE (svg, nullptr);
        ASSERT_TRUE (svg->hasTagName ("svg"));
        expectOnlyOpaqueBlack (*svg);

        auto drawable = juce::Drawable::createFromSVG (*svg);
        ASSERT_NE (drawable, nullptr);
        const auto black = render (*drawable, juce::Colours::black);
        // 96 * 96 / 50 = 184 pixels, about 2% of the area, so a drawing that paints almost nothing
        // fails.
        EXPECT_GT (black.pixels, 96 * 96 / 50);
        EXPECT_EQ (black.otherThan, 0);

        // Everything painted follows the recolouring.
        const auto red = juce::Colour (0xffff0000);
        // replaceColour returns true only if it found black to replace.
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, red));
        const auto recoloured = render (*drawable, red);
        // The same pixel count shows that recolouring changed no shape.
        EXPECT_EQ (recoloured.pixels, black.pixels);
        EXPECT_EQ (recoloured.otherThan, 0);
    }
}

TEST (ResourceDrawings, IconsAreSquareAndLogosWide)
{
    for (const auto* resource : resourcesEndingWith ("_svg"))
    {
        SCOPED_TRACE (resource->name);
        const auto svg = parseSvg (*resource);
        ASSERT_NE (svg, nullptr);
        juce::StringArray box;
        // Splits the viewBox on spaces and commas; removing empty tokens handles runs of
        // separators such as "0 0  24 24". Width and height are the third and fourth values.
        box.addTokens (svg->getStringAttribute ("viewBox"), " ,", "");
        box.removeEmptyStrings();
        ASSERT_EQ (box.size(), 4);
        const auto width = box[2].getDoubleValue();
        const auto height = box[3].getDoubleValue();
        ASSERT_GT (height, 0.0);
        // Logos must be more than three times wider than tall: 400 by 100 passes, 300 by 100
        // fails.
        if (std::string_view (resource->name).ends_with ("logo_svg"))
        {
            EXPECT_GT (width, 3.0 * height);
        }
        else
        {
            // Both values are parsed from text, so an exact comparison works for a square box.
            EXPECT_EQ (width, height);
        }
    }
}

// Pictures -------------------------------------------------------------------------------------

juce::Image decode (const Resource& resource)
{
    // The decoder picks the format from the content and returns an invalid image if the bytes
    // cannot be decoded.
    return juce::ImageFileFormat::loadFrom (resource.data, static_cast<std::size_t> (resource.size));
}

struct AlphaCount
{
    int transparent = 0;
    int opaque = 0;
    int maxAlpha = 0;
    // Brightness starts at the opposite extremes, so the first visible pixel sets both bounds. If
    // no pixel shows, they stay inverted.
    float minBrightness = 1.0f; // of the pixels that show
    float maxBrightness = 0.0f;
};

AlphaCount countAlpha (const juce::Image& image)
{
    AlphaCount count;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            const int alpha = pixel.getAlpha();
            count.maxAlpha = std::max (count.maxAlpha, alpha);
            if (alpha == 0)
            {
                ++count.transparent;
                continue;
            }
            // Only fully opaque pixels count here, so a pixel with partial alpha is counted in
            // neither total.
            count.opaque += alpha == 255 ? 1 : 0;
            count.minBrightness = std::min (count.minBrightness, pixel.getBrightness());
            count.maxBrightness = std::max (count.maxBrightness, pixel.getBrightness());
        }
    return count;
}

TEST (ResourcePictures, DecodeWithTheirExpectedShapes)
{
    struct Case
    {
        const char* name;
        int minSide, maxSide;
        bool square;
    };
    const Case cases[] = {
        { "noisedark_png", 32, 512, true },         { "noiselight_png", 32, 512, true },
        { "trayicon_png", 16, 256, true },          { "kalmoraone_png", 300, 4096, false },
        { "kalmoratwomarked_png", 300, 4096, false }, { "kalmoratwo_png", 300, 4096, false },
    };
    // Ties the case list to the table, so a newly added picture must be given a case.
    ASSERT_EQ (resourcesEndingWith ("_png").size(), std::size (cases));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (resourceNamed (c.name));
        ASSERT_TRUE (image.isValid());
        EXPECT_GE (std::min (image.getWidth(), image.getHeight()), c.minSide);
        EXPECT_LE (std::max (image.getWidth(), image.getHeight()), c.maxSide);
        if (c.square)
        {
            EXPECT_EQ (image.getWidth(), image.getHeight());
        }
    }
}

TEST (ResourcePictures, NoiseTilesAreFaintSpecksOfTheirSchemesOppositeBrightness)
{
    struct Case
    {
        const char* name;
        bool lightSpecks;
    };
    for (const auto& c : { Case { "noisedark_png", true }, Case { "noiselight_png", false } })
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (resourceNamed (c.name));
        ASSERT_TRUE (image.isValid());
        const auto count = countAlpha (image);
        const int area = image.getWidth() * image.getHeight();
        // More than half the tile is transparent, but not all of it.
        EXPECT_GT (count.transparent, area / 2);
        EXPECT_LT (count.transparent, area);
        // 64 out of 255 keeps every speck at about a quarter opacity or less.
        EXPECT_LE (count.maxAlpha, 64);
        if (c.lightSpecks)
        {
            // Dark-scheme specks must be light: every visible pixel must be brighter than 0.8.
            EXPECT_GT (count.minBrightness, 0.8f);
        }
        else
        {
            EXPECT_LT (count.maxBrightness, 0.2f);
        }
    }
}

TEST (ResourcePictures, DevicePicturesAreCutOutAndTheMarkedOneDiffersFromThePlainTwo)
{
    for (const char* name : { "kalmoraone_png", "kalmoratwo_png", "kalmoratwomarked_png", "trayicon_png" })
    {
        SCOPED_TRACE (name);
        const auto image = decode (resourceNamed (name));
        ASSERT_TRUE (image.isValid());
        // Drawn on a transparent ground, so they sit on either scheme.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        // The centre pixel must be fully opaque, so the picture itself is drawn solid.
        EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getAlpha(), 255);
    }

    const auto two = decode (resourceNamed ("kalmoratwo_png"));
    const auto marked = decode (resourceNamed ("kalmoratwomarked_png"));
    // Equal bounds are needed for the pixel-by-pixel comparison below.
    ASSERT_EQ (two.getBounds(), marked.getBounds());
    int differing = 0;
    for (int y = 0; y < two.getHeight(); ++y)
        for (int x = 0; x < two.getWidth(); ++x)
            differing += two.getPixelAt (x, y) != marked.getPixelAt (x, y) ? 1 : 0;
    // More than one pixel in twenty must differ; for a 400 by 300 picture that is 6000 pixels.
    EXPECT_GT (differing, two.getWidth() * two.getHeight() / 20);
}

// Firmware images and the update key -------------------------------------------------------------

TEST (ResourceFirmware, ImagesHaveTheSizesOfTheDeviceImages)
{
    // These sizes are checked whether the build embeds real images or placeholders.
    EXPECT_EQ (resourceNamed ("km1firmware_bin").size, 166400);
    EXPECT_EQ (resourceNamed ("km2firmware_bin").size, 215296);
}

TEST (ResourceFirmware, PlaceholdersSayWhatTheyAreAndHoldErasedFlashAfterwards)
{
    // The build sets KALMORA_FIRMWARE_PLACEHOLDERS to nonzero when it embeds placeholders instead
    // of firmware.
    if (! KALMORA_FIRMWARE_PLACEHOLDERS)
        GTEST_SKIP() << "the build embeds real firmware images";

    for (const char* name : { "km1firmware_bin", "km2firmware_bin" })
    {
        SCOPED_TRACE (name);
        const auto& resource = resourceNamed (name);
        const std::string_view bytes (resource.data, static_cast<std::size_t> (resource.size));
        // The header is the text up to the first newline, and a newline is required.
        const auto lineEnd = bytes.find ('\n');
        ASSERT_NE (lineEnd, std::string_view::npos);
        const auto header = bytes.substr (0, lineEnd);
        EXPECT_TRUE (header.starts_with ("KALMORA ZEZ FIRMWARE PLACEHOLDER")) << header;
        EXPECT_NE (header.find ("NOT A DEVICE IMAGE"), std::string_view::npos) << header;
        // The header must contain only printable ASCII characters.
        EXPECT_TRUE (std::ranges::all_of (header, [] (char c) { return c >= ' ' && c <= '~'; })) << header;
        const auto rest = bytes.substr (lineEnd + 1);
        // The cast is needed because char may be signed, in which case 0xff would read as -1.
        EXPECT_TRUE (std::ranges::all_of (rest, [] (char c) { return static_cast<unsigned char> (c) == 0xff; }));
    }
}

TEST (ResourceKey, IsADsaPublicKeyInPemForm)
{
    const auto& key = resourceNamed ("dsa_pub_pem");
    const auto text = juce::String::fromUTF8 (key.data, key.size);
    // trimEnd then drops the final newline, so addLines produces no trailing empty line.
    ASSERT_TRUE (text.endsWith ("\n"));
    juce::StringArray lines;
    lines.addLines (text.trimEnd());
    // 36 lines: the BEGIN line, 34 lines of base64 and the END line.
    ASSERT_EQ (lines.size(), 36);
    EXPECT_EQ (lines[0], "-----BEGIN PUBLIC KEY-----");
    EXPECT_EQ (lines[35], "-----END PUBLIC KEY-----");

    juce::String body;
    for (int i = 1; i < 35; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (lines[i].containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
        EXPECT_EQ (lines[i].length() == 64, i < 34);
        body << lines[i];
    }

    juce::MemoryOutputStream der;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (der, body));
    const auto* bytes = static_cast<const unsigned char*> (der.getData());
    // 33 full lines give 2112 base64 characters, which decode to 1584 bytes, so a truncated body
    // fails this check.
    ASSERT_GT (der.getDataSize(), 1000u);
    EXPECT_EQ (bytes[0], 0x30); // a DER sequence
    // The algorithm identifier of DSA, 1.2.840.10040.4.1.
    const unsigned char dsa[] = { 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01 };
    // The identifier is found when search stops before the end of the bytes.
    EXPECT_NE (std::search (bytes, bytes + der.getDataSize(), std::begin (dsa), std::end (dsa)), bytes + der.getDataSize());
}

} // namespace
