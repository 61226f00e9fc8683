/*
 * Checks the bundled font files by reading each one from the fonts directory into memory and
 * opening its first face with FreeType, the way JUCE opens it. The parameterised fixture loads the
 * bytes and the FreeType handles in SetUp, every test then reads them, and TearDown releases them.
 * Both the Latin and the CJK lists run the general checks: typeface family and style, a single
 * face, and ASCII plus Latin-1 coverage. The CJK list also runs a check that covers every
 * character of its translation file. Missing characters are reported as a list of U+ codes, so a
 * failure names each one.
 */
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <ostream>
#include <string>
#include <vector>

namespace
{

using juce::juce_wchar;

// One test parameter: a file under the fonts directory, and the family and style JUCE must report
// once it has loaded the file.
struct FontFile
{
    const char* fileName;
    const char* family;
    const char* style;
    /** For the CJK fonts: the translation whose texts the font shows. */
    const char* translation = nullptr;
};

// The translation field stays null here because these files run only the general checks, which
// never read it.
const FontFile latinFontFiles[] {
    { "NunitoSans-Regular.ttf", "Nunito Sans", "Regular" },
    { "NunitoSans-Bold.ttf", "Nunito Sans", "Bold" },
};

// Each file must also show every character of the translation named in its entry.
const FontFile cjkFontFiles[] {
    { "NotoSansJP-Regular.otf", "Noto Sans CJK JP", "Regular", "japanese.strings" },
    { "NotoSansJP-Bold.otf", "Noto Sans CJK JP", "Bold", "japanese.strings" },
    { "NotoSansKR-Regular.otf", "Noto Sans CJK KR", "Regular", "korean.strings" },
    { "NotoSansKR-Bold.otf", "Noto Sans CJK KR", "Bold", "korean.strings" },
    { "NotoSansSC-Regular.otf", "Noto Sans CJK SC", "Regular", "chinese.strings" },
    { "NotoSansSC-Bold.otf", "Noto Sans CJK SC", "Bold", "chinese.strings" },
};

// Lets GoogleTest print a parameter as its file name in failure messages instead of dumping the
// struct's bytes.
void PrintTo (const FontFile& font, std::ostream* stream)
{
    *stream << font.fileName;
}

std::string testName (const ::testing::TestParamInfo<FontFile>& info)
{
    // Test names may hold only letters, digits and underscores, so hyphens and dots are dropped:
    // "NotoSansJP-Bold.otf" becomes "NotoSansJPBoldotf".
    return juce::String (info.param.fileName).removeCharacters ("-.").toStdString();
}

juce::String hexList (const std::vector<juce_wchar>& characters)
{
    juce::StringArray texts;

    // Each code is upper-case hex padded to at least four digits, so 0xe9 gives "U+00E9" and
    // 0x1f600 keeps all five digits.
    for (auto c : characters)
        texts.add ("U+" + juce::String::toHexString (static_cast<int> (c)).toUpperCase().paddedLeft ('0', 4));

    // An empty list joins to an empty string, which the coverage tests compare against.
    return texts.joinIntoString (" ");
}

/** One font file's bytes and its first face, opened with FreeType as JUCE opens it. */
class FontFileTest : public ::testing::TestWithParam<FontFile>
{
protected:
    void SetUp() override
    {
        // When an ASSERT here fails, the test stops but TearDown still runs, which is why TearDown
        // checks each handle for null.
        const auto file = juce::File (KALMORA_FONTS_DIR).getChildFile (GetParam().fileName);
        ASSERT_TRUE (file.loadFileAsData (data)) << "cannot read " << file.getFullPathName();
        ASSERT_EQ (FT_Init_FreeType (&library), 0);
        // Face index 0 opens the first face. FreeType reads straight from data, so data must
        // outlive the face; it is a member that is destroyed only after TearDown has run.
        ASSERT_EQ (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data.getData()),
                                       static_cast<FT_Long> (data.getSize()), 0, &face),
                   0)
            << "FreeType cannot open " << GetParam().fileName;
    }

    void TearDown() override
    {
        // The face is released before the library that created it.
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    /** The characters of the list that the face's character map lacks. */
    std::vector<juce_wchar> missingCharacters (const std::vector<juce_wchar>& characters) const
    {
        std::vector<juce_wchar> missing;

        // FreeType returns glyph index 0 for a character that has no entry in the character map.
        for (auto c : characters)
            if (FT_Get_Char_Index (face, static_cast<FT_ULong> (c)) == 0)
                missing.push_back (c);

        return missing;
    }

    juce::MemoryBlock data;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

//==============================================================================
TEST_P (FontFileTest, LoadsAsATypefaceOfItsFamilyAndStyle)
{
    const auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), juce::String (GetParam().family));
    EXPECT_EQ (typeface->getStyle(), juce::String (GetParam().style));
}

TEST_P (FontFileTest, HoldsASingleFace)
{
    // JUCE loads only the first face of a file: a collection would hide the others.
    EXPECT_EQ (face->num_faces, 1);
}

TEST_P (FontFileTest, CoversPrintableAsciiAndLatin1)
{
    std::vector<juce_wchar> characters;

    // Printable ASCII runs from 0x20 to 0x7e, then Latin-1 from 0xa0 to 0xff; the control codes
    // 0x80 to 0x9f are skipped.
    for (juce_wchar c = 0x20; c < 0x7f; ++c)
        characters.push_back (c);

    for (juce_wchar c = 0xa0; c < 0x100; ++c)
        characters.push_back (c);

    // Comparing against the hex list rather than a count makes the failure message name every
    // missing character.
    EXPECT_EQ (hexList (missingCharacters (characters)), juce::String());
}

using CjkFontFileTest = FontFileTest;

TEST_P (CjkFontFileTest, CoversEveryCharacterOfItsTranslation)
{
    const auto file = juce::File (KALMORA_TRANSLATIONS_DIR).getChildFile (GetParam().translation);

    // A missing translation file skips this test instead of failing it.
    if (! file.existsAsFile())
        GTEST_SKIP() << "no translation file " << file.getFullPathName();

    std::vector<juce_wchar> characters;

    // The whole file is checked, keys included, and repeated characters are just looked up again.
    for (auto c : file.loadFileAsString())
        if (c >= 0x20) // line ends have no glyphs
            characters.push_back (c);

    ASSERT_FALSE (characters.empty()) << file.getFullPathName() << " is empty";
    EXPECT_EQ (hexList (missingCharacters (characters)), juce::String()) << "characters of " << file.getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (Latin, FontFileTest, ::testing::ValuesIn (latinFontFiles), testName);
// The CJK files also run the general suite, so they too must cover ASCII and Latin-1.
INSTANTIATE_TEST_SUITE_P (Cjk, FontFileTest, ::testing::ValuesIn (cjkFontFiles), testName);
// This reuses the prefix Cjk, which is allowed because the suite names differ.
INSTANTIATE_TEST_SUITE_P (Cjk, CjkFontFileTest, ::testing::ValuesIn (cjkFontFiles), testName);

} // namespace
