#include "updater/ReleaseFeed.h"

#include <trelvane/SafeFile.h>

#include <cstring>
#include <limits>

namespace autoUpdate
{

std::optional<utils::Version> parseVersion (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ".", {});

    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;

    int values[4] = {};

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];

        // Digits only, and few enough that the value fits an int.
        if (part.isEmpty() || part.length() > 9 || ! part.containsOnly ("0123456789"))
            return std::nullopt;

        values[i] = part.getIntValue();
    }

    return utils::Version { values[0], values[1], values[2], values[3] };
}

std::expected<Release, juce::String> findNewestRelease (const juce::String& feedText)
{
    // The server's text gets the same checks as the user's files before the framework's parser sees it.
    // Its bytes are taken as they came: broken UTF-8 would lead the parsers past the end of the text.
    const auto* bytes = feedText.toRawUTF8();
    const auto text = trelvane::textFromUserBytes (juce::MemoryBlock (bytes, std::strlen (bytes)));
    juce::String refusal;
    const auto root = trelvane::parseUserXml (text, refusal);

    if (root == nullptr || ! root->hasTagName ("rss"))
        return std::unexpected ("the feed is not an RSS document" +
                                (refusal.isEmpty() ? juce::String() : " (" + refusal + ")"));

    const auto* channel = root->getChildByName ("channel");

    if (channel == nullptr)
        return std::unexpected (juce::String ("the feed has no channel"));

    std::optional<Release> newest;

    for (const auto* item : channel->getChildWithTagNameIterator ("item"))
    {
        const auto versionText = item->getStringAttribute ("version").trim();

        if (const auto version = parseVersion (versionText); version && (! newest || *version > newest->version))
            newest = Release { *version, versionText };
    }

    if (! newest)
        return std::unexpected (juce::String ("the feed lists no release with a readable version"));

    return *newest;
}

bool isUnderInvalidDomain (const juce::String& host)
{
    // A fully qualified name may end in a dot; names are case-insensitive.
    auto name = host.trim().toLowerCase();

    if (name.endsWithChar ('.'))
        name = name.dropLastCharacters (1);

    return name == "invalid" || name.endsWith (".invalid");
}

} // namespace autoUpdate
