// events.json from hostile text, read by the sender's streaming reader. The input is the file. A read
// never brings the process down; well-formed UTF-8 text the JSON document parses, the reader parses
// too (a file it refused would be deleted); a failed read leaves the queue empty; one that succeeds keeps within
// the bound and the weight limit, only the four entry types, and what it kept, written again, reads
// back the same.
#include <trelvane/JsonDocument.h>
#include <trelvane/analytics/EventsFile.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace trelvane::analytics
{

// The writer's helper lives with the request format, which needs modules this build leaves out.
juce::var stringPairArrayToJson (const juce::StringPairArray& pairs)
{
    juce::Array<juce::var> array;

    for (int i = 0; i < pairs.size(); ++i)
    {
        auto* pair = new juce::DynamicObject();
        pair->setProperty ("key", pairs.getAllKeys()[i]);
        pair->setProperty ("value", pairs.getAllValues()[i]);
        array.add (juce::var (pair));
    }

    return array;
}

} // namespace trelvane::analytics

namespace
{

namespace analytics = trelvane::analytics;

void require (bool condition, int line = __builtin_LINE())
{
    if (! condition)
    {
        std::fprintf (stderr, "requirement at line %d failed\n", line);
        std::abort();
    }
}

bool same (const analytics::AnalyticsEntry& a, const analytics::AnalyticsEntry& b)
{
    return a.name == b.name && a.eventType == b.eventType && a.timestamp == b.timestamp &&
           a.parameters == b.parameters && a.userID == b.userID && a.userProperties == b.userProperties;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    for (const std::size_t bound : { std::size_t { 3 }, analytics::EventQueue::defaultBound })
    {
        analytics::EventQueue queue (bound);
        const auto outcome = analytics::readEventsText (data, size, queue);

        if (outcome.result.failed())
        {
            require (queue.empty());
            // Broken UTF-8 outside strings is refused, where the framework reads some of it as
            // punctuation (a lone 0xac as a comma); no writer of the file ever put it there.
            if (juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), static_cast<int> (size)))
                require (trelvane::JsonDocument().parse (juce::MemoryBlock (data, size)).failed());
            continue;
        }

        require (queue.size() <= bound);

        for (const auto& entry : queue.snapshot())
        {
            require (entry->eventType >= 0 && entry->eventType <= 3);
            require (analytics::getEntryWeight (*entry) <= analytics::maximumEntryWeight);
        }

        if (bound != analytics::EventQueue::defaultBound || queue.empty())
            continue;

        static const auto file = juce::File::createTempFile (".json");
        const auto kept = queue.snapshot();
        require (analytics::saveEventQueueToFile (kept, file).wasOk());

        analytics::EventQueue again (bound);
        const auto reread = analytics::readEventsFile (file, again);
        require (reread.result.wasOk() && reread.tooHeavy == 0 && reread.cut == 0);
        require (again.size() == kept.size());

        for (std::size_t i = 0; i < kept.size(); ++i)
            require (same (*again[i].entry, *kept[i]));
    }

    return 0;
}
