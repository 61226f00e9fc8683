/*
 * Checks JsonElement, a handle on a juce::var. Its validity and equality follow the variant's
 * loose comparison. Typed, array, child, Uuid and URL getters fall back to defaults and log some
 * misses. Setters and builders are checked through the text the document writes. Several handles
 * can share one underlying object. The helpers build elements by parsing text through JsonDocument
 * and compare them by their one-line form.
 */
#include <testsupport/LogCapture.h>
#include <trelvane/JsonDocument.h>
#include <trelvane/JsonElement.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using trelvane::JsonElement;

using Lines = std::vector<std::string>;

// Reports a parse failure in the calling test, but still returns the root, which is then the
// default invalid element.
JsonElement parsed (const juce::String& text)
{
    const trelvane::JsonDocument document (text);
    EXPECT_TRUE (document.parsedCorrectly()) << text << ": " << document.getParseResult().getErrorMessage();
    return document.getDocumentElement();
}

// Wrapping the element in a document gives its one-line text, so any element can be compared as a
// string.
std::string oneLine (const JsonElement& element)
{
    return trelvane::JsonDocument (element).toString (true).toStdString();
}

// A new object on each call, so two calls give objects that differ by identity.
juce::var emptyObject()
{
    return juce::var (new juce::DynamicObject());
}

// 0, 0.0, false and empty text count as invalid, like void, while an empty object or empty array
// is valid.
TEST (JsonElement, OnlyValuesLooselyEqualToVoidAreInvalid)
{
    const struct
    {
        const char* what;
        juce::var value;
        bool valid;
    } cases[] = {
        { "void", juce::var(), false },
        { "int 0", juce::var (0), false },
        { "double 0", juce::var (0.0), false },
        { "false", juce::var (false), false },
        { "empty text", juce::var (""), false },
        { "empty object", emptyObject(), true },
        { "empty array", juce::var (juce::Array<juce::var>()), true },
        { "int 1", juce::var (1), true },
        { "true", juce::var (true), true },
        { "text", juce::var ("a"), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonElement (c.value).isValid(), c.valid) << c.what;

    // A default-constructed element is invalid, like void.
    EXPECT_FALSE (JsonElement().isValid());
}

// Numbers and texts compare by value after conversion, so 1, 1.0 and "1" are equal, and arrays
// compare element by element. Objects compare by identity: two empty objects differ, while two
// handles on one object are equal.
TEST (JsonElement, EqualityIsLooseForValuesAndIdentityForObjects)
{
    EXPECT_EQ (JsonElement (1), JsonElement (1.0));
    EXPECT_EQ (JsonElement (1), JsonElement ("1"));
    EXPECT_EQ (parsed ("[1, \"a\"]"), parsed ("[1.0, \"a\"]"));
    EXPECT_NE (parsed ("[1, \"a\"]"), parsed ("[1, \"b\"]"));

    const JsonElement object (emptyObject());
    EXPECT_EQ (object, JsonElement (object.getElement()));
    EXPECT_NE (object, JsonElement (emptyObject()));
}

TEST (JsonElement, TypedGettersAnswerTheDefaultUnlessTheAttributeHoldsAValue)
{
    // "missingNot" exists so that "missing", a distinct name, is absent while the object still has
    // members.
    const auto object = parsed (R"({"missingNot": 1, "null": null, "three": 3, "threeText": "3", "half": "0.5",
                                    "big": 5000000000, "yes": true, "array": [1]})");

    const struct
    {
        const char* what;
        JsonElement element;
        const char* name;
        int expected;
    } cases[] = {
        { "missing", object, "missing", 7 },
        { "null", object, "null", 7 },
        { "element is an array", parsed ("[3]"), "three", 7 },
        { "element is a number", JsonElement (3), "three", 7 },
        { "element is void", JsonElement(), "three", 7 },
        { "number", object, "three", 3 },
        { "text of digits", object, "threeText", 3 },
        { "empty name", object, "", 7 },
    };
    // Missing and null attributes, an element that is not an object, and an empty name all give
    // the default 7. Text of digits converts, so "3" gives 3.
    for (const auto& c : cases)
        EXPECT_EQ (c.element.getIntAttribute (c.name, 7), c.expected) << c.what;

    // A null attribute exists but is not non-null, which is why the typed getters treat it as
    // missing.
    EXPECT_TRUE (object.hasAttribute ("null"));
    EXPECT_FALSE (object.hasNonNullAttribute ("null"));
    EXPECT_TRUE (object.hasNonNullAttribute ("three"));
    EXPECT_FALSE (object.hasAttribute ("missing"));

    // A number is read back as its text, and the text "0.5" is read as a number.
    EXPECT_EQ (object.getStringAttribute ("three", "x"), "3");
    EXPECT_EQ (object.getStringAttribute ("null", "x"), "x");
    EXPECT_DOUBLE_EQ (object.getDoubleAttribute ("half", 2.0), 0.5);
    EXPECT_FLOAT_EQ (object.getFloatAttribute ("half", 2.0f), 0.5f);
    EXPECT_FLOAT_EQ (object.getFloatAttribute ("missing", 2.0f), 2.0f);
    EXPECT_EQ (object.getInt64Attribute ("big", 1), 5000000000LL);
    EXPECT_EQ (object.getInt64Attribute ("null", 9), 9);
    EXPECT_TRUE (object.getBoolAttribute ("yes", false));
    // A null attribute gives the default true rather than a value converted from null.
    EXPECT_TRUE (object.getBoolAttribute ("null", true));
    EXPECT_FALSE (object.getBoolAttribute ("missing", false));
}

