#include "localisation/Localisation.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace kalmora
{

namespace
{
    // The languages with a translation, in the enumeration's order, with the names of their resources.
    constexpr std::array<std::pair<Language, const char*>, 14> translatedLanguages { {
        { brazilianPortuguese, "brazilianportuguese" },
        { chinese, "chinese" },
        { czech, "czech" },
        { dutch, "dutch" },
        { finnish, "finnish" },
        { french, "french" },
        { german, "german" },
        { italian, "italian" },
        { japanese, "japanese" },
        { korean, "korean" },
        { polish, "polish" },
        { portuguese, "portuguese" },
        { spanish, "spanish" },
        { swedish, "swedish" },
    } };

    // Read all at once on first use and kept for the process; a function-local static, so two threads
    // that arrive together still build it once.
    const std::map<Language, juce::LocalisedStrings>& getTranslationTable()
    {
        static const auto table = []
        {
            std::map<Language, juce::LocalisedStrings> translations;

            for (const auto& [language, name] : translatedLanguages)
                translations.emplace (language, getTranslations (name));

            return translations;
        }();
        return table;
    }
} // namespace

Localisation::Localisation (Model modelToFollow)
    : model (std::move (modelToFollow))
{
    model.addListener (*this);
}

Localisation::~Localisation()
{
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    model.removeListener (*this);
}

std::optional<Language> Localisation::parseLocale (const Locale& locale)
{
    // Each language code's candidates, the first being the default; English has none of its own.
    static const std::map<juce::String, std::vector<Language>> languages {
        { "cs", { czech } },
        { "de", { german } },
        { "es", { spanish } },
        { "fi", { finnish } },
        { "fr", { french } },
        { "it", { italian } },
        { "ja", { japanese } },
        { "ko", { korean } },
        { "nl", { dutch } },
        { "pl", { polish } },
        { "pt", { portuguese, brazilianPortuguese } },
        { "sv", { swedish } },
        { "zh", { chinese } },
    };
    static const std::map<juce::String, Language> regions {
        { "BR", brazilianPortuguese },
        { "PT", portuguese },
    };

    const auto candidates = languages.find (locale.language);

    if (candidates == languages.end())
        return std::nullopt;

    if (const auto region = regions.find (locale.region); region != regions.end())
        if (std::ranges::find (candidates->second, region->second) != candidates->second.end())
            return region->second;

    return candidates->second.front();
}

std::optional<Language> Localisation::findSystemLanguage()
{
    return parseLocale (getUserLocale());
}

void Localisation::modelLanguageChanged()
{
    const auto& table = getTranslationTable();
    const auto translation = table.find (model.getLanguage());

    // English has no translation: take away any other one installed before, or it would stay.
    if (translation == table.end())
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }

    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (translation->second));
}

} // namespace kalmora
