/*
 * Tests LocalisationMapper, which looks up translations by UUID in per-language JSON string lists,
 * and trelvane::localise, which answers id texts from the active mapper and passes other texts to
 * JUCE's LocalisedStrings. makeMapper builds each mapper from one English document plus a map of
 * per-language texts. That map's entries exercise a duplicate id, a second English list that must
 * lose, and a text that is not JSON. The active mapper is one process-wide slot shared by every
 * mapper. The fixtures therefore check that it is empty before and after each test and clear it in
 * TearDown, so a failure cannot spill into the next test.
 */
#include "ScopedLocaleEnvironment.h"

#include <trelvane/LocalisationMapper.h>
#include <trelvane/TextFunctions.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace
{

using trelvane::Language;
using trelvane::LocalisationMapper;

// These ids match entries in the JSON texts below: settingsId has German and French entries,
// muteId a German one, and onlyEnglishId appears only in the English document.
const juce::Uuid settingsId ("11111111-1111-4111-8111-111111111111");
const juce::Uuid muteId ("22222222-2222-4222-8222-222222222222");
const juce::Uuid onlyEnglishId ("33333333-3333-4333-8333-333333333333");

// An English entry without "translation" answers with its "text", so Settings gives "Settings"
// while Mute gives "Mute!".
const char* const englishJson = R"({ "strings": [
    { "id": "11111111-1111-4111-8111-111111111111", "text": "Settings" },
    { "id": "22222222-2222-4222-8222-222222222222", "text": "Mute", "translation": "Mute!" },
    { "id": "33333333-3333-4333-8333-333333333333", "text": "Only English" } ] })";

// Settings appears twice and the first entry is kept, so German Settings is "Einstellungen", never
// "Second"; the text is plain ASCII, unlike the French one, which is wrapped in CharPointer_UTF8.
const char* const germanJson = R"({ "strings": [
    { "id": "11111111-1111-4111-8111-111111111111", "text": "Settings", "translation": "Einstellungen" },
    { "id": "11111111-1111-4111-8111-111111111111", "text": "Settings", "translation": "Second" },
    { "id": "22222222-2222-4222-8222-222222222222", "text": "Mute", "translation": "Stumm" } ] })";

const char* const frenchJson = R"({ "strings": [
    { "id": "11111111-1111-4111-8111-111111111111", "text": "Settings", "translation": "Paramètres" } ] })";

// The map gives German and French lists, a second English list that must not replace the
// document's, and a Swedish text that fails to parse; Korean is absent, so it stays unsupported
// until added. current is the language translate uses when none is passed.
std::unique_ptr<LocalisationMapper> makeMapper (Language current = Language::german)
{
    return std::make_unique<LocalisationMapper> (
        trelvane::JsonDocument (juce::String (englishJson)),
        std::map<Language, juce::String> { { Language::german, germanJson },
                                           { Language::french, juce::CharPointer_UTF8 (frenchJson) },
                                           { Language::english, juce::CharPointer_UTF8 (frenchJson) },
                                           { Language::swedish, "{ not json" } },
        current);
}

// The active mapper is the process's: every test starts and ends with none.
class Mapper : public ::testing::Test
{
protected:
    // ASSERT stops the test at once if an earlier test left a mapper active, because every
    // expectation about the slot would then be wrong.
    void SetUp() override { ASSERT_EQ (LocalisationMapper::getActiveMapper(), nullptr); }

    void TearDown() override
    {
        EXPECT_EQ (LocalisationMapper::getActiveMapper(), nullptr);
        // Cleared unconditionally so a test that failed with a mapper still active does not make
        // every later SetUp fail.
        LocalisationMapper::setActiveMapper (nullptr);
    }
};

