/*
 * Tests the byte encoding of app-space values. The free functions `serialise` and `deserialise`
 * are checked against hand-written byte tables for primitives, arrays, structs and enums.
 * `Serialiser` and `Deserialiser` are then checked over a shared `Cache` built from a zeroed
 * 2040-byte image with one preset byte. Member descriptions come from the shared test document
 * through `MetadataParser` and `MembersAccess`. Failures are compared by their reader-visible text
 * through `errorText`.
 */
#include <apx/appspace/Encoding.h>
#include <apx/appspace/MembersAccess.h>

#include "ErrorText.h"
#include "TestDocuments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace apx::appspace;

namespace
{

// Copies a block's bytes into a vector so gtest can compare it with an expected table and print
// both on mismatch.
std::vector<std::uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// Builds a block holding exactly the given bytes, used as deserialiser input or as a prefilled
// write target.
juce::MemoryBlock blockOf (std::vector<std::uint8_t> bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// One table row: `expected` gives both the bytes to match and, by its length, the size of the
// buffer the value is written into.
struct EncodeCase
{
    const char* name;
    Type type;
    juce::var value;
    std::vector<std::uint8_t> expected;
};

TEST (Encoding, PrimitivesAreLittleEndianLowBitsWithRoundingHalfAwayFromZero)
{
    const std::vector<EncodeCase> cases {
        { "int16 -2", Int16 {}, -2, { 0xFE, 0xFF } },
        { "uint32 max", Uint32 {}, juce::int64 { 4294967295 }, { 0xFF, 0xFF, 0xFF, 0xFF } },
        { "int32 mixed", Int32 {}, 0x12345678, { 0x78, 0x56, 0x34, 0x12 } },
        { "uint8 300 keeps low bits", Uint8 {}, 300, { 0x2C } },
        { "2.5 rounds up", Uint8 {}, 2.5, { 3 } },
        { "-2.5 rounds down", Int8 {}, -2.5, { 0xFD } },
        { "2.4999 rounds to 2", Uint16 {}, 2.4999, { 2, 0 } },
        { "bool from 5", Bool {}, 5, { 1 } },
        { "bool false", Bool {}, false, { 0 } },
        { "NaN is 0", Int32 {}, std::nan (""), { 0, 0, 0, 0 } },
        { "huge float saturates", Int32 {}, 1.0e300, { 0xFF, 0xFF, 0xFF, 0xFF } },
    };

    for (const auto& c : cases)
    {
        // The buffer is exactly as long as the expected bytes and zero-filled, so any byte the
        // encoder leaves untouched shows up as 0 in the comparison.
        juce::MemoryBlock block (c.expected.size(), true);
        ASSERT_TRUE (serialise (block, c.value, c.type).has_value()) << c.name;
        EXPECT_EQ (bytesOf (block), c.expected) << c.name;
    }
}

// The same bytes decode by the type's signedness: 0xFF is -1 as Int8 but 255 as Uint8, and four
// 0xFF bytes are 4294967295 as Uint32. Any nonzero byte decodes as bool true, as the 0x02 row
// shows.
TEST (Encoding, PrimitivesDecodeSignedAndUnsigned)
{
    const std::vector<EncodeCase> cases {
        { "int8", Int8 {}, -1, { 0xFF } },
        { "uint8", Uint8 {}, 255, { 0xFF } },
        { "int16", Int16 {}, -2, { 0xFE, 0xFF } },
        { "uint16", Uint16 {}, 65534, { 0xFE, 0xFF } },
        { "int32", Int32 {}, -1, { 0xFF, 0xFF, 0xFF, 0xFF } },
        { "uint32 is not -1", Uint32 {}, juce::int64 { 4294967295 }, { 0xFF, 0xFF, 0xFF, 0xFF } },
        { "bool", Bool {}, true, { 0x02 } },
    };

    for (const auto& c : cases)
    {
        const auto decoded = deserialise (blockOf (c.expected), c.type);
        EXPECT_EQ (decoded, c.value) << c.name;
        // Value equality alone is not relied on here; this also pins whether the decoded var is a
        // bool, so a bool type must not decode to the number 1.
        EXPECT_EQ (decoded.isBool(), c.value.isBool()) << c.name;
    }
}

TEST (Encoding, ArraysNeedAListOfExactlyTheirCount)
{
    // Six Int16 elements take 12 bytes, matching the block below.
    const Type sixShorts = Array (6, Int16 {});
    juce::MemoryBlock block (12, true);

    juce::Array<juce::var> five { 1, 2, 3, 4, 5 };
    // A list one element short is rejected rather than partly written.
    auto tooShort = serialise (block, five, sixShorts);
    ASSERT_FALSE (tooShort);
    EXPECT_EQ (errorText (tooShort.error()), "Could not serialise. Array sizes don't match.");

    auto notAList = serialise (block, 3, sixShorts);
    ASSERT_FALSE (notAList);
    EXPECT_EQ (errorText (notAList.error()), "Could not serialise. Value is not array.");
    // Neither failed write touched the buffer; it is still the twelve zero bytes it was created
    // with.
    EXPECT_EQ (bytesOf (block), std::vector<std::uint8_t> (12, 0));

    juce::Array<juce::var> six { 1, -1, 3, 4, 5, 6 };
    ASSERT_TRUE (serialise (block, six, sixShorts));
    // A successful write round-trips, including -1 through the signed 16-bit element.
    EXPECT_EQ (deserialise (block, sixShorts), juce::var (six));
}

TEST (Encoding, StructWriteKeepsTheBytesOfFieldsNotInTheValue)
{
    // Field "a" is a uint8 at offset 0 and field "b" an int16 at offset 1, filling the 3 bytes.
    const Type pair = Struct (3, { { "a", Uint8 {}, 0 }, { "b", Int16 {}, 1 } });
    auto block = blockOf ({ 0xAA, 0xBB, 0xCC });

    auto value = juce::var (new juce::DynamicObject());
    value.getDynamicObject()->setProperty ("b", 1);
    value.getDynamicObject()->setProperty ("notAField", 9);
    ASSERT_TRUE (serialise (block, value, pair));
    // Only "b" was written, as 01 00 in little-endian order at offsets 1 and 2. Byte 0 keeps its
    // prior 0xAA because "a" is absent from the value, and the unknown key "notAField" is ignored.
    EXPECT_EQ (bytesOf (block), (std::vector<std::uint8_t> { 0xAA, 0x01, 0x00 }));

    const auto decoded = deserialise (block, pair);
    // Unsigned decoding gives 0xAA, that is 170, for the field the write left alone.
    EXPECT_EQ (decoded["a"], juce::var (0xAA));
    EXPECT_EQ (decoded["b"], juce::var (1));

    // A struct type needs an object value; a plain number fails.
    auto notAnObject = serialise (block, 1, pair);
    ASSERT_FALSE (notAnObject);
    EXPECT_EQ (errorText (notAnObject.error()), "Could not serialise. Could not serialise struct");
}

// Enums are written as their enumerator's number and read back as names.
TEST (Encoding, EnumsAreWrittenAndReadByName)
{
    Enum mode (PrimitiveType { Uint8 {} });
    mode.addEnumerator ({ "eDirectMonitorOff", 0 });
    mode.addEnumerator ({ "eDirectMonitorMono", 1 });
    mode.addEnumerator ({ "eDirectMonitorStereo", 2 });
    // This enumerator deliberately reuses the value 2 to test reverse lookup with duplicates.
    mode.addEnumerator ({ "eDirectMonitorWide", 2 });
    const Type type = mode;

    juce::MemoryBlock block (1, true);
    ASSERT_TRUE (serialise (block, "eDirectMonitorMono", type));
    EXPECT_EQ (bytesOf (block), std::vector<std::uint8_t> { 1 });
    // A byte that matches exactly one enumerator decodes to that single name as a string.
    EXPECT_EQ (deserialise (block, type), juce::var ("eDirectMonitorMono"));

    // Two names share 2 (in name order); nothing has 7.
    EXPECT_EQ (deserialise (blockOf ({ 2 }), type),
               juce::var (juce::Array<juce::var> { "eDirectMonitorStereo", "eDirectMonitorWide" }));
    // A value with no enumerator decodes to an empty list rather than to void or a number.
    EXPECT_EQ (deserialise (blockOf ({ 7 }), type), juce::var (juce::Array<juce::var> {}));

    // Writing a name that no enumerator has fails instead of writing a default.
    auto unknown = serialise (block, "eDirectMonitorLoud", type);
    ASSERT_FALSE (unknown);
    EXPECT_EQ (errorText (unknown.error()), "no matching enumerator found");

    // A default-constructed `Enum` has no underlying primitive, so it has no size and cannot be
    // written; reading it yields void.
    auto unsized = serialise (block, "eDirectMonitorMono", Type { Enum {} });
    ASSERT_FALSE (unsized);
    EXPECT_EQ (errorText (unsized.error()), "cannot serialise an unsized enum");
    EXPECT_TRUE (deserialise (block, Type { Enum {} }).isVoid());
}

// Fixture sharing one parsed test document and a cache image between the `Serialiser` and
// `Deserialiser` tests.
class SerialiserTest : public ::testing::Test
{
protected:
    SerialiserTest()
        : parser (apx::test::parseDocument (apx::test::testDocumentJson()))
        , members (parser)
    {
        // 2040 bytes covers the test document's app space, whose range the model tests expect to
        // be 0 to 2040.
        juce::MemoryBlock image (2040, true);
        // Byte 8 is the first element of "gain", whose member range is 8 to 10, so reads of that
        // element see 11.
        static_cast<std::uint8_t*> (image.getData())[8] = 11;
        // The cache is built from one slice starting at offset 0 that spans the whole image.
        cache = std::make_shared<Cache> (Slice { 0, image });
    }

    // Dereferences the lookup unchecked, so only names present in the test document may be passed.
    Member member (const char* name) const { return *members.getMember (name); }

    MetadataParser parser;
    MembersAccess members;
    std::shared_ptr<Cache> cache;
};

// The "gain" value range 0 to 70 is checked after rounding to the integer that would be stored. So
// 70.4 becomes 70 and passes, 70.6 becomes 71 and fails, and -0.6 becomes -1 and fails.
TEST_F (SerialiserTest, RangeIsCheckedOnTheIntegerThatIsWritten)
{
    const Serialiser serialiser (cache);
    struct Case
    {
        juce::var value;
        // An empty `written` marks a value the serialiser must reject.
        std::optional<std::uint8_t> written;
    };
    const std::vector<Case> cases {
        { 0, 0 }, { 70, 70 }, { 71, {} }, { -1, {} }, { 70.4, 70 }, { 70.6, {} }, { -0.4, 0 }, { -0.6, {} },
    };

    for (const auto& c : cases)
    {
        // Index {1} selects the second "gain" element, so the returned slice is one byte at offset
        // 8 + 1 = 9.
        const auto slice = serialiser.serialise (member ("gain"), c.value, { 1 });
        if (c.written)
        {
            ASSERT_TRUE (slice) << c.value.toString();
            EXPECT_EQ (slice->offset, 9u);
            EXPECT_EQ (bytesOf (slice->bytes), std::vector<std::uint8_t> { *c.written });
        }
        else
        {
            ASSERT_FALSE (slice) << c.value.toString();
            EXPECT_EQ (errorText (slice.error()), "Value outside of valid range");
        }
    }
}

// An empty index writes the whole array, and a single element out of range (71) fails the whole
// write.
TEST_F (SerialiserTest, RangeIsCheckedOnEveryElementOfAWholeArray)
{
    const Serialiser serialiser (cache);
    EXPECT_TRUE (serialiser.serialise (member ("gain"), juce::Array<juce::var> { 0, 70 }, {}));
    EXPECT_FALSE (serialiser.serialise (member ("gain"), juce::Array<juce::var> { 0, 71 }, {}));
}

// "gain" has two elements, so index 2 has no byte range. Writing there fails, and reading there
// gives void.
TEST_F (SerialiserTest, ElementsOutsideTheMemberHaveNoSlice)
{
    const Serialiser serialiser (cache);
    const Deserialiser deserialiser (cache);

    auto outside = serialiser.serialise (member ("gain"), 1, { 2 });
    ASSERT_FALSE (outside);
    EXPECT_EQ (errorText (outside.error()), "Could not get member slice");
    EXPECT_TRUE (deserialiser.deserialise (member ("gain"), { 2 }).isVoid());
    // Reading index 0 returns the byte preset in the fixture image.
    EXPECT_EQ (deserialiser.deserialise (member ("gain"), { 0 }), juce::var (11));
    // A whole-array read returns every element in order: the preset 11, then the untouched zero.
    EXPECT_EQ (deserialiser.deserialise (member ("gain"), {}), juce::var (juce::Array<juce::var> { 11, 0 }));
}

// `serialise` returns the bytes to send and does not write them into the cache image.
TEST_F (SerialiserTest, SerialiserLeavesTheCacheAlone)
{
    const Serialiser serialiser (cache);
    ASSERT_TRUE (serialiser.serialise (member ("gain"), 42, { 0 }));
    EXPECT_EQ (static_cast<const std::uint8_t*> (cache->getImage().getData())[8], 11);
}

} // namespace
