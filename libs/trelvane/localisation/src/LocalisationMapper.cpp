/*
 * Keeps, per language, a list of id, text and translation entries read from JSON, and looks ids up
 * in the current language with English as the fallback. One process-wide pointer marks the active
 * mapper that free lookup functions consult. setActiveMapper or an ActiveLocalisationScope sets
 * that pointer. A scope's end or the mapper's destruction clears it only while it still points at
 * that mapper.
 */
#include "trelvane/LocalisationMapper.h"

#include <atomic>
#include <stdexcept>

namespace trelvane
{

namespace
{
    // Null while no mapper is active; changed only by compare-exchange, except for setActiveMapper
    // (nullptr), which clears it outright.
    std::atomic<LocalisationMapper*> activeMapper { nullptr };

    // Clears the active mapper only while it is this one, so that an ending scope or a destroyed
    // mapper never takes away another mapper made active since.
    void stopBeingActive (LocalisationMapper& mapper)
    {
        auto* expected = &mapper;
        activeMapper.compare_exchange_strong (expected, nullptr);
    }

    juce::String languageName (Language language)
    {
        const auto& names = getLanguageNameMap();
        const auto name = names.find (language);
        // A language missing from the name map is named by its number, so the log line still says
        // which one failed.
        return name != names.end() ? name->second : juce::String (static_cast<int> (language));
    }
} // namespace

LocalisationMapper::LocalisationMapper (const JsonDocument& englishStrings,
                                        const std::map<Language, juce::String>& translations, Language currentLanguage)
{
    // English goes in first, and addTranslation never replaces an entry, so an English entry in
    // translations is ignored.
    addTranslation (Language::english, convertFromJson (englishStrings));

    for (const auto& [language, json] : translations)
    {
        const JsonDocument document (json);

        if (! document.parsedCorrectly())
        {
            juce::Logger::writeToLog ("The " + languageName (language) + " strings are not JSON, so there are none: " +
                                      document.getParseResult().getErrorMessage());
            // An unparsable language still gets an empty list, so supports answers true for it and
            // every lookup falls through to English.
            addTranslation (language, {});
            continue;
        }

        addTranslation (language, convertFromJson (document));
    }

    setLanguage (currentLanguage);
}

LocalisationMapper::~LocalisationMapper()
{
    stopBeingActive (*this);
}

LocalisationMapper::TranslatedStrings LocalisationMapper::convertFromJson (const JsonDocument& document)
{
    TranslatedStrings result;

    for (const auto& element : document.getDocumentElement().getChildArray ("strings"))
    {
        const auto text = element.getStringAttribute ("text", {});
        // A missing translation falls back to the text itself, and a missing text to an empty
        // string.
        result.push_back (
            { element.getUuidAttribute ("id", true), text, element.getStringAttribute ("translation", text) });
    }

    return result;
}

void LocalisationMapper::addTranslation (Language language, TranslatedStrings translatedStrings)
{
    // try_emplace keeps the first list for a language and drops any later one for the same
    // language.
    strings.try_emplace (language, std::move (translatedStrings));
}

bool LocalisationMapper::supports (Language language) const
{
    return strings.contains (language);
}

void LocalisationMapper::setLanguage (Language language)
{
    // Not checked against supports: a language without a list makes every lookup fall back to
    // English.
    current = language;
}

std::optional<juce::String> LocalisationMapper::translate (const juce::Uuid& id, Language language) const
{
    const auto list = strings.find (language);

    if (list == strings.end())
        return std::nullopt;

    for (const auto& entry : list->second)
        if (entry.id == id)
            return entry.translation;

    return std::nullopt;
}

std::optional<juce::String> LocalisationMapper::translate (const juce::Uuid& id) const
{
    if (auto translation = translate (id, current))
        return translation;

    return translate (id, Language::english);
}

void LocalisationMapper::setActiveMapper (LocalisationMapper* mapper)
{
    if (mapper == nullptr)
    {
        activeMapper = nullptr;
        return;
    }

    auto* expected = static_cast<LocalisationMapper*> (nullptr);

    // Setting the mapper that is already active does nothing; setting any other mapper while one
    // is active throws.
    if (! activeMapper.compare_exchange_strong (expected, mapper) && expected != mapper)
        throw std::invalid_argument ("Active mapper is already set");
}

LocalisationMapper* LocalisationMapper::getActiveMapper()
{
    return activeMapper;
}

LocalisationMapper::ActiveLocalisationScope::ActiveLocalisationScope (LocalisationMapper& mapperToActivate)
    : mapper (mapperToActivate)
{
    auto* expected = static_cast<LocalisationMapper*> (nullptr);

    // Unlike setActiveMapper, a scope throws even when this same mapper is already active.
    if (! activeMapper.compare_exchange_strong (expected, &mapper))
        throw std::invalid_argument ("Active mapper is already set");
}

LocalisationMapper::ActiveLocalisationScope::~ActiveLocalisationScope()
{
    stopBeingActive (mapper);
}

} // namespace trelvane
