#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kalmora
{

/** A language code and a region code, as in "de" and "DE". A plain value. */
struct Locale
{
    juce::String language;
    juce::String region;

    /** The locale of a "language-region" text: exactly one "-" makes one (either side may be empty);
        any other text makes none. */
    static std::optional<Locale> fromHyphenatedString (const juce::String& text);

    bool operator== (const Locale&) const = default;
};

/** The user's language and region codes. The application's start-up asks this, not the framework,
    for the system's language: on Linux the framework reports names instead of codes and switches the
    process's C locale to find them. Any thread. */
Locale getUserLocale();

} // namespace kalmora
