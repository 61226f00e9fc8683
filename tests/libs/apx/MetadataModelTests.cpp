/*
 * Tests how `MetadataParser` and `MembersAccess` turn a JSON device description into a directory
 * of app-space members. It checks each member's byte range, type, array shape, notification bits,
 * value range and access policy. It also covers parameter-buffer and flash-message lookup, byte
 * ranges for array indices and type equality. Members that are malformed, do not fit, or nest
 * without end must be dropped while the other members stay. Most tests build small documents with
 * `documentWith`; the fixture uses the shared test document.
 */
#include <apx/appspace/MembersAccess.h>
#include <apx/appspace/MetadataParser.h>

#include "ErrorText.h"
#include "TestDocuments.h"

#include <gtest/gtest.h>

using namespace apx::appspace;

namespace
{

/** A document whose APP_SPACE has the given members (JSON text of the "members" object) and extra
    structs and enums. */
apx::metadata::Metadata documentWith (const juce::String& members, const juce::String& structs = {},
                                      const juce::String& enums = {}, const juce::String& appSpaceExtra = {})
{
    // Splices the pieces into one JSON text. A comma is inserted after `structs` and after
    // `appSpaceExtra` only when they are non-empty, so callers pass fragments without trailing
    // commas. APP_SPACE always ends up as a struct whose "members" object is `members`.
    return apx::test::parseDocument ("{ \"enums\": {" + enums + "}, \"structs\": {" + structs +
                                     (structs.isEmpty() ? "" : ",") + "\"APP_SPACE\": {" + appSpaceExtra +
                                     (appSpaceExtra.isEmpty() ? "" : ",") + "\"members\": {" + members + "} } } }");
}

// Fixture parsing the shared test document once per test.
class TestDocumentModel : public ::testing::Test
{
protected:
    TestDocumentModel()
        : parser (apx::test::parseDocument (apx::test::testDocumentJson()))
        , members (parser)
    {
    }

