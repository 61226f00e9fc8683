#include "widgets/LookAndFeel.h"

#include <array>

namespace kalmora
{

namespace
{
    constexpr int transparent = -1;

    struct ColourAssignment
    {
        int colourId;
        int schemeColour; // or transparent
    };

    // Which scheme colour each id of the colour table takes. Id 29 is left to the components that use it.
    constexpr std::array<ColourAssignment, 39> colourTable { {
        { 0, 0 },
        { 1, 1 },
        { 2, 2 },
        { 3, 4 },
        { 4, 3 },
        { 5, 5 },
        { 6, 8 },
        { 7, 9 },
        { 8, 10 },
        { 9, 6 },
        { 10, 7 },
        { 11, 16 },
        { 12, 12 },
        { 13, 13 },
        { 14, transparent },
        { 15, 6 },
        { 16, 19 },
        { 17, 17 },
        { 18, 0 },
        { 19, 14 },
        { 20, 15 },
        { 21, 16 }, // dimmed below
        { 22, 16 },
        { 23, 0 },
        { 24, 5 },
        { 25, 5 },
        { 26, 11 },
        { 27, 16 },
        { 28, 6 },
        { 30, 18 },
        { trelvane::LookAndFeel::labelTextColourId, 5 },
        { trelvane::LookAndFeel::progressBarBackgroundColourId, 0 },
        { trelvane::LookAndFeel::progressBarForegroundColourId, 17 },
        { juce::HyperlinkButton::textColourId, 5 },
        { juce::Label::textColourId, 5 },
        { juce::TabbedComponent::outlineColourId, transparent },
        { juce::ScrollBar::thumbColourId, 12 },
        { juce::ScrollBar::trackColourId, 6 },
        { juce::PopupMenu::backgroundColourId, transparent }, // the menu paints its own rounded background
    } };

    constexpr int disabledMeterColourId = 21;
    constexpr float disabledMeterAlpha = 0.33333334f;
} // namespace

LookAndFeel::LookAndFeel (const Model& modelToFollow)
    : LookAndFeel (modelToFollow, nullptr, std::make_unique<DesktopDarkModeSource>())
{
}

LookAndFeel::LookAndFeel (const Model& modelToFollow, DarkModeSource& darkModeSource)
    : LookAndFeel (modelToFollow, &darkModeSource, nullptr)
{
}

LookAndFeel::LookAndFeel (const Model& modelToFollow, DarkModeSource* givenSource,
                          std::unique_ptr<DarkModeSource> ownedSource)
    : ownDarkMode (std::move (ownedSource))
    , model (modelToFollow)
    , darkMode (givenSource != nullptr ? *givenSource : *ownDarkMode)
{
    setColourScheme (kalmora::ColourScheme::fromRole (model.getColourScheme(), darkMode.isDarkModeActive()));

    // Chosen once: a later change of language does not rebuild the fonts.
    setFontScheme (FontScheme::getDefaultScheme (model.getLanguage()));

    model.addListener (*this);
    darkMode.addListener (*this);
}

LookAndFeel::~LookAndFeel()
{
    darkMode.removeListener (*this);
    model.removeListener (*this);
}

void LookAndFeel::setColourScheme (const kalmora::ColourScheme& scheme)
{
    for (const auto& [colourId, schemeColour] : colourTable)
    {
        const auto colour = schemeColour == transparent ? juce::Colours::transparentBlack
                                                        : juce::Colour (scheme.getColour (schemeColour));
        setColour (colourId, colourId == disabledMeterColourId ? colour.withAlpha (disabledMeterAlpha) : colour);
    }

    appliedScheme = scheme;
}

kalmora::ColourScheme LookAndFeel::getColourScheme() const
{
    return appliedScheme;
}

void LookAndFeel::setFontScheme (const FontScheme& scheme)
{
    for (int i = 0; i < FontScheme::numFonts; ++i)
        setFont (FontScheme::ids[static_cast<std::size_t> (i)], scheme.getFont (i));
}

int LookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // Absent gives 0: a slider that never sets its thickness has a thumb of no length.
    return juce::roundToInt (static_cast<double> (slider.getProperties()[sliderThumbThicknessProperty]) * 0.5);
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    return findFont (getFontId (label)).font;
}

void LookAndFeel::modelColourSchemeChanged()
{
    setColourScheme (kalmora::ColourScheme::fromRole (model.getColourScheme(), darkMode.isDarkModeActive()));
}

void LookAndFeel::darkModeSettingChanged()
{
    // A chosen Light or Dark ignores the desktop.
    if (model.getColourScheme() != kalmora::ColourScheme::System)
        return;

    setColourScheme (kalmora::ColourScheme::fromRole (
        darkMode.isDarkModeActive() ? kalmora::ColourScheme::Dark : kalmora::ColourScheme::Light, false));
}

} // namespace kalmora
