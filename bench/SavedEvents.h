// What the analytics benchmarks lay out before the emulated application or the reader starts: the
// analytics folder with the user's consent, and long events.json files.
#pragma once

#include <trelvane/analytics/CountlyEvent.h>
#include <trelvane/analytics/EventsFile.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench
{

/** The emulated application's analytics folder under this HOME, created with the consent granted. */
inline std::filesystem::path grantedAnalyticsFolder (const std::filesystem::path& home)
{
    const auto folder = home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez Emulated" / "Analytics";
    std::filesystem::create_directories (folder);
    std::ofstream (folder / "analytics.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Analytics>\r\n"
                                                "  <UserPreferences userConsentsToAnalytics=\"1\"/>\r\n</Analytics>\r\n";
    return folder;
}

/** A file of the opening, then one piece over and over, commas between, then the closing, without
    spaces: as many pieces as fit in this many bytes. Returns how many. */
inline std::size_t writeRepeated (const std::filesystem::path& file, const std::string& opening,
                                  const std::string& piece, const std::string& closing, std::size_t bytes)
{
    // Every piece but the last is followed by a comma.
    const auto count = (bytes + 1 - opening.size() - closing.size()) / (piece.size() + 1);

    const auto perBlock = std::max<std::size_t> (1, 65536 / (piece.size() + 1));
    std::string block;
    for (std::size_t i = 0; i < perBlock; ++i)
        block += piece + ",";

    std::ofstream out (file, std::ios::binary);
    out << opening;
    std::size_t written = 0;
    for (; written + perBlock < count; written += perBlock)
        out << block;
    for (; written + 1 < count; ++written)
        out << piece << ',';
    out << piece << closing;
    return count;
}

/** events.json holding one entry over and over, without spaces, as many as fit in this many bytes;
    returns how many. */
inline std::size_t writeRepeatedEntries (const std::filesystem::path& file, const std::string& entry, std::size_t bytes)
{
    return writeRepeated (file, "{\"events\":[", entry, "]}", bytes);
}

/** events.json of one entry whose member "x", one the product never writes, is an array of the piece
    over and over, as many as fit in this many bytes; returns how many. Past the reader's first 4 MiB
    the entry is only noted, and read again whole at the end. */
inline std::size_t writeOneEntryOf (const std::filesystem::path& file, const std::string& piece, std::size_t bytes)
{
    return writeRepeated (file, "{\"events\":[{\"x\":[", piece, "]}]}", bytes);
}

/** events.json as the product writes a full queue: this many entries, runs of a session begin, its
    events (a few parameters each) and updates, then its end, every one with the user's properties
    and a UUID as the user id. */
inline void writeProductQueue (const std::filesystem::path& file, std::size_t count)
{
    namespace analytics = trelvane::analytics;
    juce::StringPairArray userProperties;
    userProperties.set ("cpu_model", "Intel(R) Core(TM) i7-10510U CPU @ 1.80GHz");
    const auto userID = juce::Uuid().toDashedString();

    static constexpr int sessionLength = 10;
    std::deque<analytics::AnalyticsEntry> entries;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto step = static_cast<int> (i % sessionLength);
        analytics::AnalyticsEntry entry;
        entry.timestamp = 1765000000u + static_cast<juce::uint32> (i * 6);
        entry.userID = userID;
        entry.userProperties = userProperties;
        entry.eventType = step == 0                   ? analytics::entryType::sessionBegins
                          : step == sessionLength - 1 ? analytics::entryType::sessionEnds
                          : step % 3 == 0             ? analytics::entryType::sessionUpdate
                                                      : analytics::entryType::customEvent;
        if (entry.eventType == analytics::entryType::customEvent)
        {
            entry.name = step % 2 == 0 ? "device_connected" : "page_shown";
            entry.parameters.set ("model", "Kalmora Two");
            entry.parameters.set ("firmware", "2.1." + juce::String (step));
            entry.parameters.set ("page", "mix");
        }
        else if (entry.eventType != analytics::entryType::sessionBegins)
            entry.parameters.set ("session_duration", juce::String (step * 60));
        entries.push_back (std::move (entry));
    }

    analytics::saveEventQueueToFile (entries, juce::File (file.string()));
}

/** events.json of session begins as short as they can be written, this many MiB or as many as the
    reader's cap lets through: every one past the queue's bound drops a session. Returns how many. */
inline std::size_t writeSessionBegins (const std::filesystem::path& file, std::size_t mebibytes)
{
    return writeRepeatedEntries (file, "{\"eventType\":1}",
                                 std::min (mebibytes * 1024 * 1024, trelvane::analytics::maximumEventsFileSize));
}

} // namespace bench
