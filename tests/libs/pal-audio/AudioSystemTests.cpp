/*
 * Exercises the audio layer's free helpers without touching any device. The helpers cover
 * status-to-text conversion, listener address matching with wildcards, copying property bytes into
 * caller buffers, and building linear PCM and ranged stream formats. The tests are table-driven
 * where they can be. Only the last test touches shared state: it installs process-wide audio
 * systems through nested scoped objects and checks that each earlier one comes back.
 */
#include "pal/audio/AudioSystem.h"
#include "pal/audio/PropertyListeners.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

using namespace Pal::audio;

// Each row pairs a status with its expected text. The bytes are read most significant first, and
// the first zero byte ends the text, so a zero in the top byte yields an empty string, as the ok
// row shows.
TEST (CodeText, FourBytesMostSignificantFirstStoppingAtZero)
{
    const struct
    {
        Status status;
        std::string text;
    } cases[] = {
        { status::ok, "" },
        { status::unknownProperty, "who?" },
        { status::badObject, "!obj" },
        { Status (0x41420043), "AB" },   // a zero byte ends the text
        { Status (0x00414243), "" },     // even the first one
        { Status (0xE00002C2), "\xE0" }, // not a code: its bytes all the same
        { Status (fourCharCode ("unop")), "unop" },
    };
    // Streaming the status in hex makes a failing row identifiable in the output.
    for (const auto& c : cases)
        EXPECT_EQ (codeText (c.status), c.text) << std::hex << c.status;
}

// The listening address goes first and the changed address second. A wildcard on either side
// matches that field, while a differing concrete scope, element or selector does not.
TEST (PropertyAddress, WildcardsOnEitherSideMatch)
{
    const PropertyAddress devices { selector::devices, scope::global, element::main };
    const struct
    {
        PropertyAddress listening;
        bool matches;
    } cases[] = {
        { devices, true },
        { { selector::devices, scope::wildcard, element::wildcard }, true },
        { { selector::wildcard, scope::global, element::main }, true },
        { { selector::devices, fourCharCode ("inpt"), element::main }, false },
        { { selector::devices, scope::global, 1 }, false },
        { { selector::nominalSampleRate, scope::wildcard, element::wildcard }, false },
    };
    // The failure message names the listening selector as text, so the failing row is readable.
    for (const auto& c : cases)
        EXPECT_EQ (addressesMatch (c.listening, devices), c.matches) << codeText (Status (c.listening.selector));

    // The reverse direction: a fully concrete listener still matches a changed address whose scope
    // and element are wildcards.
    EXPECT_TRUE (addressesMatch (devices, { selector::devices, scope::wildcard, element::wildcard }));
}

// With an item size of 4, only whole items that fit are copied and the in/out size is cut to the
// bytes written. With an item size of 0, the data is one value that must fit completely or the
// call fails.
TEST (CopyPropertyData, ListsGiveWholeItemsScalarsAndTextsAllOrNothing)
{
    const std::vector<std::uint32_t> ids { 7, 8, 9 };
    std::array<std::uint32_t, 3> out {};

    // Nine bytes holds two 4-byte items with one byte over, so 8 bytes are copied and the third
    // slot keeps its zero.
    std::uint32_t size = 9; // two whole items and a bit
    ASSERT_EQ (copyPropertyData (propertyBytes (ids), 4, size, out.data()), status::ok);
    EXPECT_EQ (size, 8u);
    EXPECT_EQ (out[0], 7u);
    EXPECT_EQ (out[1], 8u);
    EXPECT_EQ (out[2], 0u);

    // Three bytes cannot hold even one whole item, which is an error rather than an empty copy.
    size = 3;
    EXPECT_EQ (copyPropertyData (propertyBytes (ids), 4, size, out.data()), status::badPropertySize);

    const std::string text = "Kalmora";
    std::array<char, 16> textOut {};
    // The text is 7 bytes, so a 6-byte buffer fails outright instead of being truncated.
    size = 6;
    EXPECT_EQ (copyPropertyData (std::as_bytes (std::span (text)), 0, size, textOut.data()), status::badPropertySize);
    // A larger buffer succeeds and size drops to 7, which is why building the string from size
    // gives exactly the text with no trailing zeros.
    size = 16;
    ASSERT_EQ (copyPropertyData (std::as_bytes (std::span (text)), 0, size, textOut.data()), status::ok);
    EXPECT_EQ (std::string (textOut.data(), size), "Kalmora");

    // An empty list is not an error: the call succeeds and reports zero bytes.
    const std::vector<std::uint32_t> none;
    size = 16;
    EXPECT_EQ (copyPropertyData (propertyBytes (none), 4, size, out.data()), status::ok);
    EXPECT_EQ (size, 0u);
}

