/*
 * Checks a preset file's bytes before and after JUCE parses them, so that a file passes only if it
 * has the exact shape a saved enhance preset has. TreeScanner first walks the raw stream form, and
 * every read it makes is bounded by the bytes left. checkPresetFile runs that scan, and only then
 * parses the tree and checks its type and preset index. It then hands the tree to
 * checkPresetValues, which range-checks each known setting. Every check returns a reason text when
 * it rejects the input, and none when the input passes.
 */
#include "enhance/mediation/EnhancePresetFile.h"

#include <enhance/Preset.h>
#include <enhance/TreeConstants.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kalmora::enhance
{

namespace
{
    // The value markers of JUCE's var stream form.
    enum Marker : std::uint8_t
    {
        // In the stream each value is a size, then one of these marker bytes, then its payload;
        // scanValue pairs each marker with a fixed total size.
        intMarker = 1,
        boolTrueMarker = 2,
        boolFalseMarker = 3,
        doubleMarker = 4,
        stringMarker = 5,
        int64Marker = 6,
        undefinedMarker = 9
    };

    /** Reads the stream form without ever reading past the end or trusting a count beyond the bytes
        that are there. */
    class TreeScanner
    {
    public:
        // Only a pointer into the block and its size are kept, so the block must outlive the
        // scanner.
        explicit TreeScanner (const juce::MemoryBlock& block)
            : data (static_cast<const std::uint8_t*> (block.getData()))
            , size (block.getSize())
        {
        }

        FileRejection scan()
        {
            // The stream opens with the tree's type name, and an empty one counts as no tree at
            // all.
            const auto type = readString();
            if (! type.has_value() || *type == 0)
                return juce::String ("it holds no value tree");

            const auto propertyCount = readCompressedInt();
            if (! propertyCount.has_value() || *propertyCount < 0)
                return juce::String ("its property count is unreadable");

            for (std::int64_t i = 0; i < *propertyCount; ++i)
            {
                // Every property takes bytes, so a count beyond them ends here at once.
                if (position >= size)
                    return "it claims " + juce::String (*propertyCount) + " properties but ends after " +
                           juce::String (i);

                const auto nameLength = readString();
                if (! nameLength.has_value() || *nameLength == 0)
                    return "property " + juce::String (i) + " has no readable name";

                // On success, scanValue has moved position past the value; otherwise it returns
                // why it could not.
                if (auto rejection = scanValue (i))
                    return rejection;
            }

            // A preset tree is flat, so any child count other than zero rejects it and nested
            // trees are never scanned.
            const auto childCount = readCompressedInt();
            if (! childCount.has_value())
                return juce::String ("it ends before its child count");

            if (*childCount != 0)
                return juce::String ("it claims children");

            // Every byte must belong to the tree, so data appended after it rejects the file.
            if (position != size)
                return juce::String ("bytes follow the tree");

            return std::nullopt;
        }

    private:
        FileRejection scanValue (std::int64_t propertyNumber)
        {
            const auto what = "the value of property " + juce::String (propertyNumber);
            const auto valueSize = readCompressedInt();
            if (! valueSize.has_value() || *valueSize < 0)
                return what + " has no readable size";

            // A zero size holds no marker, so it is accepted without reading further.
            if (*valueSize == 0)
                return std::nullopt;

            // This is checked before the marker is read. The size is then at least 1 and at most
            // the bytes left, so data[position] lies in range. Comparing with size - position
            // instead of adding to position cannot overflow.
            if (static_cast<std::size_t> (*valueSize) > size - position)
                return what + " is larger than the bytes left";

            const auto marker = data[position];
            // These are total sizes with the marker byte included: an int is one marker byte plus
            // four payload bytes, so 5. A string has no fixed size and gets none.
            const auto expectedSize = [marker]() -> std::optional<int>
            {
                switch (marker)
                {
                case intMarker:
                    return 5;
                case int64Marker:
                case doubleMarker:
                    return 9;
                case boolTrueMarker:
                case boolFalseMarker:
                case undefinedMarker:
                    return 1;
                default:
                    return std::nullopt;
                }
            }();

            if (marker != stringMarker && ! expectedSize.has_value())
                return what + " has a kind a preset never holds";

            // A stated size that disagrees with the marker, such as 6 for an int, would put every
            // later read out of step, so it is refused.
            if (expectedSize.has_value() && *expectedSize != *valueSize)
                return what + " has the wrong size for its kind";

            // Strings are skipped by their stated size, and their contents are not checked.
            position += static_cast<std::size_t> (*valueSize);
            return std::nullopt;
        }

        /** The length without the terminator; none when no terminator is left or the bytes are not
            UTF-8 in its shortest form: JUCE counts such a name short when it writes it back, and drops
            its terminator. */
        std::optional<std::size_t> readString()
        {
            // The terminator is searched for only within the bytes left, so a name without one
            // yields none instead of a read past the end.
            for (auto end = position; end < size; ++end)
            {
                if (data[end] == 0)
                {
                    const auto length = end - position;
                    const auto* text = reinterpret_cast<const char*> (data + position);
                    if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (length)) ||
                        juce::String::fromUTF8 (text, static_cast<int> (length)).getNumBytesAsUTF8() != length)
                        return std::nullopt;

                    // position moves past the terminator only once the name has passed both UTF-8
                    // tests.
                    position = end + 1;
                    return length;
                }
            }

            return std::nullopt;
        }

        // A compressed int's first byte gives the payload length in its low seven bits, and its
        // top bit makes the value negative. The payload is little-endian. Examples: 02 2C 01 reads
        // 300, and 81 05 reads -5.
        std::optional<std::int64_t> readCompressedInt()
        {
            if (position >= size)
                return std::nullopt;

            const auto sizeByte = data[position++];
            const auto byteCount = static_cast<std::size_t> (sizeByte & 0x7f);
            // More than four bytes would not fit the 32-bit magnitude.
            if (byteCount > 4 || byteCount > size - position)
                return std::nullopt;

            std::uint32_t magnitude = 0;
            for (std::size_t k = 0; k < byteCount; ++k)
                magnitude |= static_cast<std::uint32_t> (data[position + k]) << (8 * k);

            position += byteCount;
            // The magnitude is widened to 64 bits before negating, so even 0xFFFFFFFF negates
            // without overflow.
            const auto value = static_cast<std::int64_t> (magnitude);
            return (sizeByte & 0x80) != 0 ? -value : value;
        }

        const std::uint8_t* data;
        std::size_t size;
        std::size_t position = 0;
    };
} // namespace

