#include "main-window/WindowBackground.h"

#include <widgets/ClipAwareComponentImage.h>
#include <widgets/SurfaceCutout.h>

#include <BinaryData.h>

namespace kalmora
{

WindowBackground::WindowBackground (Model modelToUse)
    : model (std::move (modelToUse))
{
    lookAndFeelView.attachTo (*this);

    // The noise is laid over a solid fill; every moving meter repaints what lies under it, so the
    // texture is drawn once and copied from then on. A theme change builds a new background.
    setOpaque (true);
    // What the meters' cutouts cover is never copied: their surfaces paint over it.
    bufferInClipAwareImage (*this, [this] { return SurfaceCutout::getAreaHiddenFrom (*this); });
}

WindowBackground::WindowBackground (Model modelToUse, const DarkModeSource& darkModeSource)
    : WindowBackground (std::move (modelToUse))
{
    darkMode = &darkModeSource;
}

bool WindowBackground::isDarkModeActive() const
{
    return darkMode != nullptr ? darkMode->isDarkModeActive() : juce::Desktop::getInstance().isDarkModeActive();
}

void WindowBackground::paint (juce::Graphics& g)
{
    auto* painter = lookAndFeelView.getPainter();
    if (painter == nullptr)
        return;

    // The desktop is asked only when the scheme follows it.
    const auto chosen = model.getColourScheme();
    const auto role = chosen == ColourScheme::System ? resolveColourSchemeRole (chosen, isDarkModeActive()) : chosen;
    painter->drawWindowBackground (g, *this, getNoiseTexture (role));
}

juce::Image getNoiseTexture (ColourScheme::Role role)
{
    // Dark specks lift a light surface, light specks a dark one.
    switch (role)
    {
    case ColourScheme::Light:
        return juce::ImageCache::getFromMemory (BinaryData::noisedark_png, BinaryData::noisedark_pngSize);
    case ColourScheme::Dark:
        return juce::ImageCache::getFromMemory (BinaryData::noiselight_png, BinaryData::noiselight_pngSize);
    case ColourScheme::System:
        break;
    }
    return {};
}

ColourScheme::Role resolveColourSchemeRole (ColourScheme::Role role, bool desktopIsDark)
{
    if (role == ColourScheme::System)
        return desktopIsDark ? ColourScheme::Dark : ColourScheme::Light;
    return role;
}

} // namespace kalmora