// The string array keeps the first of each repeated text in order and turns the number 1 into "1",
// which then repeats the later "1". The result is {"a", "b", "1"}. The plain array keeps all five
// values. A missing name gives an empty result without logging. A name holding something that is
// not an array, even null, gives an empty result and is logged.
TEST (JsonElement, ArrayGettersKeepOrderDropRepeatedTextsAndLogWhatIsNoArray)
{
    const auto object = parsed (R"({"texts": ["a", "b", "a", 1, "1"], "number": 4, "null": null,
                                    "children": [{"n": 1}, {"n": 2}]})");
    const testsupport::LogCapture log;

    EXPECT_EQ (object.getStringArrayAttribute ("texts"), juce::StringArray ({ "a", "b", "1" }));
    EXPECT_EQ (object.getArrayAttribute ("texts").size(), 5);
    EXPECT_TRUE (object.getStringArrayAttribute ("missing").isEmpty());
    EXPECT_TRUE (object.getArrayAttribute ("missing").isEmpty());
    EXPECT_TRUE (object.getChildArray ("missing").isEmpty());
    EXPECT_TRUE (log.linesContaining ("").empty());

    // Reading an array of objects as elements logs nothing either.
    const auto children = object.getChildArray ("children");
    ASSERT_EQ (children.size(), 2);
    EXPECT_EQ (children[1].getIntAttribute ("n", 0), 2);
    EXPECT_TRUE (log.linesContaining ("").empty());

    EXPECT_TRUE (object.getStringArrayAttribute ("number").isEmpty());
    EXPECT_TRUE (object.getArrayAttribute ("null").isEmpty());
    EXPECT_EQ (log.linesContaining (""),
               Lines ({ "ERROR: Json doesn't have array property (or couldnt convert from) named number",
                        "ERROR: Json doesn't have array property (or couldnt convert from) named null" }));
}

// Any existing attribute is returned as the child, a null one as an invalid element, without
// logging. Only an absent name is logged.
TEST (JsonElement, AChildIsAnyExistingAttributeAndAMissingOneIsLogged)
{
    const auto object = parsed (R"({"child": {"n": 1}, "null": null})");
    const testsupport::LogCapture log;

    EXPECT_EQ (object.getChildElement ("child").getIntAttribute ("n", 0), 1);
    EXPECT_FALSE (object.getChildElement ("null").isValid());
    EXPECT_TRUE (log.linesContaining ("").empty());

    EXPECT_FALSE (object.getChildElement ("absent").isValid());
    EXPECT_EQ (log.linesContaining (""), Lines ({ "ERROR: Json doesn't have child named absent" }));
}

// Any 36-character text is read whatever the case or the place of its dashes. A missing or null
// attribute is quiet only when allowMissing is set. Empty text is logged even then, text of the
// wrong length is logged as such, and all dashes give a null Uuid, which is logged.
TEST (JsonElement, UuidAttributesAreReadFromTheirThirtySixCharacterText)
{
    const juce::Uuid expected ("0123456789abcdef0123456789abcdef");
    const auto object = parsed (R"({"dashed": "01234567-89ab-cdef-0123-456789abcdef",
                                    "movedDashes": "0123-456789abcdef01234567-89abcd-e-f",
                                    "upper": "01234567-89AB-CDEF-0123-456789ABCDEF",
                                    "short": "01234567", "dashes": "------------------------------------",
                                    "empty": "", "null": null})");
    const struct
    {
        const char* name;
        bool allowMissing;
        juce::Uuid uuid;
        Lines logged;
    } cases[] = {
        { "dashed", false, expected, {} },
        { "movedDashes", false, expected, {} },
        { "upper", false, expected, {} },
        { "missing", true, juce::Uuid::null(), {} },
        { "null", true, juce::Uuid::null(), {} },
        { "missing", false, juce::Uuid::null(), { "ERROR: String version of uuid is empty" } },
        { "null", false, juce::Uuid::null(), { "ERROR: String version of uuid is empty" } },
        { "empty", true, juce::Uuid::null(), { "ERROR: String version of uuid is empty" } },
        { "short", true, juce::Uuid::null(), { "ERROR: String version of uuid length doesn't match RFC 4122" } },
        { "dashes", false, juce::Uuid::null(), { "ERROR: Uuid result is null" } },
    };

    for (const auto& c : cases)
    {
        const testsupport::LogCapture log;
        EXPECT_EQ (object.getUuidAttribute (c.name, c.allowMissing), c.uuid) << c.name << " " << c.allowMissing;
        EXPECT_EQ (log.linesContaining (""), c.logged) << c.name << " " << c.allowMissing;
    }

    // The static conversion reads the same dashed text as the attribute getter.
    EXPECT_EQ (JsonElement::stringToUid ("01234567-89ab-cdef-0123-456789abcdef"), expected);
}

