#pragma once

#include <ada/Result.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

namespace apx::appspace
{

/** An element index or an array shape: one entry per dimension, outermost first. */
using Index = std::vector<int>;
using Shape = std::vector<int>;

// Primitive tags. Every tag equals every other tag of its kind.
struct Bool
{
    bool operator== (const Bool&) const = default;
};
struct Int8
{
    bool operator== (const Int8&) const = default;
};
struct Int16
{
    bool operator== (const Int16&) const = default;
};
struct Int32
{
    bool operator== (const Int32&) const = default;
};
struct Uint8
{
    bool operator== (const Uint8&) const = default;
};
struct Uint16
{
    bool operator== (const Uint16&) const = default;
};
struct Uint32
{
    bool operator== (const Uint32&) const = default;
};

/** The result of primitive-name parsing and the underlying type of an enum. */
using PrimitiveType = std::variant<Bool, Uint8, Uint16, Uint32, Int8, Int16, Int32>;

/** The name of an enumerator; ordered by text and hashable. */
class EnumKey
{
public:
    EnumKey() = default;
    EnumKey (juce::String keyText)
        : text (std::move (keyText))
    {
    }
    EnumKey (const char* keyText)
        : text (keyText)
    {
    }

    const juce::String& toString() const noexcept { return text; }

    bool operator== (const EnumKey& other) const { return text == other.text; }
    bool operator<(const EnumKey& other) const { return text < other.text; }

private:
    juce::String text;
};

struct EnumKeyHash
{
    std::size_t operator() (const EnumKey& key) const noexcept { return key.toString().hash(); }
};

/** An unordered set of enumerator names; a key compares equal to a set that contains it. */
class EnumKeys
{
public:
    EnumKeys() = default;
    EnumKeys (std::initializer_list<EnumKey> keys)
        : set (keys)
    {
    }

    void insert (EnumKey key) { set.insert (std::move (key)); }
    bool contains (const EnumKey& key) const { return set.contains (key); }
    std::size_t size() const noexcept { return set.size(); }
    auto begin() const { return set.begin(); }
    auto end() const { return set.end(); }

private:
    std::unordered_set<EnumKey, EnumKeyHash> set;
};

bool operator== (const EnumKey& key, const EnumKeys& keys);
bool operator== (const EnumKeys& keys, const EnumKey& key);

class Array;
class Struct;
class Enum;

using Type = std::variant<Bool, Int8, Int16, Int32, Uint8, Uint16, Uint32, Array, Struct, Enum>;

/** A fixed number of elements of one type; a multi-dimensional array is an array of arrays. */
class Array
{
public:
    struct Elements;

    Array (std::uint64_t count, Type elementType);

    const Elements& elements() const noexcept { return *shared; }

    bool operator== (const Array& other) const;

private:
    std::shared_ptr<const Elements> shared;
};

/** Fields at fixed offsets inside a block of a given size. */
class Struct
{
public:
    struct Field;

    explicit Struct (std::uint64_t structSize);
    Struct (std::uint64_t structSize, std::vector<Field> fieldList);

    std::uint64_t size() const noexcept { return byteSize; }
    const std::vector<Field>& fields() const noexcept { return fieldList; }

    /** Adds the field unless it does not fit inside the struct, in which case it is dropped. */
    void addField (Field field);

    /** Compares the fields only, not the sizes. */
    bool operator== (const Struct& other) const;

private:
    std::uint64_t byteSize = 0;
    std::vector<Field> fieldList;
};

/** Named integer values over an underlying primitive type; without one the enum has no size. */
class Enum
{
public:
    struct Enumerator
    {
        EnumKey key;
        std::int64_t value = 0;

        bool operator== (const Enumerator&) const = default;
    };

    Enum() = default;
    explicit Enum (std::optional<PrimitiveType> underlying);

    const std::optional<PrimitiveType>& underlyingType() const noexcept { return underlying; }
    const std::map<EnumKey, std::int64_t>& enumerators() const noexcept { return values; }
    std::optional<std::int64_t> value (const EnumKey& key) const;
    void addEnumerator (Enumerator enumerator);

    /** Compares the enumerators only, not the underlying types. */
    bool operator== (const Enum& other) const;

private:
    std::optional<PrimitiveType> underlying;
    std::map<EnumKey, std::int64_t> values;
};

struct Array::Elements
{
    std::uint64_t count = 0;
    Type type;
};

struct Struct::Field
{
    juce::String name;
    Type type;
    std::uint64_t offset = 0;

    bool operator== (const Field& other) const;
};

Type toType (const PrimitiveType& primitive);
/** Fails with "not a primitive type" for arrays, structs and enums. */
ada::Result<PrimitiveType> toPrimitiveType (const Type& type);

/** The name of a primitive type as the metadata writes it ("bool", "uint8", ...). */
juce::String getPrimitiveTypeName (const PrimitiveType& primitive);

/** Bytes of one value of the type; an enum without an underlying type has 0. Saturates. */
std::uint64_t getSize (const Type& type);

/** The type of the element or sub-array the index addresses; the empty index gives the type itself. */
std::optional<Type> getTypeAtIndex (const Type& type, const Index& index);

} // namespace apx::appspace
