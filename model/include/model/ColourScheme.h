#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace kalmora
{

/** The colour theme the user chooses and the twenty colours it paints with. It lives here, below the
    state model, so that the model stores the choice without knowing the user interface that paints
    with it: the colours are plain 32-bit ARGB values, which the look and feel turns into its own colour
    type. A plain value, copied freely on any thread. */
class ColourScheme
{
public:
    enum Role : int
    {
        System = 0, // follow the desktop's dark mode
        Light = 1,
        Dark = 2
    };

    static constexpr int numColours = 20;

    /** The palette the schemes are built from, as ARGB. The look and feel's named palette holds the same
        values (its tests compare them). */
    struct Palette
    {
        static constexpr juce::uint32 red = 0xFFCE383D;
        static constexpr juce::uint32 yellow = 0xFFEAC541;
        static constexpr juce::uint32 lightYellow = 0xFFEFD471;
        static constexpr juce::uint32 green = 0xFF51C63F;
        static constexpr juce::uint32 lightGreen = 0xFF7DD46F;
        static constexpr juce::uint32 blue = 0xFF5AA9E6;
        static constexpr juce::uint32 neutral01 = 0xFFFFFFFF;
        static constexpr juce::uint32 neutral02 = 0xFFF4F4F4;
        static constexpr juce::uint32 neutral03 = 0xFFE0E0E0;
        static constexpr juce::uint32 neutral04 = 0xFFD0D0D0;
        static constexpr juce::uint32 neutral05 = 0xFF838383;
        static constexpr juce::uint32 neutral06 = 0xFF565656;
        static constexpr juce::uint32 neutral07 = 0xFF3F3F3F;
        static constexpr juce::uint32 neutral08 = 0xFF303030;
        static constexpr juce::uint32 neutral09 = 0xFF2B2B2B;
        static constexpr juce::uint32 neutral10 = 0xFF1D1D1D;
        static constexpr juce::uint32 neutral11 = 0xFF000000;

        // Black and white with the alpha byte rounded from 0.2, 0.5 and 0.75 of 255, as the framework
        // rounds it (0.5 gives 128).
        static constexpr juce::uint32 blackAlpha20 = 0x33000000;
        static constexpr juce::uint32 blackAlpha50 = 0x80000000;
        static constexpr juce::uint32 blackAlpha75 = 0xBF000000;
        static constexpr juce::uint32 whiteAlpha20 = 0x33FFFFFF;
    };

    /** All twenty colours transparent black. */
    ColourScheme() = default;

    /** Dark for Dark; for System, Dark when the desktop is dark, else Light; Light for Light and for any
        value outside the three roles. The desktop's state is passed in because the model knows no
        desktop. */
    static ColourScheme fromRole (Role role, bool desktopIsDark);

    static ColourScheme buildLightScheme();
    static ColourScheme buildDarkScheme();

    /** Only the colours the two schemes share; the others stay transparent black. */
    static ColourScheme buildCommonScheme();

    /** "System", "Light" or "Dark"; empty for any other value. */
    static juce::String getName (Role role);

    /** Colour 0..19 as ARGB; throws std::out_of_range for another index. */
    juce::uint32 getColour (int index) const;

    bool operator== (const ColourScheme&) const = default;

private:
    std::array<juce::uint32, numColours> colours {};
};

} // namespace kalmora