TEST (JsonElement, UrlAttributesLogOnlyAnUnexpectedEmptyText)
{
    const auto object = parsed (R"({"url": "https://example.com/feed?a=1", "empty": "", "onlyQuery": "?a=1"})");
    const struct
    {
        const char* name;
        bool allowEmpty;
        juce::String url;
        Lines logged;
    } cases[] = {
        { "url", false, "https://example.com/feed", {} },
        { "missing", true, "", {} },
        { "empty", true, "", {} },
        { "missing", false, "", { "ERROR: The Url appears to be empty of poorly formed" } },
        { "onlyQuery", true, "", { "ERROR: The Url appears to be empty of poorly formed" } },
    };

    for (const auto& c : cases)
    {
        const testsupport::LogCapture log;
        const auto url = object.getURLAttribute (c.name, c.allowEmpty);
        EXPECT_EQ (url.toString (false), c.url) << c.name;
        EXPECT_EQ (log.linesContaining (""), c.logged) << c.name;
    }
    EXPECT_EQ (object.getURLAttribute ("url", false).getParameterValues(), juce::StringArray ({ "1" }));
}

TEST (JsonElement, SettersStoreTheirKindsInTheFrameworksTextForms)
{
    const auto url = juce::URL ("https://example.com/a").withParameter ("q", "1");
    const juce::Uuid uuid ("0123456789abcdef0123456789abcdef");

    const struct
    {
        const char* what;
        std::function<void (JsonElement&)> set;
        std::string text;
    } cases[] = {
        { "float 0.5", [] (JsonElement& e) { e.setFloatAttribute ("v", 0.5f); }, R"({"v": 0.5})" },
        { "float 0.1", [] (JsonElement& e) { e.setFloatAttribute ("v", 0.1f); }, R"({"v": 0.1000000014901161})" },
        { "int", [] (JsonElement& e) { e.setIntAttribute ("v", 3); }, R"({"v": 3})" },
        { "whole double", [] (JsonElement& e) { e.setDoubleAttribute ("v", 3.0); }, R"({"v": 3.0})" },
        { "zero", [] (JsonElement& e) { e.setDoubleAttribute ("v", 0.0); }, R"({"v": 0.0})" },
        { "small double", [] (JsonElement& e) { e.setDoubleAttribute ("v", 1e-6); }, R"({"v": 1.0e-6})" },
        { "large double", [] (JsonElement& e) { e.setDoubleAttribute ("v", 1234567.0); }, R"({"v": 1.234567e6})" },
        { "negative whole", [] (JsonElement& e) { e.setDoubleAttribute ("v", -10.0); }, R"({"v": -10.0})" },
        { "int64", [] (JsonElement& e) { e.setInt64Attribute ("v", 5000000000LL); }, R"({"v": 5000000000})" },
        { "bool", [] (JsonElement& e) { e.setBoolAttribute ("v", false); }, R"({"v": false})" },
        { "string escapes",
          [] (JsonElement& e) { e.setStringAttribute ("v", "\"\\\t\n" + juce::String::charToString (0xe9)); },
          R"({"v": "\"\\\t\n\u00e9"})" },
        { "uuid", [uuid] (JsonElement& e) { e.setUuidAttribute ("v", uuid); },
          R"({"v": "01234567-89ab-cdef-0123-456789abcdef"})" },
        { "url without parameters", [url] (JsonElement& e) { e.setURLAttribute ("v", url); },
          R"({"v": "https://example.com/a"})" },
        { "array",
          [] (JsonElement& e) {
              e.setArrayAttribute ("v", { 1, "a" });
          },
          R"({"v": [1, "a"]})" },
        { "texts",
          [] (JsonElement& e) {
              e.setStringArrayAttribute ("v", { "a", "b" });
          },
          R"({"v": ["a", "b"]})" },
        { "children",
          [] (JsonElement& e) {
              e.setChildArray ("v", { JsonElement (1), JsonElement ("x") });
          },
          R"({"v": [1, "x"]})" },
        { "child", [] (JsonElement& e) { e.setChildElement ("v", JsonElement().withAttribute ("n", 1)); },
          R"({"v": {"n": 1}})" },
        { "null", [] (JsonElement& e) { e.setAttribute ("v", {}); }, R"({"v": null})" },
        { "replace in place",
          [] (JsonElement& e)
          {
              e.setIntAttribute ("a", 1);
              e.setIntAttribute ("b", 2);
              e.setIntAttribute ("a", 3);
          },
          R"({"a": 3, "b": 2})" },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh default element, so the first setter turns it into an
        // object.
        JsonElement element;
        c.set (element);
        EXPECT_EQ (oneLine (element), c.text) << c.what;
    }
}

// An array, number, text or void element is replaced by a new object holding only the attribute
// set.
TEST (JsonElement, SettingAnAttributeOnANonObjectStartsAFreshObject)
{
    // Iterating by value gives each element its own handle, reassigned by the setter.
    for (auto element : { parsed ("[1, 2]"), JsonElement (5), JsonElement ("text"), JsonElement() })
    {
        element.setIntAttribute ("n", 3);
        EXPECT_EQ (oneLine (element), R"({"n": 3})");
    }
}

// With an empty name, the texts are appended to the element itself as one nested array. A number 5
// becomes [5, [...]], and a void element becomes an array that grows by one entry per call.
TEST (JsonElement, TextsUnderAnEmptyNameAreAppendedToTheElementItself)
{
    JsonElement number (5);
    number.setStringArrayAttribute ("", { "a", "b" });
    EXPECT_EQ (oneLine (number), R"([5, ["a", "b"]])");

    JsonElement empty;
    empty.setStringArrayAttribute ("", { "a" });
    empty.setStringArrayAttribute ("", { "b" });
    EXPECT_EQ (oneLine (empty), R"([["a"], ["b"]])");
}

// One builder per kind, chained on a single element, keeps insertion order. The URL builder drops
// the query, so "?x=1" is not written.
TEST (JsonElement, BuildersChainEveryKindOnOneElement)
{
    JsonElement element;
    element.withAttribute ("bool", true)
        .withAttribute ("chars", "text")
        .withAttribute ("string", juce::String ("s"))
        .withAttribute ("uuid", juce::Uuid ("0123456789abcdef0123456789abcdef"))
        .withAttribute ("url", juce::URL ("https://example.com/?x=1"))
        .withAttribute ("double", 2.0)
        .withAttribute ("float", 0.25f)
        .withAttribute ("int", 4)
        .withAttribute ("int64", 5000000000LL)
        .withAttribute ("vars", juce::Array<juce::var> { 1, 2 })
        .withAttribute ("texts", juce::StringArray { "x" })
        .withAttribute ("elements", juce::Array<JsonElement> { JsonElement (true) })
        .withChild ("child", JsonElement().withAttribute ("n", 1));

    EXPECT_EQ (oneLine (element),
               R"({"bool": true, "chars": "text", "string": "s", "uuid": "01234567-89ab-cdef-0123-456789abcdef", )"
               R"("url": "https://example.com/", "double": 2.0, "float": 0.25, "int": 4, "int64": 5000000000, )"
               R"("vars": [1, 2], "texts": ["x"], "elements": [true], "child": {"n": 1}})");
}

// Copy construction and assignment share one underlying object, so a change through any copy shows
// through all of them. Wrapping an existing variant shares its object too. A child set on a parent
// is the same object, so changes made afterwards still appear under the parent.
TEST (JsonElement, CopiesAndTheVariantTheyCameFromShareOneObject)
{
    JsonElement first;
    first.setIntAttribute ("n", 1);
    JsonElement second (first);
    JsonElement third;
    third = second;

    second.setIntAttribute ("m", 2);
    EXPECT_EQ (first.getIntAttribute ("m", 0), 2);
    EXPECT_EQ (third.getIntAttribute ("m", 0), 2);

    const juce::var object (emptyObject());
    JsonElement wrapped (object);
    wrapped.setStringAttribute ("s", "x");
    EXPECT_EQ (object["s"].toString(), "x");

    JsonElement parent;
    parent.setChildElement ("child", first);
    first.setIntAttribute ("late", 3);
    EXPECT_EQ (parent.getChildElement ("child").getIntAttribute ("late", 0), 3);
}

} // namespace
