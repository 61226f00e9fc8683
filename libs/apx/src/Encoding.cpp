/*
 * Converts juce::var values to and from the byte layout of appspace Types. Arrays are handled
 * element by element, structs by seeking to each field's offset from the struct's start, enums
 * through their underlying primitive, and primitives as 1, 2 or 4 byte little-endian integers.
 * Cache holds an image of member bytes and hands out Slices for a Member at an Index. Serialiser
 * overlays a value onto a copy of such a slice, and Deserialiser decodes one. Serialising into a
 * MemoryBlock starts from the block's existing bytes, so struct fields absent from the value keep
 * their old content.
 */
#include "apx/appspace/Encoding.h"

#include "apx/appspace/VarNumbers.h"

#include <utils/Containers.h>

#include <algorithm>
#include <cstring>

namespace apx::appspace
{

namespace
{
    /** Moves to a position, padding with zeros when it lies past the written bytes. */
    bool seek (juce::MemoryOutputStream& stream, std::int64_t position)
    {
        // Negative targets are refused rather than clamped to zero.
        if (position < 0)
            return false;

        const auto written = static_cast<std::int64_t> (stream.getDataSize());
        // Example: with 4 bytes written, seeking to 7 moves to 4 and writes 3 zero bytes, leaving
        // both the data size and the position at 7.
        if (position <= written)
            return stream.setPosition (position);

        return stream.setPosition (written) &&
               stream.writeRepeatedByte (0, static_cast<std::size_t> (position - written));
    }

    ada::Result<void> writeInteger (juce::MemoryOutputStream& stream, std::int64_t value, int bytes,
                                    const char* typeName)
    {
        // Only the low 1, 2 or 4 bytes of value survive, so out-of-range numbers wrap: 300 written
        // as Int8 or Uint8 becomes 44. Any width other than 1 or 2 writes four bytes.
        bool ok = false;
        switch (bytes)
        {
        case 1:
            ok = stream.writeByte (static_cast<char> (value & 0xFF));
            break;
        case 2:
            ok = stream.writeShort (static_cast<short> (static_cast<std::uint16_t> (value & 0xFFFF)));
            break;
        default:
            ok = stream.writeInt (static_cast<int> (static_cast<std::uint32_t> (value & 0xFFFFFFFF)));
            break;
        }
        return SerialisationError::fromBool (ok, typeName);
    }

    ada::Result<void> writePrimitive (juce::MemoryOutputStream& stream, const juce::var& value,
                                      const PrimitiveType& primitive)
    {
        // Signed and unsigned kinds of the same width write identical bytes; signedness matters
        // only when reading. Bool writes 1 for any var that converts to true.
        return std::visit (
            utils::variant::Visitor {
                [&] (Bool)
                { return SerialisationError::fromBool (stream.writeByte (static_cast<bool> (value) ? 1 : 0), "Bool"); },
                [&] (Int8) { return writeInteger (stream, integerOf (value), 1, "Int8"); },
                [&] (Int16) { return writeInteger (stream, integerOf (value), 2, "Int16"); },
                [&] (Int32) { return writeInteger (stream, integerOf (value), 4, "Int32"); },
                [&] (Uint8) { return writeInteger (stream, integerOf (value), 1, "Uint8"); },
                [&] (Uint16) { return writeInteger (stream, integerOf (value), 2, "Uint16"); },
                [&] (Uint32) { return writeInteger (stream, integerOf (value), 4, "Uint32"); },
            },
            primitive);
    }

