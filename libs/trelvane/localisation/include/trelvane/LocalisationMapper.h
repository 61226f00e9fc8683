#pragma once

#include "trelvane/Language.h"

#include <trelvane/JsonDocument.h>

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace trelvane
{

/** Texts by id for each language it was given, and a current language. At most one mapper in the
    process is the active one, which localise() asks. Lives on the message thread; its owner destroys
    it, which also ends its being the active mapper. */
class LocalisationMapper
{
public:
    struct TranslatedString
    {
        juce::Uuid id;
        juce::String text;
        juce::String translation;
    };

    using TranslatedStrings = std::vector<TranslatedString>;

    /** Takes the English strings from the document and each other language's from its JSON text (a
        text that is not JSON gives that language no strings), then makes currentLanguage current. */
    LocalisationMapper (const JsonDocument& englishStrings, const std::map<Language, juce::String>& translations,
                        Language currentLanguage);
    ~LocalisationMapper();

    LocalisationMapper (const LocalisationMapper&) = delete;
    LocalisationMapper& operator= (const LocalisationMapper&) = delete;

    /** The document's array "strings": per element its "id" (the null UUID when missing or null),
        "text" (empty when missing) and "translation" (the text when missing). */
    static TranslatedStrings convertFromJson (const JsonDocument& document);

    /** Gives the language its strings, unless it has some already: the first list stays. */
    void addTranslation (Language language, TranslatedStrings strings);
    bool supports (Language language) const;
    void setLanguage (Language language);

    /** The translation of the language's first string with this id, if it has one. */
    std::optional<juce::String> translate (const juce::Uuid& id, Language language) const;
    /** The translation in the current language, else in English. */
    std::optional<juce::String> translate (const juce::Uuid& id) const;

    /** Makes the mapper the active one, or, with nullptr, leaves none active. Throws
        std::invalid_argument while a different mapper is active. */
    static void setActiveMapper (LocalisationMapper* mapper);
    static LocalisationMapper* getActiveMapper();

    /** Makes a mapper the active one for the scope's lifetime. Throws std::invalid_argument when any
        mapper is active already. Lives on the stack of the thread that made it. */
    class ActiveLocalisationScope
    {
    public:
        explicit ActiveLocalisationScope (LocalisationMapper& mapper);
        ~ActiveLocalisationScope();

        ActiveLocalisationScope (const ActiveLocalisationScope&) = delete;
        ActiveLocalisationScope& operator= (const ActiveLocalisationScope&) = delete;

    private:
        LocalisationMapper& mapper;
    };

private:
    std::map<Language, TranslatedStrings> strings;
    Language current = Language::english;
};

} // namespace trelvane
