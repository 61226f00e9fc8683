/*
 * Splits the framework's argument text into an argument list, then scans it for the first
 * "--locale" option, whose text after "=" becomes a locale and then a translated language.
 */
#include "application/CommandLine.h"

#include <localisation/Localisation.h>

namespace kalmora
{

CommandLine::CommandLine (const juce::String& executableName, const juce::String& argumentText)
    : arguments (executableName, argumentText)
{
}

std::optional<Language> CommandLine::findLanguage() const
{
    static const juce::String option { "--locale" };

    for (const auto& argument : arguments.arguments)
    {
        const auto& text = argument.text;
        const auto equals = text.indexOfChar ('=');
        // Without "=" the whole argument is the name, so a bare "--locale" still matches and gives
        // an empty value.
        const auto name = equals < 0 ? text : text.substring (0, equals);

        if (name != option)
            continue;

        // Only the first occurrence counts, usable or not; the next argument is never its value.
        const auto value = equals < 0 ? juce::String() : text.substring (equals + 1);
        return Localisation::parseLocale (Locale::fromHyphenatedString (value).value_or (Locale {}));
    }

    return std::nullopt;
}

} // namespace kalmora
