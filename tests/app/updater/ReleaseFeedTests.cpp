/*
 * Table-driven tests of the release feed code: version parsing, picking the newest release from a
 * feed, the reasons given when a feed holds no readable release, decoding of broken UTF-8, and
 * recognition of hosts under the .invalid domain. Most feeds are built with feedOf(), which wraps
 * the given items in an RSS channel.
 */
#include "LocalFeedServer.h"

#include <updater/ReleaseFeed.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

using autoUpdate::findNewestRelease;
using autoUpdate::parseVersion;
using updatertest::feedOf;
using utils::Version;

TEST (ReleaseFeed, VersionsHaveOneToFourDecimalParts)
{
    const struct
    {
        const char* text;
        std::optional<Version> expected;
    } cases[] = {
        { "1.6.0", Version { 1, 6, 0, 0 } },
        { "1.6", Version { 1, 6, 0, 0 } },
        { "2", Version { 2, 0, 0, 0 } },
        { "1.6.0.12", Version { 1, 6, 0, 12 } },
        { "010.2", Version { 10, 2, 0, 0 } },
        { "", std::nullopt },
        { "1..0", std::nullopt },
        { "1.6.", std::nullopt },
        { "1.6.0.1.2", std::nullopt },
        { "v1.6", std::nullopt },
        { "1.-6", std::nullopt },
        { "1.6.0-beta", std::nullopt },
        { " 1.6", std::nullopt },
        { "99999999999.0", std::nullopt },
    };

    // The quoted text names the failing case in the output.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseVersion (text), expected) << '"' << text << '"';
}

// The first case shows that parts compare as numbers (1.10.0 is newer than 1.9.3). Unreadable
// versions are skipped, and so is an item without a version attribute, even when its title looks
// like one. Spaces around the attribute are accepted and do not appear in the returned text, even
// though parseVersion refuses " 1.6".
TEST (ReleaseFeed, TheNewestReleaseIsTheHighestReadableVersionInAnyOrder)
{
    const struct
    {
        std::string feed;
        std::string newest;
    } cases[] = {
        { feedOf (R"(<item version="1.9.3"/><item version="1.10.0"/><item version="1.2"/>)"), "1.10.0" },
        { feedOf (R"(<item version="1.6.0.2"><title>Kalmora Zez 1.6.0.2</title></item><item version="1.6"/>)"),
          "1.6.0.2" },
        { feedOf (R"(<item version="next"/><item version="1.0"/><item><title>9.0</title></item>)"), "1.0" },
        { feedOf (R"(<item version=" 1.7.0 "/>)"), "1.7.0" },
    };

    for (const auto& [feed, newest] : cases)
    {
        const auto release = findNewestRelease (feed);
        // ASSERT rather than EXPECT, so that release-> below is never reached on an error.
        ASSERT_TRUE (release.has_value()) << feed << ": " << release.error();
        EXPECT_EQ (release->text.toStdString(), newest) << feed;
    }
}

// Reasons are matched as substrings, so the messages may carry more words around them.
TEST (ReleaseFeed, AFeedWithoutAReadableReleaseSaysWhy)
{
    const struct
    {
        std::string feed;
        const char* reason;
    } cases[] = {
        { "", "not an RSS document" },
        { "this is not XML", "not an RSS document" },
        { "<html><body><item version=\"2.0\"/></body></html>", "not an RSS document" },
        { "<rss version=\"2.0\"><item version=\"2.0\"/></rss>", "no channel" },
        { feedOf (""), "no release" },
        { feedOf (R"(<item version="latest"/>)"), "no release" },
        // Deep enough to run the parser out of stack, were it not refused first.
        { "<rss><channel>" + juce::String::repeatedString ("<item>", 100000).toStdString(), "nested deeper than" },
        // Text after an instruction, which the parser would never get past.
        { feedOf (R"(<item version="2.0"><?x?>text</item>)"), "instruction" },
    };

    for (const auto& [feed, reason] : cases)
    {
        const auto release = findNewestRelease (feed);
        ASSERT_FALSE (release.has_value()) << feed;
        EXPECT_TRUE (release.error().contains (reason)) << feed << ": " << release.error();
    }
}

// Bytes that are no UTF-8 reach the parser as they came; lead bytes announce more bytes than follow.
TEST (ReleaseFeed, BrokenUtf8FromTheServerIsReadWithinTheText)
{
    // The string is built from the start and end of the byte range rather than from a
    // null-terminated start.
    const auto textOf = [] (const std::string& bytes) {
        return juce::String (juce::CharPointer_UTF8 (bytes.data()),
                             juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
    };

    const auto junkInATitle =
        findNewestRelease (textOf (feedOf ("<title>Kalmora \xff\xda</title><item version=\"2.1\"/>")));
    ASSERT_TRUE (junkInATitle.has_value()) << junkInATitle.error();
    // Bad bytes inside a title do not stop the item after it from being read.
    EXPECT_EQ (junkInATitle->text, "2.1");

    const auto cutAfterALeadByte =
        findNewestRelease (textOf ("<rss version=\"2.0\"><channel><item version=\"2.0\"/>\xf0"));
    // The input ends on a lead byte whose following bytes never arrive, and has no closing tags;
    // only the failure is checked, not its reason.
    EXPECT_FALSE (cutAfterALeadByte.has_value());
}

// The last label must be "invalid", in any case and with an optional trailing dot. The bare label
// counts, but "invalid" as a first label, as part of a longer label, in an IP address or in an
// empty host does not.
TEST (ReleaseFeed, OnlyHostsUnderTheInvalidTopLevelDomainCountAsUnreachable)
{
    const struct
    {
        const char* host;
        bool invalid;
    } cases[] = {
        { "releases.kalmora-zez.invalid", true },
        { "invalid", true },
        { "Releases.Example.INVALID", true },
        { "releases.example.invalid.", true },
        { "invalid.example.com", false },
        { "releases.notinvalid", false },
        { "127.0.0.1", false },
        { "", false },
    };

    for (const auto& [host, invalid] : cases)
        EXPECT_EQ (autoUpdate::isUnderInvalidDomain (host), invalid) << '"' << host << '"';
}

} // namespace
