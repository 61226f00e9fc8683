#include "widgets/ColourLookup.h"

#include <map>

namespace kalmora
{

namespace
{
    /** The property under which the framework keeps a component's own setting of the colour. */
    const juce::Identifier& colourPropertyName (int colourId)
    {
        // Message thread only, as every lookup; a handful of ids in a run.
        static std::map<int, juce::Identifier> names;
        auto found = names.find (colourId);
        if (found == names.end())
            found = names.emplace (colourId, juce::Identifier ("jcclr_" + juce::String::toHexString (colourId))).first;
        return found->second;
    }
} // namespace

juce::Colour findInheritedColour (const juce::Component& component, int colourId)
{
    const auto& name = colourPropertyName (colourId);
    for (const auto* level = &component;;)
    {
        if (const auto* value = level->getProperties().getVarPointer (name))
            return juce::Colour (static_cast<juce::uint32> (static_cast<int> (*value)));

        const auto* parent = level->getParentComponent();
        auto& lookAndFeel = level->getLookAndFeel();
        // A look and feel set on this component itself ends the walk when it specifies the colour.
        const bool ownLookAndFeel = parent == nullptr || &lookAndFeel != &parent->getLookAndFeel();
        if (parent == nullptr || (ownLookAndFeel && lookAndFeel.isColourSpecified (colourId)))
            return lookAndFeel.findColour (colourId);
        level = parent;
    }
}

} // namespace kalmora
