/*
 * Checks the colour helpers and the model's colour scheme against fixed tables: parsing of hex
 * text, agreement between the graphics palette and the model's integer copy, role names, and how a
 * role plus the desktop's dark setting picks the light or the dark scheme. Each test walks an
 * array of cases and tags every failure with the row's text, name or role, so a failing row can be
 * found in the output.
 */
#include "base-components/Colours.h"

#include <model/ColourScheme.h>

#include <gtest/gtest.h>

namespace
{

TEST (Colours, ParseReadsHexWithOrWithoutNumberSign)
{
    // Each row pairs input text with the ARGB value parse must give; six-digit text gains an
    // opaque FF alpha, so "#CE383D" becomes 0xFFCE383D, and the case of the digits does not
    // matter.
    const struct
    {
        const char* text;
        juce::uint32 argb;
    } cases[] {
        { "#CE383D", 0xFFCE383D },                               // six digits are opaque
        { "CE383D", 0xFFCE383D },   { "#80CE383D", 0x80CE383D }, // eight digits keep their alpha
        { "00CE383D", 0x00CE383D }, { "#ce383d", 0xFFCE383D },
        { "#000000", 0xFF000000 },  { "#123", 0xFFFFF123 }, // padded with F on the left
    };

    // The input text is streamed after the check, so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ (kalmora::colours::parse (c.text).getARGB(), c.argb) << c.text;
}

// The model keeps its own copy of the palette so that it need not link the graphics code.
TEST (Colours, ThePaletteAndTheModelsCopyAgree)
{
    namespace c = kalmora::colours;
    using P = kalmora::ColourScheme::Palette;

    // The row holds a reference to the graphics colour, not a copy, so the check reads the
    // palette's own object; model is the model's integer and text the expected ARGB.
    const struct
    {
        const char* name;
        const juce::Colour& colour;
        juce::uint32 model;
        juce::uint32 text;
    } cases[] {
        { "red", c::red, P::red, 0xFFCE383D },
        { "yellow", c::yellow, P::yellow, 0xFFEAC541 },
        { "lightYellow", c::lightYellow, P::lightYellow, 0xFFEFD471 },
        { "green", c::green, P::green, 0xFF51C63F },
        { "lightGreen", c::lightGreen, P::lightGreen, 0xFF7DD46F },
        { "blue", c::blue, P::blue, 0xFF5AA9E6 },
        { "neutral01", c::neutral01, P::neutral01, 0xFFFFFFFF },
        { "neutral02", c::neutral02, P::neutral02, 0xFFF4F4F4 },
        { "neutral03", c::neutral03, P::neutral03, 0xFFE0E0E0 },
        { "neutral04", c::neutral04, P::neutral04, 0xFFD0D0D0 },
        { "neutral05", c::neutral05, P::neutral05, 0xFF838383 },
        { "neutral06", c::neutral06, P::neutral06, 0xFF565656 },
        { "neutral07", c::neutral07, P::neutral07, 0xFF3F3F3F },
        { "neutral08", c::neutral08, P::neutral08, 0xFF303030 },
        { "neutral09", c::neutral09, P::neutral09, 0xFF2B2B2B },
        { "neutral10", c::neutral10, P::neutral10, 0xFF1D1D1D },
        { "neutral11", c::neutral11, P::neutral11, 0xFF000000 },
    };

    // Both sides are compared to the same literal rather than to each other, so a wrong value is
    // blamed on the side that drifted.
    for (const auto& entry : cases)
    {
        EXPECT_EQ (entry.colour.getARGB(), entry.text) << entry.name;
        EXPECT_EQ (entry.model, entry.text) << entry.name;
    }

    // The translucent colours as the framework rounds the alpha byte.
    EXPECT_EQ (P::blackAlpha20, juce::Colours::black.withAlpha (0.2f).getARGB());
    // These constants are compared to the framework's own result, not to a literal, so however 0.5
    // or 0.75 times 255 is rounded, the model must round it the same way.
    EXPECT_EQ (P::blackAlpha50, juce::Colours::black.withAlpha (0.5f).getARGB());
    EXPECT_EQ (P::blackAlpha75, juce::Colours::black.withAlpha (0.75f).getARGB());
    EXPECT_EQ (P::whiteAlpha20, juce::Colours::white.withAlpha (0.2f).getARGB());
}

TEST (ColourScheme, RolesHaveTheirNamesAndOthersNone)
{
    using kalmora::ColourScheme;
    EXPECT_EQ (ColourScheme::getName (ColourScheme::System), "System");
    EXPECT_EQ (ColourScheme::getName (ColourScheme::Light), "Light");
    EXPECT_EQ (ColourScheme::getName (ColourScheme::Dark), "Dark");
    // Values just past either end of the enumeration, 3 and -1, give an empty name rather than
    // failing.
    EXPECT_EQ (ColourScheme::getName (static_cast<ColourScheme::Role> (3)), "");
    EXPECT_EQ (ColourScheme::getName (static_cast<ColourScheme::Role> (-1)), "");
}

TEST (ColourScheme, FromRoleChoosesTheColumn)
{
    using kalmora::ColourScheme;
    const auto light = ColourScheme::buildLightScheme();
    const auto dark = ColourScheme::buildDarkScheme();
    // The two schemes must differ, or every case below would pass whichever one fromRole picked.
    ASSERT_NE (light, dark);

    // A role outside the enumeration falls back to the light scheme even on a dark desktop, as the
    // last two rows require.
    const struct
    {
        int role;
        bool desktopIsDark;
        bool expectDark;
    } cases[] {
        { ColourScheme::System, false, false },
        { ColourScheme::System, true, true },
        { ColourScheme::Light, true, false },
        { ColourScheme::Dark, false, true },
        { 3, true, false },
        { -1, true, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ColourScheme::fromRole (static_cast<ColourScheme::Role> (c.role), c.desktopIsDark),
                   c.expectDark ? dark : light)
            << "role " << c.role << ", desktop dark " << c.desktopIsDark;

    // Only the colours both columns share.
    const auto common = ColourScheme::buildCommonScheme();
    // The common scheme keeps a colour only where light and dark agree and holds 0 elsewhere: an
    // index that is white in both stays white, while one that differs between them reads 0.
    for (int i = 0; i < ColourScheme::numColours; ++i)
        EXPECT_EQ (common.getColour (i), light.getColour (i) == dark.getColour (i) ? light.getColour (i) : 0u)
            << "colour " << i;
    // One past the last index is out of range, and getColour reports it by throwing
    // std::out_of_range.
    EXPECT_THROW ((void)light.getColour (ColourScheme::numColours), std::out_of_range);
}

} // namespace
