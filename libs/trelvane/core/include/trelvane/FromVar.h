#pragma once

#include <juce_core/juce_core.h>

namespace trelvane
{

/** A value of type T read from a stored variant; each type that needs it specialises this. */
template <typename T>
T fromVar (const juce::var& value);

} // namespace trelvane