    std::int64_t readInteger (juce::MemoryInputStream& stream, const PrimitiveType& primitive)
    {
        // Each kind is read at its width and widened with its own signedness: the byte 0xFF gives
        // -1 as Int8 but 255 as Uint8. Bool maps any nonzero byte to 1.
        return std::visit (
            utils::variant::Visitor {
                [&] (Bool) -> std::int64_t { return stream.readByte() != 0 ? 1 : 0; },
                [&] (Int8) -> std::int64_t { return static_cast<std::int8_t> (stream.readByte()); },
                [&] (Int16) -> std::int64_t { return static_cast<std::int16_t> (stream.readShort()); },
                [&] (Int32) -> std::int64_t { return static_cast<std::int32_t> (stream.readInt()); },
                [&] (Uint8) -> std::int64_t { return static_cast<std::uint8_t> (stream.readByte()); },
                [&] (Uint16) -> std::int64_t { return static_cast<std::uint16_t> (stream.readShort()); },
                [&] (Uint32) -> std::int64_t { return static_cast<std::uint32_t> (stream.readInt()); },
            },
            primitive);
    }

    juce::var readPrimitive (juce::MemoryInputStream& stream, const PrimitiveType& primitive)
    {
        const auto number = readInteger (stream, primitive);
        if (std::holds_alternative<Bool> (primitive))
            return number != 0;
        // Uint32 needs a 64-bit var because values above 2147483647 do not fit int; every other
        // kind fits int.
        if (std::holds_alternative<Uint32> (primitive))
            return juce::var (static_cast<juce::int64> (number));
        return juce::var (static_cast<int> (number));
    }
} // namespace

SerialisationError::SerialisationError (const std::string& detail)
    : ada::Exception ("Could not serialise. " + detail)
{
}

ada::Result<void> SerialisationError::fromBool (bool ok, const std::string& detail)
{
    if (ok)
        return {};
    return ada::result::error (SerialisationError (detail));
}

// The image runs from zero to the slice end, with the bytes before the offset zero-filled; offset
// 8 with 4 bytes gives a 12-byte image with bytes 8 to 11 copied in. Only a non-empty slice marks
// its range as valid.
Cache::Cache (const Slice& initial)
{
    image.setSize (static_cast<std::size_t> (initial.offset + initial.bytes.getSize()), true);
    image.copyFrom (initial.bytes.getData(), static_cast<int> (initial.offset), initial.bytes.getSize());
    if (! initial.bytes.isEmpty())
        valid.addRange (initial.range());
}

juce::MemoryBlock Cache::bytesOf (juce::Range<std::uint64_t> range) const
{
    juce::MemoryBlock bytes (static_cast<std::size_t> (range.getLength()), true);
    // Bytes past the image end read as zeros, and a range starting beyond it is all zeros. With a
    // 10-byte image, range 8 to 12 copies bytes 8 and 9, then two zeros.
    if (range.getStart() < image.getSize() && ! range.isEmpty())
    {
        const auto available = std::min<std::uint64_t> (range.getLength(), image.getSize() - range.getStart());
        std::memcpy (bytes.getData(), static_cast<const char*> (image.getData()) + range.getStart(),
                     static_cast<std::size_t> (available));
    }
    return bytes;
}

// The image grows to cover the slice even when nothing is written. The function returns true only
// when bytes actually changed, so an empty or identical slice returns false. The valid ranges are
// left as they are.
bool Cache::store (const Slice& slice)
{
    const auto end = slice.offset + slice.bytes.getSize();
    if (end > image.getSize())
        image.setSize (static_cast<std::size_t> (end), true);

    auto* target = static_cast<char*> (image.getData()) + slice.offset;
    if (slice.bytes.isEmpty() || std::memcmp (target, slice.bytes.getData(), slice.bytes.getSize()) == 0)
        return false;

    std::memcpy (target, slice.bytes.getData(), slice.bytes.getSize());
    return true;
}

std::optional<Slice> Cache::getSliceFromCache (const Member& member, const Index& index) const
{
    const auto range = member.getRangeForIndex (index);
    // A member with no range for this index gives nullopt; otherwise the slice's offset is the
    // range start.
    if (! range)
        return std::nullopt;
    return Slice { range->getStart(), bytesOf (*range) };
}

Serialiser::Serialiser (std::shared_ptr<const Cache> c)
    : cache (std::move (c))
{
}

ada::Result<Slice> Serialiser::serialise (const Member& member, const juce::var& value, const Index& index) const
{
    // Encoding starts from the cached bytes, so the value overlays them. The checks run in order
    // (slice, type, value range) and the first failure is returned. The cache is const here and
    // stays unchanged; only the returned slice holds the new bytes.
    auto slice = cache->getSliceFromCache (member, index);
    if (! slice)
        return ada::result::error ("Could not get member slice");

    const auto type = getTypeAtIndex (member.type, index);
    if (! type)
        return ada::result::error ("Could not get member type");

    // The value range is checked against the whole member, each element in turn for arrays.
    if (! isWithinValueRange (member, value))
        return ada::result::error ("Value outside of valid range");

    if (auto encoded = appspace::serialise (slice->bytes, value, *type); ! encoded)
        return std::unexpected (encoded.error());

    return std::move (*slice);
}

Deserialiser::Deserialiser (std::shared_ptr<const Cache> c)
    : cache (std::move (c))
{
}

juce::var Deserialiser::deserialise (const Member& member, const Index& index) const
{
    const auto slice = cache->getSliceFromCache (member, index);
    const auto type = getTypeAtIndex (member.type, index);
    // A missing range or type gives an empty var rather than an error.
    if (! slice || ! type)
        return {};
    return appspace::deserialise (*slice, *type);
}

ada::Result<void> serialise (juce::MemoryOutputStream& stream, const juce::var& value, const Type& type)
{
    return std::visit (
        utils::variant::Visitor {
            [&] (const Array& array) -> ada::Result<void>
            {
                const auto* list = value.getArray();
                if (list == nullptr)
                    return ada::result::error (SerialisationError ("Value is not array."));
                // The var must be an array with exactly the declared count. Elements are written
                // back to back, with no padding between them.
                if (static_cast<std::uint64_t> (list->size()) != array.elements().count)
                    return ada::result::error (SerialisationError ("Array sizes don't match."));

                for (const auto& element : *list)
                    if (auto r = serialise (stream, element, array.elements().type); ! r)
                        return r;
                return {};
            },
            [&] (const Struct& s) -> ada::Result<void>
            {
                const auto* object = value.getDynamicObject();
                if (object == nullptr)
                    return ada::result::error (SerialisationError ("Could not serialise struct"));

                // Each field is placed relative to the struct's start, and the stream seeks back
                // after it. Fields can therefore be listed in any order, and gaps keep whatever
                // bytes the stream already held. Fields absent from the object are skipped, not
                // zeroed.
                const auto start = stream.getPosition();
                for (const auto& field : s.fields())
                {
                    const juce::Identifier name (field.name);
                    if (! object->hasProperty (name))
                        continue;

                    if (! seek (stream, start + static_cast<std::int64_t> (field.offset)))
                        return ada::result::error (SerialisationError ("Could not serialise struct"));
                    if (auto r = serialise (stream, object->getProperty (name), field.type); ! r)
                        return r;
                    if (! seek (stream, start))
                        return ada::result::error (SerialisationError ("Could not serialise struct"));
                }

                // The stream ends at start plus size, padding with zeros if no field reached that
                // far, so the next element of an enclosing array begins right after this struct.
                return SerialisationError::fromBool (seek (stream, start + static_cast<std::int64_t> (s.size())),
                                                     "Could not serialise struct");
            },
            [&] (const Enum& e) -> ada::Result<void>
            {
                if (! e.underlyingType())
                    return ada::result::error ("cannot serialise an unsized enum");

                // The enumerator is found by the value's string form and its number is written
                // with the underlying primitive type.
                const auto number = e.value (EnumKey (value.toString()));
                if (! number)
                    return ada::result::error ("no matching enumerator found");
                return writePrimitive (stream, juce::var (static_cast<juce::int64> (*number)), *e.underlyingType());
            },
            [&] (const auto& tag) -> ada::Result<void>
            { return writePrimitive (stream, value, PrimitiveType { tag }); },
        },
        type);
}

ada::Result<void> serialise (juce::MemoryBlock& block, const juce::var& value, const Type& type)
{
    // The stream is preloaded with the block's bytes and rewound, so encoding overwrites in place.
    // A failure, or a value that runs past the block end, leaves the block untouched, because
    // copying back happens only at the end.
    juce::MemoryOutputStream stream (block.getSize());
    stream.write (block.getData(), block.getSize());
    stream.setPosition (0);

    if (auto r = serialise (stream, value, type); ! r)
        return r;

    if (stream.getDataSize() > block.getSize())
        return ada::result::error (SerialisationError ("Value does not fit."));

    // Exactly the block size is copied back; the stream is never shorter, since it was preloaded
    // with the whole block.
    block.copyFrom (stream.getData(), 0, block.getSize());
    return {};
}

juce::var deserialise (juce::MemoryInputStream& stream, const Type& type)
{
    return std::visit (
        utils::variant::Visitor {
            [&] (const Array& array) -> juce::var
            {
                juce::Array<juce::var> list;
                list.ensureStorageAllocated (static_cast<int> (array.elements().count));
                for (std::uint64_t i = 0; i < array.elements().count; ++i)
                    list.add (deserialise (stream, array.elements().type));
                return list;
            },
            [&] (const Struct& s) -> juce::var
            {
                auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
                const auto start = stream.getPosition();
                for (const auto& field : s.fields())
                {
                    // Each field is read at start plus its offset and the position is restored
                    // afterwards. The stream then moves to start plus size, so an enclosing array
                    // reads its next element after this struct.
                    stream.setPosition (start + static_cast<std::int64_t> (field.offset));
                    object->setProperty (field.name, deserialise (stream, field.type));
                    stream.setPosition (start);
                }
                stream.setPosition (start + static_cast<std::int64_t> (s.size()));
                return object.get();
            },
            [&] (const Enum& e) -> juce::var
            {
                // An unsized enum decodes to an empty var and reads no bytes.
                if (! e.underlyingType())
                    return {};

                const auto number = readInteger (stream, *e.underlyingType());
                // Every enumerator equal to the number is collected. One match gives its name as a
                // string; none gives an empty array; several give an array of all the names.
                juce::Array<juce::var> names;
                for (const auto& [key, enumeratorValue] : e.enumerators())
                    if (enumeratorValue == number)
                        names.add (key.toString());

                if (names.size() == 1)
                    return names.getFirst();
                return names;
            },
            [&] (const auto& tag) -> juce::var { return readPrimitive (stream, PrimitiveType { tag }); },
        },
        type);
}

juce::var deserialise (const juce::MemoryBlock& block, const Type& type)
{
    // Passing false makes the stream read the block's own memory instead of a copy.
    juce::MemoryInputStream stream (block, false);
    return deserialise (stream, type);
}

juce::var deserialise (const Slice& slice, const Type& type)
{
    return deserialise (slice.bytes, type);
}

void advance (juce::MemoryOutputStream& stream, std::int64_t n)
{
    // Moving past the written end pads with zeros, and a refused seek is ignored.
    seek (stream, stream.getPosition() + n);
}

void advance (juce::MemoryInputStream& stream, std::int64_t n)
{
    // Unlike the output form, this does not pad.
    stream.setPosition (stream.getPosition() + n);
}

bool isWithinValueRange (const Member& member, const juce::var& value)
{
    // Without a valueRange every value passes. Arrays, nested ones included, pass only if every
    // element does, so an empty array passes. Other values go through integerOf; with range 0 to
    // 10, 11 is rejected.
    if (! member.valueRange)
        return true;

    if (const auto* list = value.getArray())
        return std::all_of (list->begin(), list->end(),
                            [&member] (const juce::var& element) { return isWithinValueRange (member, element); });

    return member.acceptsValue (integerOf (value));
}

} // namespace apx::appspace