TEST_F (Mapper, ConvertFromJsonFillsMissingFieldsWithTheirDefaults)
{
    const trelvane::JsonDocument document (juce::String (R"({ "strings": [
        { "id": "22222222-2222-4222-8222-222222222222", "text": "Mute", "translation": "Stumm" },
        { "text": "No id" },
        { "id": null, "translation": "Only a translation" } ] })"));

    // Missing fields fall back: id to a null Uuid, text to empty, translation to the entry's text;
    // the entry with only "text" thus translates as "No id", and a JSON null id counts as missing.
    const auto strings = LocalisationMapper::convertFromJson (document);

    ASSERT_EQ (strings.size(), 3u);
    EXPECT_EQ (strings[0].id, muteId);
    EXPECT_EQ (strings[0].text, "Mute");
    EXPECT_EQ (strings[0].translation, "Stumm");
    EXPECT_TRUE (strings[1].id.isNull());
    EXPECT_EQ (strings[1].translation, "No id");
    EXPECT_TRUE (strings[2].id.isNull());
    EXPECT_EQ (strings[2].text, "");
    EXPECT_EQ (strings[2].translation, "Only a translation");
}

TEST_F (Mapper, TranslatesInTheCurrentLanguageElseInEnglish)
{
    auto mapper = makeMapper();

    EXPECT_EQ (mapper->translate (settingsId), "Einstellungen"); // the first of two entries with the id
    // The current language is German; onlyEnglishId has no German entry, so the lookup falls back
    // to the English document, and an id in no list gives nullopt.
    EXPECT_EQ (mapper->translate (onlyEnglishId), "Only English");
    EXPECT_EQ (mapper->translate (juce::Uuid ("44444444-4444-4444-8444-444444444444")), std::nullopt);

    mapper->setLanguage (Language::french);
    EXPECT_EQ (mapper->translate (settingsId), juce::String (juce::CharPointer_UTF8 ("Paramètres")));
    // French has no Mute entry, so the current-language lookup falls back to English "Mute!";
    // naming a language explicitly skips that fallback and ignores the current language.
    EXPECT_EQ (mapper->translate (muteId), "Mute!");
    EXPECT_EQ (mapper->translate (muteId, Language::french), std::nullopt);
    EXPECT_EQ (mapper->translate (muteId, Language::german), "Stumm");

    // Korean has no list at all, so the lookup goes straight to the English text.
    mapper->setLanguage (Language::korean);
    EXPECT_EQ (mapper->translate (settingsId), "Settings");
}

TEST_F (Mapper, TheFirstListOfALanguageStaysAndTextThatIsNotJsonGivesAnEmptyOne)
{
    auto mapper = makeMapper();

    // The map's English entry came after the document's English strings.
    EXPECT_EQ (mapper->translate (settingsId, Language::english), "Settings");

    // A language that already has a list keeps it and the later list is dropped, so German still
    // answers "Einstellungen".
    mapper->addTranslation (Language::german, { { settingsId, "Settings", "Later" } });
    EXPECT_EQ (mapper->translate (settingsId, Language::german), "Einstellungen");

    // A text that is not JSON still registers the language with an empty list, so supports is true
    // but the lookup gives nullopt.
    EXPECT_TRUE (mapper->supports (Language::swedish));
    EXPECT_EQ (mapper->translate (settingsId, Language::swedish), std::nullopt);
    EXPECT_FALSE (mapper->supports (Language::korean));
    // Adding a list for an unsupported language registers it; the translation is UTF-8 bytes,
    // hence CharPointer_UTF8.
    mapper->addTranslation (Language::korean,
                            { { settingsId, "Settings", juce::CharPointer_UTF8 ("\xec\x84\xa4\xec\xa0\x95") } });
    EXPECT_TRUE (mapper->supports (Language::korean));
}

