// events.json from hostile text, above all the product's own files and their corruptions (the seeds
// are files saveEventQueueToFile wrote), read two ways: by the sender's streaming reader, and by the
// document reader the product used before it (the JSON document over the file's text, the defaults
// filled in), with the same bound and weight limit applied. Where the document reader takes the file,
// both give the same entries, but for the inputs the analytics README lists as read otherwise. A read
// never brings the process down; a failed read leaves the queue empty; what is kept obeys the bound
// and the weight limit and, written again, reads back the same.
#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>
#include <trelvane/analytics/EventsFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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

bool isWhitespace (std::uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit (std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

/** A type or a time as the document's getters convert a double; none for a value no entry has. */
std::optional<std::int64_t> converted (double real)
{
    if (! (real > -9.0e18 && real < 9.0e18))
        return std::nullopt;
    return static_cast<std::int64_t> (real);
}

/** The number at data[i] (a digit, or a minus before white space and a digit) as the framework's
    parser takes it; true when it has a point or an exponent and the document reader's 18-digit cut
    makes it another type or time than its correctly rounded value (glibc's strtod over all of it).
    i ends on its last byte. */
bool cutChangesNumber (const std::uint8_t* data, std::size_t size, std::size_t& i)
{
    std::string number;
    if (data[i] == '-')
    {
        number += '-';
        ++i;
        while (i < size && isWhitespace (data[i]))
            ++i;
    }

    const auto digitsFrom = [&]
    {
        auto count = 0;
        for (; i < size && isDigit (data[i]); ++i, ++count)
            number += static_cast<char> (data[i]);
        return count;
    };

    digitsFrom();
    auto isInteger = true;
    auto exponentDigits = 0;
    if (i < size && data[i] == '.')
    {
        number += '.';
        ++i;
        digitsFrom();
        isInteger = false;
    }
    if (i < size && (data[i] == 'e' || data[i] == 'E'))
    {
        number += 'e';
        if (++i < size && (data[i] == '+' || data[i] == '-'))
            number += static_cast<char> (data[i++]);
        while (i < size && data[i] == '0')
            ++i;
        exponentDigits = digitsFrom();
        isInteger = false;
    }
    --i;

    // An integer reads the same both ways; an exponent past the framework's int is refused by the
    // document reader.
    if (isInteger || exponentDigits > 8)
        return false;

    const auto negative = number[0] == '-';
    const juce::String text (number.c_str() + (negative ? 1 : 0));
    auto position = text.getCharPointer();
    const auto cut = juce::CharacterFunctions::readDoubleValue (position);
    return converted (negative ? -cut : cut) != converted (std::strtod (number.c_str(), nullptr));
}

/** Inputs the README lists as read otherwise than the document reader reads them, none of which any
    writer of the file produced: a UTF-16 half written as UTF-8, a single-quoted text, a minus before
    anything but a number, a number the document reader's 18-digit cut gives another value. */
bool readOtherwiseByDesign (const std::uint8_t* data, std::size_t size)
{
    bool inString = false;

    for (std::size_t i = 0; i < size && data[i] != 0; ++i)
    {
        const auto c = data[i];

        if (c == 0xed && i + 1 < size && data[i + 1] >= 0xa0 && data[i + 1] <= 0xbf)
            return true;

        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '\'')
            return true;
        else if (c == '-')
        {
            auto next = i + 1;
            while (next < size && isWhitespace (data[next]))
                ++next;
            if (next == size || ! isDigit (data[next]))
                return true;
            if (cutChangesNumber (data, size, i))
                return true;
        }
        else if (isDigit (c) && cutChangesNumber (data, size, i))
        {
            return true;
        }
    }

    return false;
}

/** A text as the document reader leaves it, with its UTF-16 halves as characters of their own, read
    as the streaming reader reads them: a pair as its character, a lone half as U+FFFD. */
juce::String withHalvesJoined (const juce::String& text)
{
    juce::String joined;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        const auto next = *p;

        if (c >= 0xd800 && c < 0xdc00 && next >= 0xdc00 && next < 0xe000)
        {
            c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
            ++p;
        }
        else if (c >= 0xd800 && c < 0xe000)
        {
            c = 0xfffd;
        }

        joined += juce::String::charToString (c);
    }

    return joined;
}

std::size_t textWeight (const juce::String& text)
{
    analytics::AnalyticsEntry entry;
    entry.name = text;
    return analytics::getEntryWeight (entry);
}

bool isText (const juce::var& value)
{
    return value.isVoid() || value.isString();
}

/** A type or a time as the document's getters convert it; false for a value no entry has. */
bool integerOf (const juce::var& value, std::int64_t& integer)
{
    integer = 0;

    if (value.isVoid())
        return true;
    if (value.isInt() || value.isInt64())
    {
        integer = static_cast<juce::int64> (value);
        return true;
    }
    if (! value.isDouble())
        return false;

    const auto real = static_cast<double> (value);
    if (! (real > -9.0e18 && real < 9.0e18))
        return false;
    integer = static_cast<std::int64_t> (real);
    return true;
}

