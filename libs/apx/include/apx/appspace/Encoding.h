#pragma once

#include "apx/appspace/Member.h"
#include "apx/appspace/Types.h"

#include <ada/Errors.h>
#include <ada/Result.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

/*  Little-endian, packed encoding of app-space values held as juce::var. */
namespace apx::appspace
{

/** Bytes of the app space at an offset: what the device reads and writes. */
struct Slice
{
    std::uint64_t offset = 0;
    juce::MemoryBlock bytes;

    juce::Range<std::uint64_t> range() const { return { offset, offset + bytes.getSize() }; }
};

/** "Could not serialise. " followed by a detail. */
class SerialisationError : public ada::Exception
{
public:
    explicit SerialisationError (const std::string& detail);

    static ada::Result<void> fromBool (bool ok, const std::string& detail);
};

/** The application's image of the app space and the byte ranges that came from (or went to) the device. */
class Cache
{
public:
    /** The image read when the app space was created; its range is the first valid range. */
    explicit Cache (const Slice& initial);

    /** The element's current bytes; none when the index addresses nothing. Bytes past the image read 0. */
    std::optional<Slice> getSliceFromCache (const Member& member, const Index& index) const;

    /** A copy of the image's bytes of the range (0 past the image). */
    juce::MemoryBlock bytesOf (juce::Range<std::uint64_t> range) const;
    /** Overwrites the image with the slice, growing it when needed. Returns true when a byte changed. */
    bool store (const Slice& slice);

    bool isValid (juce::Range<std::uint64_t> range) const { return valid.containsRange (range); }
    void markValid (juce::Range<std::uint64_t> range) { valid.addRange (range); }

    const juce::MemoryBlock& getImage() const noexcept { return image; }
    const juce::SparseSet<std::uint64_t>& getValidRanges() const noexcept { return valid; }

private:
    juce::MemoryBlock image;
    juce::SparseSet<std::uint64_t> valid;
};

/** Encodes one value into the element's cached bytes; the cache itself is left alone. */
class Serialiser
{
public:
    explicit Serialiser (std::shared_ptr<const Cache> cache);

    /** The element's bytes with the value written over them. Fails when the index addresses nothing,
        when the value is outside the member's range (after rounding, as it is written) or does not encode. */
    ada::Result<Slice> serialise (const Member& member, const juce::var& value, const Index& index) const;

private:
    std::shared_ptr<const Cache> cache;
};

class Deserialiser
{
public:
    explicit Deserialiser (std::shared_ptr<const Cache> cache);

    /** The element decoded from the cache; an empty value when the index addresses nothing. */
    juce::var deserialise (const Member& member, const Index& index) const;

private:
    std::shared_ptr<const Cache> cache;
};

/** Encodes at the stream's position. The stream must already hold the bytes that fields not present in
    a struct value keep. */
ada::Result<void> serialise (juce::MemoryOutputStream& stream, const juce::var& value, const Type& type);
/** Encodes from the block's first byte; fails when the value would not fit in the block. */
ada::Result<void> serialise (juce::MemoryBlock& block, const juce::var& value, const Type& type);

juce::var deserialise (juce::MemoryInputStream& stream, const Type& type);
juce::var deserialise (const juce::MemoryBlock& block, const Type& type);
juce::var deserialise (const Slice& slice, const Type& type);

void advance (juce::MemoryOutputStream& stream, std::int64_t n);
void advance (juce::MemoryInputStream& stream, std::int64_t n);

/** The range check of a write: every integer the value is written as must lie in the member's range. */
bool isWithinValueRange (const Member& member, const juce::var& value);

} // namespace apx::appspace

namespace juce
{
template <>
struct VariantConverter<apx::appspace::EnumKey>
{
    static apx::appspace::EnumKey fromVar (const var& v) { return apx::appspace::EnumKey (v.toString()); }
    static var toVar (const apx::appspace::EnumKey& key) { return key.toString(); }
};
} // namespace juce