    MetadataParser parser;
    MembersAccess members;
};

TEST_F (TestDocumentModel, MembersCarryTheirDescriptions)
{
    // Counts every member the shared document defines that passed parsing.
    EXPECT_EQ (members.getMemberNames().size(), 11u);

    const auto gain = *members.getMember ("gain");
    // "gain" spans bytes 8 to 10: two one-byte elements, matching its `Array (2, Uint8)` type and
    // shape {2}.
    EXPECT_EQ (gain.range, juce::Range<std::uint64_t> (8, 10));
    EXPECT_EQ (gain.type, Type (Array (2, Uint8 {})));
    EXPECT_EQ (gain.arrayShape, Shape { 2 });
    EXPECT_EQ (gain.notifyDevice, 7u);
    EXPECT_EQ (gain.notifyClient, apx::test::gainBit);
    EXPECT_FALSE (gain.setViaParameterBuffer);
    EXPECT_EQ (gain.valueRange, juce::Range<std::int64_t> (0, 70));
    // No access policy in the description leaves this empty, which the access checks below treat
    // as unrestricted.
    EXPECT_FALSE (gain.accessPolicy);

    const auto levels = *members.getMember ("levels");
    EXPECT_EQ (levels.type, Type (Array (6, Int16 {})));
    EXPECT_TRUE (levels.setViaParameterBuffer);

    const auto mode = *members.getMember ("mode");
    EXPECT_EQ (mode.notifyDevice, 0u);
    EXPECT_TRUE (std::holds_alternative<Enum> (mode.type));
    // An enum's size is that of its underlying primitive, here one byte.
    EXPECT_EQ (getSize (mode.type), 1u);

    const auto pair = std::get<Struct> (members.getMember ("pair")->type);
    EXPECT_EQ (pair.size(), 3u);
    ASSERT_EQ (pair.fields().size(), 2u);
    EXPECT_EQ (pair.fields()[1].name, "b");
    // Struct fields keep their offset within the struct, not within the app space.
    EXPECT_EQ (pair.fields()[1].offset, 1u);

    EXPECT_EQ (members.getMemberAccessPolicy ("version"), AccessPolicy::readOnly);
    EXPECT_FALSE (members.canWriteMember ("version"));
    EXPECT_TRUE (members.canReadMember ("version"));
    EXPECT_FALSE (members.canReadMember ("secret"));
    // A name with no member reports as both readable and writable, so existence has to be checked
    // separately.
    EXPECT_TRUE (members.canReadMember ("noSuchMember"));
    EXPECT_TRUE (members.canWriteMember ("noSuchMember"));

    // The app-space range spans from the lowest start to the highest end over all accepted
    // members.
    EXPECT_EQ (members.getAppSpaceRange(), juce::Range<std::uint64_t> (0, 2040));
}

TEST_F (TestDocumentModel, ParameterBufferAndMessages)
{
    const auto buffer = members.getParameterBuffer();
    ASSERT_TRUE (buffer);
    // With no custom names given, the shared document's parameter buffer uses these two members.
    EXPECT_EQ (buffer->index.name, "parameterChannel");
    EXPECT_EQ (buffer->value.name, "parameterValue");

    EXPECT_EQ (parser.getSaveToFlashImmediateNotification(), 100u);
    EXPECT_EQ (parser.getSaveToFlashDeferredNotification(), 101u);
    EXPECT_EQ (parser.getNotificationToDevice ("eMSG_GAIN"), 7u);
    // Message lookup returns an empty optional for a name that is not defined.
    EXPECT_FALSE (parser.getNotificationToDevice ("eMSG_NONE"));
}

TEST_F (TestDocumentModel, ChangedMembersShareABit)
{
    // A member is reported when its notify-client bits overlap the mask. The extra bit 1 adds no
    // member here, and bit 31 alone matches none.
    const auto changed = members.getChangedMembers (apx::test::gainBit | apx::test::levelsBit | 1);
    ASSERT_EQ (changed.size(), 2u);
    EXPECT_TRUE (changed.contains ("gain"));
    EXPECT_TRUE (changed.contains ("levels"));
    EXPECT_TRUE (members.getChangedMembers (1u << 31).empty());
}

// "matrix" spans 6 one-byte bytes from 2034 as 2 rows of 3. Index {1, 2} therefore maps to 2034 +
// 1*3 + 2 = 2039, and {1} to the whole row 2037 to 2040. Out-of-range rows or columns, negative
// entries and too many indices give no range.
TEST_F (TestDocumentModel, RangesForIndices)
{
    const auto matrix = *members.getMember ("matrix");
    using R = juce::Range<std::uint64_t>;
    struct Case
    {
        Index index;
        std::optional<R> range;
    };
    const std::vector<Case> cases {
        { {}, R (2034, 2040) },    { { 0, 0 }, R (2034, 2035) },  { { 1, 2 }, R (2039, 2040) },
        { { 1 }, R (2037, 2040) }, { { 2 }, std::nullopt },       { { 0, 3 }, std::nullopt },
        { { -1 }, std::nullopt },  { { 0, 0, 0 }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (matrix.getRangeForIndex (c.index), c.range) << ::testing::PrintToString (c.index);

    // "version" accepts index 0, which covers bytes 28 to 30, but rejects index 1. Type lookup
    // rejects index 1 the same way.
    const auto version = *members.getMember ("version");
    EXPECT_EQ (version.getRangeForIndex ({ 0 }), R (28, 30));
    EXPECT_FALSE (version.getRangeForIndex ({ 1 }));
    EXPECT_FALSE (getTypeAtIndex (version.type, { 1 }));
    EXPECT_FALSE (members.getMember ("gain")->getRangeForIndex ({ 2 }));
}

// A JSON null counts the same as an absent key and takes its default.
TEST (MetadataModel, AbsentAndNullKeysTakeTheirDefaults)
{
    const auto document = documentWith (R"("plain": { "type": "uint16", "offset": 2, "size": 2, "array-shape": null,
                                                      "notify-device": null, "notify-client": null, "range": null,
                                                      "access-policy": "readonly" },
                                            "bare": { "type": "bool" })");
    const MembersAccess members { MetadataParser (document) };

    const auto plain = *members.getMember ("plain");
    EXPECT_FALSE (plain.arrayShape);
    EXPECT_EQ (plain.notifyDevice, 0u);
    EXPECT_EQ (plain.notifyClient, 0u);
    EXPECT_FALSE (plain.valueRange);
    // Even with an "access-policy" text present, this member's policy is expected to stay empty.
    EXPECT_FALSE (plain.accessPolicy);

    // A one-byte type in a member of size 0 does not fit and is left out.
    EXPECT_FALSE (members.getMember ("bare"));
}

// The parameter buffer is found by two member names, chosen by the "parameter-buffer" key.
TEST (MetadataModel, ParameterBufferNames)
{
    const auto pb = R"("parameterChannel": { "type": "int32", "offset": 0, "size": 4 },
                       "parameterValue": { "type": "int32", "offset": 4, "size": 4 },
                       "idx": { "type": "int32", "offset": 8, "size": 4 })";

    // A null "parameter-buffer" falls back to the default names, which this document defines.
    EXPECT_TRUE (
        MembersAccess (MetadataParser (documentWith (pb, {}, {}, R"("parameter-buffer": null)"))).getParameterBuffer());

    const MembersAccess named (MetadataParser (
        documentWith (pb, {}, {}, R"("parameter-buffer": { "index": "idx", "value": "parameterValue" })")));
    ASSERT_TRUE (named.getParameterBuffer());
    // An object with both keys renames the members used, here "idx" as the index.
    EXPECT_EQ (named.getParameterBuffer()->index.name, "idx");

    // An object naming only the index gives no buffer; the value name does not fall back to its
    // default.
    EXPECT_FALSE (
        MembersAccess (MetadataParser (documentWith (pb, {}, {}, R"("parameter-buffer": { "index": "idx" })")))
            .getParameterBuffer());
    // This document has no "parameterChannel", and its "parameterValue" has no offset, so no
    // buffer is found.
    EXPECT_FALSE (MembersAccess (MetadataParser (documentWith (R"("parameterValue": { "type": "int32", "size": 4 })")))
                      .getParameterBuffer());
}

// With no dedicated deferred-save message, the deferred notification uses the async flash-control
// enumerator (5). The immediate one stays empty.
TEST (MetadataModel, DeferredSaveFallsBackToTheAsyncMessage)
{
    const MetadataParser parser (
        documentWith ("", {}, R"("eDEV_APX_USER_MESSAGE_TYPE": { "enumerators": { "eMSG_FLASH_CTRL_ASYNC": 5 } })"));
    EXPECT_EQ (parser.getSaveToFlashDeferredNotification(), 5u);
    EXPECT_FALSE (parser.getSaveToFlashImmediateNotification());
}

// An enum without an underlying type has size 0 and still forms a member, with an empty byte
// range.
TEST (MetadataModel, EnumWithoutTypeHasNoSizeAndStructFieldsThatDoNotFitAreDropped)
{
    // In struct "S" of size 2, "wide" would end at 1 + 2 = 3 and "far" starts at 9. Both are
    // dropped and only "a" remains.
    const MetadataParser parser (documentWith (
        R"("flag": { "type": "eLoose", "offset": 4, "size": 0 }, "s": { "type": "S", "offset": 0, "size": 2 })",
        R"("S": { "members": { "a": { "type": "uint8", "offset": 0, "size": 1 },
                               "wide": { "type": "uint16", "offset": 1, "size": 2 },
                               "far": { "type": "uint8", "offset": 9, "size": 1 } } })",
        R"("eLoose": { "enumerators": { "x": 1 } })"));
    const MembersAccess members (parser);

    ASSERT_TRUE (members.getMember ("flag"));
    EXPECT_EQ (getSize (members.getMember ("flag")->type), 0u);
    EXPECT_TRUE (members.getMember ("flag")->range.isEmpty());

    const auto s = std::get<Struct> (members.getMember ("s")->type);
    ASSERT_EQ (s.fields().size(), 1u);
    EXPECT_EQ (s.fields()[0].name, "a");

    EXPECT_EQ (errorText (parser.parseType ("nothing", std::nullopt, 4).error()), "unknown type: nothing");
    // Primitive names are matched exactly, so the upper-case spelling is not recognised.
    EXPECT_EQ (errorText (parser.parsePrimitiveType ("UINT8").error()), "not a primitive type");
    // Each parse function checks which section the name lives in: a struct name is not an enum,
    // and an enum name is not a struct.
    EXPECT_EQ (errorText (parser.parseEnum ("S").error()), "enum is not an object");
    EXPECT_EQ (errorText (parser.parseStruct ("eLoose", 4).error()), "struct is not an object");
}