/** A list of {"key", "value"} objects as the document reader took it; false when it is of a kind the
    product never writes. Adds what its pairs weigh, each listed one counting. */
bool pairsOf (const juce::var& value, juce::StringPairArray& pairs, std::size_t& weight)
{
    if (value.isVoid())
        return true;

    const auto* elements = value.getArray();
    if (elements == nullptr)
        return false;

    for (const auto& element : *elements)
    {
        if (element.getDynamicObject() == nullptr || ! isText (element["key"]) || ! isText (element["value"]))
            return false;

        const auto key = withHalvesJoined (element["key"].toString());
        const auto text = withHalvesJoined (element["value"].toString());
        pairs.set (key, text);
        weight += analytics::entryPairWeight + textWeight (key) + textWeight (text);
    }

    return true;
}

struct DocumentRead
{
    bool parsed = false;
    std::vector<analytics::AnalyticsEntry> entries;
    std::size_t tooHeavy = 0;
    std::size_t cut = 0;
    bool dropsTheRunningSession = false;
};

/** The document reader with what the streaming reader adds: entries of kinds the product never writes
    left out, then the weight limit and the bound, applied as pushing the entries one at a time would. */
DocumentRead readAsADocument (const std::uint8_t* data, std::size_t size, std::size_t bound)
{
    DocumentRead read;
    trelvane::JsonDocument document;
    read.parsed = document.parse (trelvane::textFromUserBytes (juce::MemoryBlock (data, size))).wasOk();
    if (! read.parsed)
        return read;

    analytics::EventQueue queue (bound);
    const auto* events = document.getDocumentElement().getElement().getProperty ("events", {}).getArray();

    for (const auto& event : events != nullptr ? *events : juce::Array<juce::var>())
    {
        if (event.getDynamicObject() == nullptr)
            continue;

        analytics::AnalyticsEntry entry;
        std::int64_t type = 0;
        std::int64_t timestamp = 0;
        std::size_t weight = 0;

        if (! isText (event["name"]) || ! isText (event["userID"]) || ! integerOf (event["eventType"], type) ||
            ! integerOf (event["timestamp"], timestamp) || ! pairsOf (event["parameters"], entry.parameters, weight) ||
            ! pairsOf (event["userProperties"], entry.userProperties, weight))
            continue;
        if (type < 0 || type > 3 || timestamp < 0 || timestamp > 0xffffffffLL)
            continue;

        entry.name = withHalvesJoined (event["name"].toString());
        entry.userID = withHalvesJoined (event["userID"].toString());
        entry.eventType = static_cast<int> (type);
        entry.timestamp = static_cast<juce::uint32> (timestamp);
        weight += textWeight (entry.name) + textWeight (entry.userID);

        if (weight <= analytics::maximumEntryWeight)
        {
            read.cut += queue.push (entry);
            continue;
        }

        // Too heavy: gone as if pushed and dropped, a begin with its session.
        const auto isUpdateOrEnd = type == 2 || type == 3;
        if (isUpdateOrEnd && queue.dropsTheRunningSession())
        {
            read.cut += queue.getDroppedSession() == analytics::SessionBound::DroppedSession::byTheBound ? 1 : 0;
            if (type == 2)
                queue.setDropsTheRunningSession (false);
            continue;
        }

        ++read.tooHeavy;
        if (type == 1)
            queue.setDropsTheRunningSession (true);
    }

    for (const auto& entry : queue.snapshot())
        read.entries.push_back (*entry);
    read.dropsTheRunningSession = queue.dropsTheRunningSession();
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto comparable = ! readOtherwiseByDesign (data, size);

    for (const std::size_t bound : { std::size_t { 3 }, analytics::EventQueue::defaultBound })
    {
        analytics::EventQueue queue (bound);
        const auto outcome = analytics::readEventsText (data, size, queue);
        const auto document = readAsADocument (data, size, bound);

        if (outcome.result.failed())
            require (queue.empty());

        if (document.parsed && comparable)
        {
            if (outcome.result.failed())
                std::fprintf (stderr, "refused: %s\n", outcome.result.getErrorMessage().toRawUTF8());
            require (outcome.result.wasOk());
            require (queue.size() == document.entries.size());
            for (std::size_t i = 0; i < queue.size(); ++i)
                require (same (*queue[i].entry, document.entries[i]));
            require (outcome.tooHeavy == document.tooHeavy);
            require (outcome.cut == document.cut);
            require (queue.dropsTheRunningSession() == document.dropsTheRunningSession);
        }

        if (outcome.result.failed())
            continue;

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
