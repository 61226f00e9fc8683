/*
 * Fills placeholders in text and maps localisation identifiers, written as UUID strings, to
 * translations from the active mapper, falling back to the framework's own translate.
 */
#include "trelvane/TextFunctions.h"

#include "trelvane/LocalisationMapper.h"

#include <regex>
#include <stdexcept>

namespace trelvane
{

juce::String formatString (const juce::String& text, const juce::StringArray& values, const juce::String& placeholder)
{
    if (placeholder.isEmpty())
        throw std::invalid_argument ("formatString needs a placeholder to replace");

    auto result = text;
    auto searchFrom = 0;

    for (const auto& value : values)
    {
        // Searching on after the inserted value keeps a placeholder inside a value from being
        // replaced: "%s and %s" with "a%s", "b" gives "a%s and b". Extra values are ignored and
        // extra placeholders stay.
        const auto found = result.indexOf (searchFrom, placeholder);

        if (found < 0)
            break;

        result = result.replaceSection (found, placeholder.length(), value);
        searchFrom = found + value.length();
    }

    return result;
}

juce::String formatString (const juce::String& text, const std::vector<FormatReplacement>& replacements)
{
    auto result = text;

    for (const auto& replacement : replacements)
    {
        const auto placeholder = "{" + replacement.key + "}";
        // Only the first "{key}" per replacement is filled, and replacements run in order on the
        // growing result.
        const auto found = result.indexOf (placeholder);

        if (found >= 0)
            result = result.replaceSection (found, placeholder.length(), replacement.value);
    }

    return result;
}

bool isValidUuid (const juce::String& text)
{
    static const std::regex pattern ("^[0-9a-f]{8}-[0-9a-f]{4}-[0-5][0-9a-f]{3}-[089ab][0-9a-f]{3}-[0-9a-f]{12}$",
                                     std::regex::icase);

    return text.length() == 36 && std::regex_match (text.toStdString(), pattern);
}

bool isLocalisationUUID (const juce::String& text)
{
    return isValidUuid (text);
}

std::optional<juce::Uuid> identifierToUuid (const juce::String& text)
{
    if (! isLocalisationUUID (text))
        return std::nullopt;

    // The hyphens are stripped so that the Uuid is built from the 32 hex digits alone.
    return juce::Uuid (text.removeCharacters ("-"));
}

juce::String localise (const juce::String& text)
{
    if (const auto* mapper = LocalisationMapper::getActiveMapper())
        if (const auto id = identifierToUuid (text))
            if (auto translation = mapper->translate (*id))
                return *translation;

    // Reached when no mapper is active, the text is not an identifier, or neither the current
    // language nor English has it.
    return juce::translate (text);
}

} // namespace trelvane