TEST_F (Mapper, OnlyOneMapperIsActiveAtATime)
{
    auto first = makeMapper();
    auto second = makeMapper();

    LocalisationMapper::setActiveMapper (first.get());
    EXPECT_EQ (LocalisationMapper::getActiveMapper(), first.get());

    // The try block checks the exception's message as well as its type, which EXPECT_THROW cannot.
    try
    {
        LocalisationMapper::setActiveMapper (second.get());
        ADD_FAILURE() << "a second mapper became active";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ (e.what(), "Active mapper is already set");
    }
    // A scope makes the same check, so it throws even for the mapper already active, and the slot
    // keeps its value.
    EXPECT_THROW (LocalisationMapper::ActiveLocalisationScope scope (*second), std::invalid_argument);
    EXPECT_THROW (LocalisationMapper::ActiveLocalisationScope scope (*first), std::invalid_argument);
    EXPECT_EQ (LocalisationMapper::getActiveMapper(), first.get());

    LocalisationMapper::setActiveMapper (nullptr);
    EXPECT_EQ (LocalisationMapper::getActiveMapper(), nullptr);
}

TEST_F (Mapper, AScopeMakesItsMapperActiveUntilItEnds)
{
    auto mapper = makeMapper();

    {
        // The scope fills the slot on construction and empties it on destruction.
        const LocalisationMapper::ActiveLocalisationScope scope (*mapper);
        EXPECT_EQ (LocalisationMapper::getActiveMapper(), mapper.get());
    }

    EXPECT_EQ (LocalisationMapper::getActiveMapper(), nullptr);
}

TEST_F (Mapper, DestroyingTheActiveMapperLeavesNoneActive)
{
    auto mapper = makeMapper();
    LocalisationMapper::setActiveMapper (mapper.get());

    // Destroying the active mapper empties the slot, so it never points at a freed mapper.
    mapper.reset();

    EXPECT_EQ (LocalisationMapper::getActiveMapper(), nullptr);
}

TEST_F (Mapper, DestroyingAnotherMapperLeavesTheActiveOne)
{
    auto active = makeMapper();
    const LocalisationMapper::ActiveLocalisationScope scope (*active);

    // Destroying a mapper that is not active leaves the slot alone.
    makeMapper().reset();

    EXPECT_EQ (LocalisationMapper::getActiveMapper(), active.get());
}

class Localise : public Mapper
{
protected:
    void TearDown() override
    {
        // JUCE's current mappings are process-wide too, so they are cleared for the next test.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        Mapper::TearDown();
    }
};

TEST_F (Localise, AnIdTheActiveMapperKnowsGivesItsTranslation)
{
    auto mapper = makeMapper();
    const LocalisationMapper::ActiveLocalisationScope scope (*mapper);

    // German is current; known ids give the mapper's answer, including the English fallback for
    // onlyEnglishId.
    EXPECT_EQ (trelvane::localise ("11111111-1111-4111-8111-111111111111"), "Einstellungen");
    EXPECT_EQ (trelvane::localise ("33333333-3333-4333-8333-333333333333"), "Only English");
}

TEST_F (Localise, EverythingElseGoesThroughTheFrameworksTranslation)
{
    // JUCE takes ownership of these LocalisedStrings. The two ids map to "Framework" so each check
    // can tell which path answered.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "\"Settings\" = \"Einstellungen\"\n\"44444444-4444-4444-8444-444444444444\" = \"Framework\"\n"
        "\"11111111-1111-4111-8111-111111111111\" = \"Framework\"\n",
        false));

    EXPECT_EQ (trelvane::localise ("Settings"), "Einstellungen");
    // No mapper is active.
    EXPECT_EQ (trelvane::localise ("11111111-1111-4111-8111-111111111111"), "Framework");

    auto mapper = makeMapper();
    const LocalisationMapper::ActiveLocalisationScope scope (*mapper);
    // Text that is not an id goes to JUCE even with a mapper active; "Mute" has no JUCE mapping
    // and comes back unchanged.
    EXPECT_EQ (trelvane::localise ("Settings"), "Einstellungen");
    EXPECT_EQ (trelvane::localise ("44444444-4444-4444-8444-444444444444"), "Framework"); // an id it does not know
    EXPECT_EQ (trelvane::localise ("Mute"), "Mute");
}

} // namespace
