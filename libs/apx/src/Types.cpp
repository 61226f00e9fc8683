/*
 * Describes the shapes of app-space data: primitive tags, arrays, structs of named fields at byte
 * offsets, and enums over a primitive. getSize derives byte sizes recursively, with array sizes
 * saturating instead of wrapping. getTypeAtIndex walks nested arrays along an index path. A struct
 * accepts only fields that fit inside its byte size.
 */
#include "apx/appspace/Types.h"

#include "TypeArithmetic.h"

#include <utils/Containers.h>

#include <limits>

namespace apx::appspace
{

using detail::saturatingProduct;

// Comparing a key with a key set means membership, in either operand order.
bool operator== (const EnumKey& key, const EnumKeys& keys)
{
    return keys.contains (key);
}

bool operator== (const EnumKeys& keys, const EnumKey& key)
{
    return keys.contains (key);
}

// The element description is held through a shared_ptr to const, so copies of an Array share it;
// equality below compares its contents, not the pointer.
Array::Array (std::uint64_t count, Type elementType)
    : shared (std::make_shared<const Elements> (Elements { count, std::move (elementType) }))
{
}

bool Array::operator== (const Array& other) const
{
    return shared->count == other.shared->count && shared->type == other.shared->type;
}

Struct::Struct (std::uint64_t structSize)
    : byteSize (structSize)
{
}

Struct::Struct (std::uint64_t structSize, std::vector<Field> fields)
    : byteSize (structSize)
{
    for (auto& field : fields)
        addField (std::move (field));
}

void Struct::addField (Field field)
{
    const auto fieldSize = getSize (field.type);
    // The test is arranged so that offset + fieldSize is never computed and cannot overflow.
    // Example: with byteSize 8, an Int32 at offset 6 needs 4 bytes but only 2 remain, so the field
    // is dropped silently; at offset 4 it fits exactly.
    if (field.offset <= byteSize && fieldSize <= byteSize - field.offset)
        fieldList.push_back (std::move (field));
}

bool Struct::operator== (const Struct& other) const
{
    // Only the fields take part, so two structs with equal fields but different byte sizes compare
    // equal.
    return fieldList == other.fieldList;
}

bool Struct::Field::operator== (const Field& other) const
{
    return name == other.name && offset == other.offset && type == other.type;
}

Enum::Enum (std::optional<PrimitiveType> underlyingPrimitive)
    : underlying (std::move (underlyingPrimitive))
{
}

std::optional<std::int64_t> Enum::value (const EnumKey& key) const
{
    if (const auto it = values.find (key); it != values.end())
        return it->second;
    return std::nullopt;
}

void Enum::addEnumerator (Enumerator enumerator)
{
    // A repeated key overwrites the earlier value.
    values[enumerator.key] = enumerator.value;
}

bool Enum::operator== (const Enum& other) const
{
    // Only the key-value pairs are compared; the underlying primitive is not.
    return values == other.values;
}

Type toType (const PrimitiveType& primitive)
{
    return std::visit ([] (auto tag) -> Type { return tag; }, primitive);
}

ada::Result<PrimitiveType> toPrimitiveType (const Type& type)
{
    // Only the seven primitive tags convert. The three compound types match their exact overloads,
    // which win over the generic lambda.
    return std::visit (
        utils::variant::Visitor {
            [] (const Array&) -> ada::Result<PrimitiveType> { return ada::result::error ("not a primitive type"); },
            [] (const Struct&) -> ada::Result<PrimitiveType> { return ada::result::error ("not a primitive type"); },
            [] (const Enum&) -> ada::Result<PrimitiveType> { return ada::result::error ("not a primitive type"); },
            [] (auto tag) -> ada::Result<PrimitiveType> { return PrimitiveType { tag }; },
        },
        type);
}

juce::String getPrimitiveTypeName (const PrimitiveType& primitive)
{
    return std::visit (
        utils::variant::Visitor {
            [] (Bool) { return juce::String ("bool"); },
            [] (Int8) { return juce::String ("int8"); },
            [] (Int16) { return juce::String ("int16"); },
            [] (Int32) { return juce::String ("int32"); },
            [] (Uint8) { return juce::String ("uint8"); },
            [] (Uint16) { return juce::String ("uint16"); },
            [] (Uint32) { return juce::String ("uint32"); },
        },
        primitive);
}

std::uint64_t getSize (const Type& type)
{
    // An array's size is its count times its element size, saturating, so a count of 2^40 with
    // 2^40-byte elements reports UINT64_MAX instead of wrapping. An enum with no underlying
    // primitive has size 0.
    return std::visit (
        utils::variant::Visitor {
            [] (Bool) -> std::uint64_t { return 1; },
            [] (Int8) -> std::uint64_t { return 1; },
            [] (Int16) -> std::uint64_t { return 2; },
            [] (Int32) -> std::uint64_t { return 4; },
            [] (Uint8) -> std::uint64_t { return 1; },
            [] (Uint16) -> std::uint64_t { return 2; },
            [] (Uint32) -> std::uint64_t { return 4; },
            [] (const Array& array)
            { return saturatingProduct (array.elements().count, getSize (array.elements().type)); },
            [] (const Struct& s) { return s.size(); },
            [] (const Enum& e) -> std::uint64_t
            { return e.underlyingType() ? getSize (toType (*e.underlyingType())) : 0; },
        },
        type);
}

std::optional<Type> getTypeAtIndex (const Type& type, const Index& index)
{
    const Type* current = &type;

    // Each index step must land inside an array, and a non-array type accepts only a final 0, so a
    // scalar can be addressed as a one-element array. Example: for Array(3, Array(2, Int8)), both
    // {1, 0} and {1, 0, 0} give Int8, while {3} or {1, 0, 1} give nothing.
    for (std::size_t i = 0; i < index.size(); ++i)
    {
        const auto* array = std::get_if<Array> (current);

        if (array == nullptr)
        {
            if (index[i] == 0 && i + 1 == index.size())
                return *current;
            return std::nullopt;
        }

        // Negative indices are rejected before the unsigned cast, which would otherwise turn -1
        // into a huge value.
        if (index[i] < 0 || static_cast<std::uint64_t> (index[i]) >= array->elements().count)
            return std::nullopt;

        current = &array->elements().type;
    }

    return *current;
}

} // namespace apx::appspace
