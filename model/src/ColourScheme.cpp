/*
 * Fills colour schemes from two fixed tables of palette values, one light and one dark, where each
 * table's position is the scheme's colour index 0..19. fromRole picks a table from the role and
 * the desktop's darkness. The common scheme keeps only the entries on which both tables agree and
 * leaves the rest transparent black.
 */
#include "model/ColourScheme.h"

#include <stdexcept>

namespace kalmora
{

namespace
{
    using P = ColourScheme::Palette;

    // Scheme colours 0..19 in order.
    constexpr std::array<juce::uint32, ColourScheme::numColours> lightColumn {
        P::neutral03, P::neutral01,    P::neutral02,    P::neutral03,    P::neutral07,    P::neutral07, P::neutral04,
        P::neutral03, P::blackAlpha20, P::blackAlpha75, P::blackAlpha50, P::blackAlpha20, P::neutral05, P::neutral06,
        P::green,     P::lightYellow,  P::red,          P::blue,         P::green,        P::yellow
    };

    // This table differs from lightColumn only at indices 0..2, 5..7 and 11, so every other index
    // appears in the common scheme.
    constexpr std::array<juce::uint32, ColourScheme::numColours> darkColumn {
        P::neutral10, P::neutral08,    P::neutral09,    P::neutral03,    P::neutral07,    P::neutral03, P::neutral06,
        P::neutral07, P::blackAlpha20, P::blackAlpha75, P::blackAlpha50, P::whiteAlpha20, P::neutral05, P::neutral06,
        P::green,     P::lightYellow,  P::red,          P::blue,         P::green,        P::yellow
    };
} // namespace

ColourScheme ColourScheme::fromRole (Role role, bool desktopIsDark)
{
    if (role == Dark || (role == System && desktopIsDark))
        return buildDarkScheme();

    return buildLightScheme();
}

ColourScheme ColourScheme::buildLightScheme()
{
    ColourScheme scheme;
    scheme.colours = lightColumn;
    return scheme;
}

ColourScheme ColourScheme::buildDarkScheme()
{
    ColourScheme scheme;
    scheme.colours = darkColumn;
    return scheme;
}

ColourScheme ColourScheme::buildCommonScheme()
{
    ColourScheme scheme;

    // Index 3 is neutral03 in both tables and is kept, while index 0 (neutral03 against neutral10)
    // stays transparent black.
    for (std::size_t i = 0; i < lightColumn.size(); ++i)
        if (lightColumn[i] == darkColumn[i])
            scheme.colours[i] = lightColumn[i];

    return scheme;
}

juce::String ColourScheme::getName (Role role)
{
    switch (role)
    {
    case System:
        return "System";
    case Light:
        return "Light";
    case Dark:
        return "Dark";
    }

    return {};
}

juce::uint32 ColourScheme::getColour (int index) const
{
    // std::array's operator[] does no bounds check, so a bad index is caught here; 20, for
    // example, throws "scheme colour index 20".
    if (index < 0 || index >= numColours)
        throw std::out_of_range ("scheme colour index " + std::to_string (index));

    return colours[static_cast<std::size_t> (index)];
}

} // namespace kalmora
