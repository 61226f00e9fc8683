/*
 * Keeps a table of fonts by integer id, each paired with a text case, along with the alpha used to
 * dim disabled components and a set of library colour ids. The constructor fills the table with
 * default heading, subheading and body fonts, then seeds the colours, partly copied from the
 * framework's label and slider colours. Components in this library cast to this class to reach
 * fonts and alpha, and fall back when the cast fails.
 */
#include "trelvane/LookAndFeel.h"

namespace trelvane
{

namespace
{
    Font makeDefault (float pointHeight, bool bold)
    {
        // The default typeface at the given point height; every default leaves the text case
        // unchanged.
        auto font = juce::Font().withPointHeight (pointHeight);

        if (bold)
            font = font.boldened();

        return { font, TextCase::unchanged };
    }
} // namespace

// Built on every call, never kept in a static: a font remembers its typeface, and one kept past the
// framework's shutdown would keep the system typeface and its glyph cache alive as leaks.
Font getDefaultH1Font()
{
    return makeDefault (57.0f, true);
}

Font getDefaultH2Font()
{
    return makeDefault (48.0f, false);
}

Font getDefaultH3Font()
{
    return makeDefault (40.0f, true);
}

Font getDefaultH4Font()
{
    return makeDefault (33.0f, false);
}

Font getDefaultH5Font()
{
    return makeDefault (28.0f, true);
}

Font getDefaultSubheading1Font()
{
    return makeDefault (23.0f, true);
}

Font getDefaultSubheading2Font()
{
    return makeDefault (19.0f, true);
}

Font getDefaultSubheading3Font()
{
    return makeDefault (14.0f, true);
}

Font getDefaultBodyFont()
{
    return makeDefault (16.0f, false);
}

LookAndFeel::LookAndFeel()
{
    // Rehashes before the average number of entries per bucket passes one.
    fonts.max_load_factor (1.0f);
    assignDefaultFonts();
    assignDefaultColours();
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::setFont (int fontId, const Font& font)
{
    // Setting an id again replaces its font.
    fonts.insert_or_assign (fontId, font);
}

Font LookAndFeel::findFont (int fontId) const
{
    if (const auto found = fonts.find (fontId); found != fonts.end())
        return found->second;

    // An unknown id gives a default-constructed Font instead of failing, and Label draws with
    // that.
    return {};
}

void LookAndFeel::setDisabledAlpha (float alpha)
{
    // No range check is made; dimmable components pass the value to setAlpha as it is.
    disabledAlpha = alpha;
}

float LookAndFeel::getDisabledAlpha() const
{
    return disabledAlpha;
}

void LookAndFeel::assignDefaultFonts()
{
    // Later setFont calls for these ids override the defaults.
    setFont (fontIds::h1, getDefaultH1Font());
    setFont (fontIds::h2, getDefaultH2Font());
    setFont (fontIds::h3, getDefaultH3Font());
    setFont (fontIds::h4, getDefaultH4Font());
    setFont (fontIds::h5, getDefaultH5Font());
    setFont (fontIds::subheading1, getDefaultSubheading1Font());
    setFont (fontIds::subheading2, getDefaultSubheading2Font());
    setFont (fontIds::subheading3, getDefaultSubheading3Font());
    setFont (fontIds::body, getDefaultBodyFont());
}

void LookAndFeel::assignDefaultColours()
{
    // Taken from the framework's table as it stands now, so the maker ids follow the framework's scheme.
    setColour (labelTextColourId, findColour (juce::Label::textColourId));
    setColour (progressBarBackgroundColourId, findColour (juce::Slider::backgroundColourId));
    setColour (progressBarOutlineColourId, findColour (juce::Slider::trackColourId));
    setColour (progressBarForegroundColourId, findColour (juce::Slider::thumbColourId));
    // These colours are fixed, independent of the framework's scheme.
    setColour (borderedPanelFillColourId, juce::Colours::white);
    setColour (borderedPanelBorderColourId, juce::Colours::black);
    setColour (spareColour6Id, juce::Colours::black);
    setColour (spareColour7Id, juce::Colours::black.withAlpha (0.5f));
}

} // namespace trelvane
