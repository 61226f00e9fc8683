#include "Gallery.h"

namespace gallery
{

std::vector<Theme> getThemes()
{
    // The window backgrounds and content colours of the two schemes.
    return {
        { "light", kalmora::ColourScheme::Light, juce::Colour (0xFFF4F4F4), juce::Colour (0xFF303030) },
        { "dark", kalmora::ColourScheme::Dark, juce::Colour (0xFF1D1D1D), juce::Colour (0xFFE0E0E0) },
    };
}

std::vector<Piece> getAllPieces()
{
    std::vector<Piece> pieces;
    for (auto&& group : { getIconPieces() })
        pieces.insert (pieces.end(), group.begin(), group.end());
    return pieces;
}

namespace
{
    /** The theme's background under the piece, as the window gives it. */
    class Backdrop final : public juce::Component
    {
    public:
        explicit Backdrop (juce::Colour colourToUse)
            : colour (colourToUse)
        {
        }
        void paint (juce::Graphics& g) override { g.fillAll (colour); }

    private:
        juce::Colour colour;
    };
} // namespace

juce::Image render (const Piece& piece, const Theme& theme)
{
    Backdrop backdrop (theme.background);
    backdrop.setBounds (0, 0, piece.width, piece.height);

    auto component = piece.make (theme);
    component->setBounds (backdrop.getLocalBounds());
    backdrop.addAndMakeVisible (*component);

    return backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, 1.0f);
}

} // namespace gallery
