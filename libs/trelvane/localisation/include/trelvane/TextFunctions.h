#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace trelvane
{

/** A named value for formatString: "{key}" in the text is replaced by the value. */
struct FormatReplacement
{
    juce::String key;
    juce::String value;
};

/** Replaces the placeholder's occurrences, from the left, by the values in order: each value takes the
    first occurrence after the text put in before it, so a value that contains the placeholder is never
    replaced itself. Occurrences beyond the values stay; values beyond the occurrences are unused.
    Case-sensitive. An empty placeholder is a caller error: std::invalid_argument. */
juce::String formatString (const juce::String& text, const juce::StringArray& values, const juce::String& placeholder);

/** For each replacement in order, the first occurrence of "{" + key + "}" is replaced by its value.
    Case-sensitive; a key that does not occur leaves the text as it is. */
juce::String formatString (const juce::String& text, const std::vector<FormatReplacement>& replacements);

/** True for a UUID text of 36 characters, hyphens included, of version 0 to 5 and a known variant,
    in either letter case. */
bool isValidUuid (const juce::String& text);

/** True when the text is a localisation id: a UUID text as isValidUuid accepts. */
bool isLocalisationUUID (const juce::String& text);

/** The UUID a localisation id names; none for any other text. */
std::optional<juce::Uuid> identifierToUuid (const juce::String& text);

/** The active mapper's translation when the text is a localisation id that it knows (in its current
    language, else English); otherwise the framework's translation of the text. */
juce::String localise (const juce::String& text);

} // namespace trelvane
