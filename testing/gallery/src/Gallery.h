#pragma once

#include "model/ColourScheme.h"
#include "model/Language.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace gallery
{

/** One colour scheme and display language the pieces are drawn in, with the product look and feel. */
struct Theme
{
    juce::String name;
    kalmora::ColourScheme::Role role;
    kalmora::Language language;
};

/** Light and Dark in English, and each in one of the Japanese, Korean and Chinese fonts. */
std::vector<Theme> getThemes();

/** One picture of the gallery: its file name, its size, and what draws it. */
struct Piece
{
    juce::String name;
    int width = 0;
    int height = 0;
    std::function<std::unique_ptr<juce::Component> (const Theme&)> make;
};

/** The English text in the theme's language (English itself for the English themes). */
juce::String inLanguage (const Theme& theme, const juce::String& text);

/** Every piece, in a fixed order. Each group of widgets adds its own function here. */
std::vector<Piece> getAllPieces();
std::vector<Piece> getIconPieces();
std::vector<Piece> getTextPieces();
std::vector<Piece> getLabelPieces();
std::vector<Piece> getLightboxPieces();
std::vector<Piece> getButtonPieces();
std::vector<Piece> getPanelPieces();
std::vector<Piece> getSliderPieces();
std::vector<Piece> getMeterPieces();
std::vector<Piece> getComboPieces();
std::vector<Piece> getTabPieces();

/** What the piece draws on the window background, under the product look and feel made for the theme,
    at one image pixel per component pixel. */
juce::Image render (const Piece& piece, const Theme& theme);

} // namespace gallery
