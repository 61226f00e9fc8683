/*
 * Gives each child-component id declared in the header its text, one juce::String object per id;
 * the texts are what the automation driver matches, so renaming one breaks every lookup that uses
 * it.
 */
#include "base-components/ComponentIds.h"

namespace kalmora::componentIds
{

// Defined in one translation unit so that every reader sees one object per id.
const juce::String Button::ChildComponentIds::label { "label" };
const juce::String Button::ChildComponentIds::button { "button" };
const juce::String Button::ChildComponentIds::icon { "icon" };

// Must stay equal to Button::ChildComponentIds::button above, or a search using the check box's id
// would miss the inner button that its button base named.
const juce::String CheckBox::ChildComponentIds::button { "button" };

const juce::String PanelComponent::ChildComponentIds::headerButton { "headerButton" };
const juce::String PanelComponent::ChildComponentIds::titleLabel { "titleLabel" };

const juce::String Lightbox::lightboxId { "lightbox" };

const juce::String MainPreampControls::ChildComponentIds::phantomPowerButton { "phantomPowerButton" };
const juce::String MainPreampControls::ChildComponentIds::enhanceEditButton { "enhanceEditButton" };
const juce::String MainPreampControls::ChildComponentIds::levelMeter { "levelMeter" };
// The same text as ChannelStripComponent's slider below; the two never clash, since each is
// searched for only within its own owner's subtree.
const juce::String MainPreampControls::ChildComponentIds::slider { "slider" };

const juce::String ChannelStripComponent::ChildComponentIds::slider { "slider" };

const juce::String AutoGainInProgress::ChildComponentIds::cancelButton { "cancelButton" };
const juce::String AutoGainInProgress::ChildComponentIds::progressBar { "progressBar" };

const juce::String MainWindowFooter::ChildComponentIds::logo { "logo" };

} // namespace kalmora::componentIds
