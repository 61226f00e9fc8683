#include "trelvane/analytics/CountlyUser.h"

namespace trelvane::analytics
{

juce::String getOrCreateUuid (const juce::File& identityFile)
{
    // The framework's parser skips what is not a hexadecimal digit, so braces, dashes and upper case
    // all read as the same id; what it cannot fill stays zero.
    juce::Uuid uuid (identityFile.existsAsFile() ? identityFile.loadFileAsString() : juce::String());

    if (uuid.isNull())
    {
        uuid = juce::Uuid();
        identityFile.getParentDirectory().createDirectory();
        identityFile.replaceWithText (uuid.toDashedString().toLowerCase(), false, false, nullptr);
    }

    return uuid.toDashedString().toLowerCase();
}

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

    for (int i = 0; i < keys.size(); ++i)
        json.setStringAttribute (keys[i], values[i]);

    return json;
}

} // namespace trelvane::analytics
