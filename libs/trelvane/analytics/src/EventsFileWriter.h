#pragma once

#include "trelvane/analytics/CountlyRequest.h"

#include <juce_core/juce_core.h>

#include <span>

namespace trelvane::analytics::eventsFile
{

// Plain functions: any thread, one writer per file at a time; the entries must not change meanwhile.

/** events.json's text for these entries, in this order: byte for byte what JsonDocument writes for
    their tree of values (indented, CR LF line ends, every character but printable ASCII escaped),
    formatted straight into one buffer sized beforehand. */
juce::MemoryBlock formatEntries (std::span<const AnalyticsEntry* const> entries);

/** Writes that text over the file, whole or not at all. A failure is logged and answered as
    JsonDocument::write answers it. */
juce::Result writeEntries (std::span<const AnalyticsEntry* const> entries, const juce::File& file);

} // namespace trelvane::analytics::eventsFile
