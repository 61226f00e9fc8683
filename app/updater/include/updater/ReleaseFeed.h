#pragma once

#include <utils/Version.h>

#include <juce_core/juce_core.h>

#include <expected>
#include <optional>

namespace autoUpdate
{

/** The release feed is a small RSS-like XML document; every release is one <item> of the channel
    whose version attribute names it, with one to four dot-separated decimal parts:

        <rss version="2.0">
          <channel>
            <title>Kalmora Zez</title>
            <item version="1.7.0">
              <title>Kalmora Zez 1.7.0</title>
              <link>https://example.invalid/kalmora-zez/1.7.0</link>
            </item>
          </channel>
        </rss>

    Items are in no particular order; anything but the version attribute is for people and ignored
    here, as are items whose version cannot be read. */
struct Release
{
    utils::Version version;
    juce::String text; // the version as the feed writes it
};

/** "1.6", "1.6.0" or "1.6.0.12"; nullopt for anything else (empty parts, signs, letters, more parts). */
std::optional<utils::Version> parseVersion (const juce::String& text);

/** The newest release the feed lists, or why there is none to compare with. */
std::expected<Release, juce::String> findNewestRelease (const juce::String& feedText);

/** True for a host name under the top-level domain reserved as never resolvable (.invalid), which
    a check treats as unreachable without asking any name server. */
bool isUnderInvalidDomain (const juce::String& host);

} // namespace autoUpdate
