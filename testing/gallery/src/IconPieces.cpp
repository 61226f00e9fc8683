#include "Gallery.h"

#include <BinaryData.h>

namespace gallery
{

namespace
{
    /** One embedded SVG, its black drawn in the theme's content colour, as the icons are shown. */
    class IconSwatch final : public juce::Component
    {
    public:
        IconSwatch (const char* resourceName, juce::Colour content)
        {
            int size = 0;
            const auto* data = BinaryData::getNamedResource (resourceName, size);
            drawable = juce::Drawable::createFromImageData (data, static_cast<size_t> (size));
            if (drawable == nullptr)
                throw std::runtime_error (std::string ("the icon ") + resourceName + " does not parse");

            drawable->replaceColour (juce::Colours::black, content);
        }

        void paint (juce::Graphics& g) override
        {
            drawable->drawWithin (g, getLocalBounds().reduced (8).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }

    private:
        std::unique_ptr<juce::Drawable> drawable;
    };
} // namespace

std::vector<Piece> getIconPieces()
{
    std::vector<Piece> pieces;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::namedResourceList[i]);
        if (! name.endsWith ("_svg"))
            continue;

        const auto* resourceName = BinaryData::namedResourceList[i];
        // Logos are wide; icons are square.
        const auto isLogo = name.containsIgnoreCase ("logo");
        pieces.push_back ({ "icon-" + name.dropLastCharacters (4), isLogo ? 240 : 64, 64,
                            [resourceName] (const Theme& theme)
                            { return std::make_unique<IconSwatch> (resourceName, theme.content); } });
    }
    return pieces;
}

} // namespace gallery