// The arguments are rate, channels, valid bits and bytes per sample. 24 bits stored in 3 bytes is
// marked packed, so bytesPerFrame is 2 × 3 = 6, and with one frame per packet bytesPerPacket is
// also 6.
TEST (StreamFormats, LinearPcmFieldsAndRanges)
{
    const auto packed = makeLinearPcmFormat (48000.0, 2, 24, 3);
    EXPECT_EQ (packed.formatId, format::linearPcm);
    EXPECT_EQ (packed.formatFlags, format::isSignedInteger | format::isPacked);
    EXPECT_EQ (packed.bytesPerFrame, 6u);
    EXPECT_EQ (packed.bytesPerPacket, 6u);
    EXPECT_EQ (packed.framesPerPacket, 1u);

    // 24 bits stored in 4 bytes leaves padding, so the packed flag is dropped and a frame is 4 × 4
    // = 16 bytes.
    const auto padded = makeLinearPcmFormat (48000.0, 4, 24, 4);
    EXPECT_EQ (padded.formatFlags, format::isSignedInteger);
    EXPECT_EQ (padded.bytesPerFrame, 16u);

    // A rate-range format zeroes the rate in its embedded description and carries the range
    // instead. A fixed-rate format uses the description's own rate as both ends of its range.
    const auto range = makeRateRangeFormat (packed, 44100.0, 96000.0);
    EXPECT_EQ (range.format.sampleRate, 0.0);
    EXPECT_EQ (range.sampleRateRange, (AudioValueRange { 44100.0, 96000.0 }));
    EXPECT_EQ (makeFixedRateFormat (packed).sampleRateRange, (AudioValueRange { 48000.0, 48000.0 }));
}

// Every property call fails with badObject and listener calls return 0. The test below uses these
// objects only to compare pointer identity.
class NullAudioSystem : public AudioSystem
{
public:
    Status getPropertyDataSize (ObjectId, const PropertyAddress&, std::uint32_t&) override { return status::badObject; }
    Status getPropertyData (ObjectId, const PropertyAddress&, std::uint32_t&, void*) override
    {
        return status::badObject;
    }
    Status setPropertyData (ObjectId, const PropertyAddress&, std::uint32_t, const void*) override
    {
        return status::badObject;
    }
    Status addPropertyListener (ObjectId, const PropertyAddress&, PropertyListenerProc, void*) override { return 0; }
    Status removePropertyListener (ObjectId, const PropertyAddress&, PropertyListenerProc, void*) override { return 0; }
};

// ScopedAudioSystem is expected to install its system for its lifetime and to restore the
// previously installed one when destroyed, so nested scopes unwind innermost first.
TEST (ProcessAudioSystem, InjectedSystemIsUsedAndThePreviousOneComesBack)
{
    const auto outer = std::make_shared<NullAudioSystem>();
    const auto inner = std::make_shared<NullAudioSystem>();
    const ScopedAudioSystem installOuter (outer);
    EXPECT_EQ (getAudioSystem(), outer);
    {
        const ScopedAudioSystem installInner (inner);
        EXPECT_EQ (getAudioSystem(), inner);
    }
    EXPECT_EQ (getAudioSystem(), outer);
}

} // namespace
