#pragma once

#include "model/ColourScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace gallery
{

/** The colours a piece is drawn on and with, for one colour scheme. */
struct Theme
{
    juce::String name;
    kalmora::ColourScheme::Role role;
    juce::Colour background;
    juce::Colour content;
};

/** Light and Dark. */
std::vector<Theme> getThemes();

/** One picture of the gallery: its file name, its size, and what draws it. */
struct Piece
{
    juce::String name;
    int width = 0;
    int height = 0;
    std::function<std::unique_ptr<juce::Component> (const Theme&)> make;
};

/** Every piece, in a fixed order. Each group of widgets adds its own function here. */
std::vector<Piece> getAllPieces();
std::vector<Piece> getIconPieces();

/** What the piece draws on the theme's background, at one image pixel per component pixel. */
juce::Image render (const Piece& piece, const Theme& theme);

} // namespace gallery
