// events.json from hostile text, above all the product's own files and their corruptions (the seeds
// are files saveEventQueueToFile wrote), read two ways: by the sender's streaming reader, and by the
// document reader the product used before it (the JSON document over the file's text, the defaults
// filled in), with the same bound and weight limit applied. Where the document reader takes the file,
// both give the same entries, but for the inputs the analytics README lists as read otherwise; a
// number its 18-digit cut read as another type or time is given to it as its correctly rounded value
// instead. Every number the streaming reader reads is the one GNU MPFR reads, bit for bit. A read
// never brings the process down; a failed read leaves the queue empty; what is kept obeys the bound
// and the weight limit and, written again, reads back the same.
#include "StrictText.h"
#include "CorrectlyRounded.h"

#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>
#include <trelvane/analytics/EventsFile.h>


#include <bit>
#include <cfloat>
#include <cmath>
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

using numberreference::Mpfr;

/** MPFR's reading of the whole text, which must take it whole. */
double correctlyRounded (const std::string& number)
{
    const auto value = numberreference::correctlyRounded (number);
    require (value.has_value());
    return *value;
}

/** A number as the framework's parser finds it in the text: its bytes (a minus, white space after it,
    digits, a point, an exponent) and the same as MPFR reads it. */
struct Number
{
    std::size_t start = 0;
    std::size_t end = 0;
    std::string normal;
    /** Neither point nor exponent. */
    bool plain = true;
    /** An exponent mark without digits: no number to either reader. */
    bool broken = false;
};

/** The number at data[i] (a digit, or a minus before white space and a digit); i ends on its last byte. */
Number numberAt (const std::uint8_t* data, std::size_t size, std::size_t& i)
{
    Number number;
    number.start = i;
    if (data[i] == '-')
    {
        number.normal += '-';
        ++i;
        while (i < size && isWhitespace (data[i]))
            ++i;
    }

    const auto digitsFrom = [&]
    {
        auto count = 0;
        for (; i < size && isDigit (data[i]); ++i, ++count)
            number.normal += static_cast<char> (data[i]);
        return count;
    };

    digitsFrom();
    if (i < size && data[i] == '.')
    {
        number.normal += '.';
        ++i;
        if (digitsFrom() == 0)
            number.normal += '0';
        number.plain = false;
    }
    if (i < size && (data[i] == 'e' || data[i] == 'E'))
    {
        number.normal += 'e';
        if (++i < size && (data[i] == '+' || data[i] == '-'))
            number.normal += static_cast<char> (data[i++]);
        number.broken = digitsFrom() == 0;
        number.plain = false;
    }
    number.end = i--;
    return number;
}

/** The number as the document reader reads it alone, as a type or time; none when it refuses it or
    the number is out of range. */
std::optional<std::optional<std::int64_t>> documentValue (const std::string& number)
{
    trelvane::JsonDocument document;
    if (document.parse (juce::String ("[" + number + "]")).failed())
        return std::nullopt;
    const auto value = document.getDocumentElement().getElement()[0];
    if (value.isInt() || value.isInt64())
        return std::optional<std::int64_t> (static_cast<juce::int64> (value));
    return converted (static_cast<double> (value));
}

/** The streaming reader's value of each number, read on their own as one array, bit for bit as the
    reference reads it: an integer that fits 64 bits as that integer, any other number as its
    correctly rounded double. */
