// The user's XML settings files (theme, feedback, analytics consent) from a hostile disk. The input is
// the file's bytes, put where a settings file lies and read as the product reads it: the safe reader
// with its depth check, then the framework's parser and the value tree. The values read as the theme
// and feedback readers read them, the text the product would write back reads again to the same tree,
// and the consent model, reading the same file, comes out with one of its three values.
#include <trelvane/SafeFile.h>
#include <trelvane/analytics/Model.h>

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void require (bool condition)
{
    if (! condition)
        std::abort();
}

/** Far above any settings file of ours, as the product's own caps are. */
constexpr std::size_t largestSettingsFile = 1024 * 1024;

juce::File settingsFolder;

class SilentLogger final : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

SilentLogger silentLogger;

juce::ValueTree treeFrom (const juce::String& text)
{
    juce::String reason;
    const auto xml = trelvane::parseUserXml (text, reason);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::Logger::setCurrentLogger (&silentLogger);
    // Beside the program, so that a run cut short leaves nothing outside the build folder.
    settingsFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getSiblingFile ("settings-files")
                         .getChildFile (juce::String (juce::Random::getSystemRandom().nextInt64()));
    require (settingsFolder.createDirectory().wasOk());
    std::atexit ([] { settingsFolder.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = settingsFolder.getChildFile ("settings.xml");
    require (file.replaceWithData (data, size));

    trelvane::SafeFile settings (file, largestSettingsFile);
    const auto xml = settings.readXml();
    if (xml != nullptr)
    {
        const auto tree = juce::ValueTree::fromXml (*xml);

        // The theme's role as text, the feedback times.
        (void)xml->getStringAttribute ("colourScheme").trim().containsOnly ("0123456789");
        for (const auto& child : tree)
            (void)juce::Time::fromISO8601 (child["time"].toString());

        // What the product writes from the tree is read back as the same tree.
        if (tree.isValid())
            require (treeFrom (tree.toXmlString()).isEquivalentTo (tree));
    }

    trelvane::analytics::Model consent (juce::ValueTree ("Settings"));
    consent.readFrom (file);
    const auto value = consent.getConsent();
    using Consent = trelvane::analytics::Model::Consent;
    require (value == Consent::notAsked || value == Consent::granted || value == Consent::declined);
    return 0;
}
