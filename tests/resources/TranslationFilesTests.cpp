/*
 * Checks the translation files and the shared key list in the source tree. Each .strings file must
 * be UTF-8 with LF line ends, and every line must be a quoted "English" = "translation" mapping.
 * JUCE's LocalisedStrings must read back the same mappings, and each file must hold exactly the
 * keys of keys.txt, once each and in that order. readBytes feeds splitLines, and parseMapping and
 * readQuoted turn each line into a pair in a TranslationFile. The loaders report bad lines as
 * non-fatal gtest failures and return what they could read, so a test goes on checking the rest.
 */
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The translation files are read from the source tree, so a broken file fails here before it is
// embedded into the program, where JUCE would drop a bad line without a word.

namespace
{

// Each entry is both the file stem (name.strings) and the name of a test instance, so it must stay
// a valid gtest name of letters and digits.
const std::vector<std::string> languages { "brazilianportuguese",
                                           "chinese",
                                           "czech",
                                           "dutch",
                                           "finnish",
                                           "french",
                                           "german",
                                           "italian",
                                           "japanese",
                                           "korean",
                                           "polish",
                                           "portuguese",
                                           "spanish",
                                           "swedish" };

std::string translationsFolder()
{
    // The folder is fixed by a preprocessor macro when this file is compiled, not found at run
    // time.
    return KALMORA_TRANSLATIONS_DIR;
}

std::optional<std::string> readBytes (const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk, so a CR before an LF stays visible to the
    // CR check.
    std::ifstream in (path, std::ios::binary);

    // A file that cannot be opened gives nullopt; an existing empty file gives an empty string,
    // and the callers treat the two differently.
    if (! in)
        return std::nullopt;

    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

// Lines without their LF; a final LF does not start another line.
std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;

    // Worked cases: "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and empty text gives no
    // lines. A CR before the LF stays in its line, so parseMapping then rejects that line.
    while (start < text.size())
    {
        const auto end = text.find ('\n', start);

        // A last line without an LF is still returned.
        if (end == std::string::npos)
        {
            lines.push_back (text.substr (start));
            break;
        }

        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }

    return lines;
}

// One quoted text starting at `pos`, unescaped; `pos` ends after the closing quote. Only the escapes
// JUCE undoes are allowed: anything else would reach the screen with its backslash.
std::optional<std::string> readQuoted (const std::string& line, std::string::size_type& pos)
{
    // pos must point at the opening quote; otherwise nothing is read and pos is left unchanged.
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;

    std::string text;

    // pos is advanced through the caller's reference, so after a failure it stops wherever
    // scanning ended and callers discard it.
    for (++pos; pos < line.size(); ++pos)
    {
        const char c = line[pos];

        if (c == '"')
        {
            ++pos;
            return text;
        }

        if (c != '\\')
        {
            text += c;
            continue;
        }

        static const std::map<char, char> escapes {
            { '"', '"' }, { '\'', '\'' }, { 't', '\t' }, { 'r', '\r' }, { 'n', '\n' }
        };

        // A backslash as the last character, or before a character not in the table, rejects the
        // whole text.
        if (++pos == line.size() || ! escapes.contains (line[pos]))
            return std::nullopt;

        text += escapes.at (line[pos]);
    }

    // The line ended before a closing quote.
    return std::nullopt;
}

// A line must be exactly: "English" = "translation".
std::optional<std::pair<std::string, std::string>> parseMapping (const std::string& line)
{
    // Worked example: for "Mute" = "Stumm" the key spans 0..5 and pos becomes 6. The separator
    // takes 6..8, so the value starts at 9 and ends with pos 16, the line's length.
    std::string::size_type pos = 0;
    auto key = readQuoted (line, pos);

    // The separator must be exactly one space, '=', one space; tabs or extra spaces fail. pos is
    // at most the line's size here, so compare is in range.
    if (! key || line.compare (pos, 3, " = ") != 0)
        return std::nullopt;

    pos += 3;
    auto value = readQuoted (line, pos);

    // Nothing may follow the value, not even a space or a CR.
    if (! value || pos != line.size())
        return std::nullopt;

    return std::make_pair (std::move (*key), std::move (*value));
}

// The raw bytes are kept alongside the parsed pairs so the very same text can be handed to JUCE.
struct TranslationFile
{
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> mappings; // in file order
};

// Fails the running test for every line that is not a mapping.
TranslationFile loadTranslationFile (const std::string& language)
{
    TranslationFile file;
    const auto path = translationsFolder() + "/" + language + ".strings";
    const auto bytes = readBytes (path);

    // The failure does not stop the test; it gets an empty file, and its later checks fail against
    // the empty mappings.
    if (! bytes)
    {
        ADD_FAILURE() << "cannot read " << path;
        return file;
    }

    file.bytes = *bytes;
    const auto lines = splitLines (file.bytes);

    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        // Line numbers in the report start at 1, as an editor shows them.
        if (auto mapping = parseMapping (lines[i]))
            file.mappings.push_back (std::move (*mapping));
        else
            ADD_FAILURE() << language << ".strings line " << i + 1 << " is not a mapping: " << lines[i];
    }

