/*
 * Turns every embedded resource whose name ends in "_svg" into an icon piece and skips all other
 * resources. Names containing "logo" give 240-wide pieces; the rest are 64 square. Each piece
 * keeps only the resource name and parses the SVG when it is made. It throws if the SVG does not
 * parse, and main catches that and stops the run.
 */
#include "Gallery.h"

#include <base-components/IconComponent.h>

#include <BinaryData.h>

namespace gallery
{

std::vector<Piece> getIconPieces()
{
    std::vector<Piece> pieces;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::namedResourceList[i]);
        if (! name.endsWith ("_svg"))
            continue;

        // The maker captures the resource-list pointer instead of the String, and looks the data
        // up again each time it runs.
        const auto* resourceName = BinaryData::namedResourceList[i];
        // Logos are wide; icons are square.
        const auto isLogo = name.containsIgnoreCase ("logo");
        // dropLastCharacters (4) removes "_svg", so a resource named "name_svg" becomes the piece
        // "icon-name".
        pieces.push_back ({ "icon-" + name.dropLastCharacters (4), isLogo ? 240 : 64, 64,
                            [resourceName] (const Theme&)
                            {
                                int size = 0;
                                const auto* data = BinaryData::getNamedResource (resourceName, size);
                                auto svg = juce::parseXML (juce::String::fromUTF8 (data, size));
                                if (svg == nullptr)
                                    throw std::runtime_error (std::string ("the icon ") + resourceName + " does not parse");

                                auto icon = std::make_unique<kalmora::IconComponent> (std::move (svg));
                                icon->setBounds (0, 0, 48, 48);
                                return icon;
                            } });
    }

    return pieces;
}

} // namespace gallery
