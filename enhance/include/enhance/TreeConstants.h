#pragma once

#include <device/ChannelRoles.h>

#include <juce_data_structures/juce_data_structures.h>

namespace kalmora
{

/** Names that several node types of the state tree share. */
namespace multiTreeConstant
{
    inline const juce::Identifier index { "index" };
} // namespace multiTreeConstant

/** The names of an "EnhancePreset" node: one preamp's edits of one built-in preset. */
namespace enhancePresetTreeConstant
{
    inline const juce::Identifier enhancePresetTreeType { "EnhancePreset" };
    inline const juce::Identifier compression { "compression" };
    inline const juce::Identifier bassEqBandLevel { "bassEqBandLevel" };
    inline const juce::Identifier midEqBandLevel { "midEqBandLevel" };
    inline const juce::Identifier trebleEqBandLevel { "trebleEqBandLevel" };
    inline const juce::Identifier rumbleReduction { "rumbleReduction" };
} // namespace enhancePresetTreeConstant

/** The preamp role a subtree's "index" names; host when it names none or is absent. */
PreampRole getPreampRole (const juce::ValueTree& tree);

} // namespace kalmora