    return file;
}

// keys.txt: the English text, a tab, and where the text is shown.
std::vector<std::string> loadKeyList()
{
    std::vector<std::string> keys;
    // Only the text before the first tab is kept as the key; later tabs belong to the note.
    const auto bytes = readBytes (translationsFolder() + "/keys.txt");

    if (! bytes)
    {
        ADD_FAILURE() << "cannot read keys.txt";
        return keys;
    }

    for (const auto& line : splitLines (*bytes))
    {
        const auto tab = line.find ('\t');

        // Rejects a line with no tab, an empty key (tab first) or an empty note (tab last); a
        // rejected line adds no key.
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size())
            ADD_FAILURE() << "keys.txt line without a key, a tab and a note: " << line;
        else
            keys.push_back (line.substr (0, tab));
    }

    return keys;
}

juce::String toJuce (const std::string& utf8)
{
    // The length is passed explicitly, so the conversion does not depend on a terminator.
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

TEST (TranslationKeyList, HoldsEveryKeyOnce)
{
    const auto keys = loadKeyList();
    std::set<std::string> seen;

    // An unreadable or empty list must fail here rather than pass the loop below with nothing to
    // check.
    ASSERT_FALSE (keys.empty());

    // insert's second member is false when the key was already seen, which flags each repeat.
    for (const auto& key : keys)
        EXPECT_TRUE (seen.insert (key).second) << "twice in keys.txt: " << key;
}

// The parameter is a language name from the list above.
class TranslationFileTests : public ::testing::TestWithParam<std::string>
{
};

TEST_P (TranslationFileTests, IsUtf8WithLfLineEndsAndNoHeader)
{
    const auto bytes = readBytes (translationsFolder() + "/" + GetParam() + ".strings");
    ASSERT_TRUE (bytes.has_value());
    // ASSERT, not EXPECT: back() and front() below are not allowed on an empty string.
    ASSERT_FALSE (bytes->empty());

    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (bytes->data(), static_cast<int> (bytes->size())));
    EXPECT_EQ (bytes->find ('\r'), std::string::npos) << "CR in the file";
    EXPECT_EQ (bytes->back(), '\n') << "the last line has no LF";
    // The first byte must be a quote, so a byte-order mark or any header line before the mappings
    // fails here.
    EXPECT_EQ (bytes->front(), '"') << "the file starts with something other than a mapping";
}

TEST_P (TranslationFileTests, JuceReadsEveryLineAsTheSameMapping)
{
    const auto file = loadTranslationFile (GetParam());
    // false makes JUCE compare keys case-sensitively, as this file's own parsing does.
    const juce::LocalisedStrings strings (toJuce (file.bytes), false);

    // JUCE skips malformed lines and empty values silently; counting them here catches both.
    EXPECT_EQ (strings.getMappings().size(), static_cast<int> (file.mappings.size()));

    for (const auto& [key, value] : file.mappings)
    {
        EXPECT_FALSE (value.empty()) << "empty translation of " << key;
        // With an empty fallback, a key JUCE did not keep translates to an empty string and fails
        // the comparison.
        EXPECT_EQ (strings.translate (toJuce (key), {}), toJuce (value)) << "key: " << key;
    }
}

