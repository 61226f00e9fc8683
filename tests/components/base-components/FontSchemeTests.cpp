/*
 * Builds the product look and feel over a model and a fake dark-mode source, then checks the fonts
 * it hands out through findFont and getLabelFont. Fonts are chosen from the model's language when
 * the look and feel is constructed, so each test sets the language before building it. The last
 * test changes the language afterwards to show the choice stays fixed. Some ids map to the
 * language's typeface with set heights and styles, while others keep the framework's default sans
 * serif.
 */
#include "widgets/LookAndFeel.h"

#include <testsupport/ui/FakeDarkModeSource.h>

#include <gtest/gtest.h>

namespace
{

using kalmora::Language;

// One row of the expected font table: the id looked up, its height in points and whether it is
// bold or underlined.
struct ProductFont
{
    int fontId;
    float pointHeight;
    bool bold;
    bool underlined;
};

// Ids that take the language's own typeface; every one must also report unchanged text case.
const ProductFont productFonts[] {
    { 0x0F000000, 32.0f, false, false }, { 0x0F000001, 20.0f, false, false }, { 0x0F000002, 16.0f, false, false },
    { 0x0F000005, 16.0f, true, false },  { 0x0F000006, 14.0f, true, false },  { 0x0F000008, 14.0f, false, false },
    { 0x0F000009, 14.0f, false, true },  { 0x0F00000A, 12.0f, false, false }, { 0x0F00000B, 10.0f, false, false },
};

TEST (FontScheme, EachLanguageGetsItsTypefacesAndTheMakerDefaultsStay)
{
    const struct
    {
        Language language;
        const char* family;
    } cases[] {
        { Language::english, "Nunito Sans" },
        { Language::french, "Nunito Sans" },
        { Language::brazilianPortuguese, "Nunito Sans" },
        { Language::japanese, "Noto Sans CJK JP" },
        { Language::korean, "Noto Sans CJK KR" },
        { Language::chinese, "Noto Sans CJK SC" },
    };

    for (const auto& c : cases)
    {
        // The traces name the language and, below, the font id in hex, so a failure points at one
        // cell of the language by font grid.
        SCOPED_TRACE (testing::Message() << "language " << static_cast<int> (c.language));
        kalmora::Model model;
        model.setLanguage (c.language);
        testsupport::FakeDarkModeSource desktop;
        // A fresh model, desktop and look and feel for each language, since fonts are fixed when
        // the look and feel is built.
        kalmora::LookAndFeel lookAndFeel { model, desktop };

        for (const auto& expected : productFonts)
        {
            SCOPED_TRACE (testing::Message() << "font id 0x" << std::hex << expected.fontId);
            const auto entry = lookAndFeel.findFont (expected.fontId);
            // ASSERT ends the whole test when no typeface was resolved, since the next lines
            // dereference the pointer.
            ASSERT_NE (entry.font.getTypefacePtr(), nullptr);
            EXPECT_EQ (entry.font.getTypefacePtr()->getName(), c.family);
            EXPECT_EQ (entry.font.getTypefacePtr()->getStyle(), expected.bold ? "Bold" : "Regular");
            EXPECT_FLOAT_EQ (entry.font.getHeightInPoints(), expected.pointHeight);
            EXPECT_EQ (entry.font.isUnderlined(), expected.underlined);
            EXPECT_EQ (entry.textCase, trelvane::TextCase::unchanged);
        }

        // H4, H5 and Subheading 3 keep the maker's fonts in the default typeface.
        const struct
        {
            int fontId;
            float pointHeight;
            bool bold;
        } makerFonts[] { { 0x0F000003, 33.0f, false }, { 0x0F000004, 28.0f, true }, { 0x0F000007, 14.0f, true } };

        for (const auto& expected : makerFonts)
        {
            const auto font = lookAndFeel.findFont (expected.fontId).font;
            // These ids ignore the language: each must report the framework's default sans-serif
            // name, checked again for every language in the outer loop.
            EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
            EXPECT_FLOAT_EQ (font.getHeightInPoints(), expected.pointHeight);
            EXPECT_EQ (font.isBold(), expected.bold);
        }
    }
}

TEST (FontScheme, LabelsTakeTheFontOfTheirFontId)
{
    kalmora::Model model;
    testsupport::FakeDarkModeSource desktop;
    kalmora::LookAndFeel lookAndFeel { model, desktop };

    juce::Label plain;
    // A label with no font id property reads as 0x0F000008, which resolves to the 14-point row of
    // the table in the language's typeface.
    EXPECT_EQ (kalmora::getFontId (plain), 0x0F000008);
    const auto body = lookAndFeel.getLabelFont (plain);
    EXPECT_EQ (body.getTypefaceName(), "Nunito Sans");
    EXPECT_FLOAT_EQ (body.getHeightInPoints(), 14.0f);

    juce::Label title;
    // Setting the property among the label's properties switches its font; 0x0F000000 is the
    // 32-point row.
    title.getProperties().set (kalmora::fontId::propertyName, 0x0F000000);
    EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (title).getHeightInPoints(), 32.0f);

    // An id outside the table gives the framework's default font.
    juce::Label unknown;
    unknown.getProperties().set (kalmora::fontId::propertyName, 0x0F0000FF);
    EXPECT_EQ (lookAndFeel.getLabelFont (unknown), juce::Font());
}

TEST (FontScheme, FontsAreChosenOnceAtConstruction)
{
    kalmora::Model model;
    model.setLanguage (Language::japanese);
    testsupport::FakeDarkModeSource desktop;
    kalmora::LookAndFeel lookAndFeel { model, desktop };

    model.setLanguage (Language::english);
    // This is still the typeface chosen for Japanese: the language set after construction does not
    // touch the stored fonts.
    EXPECT_EQ (lookAndFeel.findFont (0x0F000008).font.getTypefaceName(), "Noto Sans CJK JP");
}

} // namespace
