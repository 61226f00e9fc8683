#pragma once

#include <enhance/EnhancePresetModel.h>

#include <juce_core/juce_core.h>

#include <optional>

namespace kalmora::enhance
{

/** Why a preset file's bytes were not taken; none when they may be read into a preset. */
using FileRejection = std::optional<juce::String>;

/** Walks the bytes as a value tree in the stream form, trusting no count or size in them: a type name,
    a property count, each name and value within the bytes left, no children and nothing after. JUCE's
    reader believes the counts, so it must see only bytes that passed this. Any thread. */
FileRejection checkTreeStructure (const juce::MemoryBlock& bytes);

/** The known values of a preset tree, where present: a compression from 0 to 100, band levels that are
    gains within the equaliser's range (enhance::isEqBandGainInRange), a rumble reduction that is one
    of the options' frequencies, each a number. Unknown properties pass. */
FileRejection checkPresetValues (const juce::ValueTree& tree);

/** checkTreeStructure, then an "EnhancePreset" tree whose "index" is the preset's, then its values. */
FileRejection checkPresetFile (const juce::MemoryBlock& bytes, const EnhancePresetModel& preset);

} // namespace kalmora::enhance
