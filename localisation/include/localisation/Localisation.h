#pragma once

#include "localisation/Locale.h"

#include <model/Language.h>
#include <model/Model.h>

#include <juce_core/juce_core.h>

#include <optional>

namespace kalmora
{

/** The translation held in the embedded resource "<name>_strings" (name as in "german"); empty when
    there is no such resource, so every text stays English. Keys are case-sensitive. */
juce::LocalisedStrings getTranslations (const juce::String& name);

/** Installs the translation of the model's language as the framework's current one, whenever that
    language changes, and removes it when destroyed. The translation is process-wide: one of these at a
    time. Lives on the message thread; its owner (the application) destroys it. */
class Localisation : public Model::Listener
{
public:
    /** Listens to the model; installs nothing until the language changes. */
    explicit Localisation (Model model);
    ~Localisation() override;

    Localisation (const Localisation&) = delete;
    Localisation& operator= (const Localisation&) = delete;

    /** The language of a locale whose language code (case-sensitive) has a translation; the region
        chooses between Portuguese and Brazilian Portuguese. None otherwise, English included. */
    static std::optional<Language> parseLocale (const Locale& locale);

    /** parseLocale of the user's locale (getUserLocale). */
    static std::optional<Language> findSystemLanguage();

    /** Installs a copy of the model language's translation; English removes any installed one. All
        fourteen translations are read on the first call in the process and kept. */
    void modelLanguageChanged() override;

private:
    Model model;
};

} // namespace kalmora
