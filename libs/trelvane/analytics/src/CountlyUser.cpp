/*
 * Gives the analytics user a lasting identity and a set of string properties. getOrCreateUuid
 * reads user.id through SafeFile and keeps its id only when the text parses to a non-null one;
 * otherwise it makes a new random id and tries to store it. The constructor runs this once.
 * Properties are set, read and turned into a JSON element under the same lock, so those calls can
 * come from several threads.
 */
#include "trelvane/analytics/CountlyUser.h"

#include <trelvane/SafeFile.h>

#include <optional>

namespace trelvane::analytics
{

namespace
{
    // The id with its braces and dashes, far above any form of it.
    constexpr size_t largestIdentityFile = 4096;

    /** The id the text holds, if it holds exactly one: 32 hexadecimal digits, any dashes, braces and
        surrounding blanks aside, not all of them zero. */
    std::optional<juce::Uuid> identityIn (const juce::String& text)
    {
        // Trimming first and then dropping braces and dashes reduces "{xxxxxxxx-...}", the dashed
        // form and the bare 32 digits to the same text.
        const auto digits = text.trim().removeCharacters ("{}-");
        if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
            return std::nullopt;

        const juce::Uuid uuid (digits);
        // An all-zero id is refused, so such a file is replaced by a fresh id.
        if (uuid.isNull())
            return std::nullopt;
        return uuid;
    }
} // namespace

juce::String getOrCreateUuid (const juce::File& identityFile)
{
    SafeFile file (identityFile, largestIdentityFile);
    if (const auto contents = file.read(); contents.wasRead())
    {
        if (const auto uuid = identityIn (textFromUserBytes (contents.bytes)))
            return uuid->toDashedString().toLowerCase();

        // Only a non-empty file without an id is marked refused; an empty one is simply written
        // over below.
        if (! contents.bytes.isEmpty())
            file.markRefused ("it holds no identity");
    }

    // A default-constructed juce::Uuid is a new random id.
    const juce::Uuid uuid;
    const auto id = uuid.toDashedString().toLowerCase();
    // The analytics folder may not exist yet. If the write fails, the id is still returned, so the
    // next run gets a different one.
    identityFile.getParentDirectory().createDirectory();
    if (file.write (id).failed())
        juce::Logger::writeToLog ("The identity " + id + " lasts for this run only");

    return id;
}

// userId is computed from identityFile, so this needs identityFile declared before userId.
CountlyUser::CountlyUser (const juce::File& analyticsDirectory)
    : identityFile (analyticsDirectory.getChildFile ("user.id"))
    , userId (getOrCreateUuid (identityFile))
{
}

void CountlyUser::setProperty (const juce::String& key, const juce::String& value)
{
    std::lock_guard guard (lock);
    properties.set (key, value);
}

juce::String CountlyUser::getProperty (const juce::String& key) const
{
    std::lock_guard guard (lock);
    // A key never set gives an empty string.
    return properties.getValue (key, {});
}

bool CountlyUser::hasProperties() const
{
    std::lock_guard guard (lock);
    return properties.size() > 0;
}

trelvane::JsonElement CountlyUser::getPropertiesAsJsonElement() const
{
    std::lock_guard guard (lock);
    trelvane::JsonElement json;

    const auto& keys = properties.getAllKeys();
    const auto& values = properties.getAllValues();

    // Keys and values are parallel arrays, matched by index.
    for (int i = 0; i < keys.size(); ++i)
        json.setStringAttribute (keys[i], values[i]);

    return json;
}

} // namespace trelvane::analytics
