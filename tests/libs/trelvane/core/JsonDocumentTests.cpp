/*
 * Checks JsonDocument: parsing text and other sources, the bound on nesting and on number size,
 * the one-line, indented and memory text forms, writing to disk, and the check a downloaded body
 * passes before it is parsed. Most cases start from a document already holding {"previous": 1}, so
 * a failed parse shows up as that root surviving and a successful one as it being replaced.
 * Expected errors are given as line:column, counted from 1 in characters. Each table is walked in
 * a loop that tags every failure with the case's name.
 */
#include <testsupport/LogCapture.h>
#include <trelvane/JsonDocument.h>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{

using trelvane::JsonDocument;
using trelvane::JsonElement;

using Lines = std::vector<std::string>;

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

// The UTF-8 bytes of the text, without a terminating zero, so a body can be fed in as raw data.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The reverse: the block's bytes as a std::string, for exact comparison including CR LF pairs.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

/** The bytes kept as they are, well-formed UTF-8 or not. */
juce::String rawBytes (const char* bytes)
{
    return { juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + std::strlen (bytes)) };
}

/** A document that already holds a root, so that a failed parse can be seen to keep it. */
JsonDocument documentHoldingPrevious()
{
    // Parsed through the text constructor; the check fails the calling test if this fixed text
    // ever stops parsing.
    JsonDocument document (juce::String (R"({"previous": 1})"));
    EXPECT_TRUE (document.parsedCorrectly());
    return document;
}

// A default document counts as not parsed: its result already holds a failure and its root is
// invalid.
TEST (JsonDocument, NothingIsParsedUntilSomethingIs)
{
    const JsonDocument document;

    EXPECT_FALSE (document.parsedCorrectly());
    EXPECT_TRUE (document.getParseResult().failed());
    EXPECT_EQ (document.getParseResult().getErrorMessage(), "No document parsed");
    EXPECT_FALSE (document.getDocumentElement().isValid());
}

// Empty or blank text succeeds with a null root, and text after a complete array is ignored. A
// top-level value must be an object or array, so a bare number or string fails at its first
// character (column 3 after two spaces). A failure leaves the earlier root in place.
TEST (JsonDocument, ParsingReplacesTheRootOnlyOnSuccess)
{
    const struct
    {
        const char* what;
        juce::String text;
        juce::String error; // empty when the parse succeeds
        std::string root;   // one-line form of the root afterwards
    } cases[] = {
        { "empty object", "{}", "", "{}" },
        { "empty text", "", "", "null" },
        { "blank text", " \r\n\t ", "", "null" },
        { "array with text after it", "[1, 2] and more", "", "[1, 2]" },
        { "object after white space", "\n {\"a\": [true, null, -2.5]}", "", R"({"a": [true, null, -2.5]})" },
        { "bare number", "3", "1:1: error: Expected '{' or '['", R"({"previous": 1})" },
        { "bare string", "  \"text\"", "1:3: error: Expected '{' or '['", R"({"previous": 1})" },
        { "open array", "[1,", "1:2: error: Unexpected EOF in array declaration", R"({"previous": 1})" },
        { "bad value", "{\n\"a\": x}", "2:6: error: Syntax error", R"({"previous": 1})" },
        { "open string", "[\"abc", "1:6: error: Unexpected EOF in string constant", R"({"previous": 1})" },
    };

    for (const auto& c : cases)
    {
        // A fresh document for each case, so one case's root cannot leak into the next.
        auto document = documentHoldingPrevious();
        const auto result = document.parse (c.text);

        EXPECT_EQ (result.getErrorMessage(), c.error) << c.what;
        EXPECT_EQ (document.parsedCorrectly(), c.error.isEmpty()) << c.what;
        EXPECT_EQ (document.getParseResult().getErrorMessage(), c.error) << c.what;
        // toString (true) gives the one-line form, which makes the whole root comparable as a
        // single string.
        EXPECT_EQ (document.toString (true).toStdString(), c.root) << c.what;
    }
}

