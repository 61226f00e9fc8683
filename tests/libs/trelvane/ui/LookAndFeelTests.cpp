/*
 * Checks the trelvane look-and-feel's starting state and its setters: the font table it is built
 * with, the fallback for a font id with no entry, replacing entries with setFont, the disabled
 * alpha, and colour ids that are specified from the start. Each test builds its own look-and-feel,
 * so no state passes between tests. The last test makes no real assertion and relies on the
 * framework's leak report when the binary exits.
 */
#include <trelvane/LookAndFeel.h>

#include <gtest/gtest.h>

namespace
{

TEST (TrelvaneLookAndFeel, StartsWithTheMakersDefaultFonts)
{
    // Each row gives a font id with the point height and weight it must start with; every row is
    // also checked for no italics, the default sans-serif typeface and unchanged text case.
    const struct
    {
        int fontId;
        float pointHeight;
        bool bold;
    } cases[] {
        { 0x0F000000, 57.0f, true },  { 0x0F000001, 48.0f, false }, { 0x0F000002, 40.0f, true },
        { 0x0F000003, 33.0f, false }, { 0x0F000004, 28.0f, true },  { 0x0F000005, 23.0f, true },
        { 0x0F000006, 19.0f, true },  { 0x0F000007, 14.0f, true },  { 0x0F000008, 16.0f, false },
    };

    const trelvane::LookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        // Failures inside this iteration are tagged with the id in hex, so a bad row can be found
        // among the nine.
        SCOPED_TRACE (testing::Message() << "font id 0x" << std::hex << c.fontId);
        const auto entry = lookAndFeel.findFont (c.fontId);
        EXPECT_FLOAT_EQ (entry.font.getHeightInPoints(), c.pointHeight);
        EXPECT_EQ (entry.font.isBold(), c.bold);
        EXPECT_FALSE (entry.font.isItalic());
        EXPECT_EQ (entry.font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (entry.textCase, trelvane::TextCase::unchanged);
    }
}

TEST (TrelvaneLookAndFeel, SetFontReplacesAndUnknownIdsGiveTheDefaultFont)
{
    trelvane::LookAndFeel lookAndFeel;

    // No entry exists for this id yet, so findFont must fall back to a default-constructed font
    // with unchanged case.
    EXPECT_EQ (lookAndFeel.findFont (0x0F000009).font, juce::Font());
    EXPECT_EQ (lookAndFeel.findFont (0x0F000009).textCase, trelvane::TextCase::unchanged);

    // The first call adds an entry for the unknown id and the second overwrites one of the
    // starting entries; both must then read back as set.
    lookAndFeel.setFont (0x0F000009, { juce::Font (11.0f), trelvane::TextCase::upper });
    lookAndFeel.setFont (0x0F000008, { juce::Font (12.0f), trelvane::TextCase::lower });

    EXPECT_FLOAT_EQ (lookAndFeel.findFont (0x0F000009).font.getHeight(), 11.0f);
    EXPECT_EQ (lookAndFeel.findFont (0x0F000009).textCase, trelvane::TextCase::upper);
    EXPECT_FLOAT_EQ (lookAndFeel.findFont (0x0F000008).font.getHeight(), 12.0f);
    EXPECT_EQ (lookAndFeel.findFont (0x0F000008).textCase, trelvane::TextCase::lower);
}

TEST (TrelvaneLookAndFeel, DisabledAlphaStartsOpaque)
{
    trelvane::LookAndFeel lookAndFeel;
    EXPECT_FLOAT_EQ (lookAndFeel.getDisabledAlpha(), 1.0f);

    lookAndFeel.setDisabledAlpha (0.5f);
    EXPECT_FLOAT_EQ (lookAndFeel.getDisabledAlpha(), 0.5f);
}

TEST (TrelvaneLookAndFeel, MakerColoursStartFromTheFrameworksScheme)
{
    // The first four expected colours are read from a plain framework look-and-feel, so the test
    // follows that scheme rather than fixed values.
    const juce::LookAndFeel_V4 framework;
    const trelvane::LookAndFeel lookAndFeel;

    const struct
    {
        int colourId;
        juce::Colour expected;
    } cases[] {
        { 0x0C000000, framework.findColour (juce::Label::textColourId) },
        { 0x0C000001, framework.findColour (juce::Slider::backgroundColourId) },
        { 0x0C000002, framework.findColour (juce::Slider::trackColourId) },
        { 0x0C000003, framework.findColour (juce::Slider::thumbColourId) },
        { 0x0C000004, juce::Colours::white },
        { 0x0C000005, juce::Colours::black },
        { 0x0C000006, juce::Colours::black },
        { 0x0C000007, juce::Colour (0x80000000) },
    };

    for (const auto& c : cases)
    {
        // ASSERT rather than EXPECT, so an unspecified id ends the test before its colour is
        // compared.
        ASSERT_TRUE (lookAndFeel.isColourSpecified (c.colourId)) << std::hex << c.colourId;
        EXPECT_EQ (lookAndFeel.findColour (c.colourId), c.expected) << std::hex << c.colourId;
    }
}

} // namespace

// The default fonts must not outlive the framework: a font kept past its shutdown keeps the system
// typeface and its glyph cache alive, which the framework reports as leaked when the program ends.
TEST (TrelvaneLookAndFeel, DefaultFontsLeaveNothingBehindWhenTheProgramEnds)
{
    {
        const trelvane::LookAndFeel lookAndFeel;
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        // Drawing text makes the typeface and glyph cache exist; the inner scope then destroys the
        // look-and-feel before the test returns.
        g.setFont (lookAndFeel.findFont (0x0F000008).font);
        g.drawText ("Kalmora", image.getBounds(), juce::Justification::centred);
    }

    // The check itself runs when this binary exits: a leak report fails the run.
    SUCCEED();
}
