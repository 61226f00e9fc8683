// Value decoding on hostile types and bytes. The input is JSON text, a zero byte, then the app-space
// image. Every element of every member is decoded from the image and encoded back; for types without
// booleans or enums (whose decoding is not one-to-one) the bytes must come back unchanged.
#include <apx/Metadata.h>
#include <apx/appspace/Encoding.h>
#include <apx/appspace/MembersAccess.h>
#include <apx/appspace/MetadataParser.h>

#include <utils/IndexArithmetic.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

// Recurses through array elements and every struct field, so a single Bool or Enum anywhere inside
// the type makes the whole type false.
bool decodesOneToOne (const apx::appspace::Type& type)
{
    using namespace apx::appspace;
    if (std::holds_alternative<Bool> (type) || std::holds_alternative<Enum> (type))
        return false;
    if (const auto* array = std::get_if<Array> (&type))
        return decodesOneToOne (array->elements().type);
    if (const auto* s = std::get_if<Struct> (&type))
        for (const auto& field : s->fields())
            if (! decodesOneToOne (field.type))
                return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace apx::appspace;

    // The first zero byte splits the input: JSON text before it, the image after it. Without a
    // zero byte there is nothing to test.
    const auto* end = static_cast<const std::uint8_t*> (std::memchr (data, 0, size));
    if (end == nullptr)
        return 0;

    const auto metadata =
        apx::metadata::parseJson (reinterpret_cast<const char*> (data), static_cast<std::size_t> (end - data));
    if (! metadata)
        return 0;

    const MetadataParser parser (*metadata);
    const MembersAccess members (parser);

    juce::MemoryBlock image (end + 1, size - static_cast<std::size_t> (end + 1 - data));
    // Zero-pads the image up to the app space's end so every member range lies inside it. For
    // example, a 3-byte tail with an app space ending at 16 becomes 16 bytes, 13 of them zero.
    image.ensureSize (static_cast<std::size_t> (members.getAppSpaceRange().getEnd()), true);
    // The deserialiser and the serialiser share this one cache over the image, which starts at
    // offset 0.
    const auto cache = std::make_shared<Cache> (Slice { 0, image });
    const Deserialiser deserialiser (cache);
    const Serialiser serialiser (cache);

    for (const auto& name : members.getMemberNames())
    {
        auto member = *members.getMember (name);
        member.valueRange.reset();

        auto indices = utils::generateAllIndices (member.shapeOrSingle());
        // Adding the empty index round-trips the member as a whole, beside each of its single
        // elements.
        indices.insert (Index {});

        for (const auto& index : indices)
        {
            const auto value = deserialiser.deserialise (member, index);
            const auto type = getTypeAtIndex (member.type, index);
            const auto original = cache->getSliceFromCache (member, index);
            const auto encoded = serialiser.serialise (member, value, index);

            // The check runs only when the index has a type, the original bytes could be read and
            // that type round-trips. A missing encoding, a different size or, for non-empty bytes,
            // a different content traps.
            if (type && original && decodesOneToOne (*type))
            {
                if (! encoded || encoded->bytes.getSize() != original->bytes.getSize() ||
                    (! original->bytes.isEmpty() &&
                     std::memcmp (encoded->bytes.getData(), original->bytes.getData(), original->bytes.getSize()) != 0))
                    __builtin_trap();
            }
        }
    }

    return 0;
}
