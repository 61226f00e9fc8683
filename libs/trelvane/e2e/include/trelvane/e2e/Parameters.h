#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace trelvane::e2e
{

/** Orders parameter names character by character, by code point, case-sensitively. */
struct ParameterNameOrder
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept { return a.compare (b) < 0; }
};

/** The data of an answer or an event, in name order, one value per name. */
using Parameters = std::map<juce::String, juce::var, ParameterNameOrder>;

} // namespace trelvane::e2e