void checkNumberValues (const std::uint8_t* data, const std::vector<Number>& numbers)
{
    std::string text = "[";
    for (const auto& number : numbers)
        text.append (reinterpret_cast<const char*> (data) + number.start, number.end - number.start).append (",");
    text += "0]";

    analytics::eventsFile::MemorySource source (text.data(), text.size());
    analytics::eventsFile::StrictText stream (source, nullptr);
    while (stream.Peek() != 0)
        stream.Take();

    for (const auto& number : numbers)
    {
        const auto value = stream.takeNumber();
        const auto digits = number.normal.find_first_not_of ("-0");
        const auto significant = digits == std::string::npos ? 0 : number.normal.size() - digits;

        // 19 digits are exact in 64 bits.
        static_assert (sizeof (long) == sizeof (std::int64_t));
        Mpfr exact (64);
        if (number.plain && significant <= 19 &&
            mpfr_strtofr (exact.value, number.normal.c_str(), nullptr, 10, MPFR_RNDN) == 0 &&
            mpfr_fits_slong_p (exact.value, MPFR_RNDN))
        {
            require (value.isInteger && value.integer == mpfr_get_si (exact.value, MPFR_RNDN));
            continue;
        }

        const auto reference = correctlyRounded (number.normal);
        if (value.isInteger || std::bit_cast<std::uint64_t> (value.real) != std::bit_cast<std::uint64_t> (reference))
        {
            std::fprintf (stderr, "%.200s reads as %a, not %a\n", number.normal.c_str(), value.real, reference);
            require (false);
        }
    }
}

/** The text as the document reader would read it had it no 18-digit cut: each number with a point or
    an exponent that the cut made another type or time than its correctly rounded value (the
    reference's) is written as that value in 17 digits, which the cut keeps; none for the inputs the
    README lists as read otherwise than the document reader reads them, none of which any writer of
    the file produced: a UTF-16 half written as UTF-8, a single-quoted text, a minus before anything
    but a number. Also gives the numbers, for checkNumberValues. */
std::optional<std::string> asTheDocumentReaderReadsItCorrectlyRounded (const std::uint8_t* data, std::size_t size,
                                                                       std::vector<Number>& numbers)
{
    std::string text (reinterpret_cast<const char*> (data), size);
    std::vector<std::pair<Number, std::string>> rewritten;
    // Read to the end all the same: the numbers after are checked too.
    auto readOtherwise = false;
    bool inString = false;

    for (std::size_t i = 0; i < size && data[i] != 0; ++i)
    {
        const auto c = data[i];

        if (c == 0xed && i + 1 < size && data[i + 1] >= 0xa0 && data[i + 1] <= 0xbf)
            readOtherwise = true;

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
            readOtherwise = true;
        else if (c == '-' || isDigit (c))
        {
            if (c == '-')
            {
                auto next = i + 1;
                while (next < size && isWhitespace (data[next]))
                    ++next;
                if (next == size || ! isDigit (data[next]))
                {
                    readOtherwise = true;
                    continue;
                }
            }

            const auto number = numberAt (data, size, i);
            if (number.broken)
                continue;
            numbers.push_back (number);
            // An integer reads the same both ways, or the document reader refuses it.
            if (number.plain)
                continue;

            const auto asRead = documentValue (number.normal);
            const auto reference = correctlyRounded (number.normal);
            if (! asRead || *asRead == converted (reference))
                continue;

            // With a point and an exponent, as the number had or more: nothing after it joins it.
            char written[32];
            if (std::isinf (reference))
                std::snprintf (written, sizeof (written), "%s1.0e400", reference < 0 ? "-" : "");
            else
                std::snprintf (written, sizeof (written), "%.16e", reference);
            const auto asReadAgain = documentValue (written);
            require (asReadAgain && *asReadAgain == converted (reference));
            rewritten.emplace_back (number, written);
        }
    }

    if (readOtherwise)
        return std::nullopt;
    for (auto r = rewritten.rbegin(); r != rewritten.rend(); ++r)
        text.replace (r->first.start, r->first.end - r->first.start, r->second);
    return text;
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
    std::vector<Number> numbers;
    const auto documentText = asTheDocumentReaderReadsItCorrectlyRounded (data, size, numbers);
    checkNumberValues (data, numbers);

    for (const std::size_t bound : { std::size_t { 3 }, analytics::EventQueue::defaultBound })
    {
        analytics::EventQueue queue (bound);
        const auto outcome = analytics::readEventsText (data, size, queue);
        const auto document =
            documentText ? readAsADocument (reinterpret_cast<const std::uint8_t*> (documentText->data()),
                                            documentText->size(), bound)
                         : DocumentRead {};

        if (outcome.result.failed())
            require (queue.empty());

        if (document.parsed)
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