// The bound makes the parser fail at the first bracket past it, however many follow. Brackets
// inside a string, and brackets after the first complete value, are not counted at all.
TEST (JsonDocument, TextNestedBeyondTheBoundFailsWithoutRecursingAndKeepsTheRoot)
{
    // One level past the bound, the smallest depth that must fail.
    const auto tooDeep = JsonDocument::maximumNestingDepth + 1;
    const struct
    {
        const char* what;
        juce::String text;
        juce::String error;
    } cases[] = {
        { "arrays at the bound",
          repeated ("[", JsonDocument::maximumNestingDepth) + repeated ("]", JsonDocument::maximumNestingDepth), "" },
        { "arrays past the bound", repeated ("[", tooDeep) + repeated ("]", tooDeep),
          "1:" + juce::String (tooDeep) + ": error: Nesting too deep" },
        { "objects past the bound", repeated ("{\"a\":", tooDeep) + "1" + repeated ("}", tooDeep),
          "1:" + juce::String (5 * tooDeep - 4) + ": error: Nesting too deep" },
        { "place counted in characters and lines",
          juce::String::fromUTF8 ("[\n \"\xc3\xa9\",") + repeated ("[", tooDeep),
          "2:" + juce::String (5 + tooDeep - 1) + ": error: Nesting too deep" },
        { "a hundred thousand brackets", repeated ("[", 100'000),
          "1:" + juce::String (tooDeep) + ": error: Nesting too deep" },
        { "brackets inside a string", "[\"" + repeated ("[", 100'000) + "\"]", "" },
        { "brackets after an escaped quote", "[\"\\\"" + repeated ("{", 100'000) + "\"]", "" },
        { "brackets inside a single-quoted string", "['" + repeated ("[", 100'000) + "']", "" },
        { "brackets after the first complete value", "[] " + repeated ("[", 100'000), "" },
        // The parser takes whatever follows a minus sign as the number's first digit, a quote included.
        { "quote taken for a digit", "[- \"," + repeated ("[", 100'000),
          "1:" + juce::String (5 + tooDeep - 1) + ": error: Nesting too deep" },
    };

    for (const auto& c : cases)
    {
        // Once this check passes, the second check distinguishes a kept root (failure) from a
        // replaced one (success).
        auto document = documentHoldingPrevious();
        const auto result = document.parse (c.text);

        EXPECT_EQ (result.getErrorMessage(), c.error) << c.what;
        // A failed case must keep the earlier root, and a successful one must have replaced it, so
        // "previous" is gone.
        if (c.error.isNotEmpty())
            EXPECT_EQ (document.getDocumentElement().getIntAttribute ("previous", 0), 1) << c.what;
        else
            EXPECT_FALSE (document.getDocumentElement().hasAttribute ("previous")) << c.what;
    }
}

// Each of these texts must fail and keep the earlier root; only the failure is checked, not its
// message or place.
TEST (JsonDocument, TextThatWouldLeadTheParserPastItsEndFailsAndKeepsTheRoot)
{
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        // The parser reads the character after a minus sign as a digit even when it ends the text.
        { "minus sign at the end", "[ -" },
        { "minus sign and white space at the end", "{\"a\": - \n" },
        // A lead byte announcing three more bytes, seen as a new line: the parser skips white space by
        // the announced length.
        { "broken UTF-8 at the end", rawBytes ("[     \xfa") },
        { "broken UTF-8 after a minus sign", rawBytes ("[-\xfa") },
    };

    for (const auto& c : cases)
    {
        auto document = documentHoldingPrevious();
        const auto result = document.parse (c.text);

        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (document.getDocumentElement().getIntAttribute ("previous", 0), 1) << c.what;
    }
}

// Integers must fit in 64 bits: 9223372036854775807 parses, one more fails at the number's first
// character. The integer part counts even before a fraction, so twenty digits fail there (column 5
// after "[1, "). Exponents must fit in a 32-bit int, so 2147483648 fails while nine digits pass. A
// tiny value underflows to 0.0, and a long fraction is rounded to a double written with 16
// significant digits.
TEST (JsonDocument, NumbersTheFrameworkWouldOverflowOnFailAndOthersOfAnySizeStillParse)
{
    const struct
    {
        const char* what;
        juce::String text;
        juce::String error; // empty when the parse succeeds
        std::string root;   // one-line form of the root afterwards
    } cases[] = {
        // Seconds since 1970 and milliseconds, as event files carry them.
        { "ten-digit timestamp", R"({"timestamp": 1765432109})", "", R"({"timestamp": 1765432109})" },
        { "thirteen-digit timestamp", "[1765432109876]", "", "[1765432109876]" },
        { "largest 64-bit integer", "[9223372036854775807]", "", "[9223372036854775807]" },
        { "most negative but one", "[-9223372036854775807]", "", "[-9223372036854775807]" },
        { "many leading zeros", "[0000000000000000000000000042]", "", "[42]" },
        { "long fraction", "[0.12345678901234567890123456789]", "", "[0.1234567890123457]" },
        { "nine-digit exponent", "[1e-999999999]", "", "[0.0]" },
        { "exponent with leading zeros", "[2e00000000000000000003]", "", "[2000.0]" },
        { "one past the largest 64-bit integer", "[9223372036854775808]",
          "1:2: error: Number out of range", R"({"previous": 1})" },
        { "negative one past the smallest", "{\n\"a\": -9223372036854775809}",
          "2:6: error: Number out of range", R"({"previous": 1})" },
        { "twenty digits before a fraction", "[1, 12345678901234567890.5]",
          "1:5: error: Number out of range", R"({"previous": 1})" },
        { "ten-digit exponent", "[1e2147483648]", "1:2: error: Number out of range", R"({"previous": 1})" },
        { "ten-digit negative exponent", "[-0.5E-9999999999]", "1:2: error: Number out of range",
          R"({"previous": 1})" },
        // The framework takes the character after a minus sign for a digit: a large one needs fewer digits.
        { "large character taken for a digit", juce::String::fromUTF8 ("[-\xf4\x8f\xbf\xbf") + "1234567890123]",
          "1:2: error: Number out of range", R"({"previous": 1})" },
        { "digits inside a string", "[\"" + repeated ("9", 400) + "e" + repeated ("9", 40) + "\"]", "",
          "[\"" + repeated ("9", 400).toStdString() + "e" + repeated ("9", 40).toStdString() + "\"]" },
    };

    for (const auto& c : cases)
    {
        // A fresh document per case, so a success in one row cannot hide a failure in the next.
        auto document = documentHoldingPrevious();
        const auto result = document.parse (c.text);

        EXPECT_EQ (result.getErrorMessage(), c.error) << c.what;
        // On failure the one-line form is still the earlier root, which shows the number error did
        // not replace it.
        EXPECT_EQ (document.toString (true).toStdString(), c.root) << c.what;
    }
}

// Files, memory blocks, character pointers and variants holding text all parse the same way. A
// missing file counts as a correct parse with an invalid root. A later parse replaces the root
// left by an earlier one.
TEST (JsonDocument, EverySourceIsReadAsText)
{
    // createTempFile only gives a fresh name; the folder is created on the next line.
    const auto folder = juce::File::createTempFile ("json-sources");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("document.json");
    ASSERT_TRUE (file.replaceWithText (R"({"from": "file"})"));

    EXPECT_EQ (JsonDocument (file).toString (true), R"({"from": "file"})");
    EXPECT_EQ (JsonDocument (bytesOf (juce::String (R"({"from": "memory"})"))).toString (true),
               R"({"from": "memory"})");
    EXPECT_EQ (JsonDocument (juce::CharPointer_UTF8 (R"({"from": "chars"})")).toString (true), R"({"from": "chars"})");
    EXPECT_EQ (JsonDocument (juce::var (R"({"from": "variant"})")).toString (true), R"({"from": "variant"})");

    // A missing file is not an error: it parses correctly and leaves the root invalid.
    const JsonDocument missing (folder.getChildFile ("missing.json"));
    EXPECT_TRUE (missing.parsedCorrectly());
    EXPECT_FALSE (missing.getDocumentElement().isValid());

    JsonDocument document;
    EXPECT_TRUE (document.parse (bytesOf (juce::String ("[3]"))).wasOk());
    // The second parse replaces the root from the first, so the file's content is what remains.
    EXPECT_TRUE (document.parse (file).wasOk());
    EXPECT_EQ (document.toString (true), R"({"from": "file"})");

    // Only a regular file is read, and never a pipe that would block or a device without end.
    const auto pipe = folder.getChildFile ("pipe.json");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto zero = folder.getChildFile ("zero.json");
    // A symbolic link to /dev/zero, a device that never ends.
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    // The folder itself is a third case: a directory is not a regular file either.
    for (const auto& special : { pipe, zero, folder })
    {
        const auto result = document.parse (special);
        EXPECT_TRUE (result.failed()) << special.getFullPathName();
        // The error names the path, so a failure can be traced to the file that caused it.
        EXPECT_TRUE (result.getErrorMessage().contains (special.getFullPathName())) << result.getErrorMessage();
    }
    EXPECT_EQ (document.toString (true), R"({"from": "file"})") << "a failed parse keeps the previous root";

    EXPECT_TRUE (folder.deleteRecursively());
}

// A root given to the constructor counts as parsed; one given to setDocumentElement does not. The
// document holds the very object it was given, so later changes through the original handle show
// up in it. Setting a root after a failed parse leaves that failure as the parse result.
TEST (JsonDocument, AGivenRootCountsAsParsedAndReplacingItKeepsTheResult)
{
    const auto root = JsonElement().withAttribute ("n", 1);
    JsonDocument document (root);
    EXPECT_TRUE (document.parsedCorrectly());

    // Changes the shared object through the original handle, after the document was built from it.
    root.getElement().getDynamicObject()->setProperty ("m", 2);
    EXPECT_EQ (document.getDocumentElement().getIntAttribute ("m", 0), 2);

    JsonDocument unparsed;
    // Setting the root by itself does not mark a default document as parsed.
    unparsed.setDocumentElement (root);
    EXPECT_FALSE (unparsed.parsedCorrectly());
    EXPECT_EQ (unparsed.toString (true), R"({"n": 1, "m": 2})");

    // Fails, because a bare number is not an object or array, and leaves its error as the parse
    // result.
    document.parse ("3");
    // Replaces the root while the failed result from the previous line stays.
    document.setDocumentElement (juce::var (4));
    EXPECT_EQ (document.getParseResult().getErrorMessage(), "1:1: error: Expected '{' or '['");
    EXPECT_EQ (document.toString (true), "4");
}

// Covers a number, a text, an array holding an empty object, a child object and an empty array, so
// both text forms can be checked on every kind.
JsonDocument sampleDocument()
{
    return JsonDocument (JsonElement()
                             .withAttribute ("n", 1)
                             .withAttribute ("s", "x")
                             .withAttribute ("a", juce::Array<juce::var> { 1, juce::var (new juce::DynamicObject()) })
                             .withChild ("o", JsonElement().withAttribute ("t", true))
                             .withAttribute ("e", juce::Array<juce::var>()));
}

// The one-line form separates with ", " and ": ". The indented form uses two spaces per level and
// CR LF line ends. An empty object inside an array opens and closes on separate lines, while an
// empty array stays as "[]".
TEST (JsonDocument, TextFormsOnOneLineAndIndentedWithCrLf)
{
    const auto document = sampleDocument();

    EXPECT_EQ (document.toString (true).toStdString(),
               R"({"n": 1, "s": "x", "a": [1, {}], "o": {"t": true}, "e": []})");
    EXPECT_EQ (document.toString (false).toStdString(), "{\r\n"
                                                        "  \"n\": 1,\r\n"
                                                        "  \"s\": \"x\",\r\n"
                                                        "  \"a\": [\r\n"
                                                        "    1,\r\n"
                                                        "    {\r\n"
                                                        "    }\r\n"
                                                        "  ],\r\n"
                                                        "  \"o\": {\r\n"
                                                        "    \"t\": true\r\n"
                                                        "  },\r\n"
                                                        "  \"e\": []\r\n"
                                                        "}");
}

TEST (JsonDocument, TheMemoryFormIsTheIndentedTextWithCharactersOutsideAsciiEscaped)
{
    const JsonDocument document (JsonElement().withAttribute (juce::String::fromUTF8 ("n\xc3\xa9"),
                                                              juce::String::fromUTF8 ("\xe2\x82\xac\xf0\x9f\x98\x80")));

    const auto block = document.toMemoryBlock();

    EXPECT_EQ (bytesOf (block), "{\r\n  \"n\\u00e9\": \"\\u20ac\\ud83d\\ude00\"\r\n}");
    EXPECT_EQ (block.getSize(), document.toString (false).getNumBytesAsUTF8());
}

// The file starts longer than the new document, so an exact comparison proves it was replaced
// whole, with no old tail left behind. Reading it back gives the same root. Writing into a folder
// that does not exist fails with a message naming the path, and creates nothing.
TEST (JsonDocument, WritingReplacesTheFileWithTheIndentedTextAndCrLfLineEnds)
{
    const auto folder = juce::File::createTempFile ("json-write");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("document.json");
    ASSERT_TRUE (file.replaceWithText ("an older and much longer content than the new document has"));

    const auto document = sampleDocument();
    const auto result = document.write (file);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (bytesOf (written), document.toString (false).toStdString());
    EXPECT_EQ (bytesOf (written).substr (0, 3), "{\r\n");
    EXPECT_EQ (JsonDocument (file).toString (true), document.toString (true));

    const auto unreachable = folder.getChildFile ("missing").getChildFile ("document.json");
    const auto failure = document.write (unreachable);
    // The failure message is the fixed prefix followed by the full path.
    EXPECT_EQ (failure.getErrorMessage(), "Failed to write Json to disk at path " + unreachable.getFullPathName());
    // The failed write creates neither the file nor its missing folder.
    EXPECT_FALSE (unreachable.exists());

    EXPECT_TRUE (folder.deleteRecursively());
}

// An empty body and the exact text "Unauthorized" are rejected before parsing. The lower-case word
// is not matched, so it reaches the parser and fails as Json. Parse failures join the parser's
// error after "~>" and log it as a second line. Log lines begin with the name passed in ("Remote
// config"). Only a valid body replaces the root and logs nothing.
TEST (JsonDocument, ADownloadedBodyIsCheckedBeforeItIsParsed)
{
    const struct
    {
        const char* what;
        juce::String body;
        juce::String result;
        Lines logged;
        std::string root;
    } cases[] = {
        { "empty",
          "",
          "Download data is zero length",
          { "ERROR: Remote config download data is zero length" },
          R"({"previous": 1})" },
        { "unauthorised",
          "Unauthorized",
          "Download data is unauthorized",
          { "ERROR: Remote config download data is unathorized" },
          R"({"previous": 1})" },
        { "lower-case unauthorised is only bad Json",
          "unauthorized",
          "Document is invalid Json ~> 1:1: error: Expected '{' or '['",
          { "ERROR: Remote config document is invalid Json", "1:1: error: Expected '{' or '['" },
          R"({"previous": 1})" },
        { "invalid",
          "{\"a\" 1}",
          "Document is invalid Json ~> 1:6: error: Expected ':'",
          { "ERROR: Remote config document is invalid Json", "1:6: error: Expected ':'" },
          R"({"previous": 1})" },
        { "valid", "{\"a\": 1}", "", {}, R"({"a": 1})" },
    };

    for (const auto& c : cases)
    {
        auto document = documentHoldingPrevious();
        // A capture for each case, so only lines logged during that case are compared.
        const testsupport::LogCapture log;

        const auto result = JsonDocument::convertMemoryBlockToJson (bytesOf (c.body), document, "Remote config");

        EXPECT_EQ (result.getErrorMessage(), c.result) << c.what;
        EXPECT_EQ (result.wasOk(), c.result.isEmpty()) << c.what;
        EXPECT_EQ (log.linesContaining (""), c.logged) << c.what;
        EXPECT_EQ (document.toString (true).toStdString(), c.root) << c.what;
    }
}

} // namespace