// Struct equality compares fields and their offsets but not the total size. Enum equality compares
// enumerators but not the underlying type, while array equality includes the element count.
TEST (MetadataModel, TypeEqualityIgnoresStructSizesAndEnumUnderlyingTypes)
{
    EXPECT_EQ (Type (Struct (4, { { "a", Uint8 {}, 0 } })), Type (Struct (8, { { "a", Uint8 {}, 0 } })));
    EXPECT_NE (Type (Struct (4, { { "a", Uint8 {}, 0 } })), Type (Struct (4, { { "a", Uint8 {}, 1 } })));
    Enum a (PrimitiveType { Uint8 {} }), b;
    a.addEnumerator ({ "x", 1 });
    b.addEnumerator ({ "x", 1 });
    EXPECT_EQ (Type (a), Type (b));
    EXPECT_NE (Type (Array (2, Uint8 {})), Type (Array (3, Uint8 {})));
    // An `EnumKey` equals an `EnumKeys` list when it is one of the names in that list. A list
    // without the key is unequal.
    EXPECT_TRUE (EnumKey ("x") == (EnumKeys { "x", "y" }));
    EXPECT_FALSE ((EnumKeys { "y" }) == EnumKey ("x"));
}

// Hostile descriptions: each is left out of the directory while the good member next to it stays.
TEST (MetadataModel, MembersThatDoNotFitOrNestWithoutEndAreRejected)
{
    // "Self" and "Ping"/"Pong" form reference cycles. "Wide" holds 4 fields of "Wide2", which
    // holds 4 arrays of 64 values, so one "Wide" is 1024 values.
    const juce::String structs = R"(
        "Self": { "members": { "inner": { "type": "Self", "offset": 0, "size": 4 } } },
        "Ping": { "members": { "pong": { "type": "Pong", "offset": 0, "size": 4 } } },
        "Pong": { "members": { "ping": { "type": "Ping", "offset": 0, "size": 4 } } },
        "Wide": { "members": { "a": { "type": "Wide2", "offset": 0, "size": 64 }, "b": { "type": "Wide2", "offset": 0, "size": 64 },
                               "c": { "type": "Wide2", "offset": 0, "size": 64 }, "d": { "type": "Wide2", "offset": 0, "size": 64 } } },
        "Wide2": { "members": { "a": { "type": "uint8", "offset": 0, "size": 64, "array-shape": [64] },
                                "b": { "type": "uint8", "offset": 0, "size": 64, "array-shape": [64] },
                                "c": { "type": "uint8", "offset": 0, "size": 64, "array-shape": [64] },
                                "d": { "type": "uint8", "offset": 0, "size": 64, "array-shape": [64] } } })";

    // Builds a chain D0 to D20 in which each struct holds the next, 21 struct levels deep. It
    // starts with a comma so it can be appended after `structs`.
    juce::String deep;
    for (int i = 0; i < 20; ++i)
        deep << ",\"D" << i << "\": { \"members\": { \"x\": { \"type\": \"D" << (i + 1)
             << "\", \"offset\": 0, \"size\": 1 } } }";
    deep << ",\"D20\": { \"members\": { \"x\": { \"type\": \"uint8\", \"offset\": 0, \"size\": 1 } } }";

    struct Case
    {
        const char* name;
        juce::String description;
    };
    // "end past" ends at 65000 + 1000 = 66000, beyond the 65536-byte limit. The overflow case adds
    // two maximal int64 values. "too many" has 128 "Wide" elements, 131072 values in total.
    const std::vector<Case> cases {
        { "offset past the app space", R"({ "type": "uint8", "offset": 65536, "size": 1 })" },
        { "end past the app space", R"({ "type": "uint8", "offset": 65000, "size": 1000, "array-shape": [1000] })" },
        { "negative size", R"({ "type": "uint8", "offset": 0, "size": -1 })" },
        { "negative offset", R"({ "type": "uint8", "offset": -4, "size": 1 })" },
        { "overflowing end", R"({ "type": "uint8", "offset": 9223372036854775807, "size": 9223372036854775807 })" },
        { "huge float offset", R"({ "type": "uint8", "offset": 1e300, "size": 1 })" },
        { "type larger than size", R"({ "type": "uint32", "offset": 0, "size": 2 })" },
        { "shape not a list", R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": 4 })" },
        { "empty shape", R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": [] })" },
        { "zero dimension", R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": [0] })" },
        { "negative dimension", R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": [-2] })" },
        { "more elements than bytes",
          R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": [2000000000, 2000000000] })" },
        { "array of unsized enums", R"({ "type": "eLoose", "offset": 0, "size": 8, "array-shape": [8] })" },
        { "struct naming itself", R"({ "type": "Self", "offset": 0, "size": 4 })" },
        { "structs naming each other", R"({ "type": "Ping", "offset": 0, "size": 4 })" },
        { "nesting too deep", R"({ "type": "D0", "offset": 0, "size": 1 })" },
        { "too many values", R"({ "type": "Wide", "offset": 0, "size": 8192, "array-shape": [128] })" },
        { "description not an object", R"(17)" },
        { "unknown type", R"({ "type": "float", "offset": 0, "size": 4 })" },
        { "no type", R"({ "offset": 0, "size": 4 })" },
    };

    for (const auto& c : cases)
    {
        // Each document pairs a valid one-byte "good" member with the bad description, using the
        // shared structs, the deep chain and a typeless enum.
        const auto document =
            documentWith (R"("good": { "type": "uint8", "offset": 0, "size": 1 }, "bad": )" + c.description,
                          structs + deep, R"("eLoose": { "enumerators": { "x": 1 } })");
        const MetadataParser parser (document);
        const MembersAccess members (parser);
        EXPECT_FALSE (members.getMember ("bad")) << c.name;
        EXPECT_TRUE (members.getMember ("good")) << c.name;
        // The app-space range is still just 0 to 1, so a rejected member contributes nothing to
        // it.
        EXPECT_EQ (members.getAppSpaceRange(), juce::Range<std::uint64_t> (0, 1)) << c.name;
    }
}

// Both members end exactly at 65536: a byte at 65535, and a 256 x 256 array of 65536 one-byte
// elements.
TEST (MetadataModel, LargestAcceptedMemberEndsAtTheAppSpaceLimit)
{
    const MembersAccess members (
        MetadataParser (documentWith (R"("last": { "type": "uint8", "offset": 65535, "size": 1 },
                         "all": { "type": "uint8", "offset": 0, "size": 65536, "array-shape": [256, 256] })")));
    EXPECT_TRUE (members.getMember ("last"));
    EXPECT_TRUE (members.getMember ("all"));
    EXPECT_EQ (members.getAppSpaceRange().getEnd(), 65536u);
}

// When APP_SPACE is not an object, there are no members, the app-space range is empty and there is
// no parameter buffer.
TEST (MetadataModel, DocumentWithoutAppSpaceHasNoMembers)
{
    const MembersAccess members (MetadataParser (apx::test::parseDocument (R"({ "structs": { "APP_SPACE": 3 } })")));
    EXPECT_TRUE (members.getMemberNames().empty());
    EXPECT_TRUE (members.getAppSpaceRange().isEmpty());
    EXPECT_FALSE (members.getParameterBuffer());
}

} // namespace