// This works on the raw bytes alone, so it can run before anything is parsed.
FileRejection checkTreeStructure (const juce::MemoryBlock& bytes)
{
    return TreeScanner (bytes).scan();
}

FileRejection checkPresetValues (const juce::ValueTree& tree)
{
    namespace ids = enhancePresetTreeConstant;

    // Each known value must be a number we could have written; unknown properties are left alone.
    const auto numberOf = [&tree] (const juce::Identifier& name) -> std::optional<double>
    {
        const auto& value = tree.getProperty (name);
        // Only numeric kinds count: a string such as "50" is refused even though it would convert.
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return std::nullopt;
        const auto number = static_cast<double> (value);
        // Infinities and NaN are refused here, so every range test below sees a finite number.
        return std::isfinite (number) ? std::optional (number) : std::nullopt;
    };
    const auto wrong = [&tree] (const juce::Identifier& name)
    {
        // The framework's text for a NaN converts it to an int on the way, which is undefined.
        const auto& value = tree.getProperty (name);
        const auto text =
            value.isDouble() && std::isnan (static_cast<double> (value)) ? juce::String ("NaN") : value.toString();
        return "its " + name.toString() + " " + text.quoted() + " is not a value of it";
    };

    // Each setting is checked only if it is present; a missing one is not a rejection here.
    if (tree.hasProperty (ids::compression))
        if (const auto percent = numberOf (ids::compression); ! percent || *percent < 0.0 || *percent > 100.0)
            return wrong (ids::compression);

    for (const auto& band : { ids::bassEqBandLevel, ids::midEqBandLevel, ids::trebleEqBandLevel })
        if (tree.hasProperty (band))
            if (const auto gain = numberOf (band); ! gain || ! isEqBandGainInRange (*gain))
                return wrong (band);

    if (tree.hasProperty (ids::rumbleReduction))
    {
        const auto frequency = numberOf (ids::rumbleReduction);
        // The double is narrowed to float, and then only an exact frequency from
        // RumbleReduction::options passes: 60 passes, 60.5 does not.
        if (! frequency || ! RumbleReduction::fromFrequency (static_cast<float> (*frequency)).has_value())
            return wrong (ids::rumbleReduction);
    }

    return std::nullopt;
}

FileRejection checkPresetFile (const juce::MemoryBlock& bytes, const EnhancePresetModel& preset)
{
    if (auto rejection = checkTreeStructure (bytes))
        return rejection;

    // The parse happens only after the scan has passed, so the parser is given a block already
    // shown to be one flat tree.
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    if (! tree.hasType (enhancePresetTreeConstant::enhancePresetTreeType))
        return "it holds a \"" + tree.getType().toString() + "\" tree";

    if (! tree.hasProperty (multiTreeConstant::index))
        return juce::String ("it has no index");

    const auto& index = tree.getProperty (multiTreeConstant::index);
    // The index must be numeric and equal to the preset being loaded, so a file saved from another
    // preset index is refused.
    if (! (index.isInt() || index.isInt64() || index.isDouble()) || index != juce::var (preset.getIndex()))
        return "it belongs to preset index " + index.toString() + ", not " + juce::String (preset.getIndex());

    return checkPresetValues (tree);
}

} // namespace kalmora::enhance