TEST_P (TranslationFileTests, HoldsTheKeysOfTheKeyListOnceInTheirOrder)
{
    const auto keys = loadKeyList();
    const auto file = loadTranslationFile (GetParam());
    std::vector<std::string> fileKeys;
    std::set<std::string> seen;

    for (const auto& mapping : file.mappings)
    {
        EXPECT_TRUE (seen.insert (mapping.first).second) << "duplicate key: " << mapping.first;
        fileKeys.push_back (mapping.first);
    }

    for (const auto& key : keys)
        EXPECT_TRUE (seen.contains (key)) << "missing key: " << key;

    // A set of the listed keys, used for the membership check in the other direction.
    const std::set<std::string> listed (keys.begin(), keys.end());

    for (const auto& key : fileKeys)
        EXPECT_TRUE (listed.contains (key)) << "key not in keys.txt: " << key;

    // The same order in every file keeps them comparable line by line.
    EXPECT_EQ (fileKeys, keys);
}

TEST_P (TranslationFileTests, KeepsProductNamesAndQuotesTheButtonItNames)
{
    const auto file = loadTranslationFile (GetParam());
    // A map for lookup by key; for a repeated key the range constructor keeps the first value, and
    // repeats are reported by another test.
    const std::map<std::string, std::string> translation (file.mappings.begin(), file.mappings.end());

    for (const auto& [key, value] : file.mappings)
    {
        // The longer name and its prefix are checked separately: a key with the longer name needs
        // it whole in the value, and the prefix is then found inside it.
        for (const std::string name : { "Kalmora Zez", "Kalmora", "Trelvane", "48V" })
        {
            if (key.find (name) != std::string::npos)
            {
                EXPECT_NE (value.find (name), std::string::npos) << "\"" << name << "\" lost in: " << value;
            }
        }
    }

    // The consent text names the button below it, so it must use that button's own text.
    const auto button = translation.find ("Share anonymous usage data");
    const auto paragraph =
        translation.find ("By clicking the \"Share anonymous usage data\" button below, you consent to "
                          "share your Kalmora usage data with Trelvane.");
    // ASSERT, because dereferencing either lookup below would be invalid if its key were missing.
    ASSERT_NE (button, translation.end());
    ASSERT_NE (paragraph, translation.end());
    // The translated button text must appear as a substring of the translated paragraph.
    EXPECT_NE (paragraph->second.find (button->second), std::string::npos)
        << "\"" << button->second << "\" is not in: " << paragraph->second;
}

// The lambda names each instance by its language, so a failure shows which file broke.
INSTANTIATE_TEST_SUITE_P (AllLanguages, TranslationFileTests, ::testing::ValuesIn (languages),
                          [] (const auto& languageInfo) { return languageInfo.param; });

// One expected translation: the file's language, the English key and the exact text it must map
// to.
struct SpotValue
{
    std::string language;
    std::string key;
    std::string value;
};

TEST (TranslationFiles, HoldTheTranslationsWeWrote)
{
    const std::vector<SpotValue> spots {
        { "german", "Settings", "Einstellungen" },
        { "brazilianportuguese", "Settings", "Configurações" },
        { "portuguese", "Settings", "Definições" },
        { "french", "Restore factory defaults", "Restaurer les paramètres d'usine" },
        { "japanese", "Mute", "ミュート" },
        { "chinese", "Connected:", "已连接：" },
        { "german", "Not Found", "Nicht gefunden" },
    };

    for (const auto& spot : spots)
    {
        // The file is loaded again for each spot, so its line failures can be reported more than
        // once.
        const auto file = loadTranslationFile (spot.language);
        const auto found = std::find_if (file.mappings.begin(), file.mappings.end(),
                                         [&] (const auto& mapping) { return mapping.first == spot.key; });

        // ASSERT stops the test at the first missing key, since found cannot be read after that.
        ASSERT_NE (found, file.mappings.end()) << spot.language << ": " << spot.key;
        EXPECT_EQ (found->second, spot.value) << spot.language << ": " << spot.key;
    }
}

} // namespace
