/*
 * Defines the themes, the translation helper, the ordered list of all pieces, and the rendering of
 * one piece into an image. render builds a kalmora model set to the theme's colour scheme and
 * language, and installs a look and feel made from it as the default. It then lays the piece's
 * component over a backdrop the size of the piece and snapshots the result. Finally it clears the
 * default again before the look and feel goes out of scope.
 */
#include "Gallery.h"

#include <localisation/Localisation.h>
#include <widgets/LookAndFeel.h>

namespace gallery
{

// Five themes: light and dark in English, light in Japanese, dark in Korean and light in Chinese.
std::vector<Theme> getThemes()
{
    using kalmora::ColourScheme;
    return {
        { "light", ColourScheme::Light, kalmora::english },         { "dark", ColourScheme::Dark, kalmora::english },
        { "light-japanese", ColourScheme::Light, kalmora::japanese }, { "dark-korean", ColourScheme::Dark, kalmora::korean },
        { "light-chinese", ColourScheme::Light, kalmora::chinese },
    };
}

juce::String inLanguage (const Theme& theme, const juce::String& text)
{
    // Any other language takes the default branch and gets the English text back unchanged. The
    // translations are looked up by name on every call.
    switch (theme.language)
    {
        case kalmora::japanese: return kalmora::getTranslations ("japanese").translate (text);
        case kalmora::korean: return kalmora::getTranslations ("korean").translate (text);
        case kalmora::chinese: return kalmora::getTranslations ("chinese").translate (text);
        default: return text;
    }
}

std::vector<Piece> getAllPieces()
{
    std::vector<Piece> pieces;
    // Groups are appended in the listed order, and each group keeps its own internal order.
    for (auto&& group : { getIconPieces(), getTextPieces(), getLabelPieces(), getLightboxPieces(), getButtonPieces(),
                          getPanelPieces(), getSliderPieces(), getMeterPieces(), getComboPieces(), getTabPieces() })
        pieces.insert (pieces.end(), group.begin(), group.end());
    return pieces;
}

namespace
{
    /** The window's background colour under the piece. */
    class Backdrop final : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (findColour (0)); }
    };
} // namespace

juce::Image render (const Piece& piece, const Theme& theme)
{
    // The default look and feel points at this local, so it must be reset before returning or it
    // would be left dangling.
    kalmora::Model model;
    model.setColourScheme (theme.role);
    model.setLanguage (theme.language);
    kalmora::LookAndFeel lookAndFeel (model);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    juce::Image image;
    {
        Backdrop backdrop;
        backdrop.setBounds (0, 0, piece.width, piece.height);
        auto component = piece.make (theme);
        component->setBounds (backdrop.getLocalBounds());
        backdrop.addAndMakeVisible (*component);
        // A scale of 1.0 makes the image exactly piece.width by piece.height, which the --check
        // size test depends on.
        image = backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, 1.0f);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return image;
}

} // namespace gallery
