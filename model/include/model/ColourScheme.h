#pragma once

#include <juce_core/juce_core.h>

namespace kalmora
{

/** The colour theme the user chooses. It lives here, below the state model, so that the model stores
    the choice without knowing the user interface that paints with it. A plain value. */
class ColourScheme
{
public:
    enum Role : int
    {
        System = 0, // follow the desktop's dark mode
        Light = 1,
        Dark = 2
    };

    /** "System", "Light" or "Dark"; empty for any other value. */
    static juce::String getName (Role role);
};

} // namespace kalmora
