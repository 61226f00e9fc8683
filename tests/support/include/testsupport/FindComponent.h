#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{

/** The root itself or the first component of the type below it, depth first; nullptr when there is
    none. Message thread. */
template <typename Found>
Found* findInside (juce::Component& root)
{
    if (auto* found = dynamic_cast<Found*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findInside<Found> (*child))
            return found;
    return nullptr;
}

} // namespace testsupport
