/*
 * Tests that Localisation installs the translation of the language chosen in the Model as the
 * process-wide juce::LocalisedStrings mappings. It swaps them on each language change and removes
 * them for English and on destruction. Expected texts come from reading the .strings resource
 * files in KALMORA_TRANSLATIONS_FOLDER directly, so the installed mappings are compared against
 * the files themselves. The fixture owns one Model and one Localisation built on it. Because the
 * mappings are global, every test must start and end with none installed.
 */
#include <localisation/Localisation.h>
#include <testsupport/MessageThreadForTheRun.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{

using kalmora::Language;

// The translated text of a key as its resource file writes it (keys and texts here have no escapes).
juce::String translationInFile (const juce::String& language, const juce::String& key)
{
    // Each line has the form "key" = "text". The text is whatever follows that prefix up to the
    // last quote on the line, so a trailing semicolon is dropped.
    const auto file = juce::File (KALMORA_TRANSLATIONS_FOLDER).getChildFile (language + ".strings");
    juce::StringArray lines;
    file.readLines (lines);

    const auto start = "\"" + key + "\" = \"";
    juce::String found;

    // The framework keeps the later of two lines with the same key.
    for (const auto& line : lines)
        if (line.startsWith (start))
            found = line.substring (start.length()).upToLastOccurrenceOf ("\"", false, false);

    return found;
}

bool noTranslationInstalled()
{
    // The current mappings are global to the process and shared by every test in the run.
    return juce::LocalisedStrings::getCurrentMappings() == nullptr;
}

// The installed translation is the process's: every test starts and must end with none.
class LocalisationTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (noTranslationInstalled()) << "an earlier test left a translation"; }

    void TearDown() override
    {
        // Destroying the Localisation is what should remove its translation, and the check
        // confirms it. The final reset clears the mappings anyway, so one failing test cannot
        // leave texts installed for the next.
        localisation.reset();
        EXPECT_TRUE (noTranslationInstalled());
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }

    // Compares the whole mapping set, not one text, so an entry left over from an earlier language
    // would show.
    void installedMappingsAre (const juce::String& name) const
    {
        const auto* installed = juce::LocalisedStrings::getCurrentMappings();
        ASSERT_NE (installed, nullptr) << name;
        EXPECT_EQ (installed->getMappings(), kalmora::getTranslations (name).getMappings()) << name;
    }

    kalmora::Model model;
    // Declared after model, since members are initialised in declaration order and Localisation
    // takes the model.
    std::unique_ptr<kalmora::Localisation> localisation = std::make_unique<kalmora::Localisation> (model);
};

TEST_F (LocalisationTest, ConstructionInstallsNothing)
{
    EXPECT_TRUE (noTranslationInstalled());
}

TEST_F (LocalisationTest, GermanInstallsTheGermanTextsOfItsResource)
{
    const auto expected = translationInFile ("german", "Settings");
    // Guards the test itself: an empty or untranslated entry would let the translate check pass
    // trivially.
    ASSERT_TRUE (expected.isNotEmpty());
    ASSERT_NE (expected, "Settings");

    model.setLanguage (kalmora::german);

    EXPECT_EQ (juce::translate ("Settings"), expected);
    EXPECT_EQ (juce::translate ("settings"), "settings"); // keys keep their case
}

TEST_F (LocalisationTest, SwitchingLeavesExactlyTheChosenLanguagesMappingsInstalled)
{
    model.setLanguage (kalmora::german);
    installedMappingsAre ("german");
    EXPECT_EQ (juce::translate ("Settings"), translationInFile ("german", "Settings"));

    model.setLanguage (kalmora::french);
    installedMappingsAre ("french");
    EXPECT_EQ (juce::translate ("Settings"), translationInFile ("french", "Settings"));

    // English has no resource, so choosing it uninstalls the mappings rather than installing an
    // empty set.
    model.setLanguage (kalmora::english);
    EXPECT_TRUE (noTranslationInstalled());
    EXPECT_EQ (juce::translate ("Settings"), "Settings");

    model.setLanguage (kalmora::german);
    installedMappingsAre ("german");
}

TEST_F (LocalisationTest, DestructionRemovesTheInstalledTranslation)
{
    model.setLanguage (kalmora::german);
    ASSERT_FALSE (noTranslationInstalled());

    localisation.reset();

    EXPECT_TRUE (noTranslationInstalled());
    EXPECT_EQ (juce::translate ("Settings"), "Settings");
}

TEST_F (LocalisationTest, AChangeMadeThroughAnotherHandleOfTheModelIsHeard)
{
    // A copy is a second handle on the same model, so Localisation must hear a change it did not
    // see made through its own handle.
    auto other = model;

    other.setLanguage (kalmora::french);

    installedMappingsAre ("french");
}

TEST_F (LocalisationTest, EachLanguageInstallsTheResourceOfItsLowerCaseName)
{
    // Resource names are the language names in lower case with no separators, such as
    // brazilianportuguese.
    const std::pair<Language, const char*> languages[] {
        { kalmora::brazilianPortuguese, "brazilianportuguese" },
        { kalmora::chinese, "chinese" },
        { kalmora::czech, "czech" },
        { kalmora::dutch, "dutch" },
        { kalmora::finnish, "finnish" },
        { kalmora::french, "french" },
        { kalmora::german, "german" },
        { kalmora::italian, "italian" },
        { kalmora::japanese, "japanese" },
        { kalmora::korean, "korean" },
        { kalmora::polish, "polish" },
        { kalmora::portuguese, "portuguese" },
        { kalmora::spanish, "spanish" },
        { kalmora::swedish, "swedish" },
    };

    for (const auto& [language, name] : languages)
    {
        model.setLanguage (language);
        installedMappingsAre (name);
        EXPECT_EQ (juce::translate ("Settings"), translationInFile (name, "Settings")) << name;
    }
}

TEST (GetTranslations, ReadsTheResourceNamedAfterTheLanguageOnly)
{
    EXPECT_EQ (kalmora::getTranslations ("german").translate ("Settings"), translationInFile ("german", "Settings"));
    // The name is used as given: a suffix, a capital letter, an unknown name or an empty name all
    // yield an empty mapping set rather than an error.
    EXPECT_EQ (kalmora::getTranslations ("german_strings").getMappings().size(), 0);
    EXPECT_EQ (kalmora::getTranslations ("German").getMappings().size(), 0);
    EXPECT_EQ (kalmora::getTranslations ("klingon").getMappings().size(), 0);
    EXPECT_EQ (kalmora::getTranslations ("").getMappings().size(), 0);
}

} // namespace
