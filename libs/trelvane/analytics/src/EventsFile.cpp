#include "trelvane/analytics/EventsFile.h"

#include "trelvane/analytics/CountlyEvent.h"

#include "EventsFileWriter.h"
#include "StrictText.h"

#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvane::analytics
{

namespace
{
    std::size_t writtenSize (const juce::String& text)
    {
        std::size_t size = 0;

        for (auto position = text.getCharPointer(); ! position.isEmpty();)
            size += eventsFile::writtenSize (static_cast<std::uint32_t> (position.getAndAdvance()));

        return size;
    }

    std::size_t getPairsWeight (const juce::StringPairArray& pairs)
    {
        std::size_t weight = 0;

        for (int i = 0; i < pairs.size(); ++i)
            weight += entryPairWeight + writtenSize (pairs.getAllKeys()[i]) + writtenSize (pairs.getAllValues()[i]);

        return weight;
    }

    const AnalyticsEntry& entryOf (const AnalyticsEntry& entry) { return entry; }
    const AnalyticsEntry& entryOf (const std::shared_ptr<const AnalyticsEntry>& entry) { return *entry; }

    template <typename Entries>
    juce::Result writeEntries (const Entries& entries, const juce::File& file)
    {
        std::vector<const AnalyticsEntry*> inOrder;
        inOrder.reserve (entries.size());

        for (const auto& entry : entries)
            inOrder.push_back (&entryOf (entry));

        return eventsFile::writeEntries (inOrder, file);
    }

    using eventsFile::ByteSource;
    using eventsFile::MemorySource;
    using eventsFile::StrictText;

    //==========================================================================
    // Reading: rapidjson's streaming parser, twice over the file a block at a time. Its text is first
    // made strict JSON as the document reader (the framework's parser over the text with broken UTF-8
    // replaced) reads it, so that a file that reader took gives the same entries.

    class FileSource final : public ByteSource
    {
    public:
        explicit FileSource (trelvane::UserFileStream& streamToUse)
            : stream (streamToUse)
        {
        }

        long read (char* buffer, std::size_t size) override { return stream.read (buffer, size); }
        bool seek (std::uint64_t position) override { return stream.seek (position); }
        juce::String failure() const override { return stream.getReason(); }

    private:
        trelvane::UserFileStream& stream;
    };

    /** One text member as read: of the kind the product writes or not, its weight, and while entries
        are built its text. */
    struct TextRead
    {
        bool ok = true;
        std::size_t weight = 0;
        juce::String text;
    };

    struct NumberRead
    {
        bool ok = true;
        std::int64_t value = 0;
    };

    struct PairsRead
    {
        bool ok = true;
        std::size_t weight = 0;
        juce::StringPairArray pairs;
    };

    /** One element of "events"; a member given twice counts as its last copy, as in the document. */
    struct ElementRead
    {
        TextRead name;
        TextRead userID;
        NumberRead type;
        NumberRead timestamp;
        PairsRead parameters;
        PairsRead userProperties;

        std::size_t weight() const { return name.weight + userID.weight + parameters.weight + userProperties.weight; }

        /** As new, keeping what the texts hold room for. */
        void reset()
        {
            name.ok = userID.ok = type.ok = timestamp.ok = parameters.ok = userProperties.ok = true;
            name.weight = userID.weight = parameters.weight = userProperties.weight = 0;
            type.value = timestamp.value = 0;
            // Most elements hold none of these once texts only weigh: clearing an empty list costs
            // its calls, at every element of tens of millions.
            for (auto* text : { &name.text, &userID.text })
                if (text->isNotEmpty())
                    *text = {};
            for (auto* list : { &parameters.pairs, &userProperties.pairs })
                if (list->size() > 0)
                    list->clear();
        }

        bool isEntryWeWrite() const
        {
            return name.ok && userID.ok && type.ok && timestamp.ok && parameters.ok && userProperties.ok &&
                   type.value >= entryType::customEvent && type.value <= entryType::sessionUpdate &&
                   timestamp.value >= 0 &&
                   timestamp.value <= static_cast<std::int64_t> (std::numeric_limits<juce::uint32>::max());
        }
    };

    /** rapidjson's handler: the shape of the file's entries, the bound and the weight. The first pass
        builds each entry as it reads it until the bound first drops one, and from then on notes where
        each entry it may keep starts and ends; the second reads the kept entries not built yet alone,
        whole, in one pass over the file (the newest, mostly its end; of what lies between them at
        most the block that holds them). */
    class EventsReader
    {
    public:
        EventsReader (ByteSource& source, const std::function<bool()>& keepReading)
            : text (source, &keepReading)
        {
        }

        EventsFileRead read (EventQueue& queue)
        {
            EventsFileRead outcome;
            SessionBound bound (queue.getBound());
            rule = &bound;
            counts = &outcome;

            if (! parse (outcome, true))
                return outcome;

            queue.clear();

            // Those built on the way, then the rest read again.
            for (nextKept = 0; nextKept < kept.size() && kept[nextKept].entry != nullptr; ++nextKept)
                queue.push (std::move (kept[nextKept].entry));

            firstReadAgain = nextKept;
            if (nextKept < kept.size())
            {
                // The parser is given them as one array, those next to each other in the file as one
                // part: between them only a comma and white space.
                std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
                for (auto i = nextKept; i < kept.size(); ++i)
                {
                    if (i > nextKept && kept[i].index == kept[i - 1].index + 1)
                        parts.back().second = kept[i].offset + kept[i].length;
                    else
                        parts.emplace_back (kept[i].offset, kept[i].offset + kept[i].length);
                }

                text.readOnly (std::move (parts));
                secondPass = keepTexts = true;
                into = &queue;
                depth = 1;
                rootIsObject = true;
                key = Slot::events;

                // The first pass parsed the same text: anything else found now is a file that changed.
                if (! parse (outcome, false) || nextKept != kept.size())
                {
                    if (outcome.abandoned)
                        return outcome;
                    if (! outcome.refused)
                        outcome.result = juce::Result::fail ("it changed while it was read");
                    outcome.refused = true;
                    return outcome;
                }
            }

            queue.setDropsTheRunningSession (bound.dropsTheRunningSession());
            return outcome;
        }

        // rapidjson's handler events.
        bool Null() { return scalar (Kind::null, nullptr, 0); }
        bool Bool (bool) { return scalar (Kind::other, nullptr, 0); }
        bool Int (int number) { return Int64 (number); }
        bool Uint (unsigned number) { return Int64 (number); }
        bool Int64 (std::int64_t number) { return scalar (Kind::number, nullptr, 0, { true, number }); }
        bool Uint64 (std::uint64_t number) { return Double (static_cast<double> (number)); }
        // Every number comes as text, its value from the stream.
        bool RawNumber (const char*, rapidjson::SizeType, bool)
        {
            const auto number = text.takeNumber();
            return number.isInteger ? Int64 (number.integer) : Double (number.real);
        }

        bool Double (double number)
        {
            // As the framework converts it: toward zero; a value no type or time can have is no entry's.
            const auto inRange = number > -9.0e18 && number < 9.0e18;
            return scalar (Kind::number, nullptr, 0, { inRange, inRange ? static_cast<std::int64_t> (number) : 0 });
        }
        bool String (const char* string, rapidjson::SizeType length, bool)
        {
            return scalar (Kind::string, string, length, {}, text.takeStringWeight());
        }

        bool Key (const char* name, rapidjson::SizeType length, bool)
        {
            text.takeStringWeight();

            // The framework's parser takes no member without a name.
            if (length == 0)
                return refuse ("A member has no name");

            key = memberFor (std::string_view (name, length));
            return true;
        }

        bool StartObject()
        {
            const auto where = slot();
            const auto start = text.takeObjectStart();

            if (++depth > trelvane::JsonDocument::maximumNestingDepth)
                return refuse ("The text is nested too deep");

            switch (where)
            {
            case Slot::root:
                rootIsObject = true;
                break;
            case Slot::element:
                element.reset();
                elementOpen = true;
                elementStart = start;
                ++elementIndex;
                break;
            case Slot::pair:
                pair.key = {};
                pair.value = {};
                pairOpen = true;
                break;
            default:
                otherKind (where);
                break;
            }

            return true;
        }

        bool EndObject (rapidjson::SizeType)
        {
            if (depth == 3 && elementOpen)
            {
                elementOpen = false;
                elementRead();
            }
            else if (depth == 5 && pairOpen)
            {
                pairOpen = false;
                pairs->ok = pairs->ok && pair.key.ok && pair.value.ok;
                pairs->weight += entryPairWeight + pair.key.weight + pair.value.weight;
                if (keepTexts)
                    pairs->pairs.set (pair.key.text, pair.value.text);
            }

            --depth;
            return true;
        }

        bool StartArray()
        {
            const auto where = slot();

            if (++depth > trelvane::JsonDocument::maximumNestingDepth)
                return refuse ("The text is nested too deep");

            switch (where)
            {
            case Slot::root:
                break;
            case Slot::events:
                // The second pass's array is the kept entries alone.
                if (! secondPass)
                    startEvents();
                eventsOpen = true;
                break;
            case Slot::parameters:
                startPairs (element.parameters);
                break;
            case Slot::userProperties:
                startPairs (element.userProperties);
                break;
            default:
                otherKind (where);
                break;
            }

            return true;
        }

        bool EndArray (rapidjson::SizeType count)
        {
            // The second pass's array holds what the parts held: the kept entries, or a file that changed.
            if (depth == 2 && eventsOpen && secondPass && count != kept.size() - firstReadAgain)
                nextKept = kept.size() + 1;

            if (depth == 2 && eventsOpen)
                eventsOpen = false;
            else if (depth == 4 && pairsOpen)
                pairsOpen = false;

            --depth;
            return true;
        }

    private:
        // Recursive: the handler refuses what is nested deeper than the document reader takes.
        static constexpr unsigned flags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseTrailingCommasFlag |
                                          rapidjson::kParseNumbersAsStringsFlag;

        /** One pass; false, with the outcome saying why, when the file was refused or given up. */
        bool parse (EventsFileRead& outcome, bool wholeFile)
        {
            refusal.clear();
            rapidjson::Reader reader;
            const auto parsed = reader.Parse<flags> (text, *this);

            if (text.wasAbandoned())
            {
                outcome = {};
                outcome.abandoned = true;
                return false;
            }

            if (text.getFailure().isNotEmpty())
            {
                outcome = {};
                outcome.result = juce::Result::fail (text.getFailure());
                outcome.refused = true;
                return false;
            }

            // An empty or blank text is an empty document.
            if (parsed.IsError() && ! (wholeFile && parsed.Code() == rapidjson::kParseErrorDocumentEmpty))
            {
                const juce::String message = parsed.Code() == rapidjson::kParseErrorTermination && refusal.isNotEmpty()
                                                 ? refusal
                                                 : juce::String (rapidjson::GetParseError_En (parsed.Code()));
                outcome = {};
                outcome.result = juce::Result::fail (
                    message + " (offset " +
                    juce::String (static_cast<juce::int64> (text.fileOffsetOf (parsed.Offset()))) + ")");
                return false;
            }

            return true;
        }

        /** Where a value goes, from the containers open around it and the member name before it. */
        enum class Slot
        {
            other,
            root,
            events,
            element,
            name,
            userID,
            eventType,
            timestamp,
            parameters,
            userProperties,
            pair,
            key,
            value
        };

        enum class Kind
        {
            null,
            number,
            string,
            other
        };

        static Slot memberFor (std::string_view name)
        {
            static constexpr std::pair<std::string_view, Slot> members[] {
                { "events", Slot::events },
                { "name", Slot::name },
                { "userID", Slot::userID },
                { "eventType", Slot::eventType },
                { "timestamp", Slot::timestamp },
                { "parameters", Slot::parameters },
                { "userProperties", Slot::userProperties },
                { "key", Slot::key },
                { "value", Slot::value },
            };

            // Where the first pass only weighs texts, the parser sees the start of each: enough for every name.
            static_assert (std::ranges::all_of (members, [] (const auto& member)
                                                { return member.first.size() <= StrictText::longestMemberName; }));

            for (const auto& [text, member] : members)
                if (name == text)
                    return member;

            return Slot::other;
        }

        Slot slot() const
        {
            switch (depth)
            {
            case 0:
                return Slot::root;
            case 1:
                return rootIsObject && key == Slot::events ? Slot::events : Slot::other;
            case 2:
                return eventsOpen ? Slot::element : Slot::other;
            case 3:
                return elementOpen && key >= Slot::name && key <= Slot::userProperties ? key : Slot::other;
            case 4:
                return pairsOpen ? Slot::pair : Slot::other;
            case 5:
                return pairOpen && (key == Slot::key || key == Slot::value) ? key : Slot::other;
            default:
                return Slot::other;
            }
        }

        bool refuse (const char* reason)
        {
            refusal = reason;
            return false;
        }

        bool scalar (Kind kind, const char* bytes, std::size_t length, NumberRead numberRead = {},
                     std::size_t weight = 0)
        {
            const auto where = slot();

            switch (where)
            {
            case Slot::root:
                return refuse ("The text is no object or array");
            case Slot::name:
                readText (element.name, kind, bytes, length, weight);
                break;
            case Slot::userID:
                readText (element.userID, kind, bytes, length, weight);
                break;
            case Slot::key:
                readText (pair.key, kind, bytes, length, weight);
                break;
            case Slot::value:
                readText (pair.value, kind, bytes, length, weight);
                break;
            case Slot::eventType:
            case Slot::timestamp:
            {
                auto& number = where == Slot::eventType ? element.type : element.timestamp;
                number = kind == Kind::number ? numberRead : NumberRead { kind == Kind::null, 0 };
                break;
            }
            case Slot::parameters:
            case Slot::userProperties:
            {
                // Named first: gcc 12 assigns "{}" to a conditional of class type without making it,
                // then destroys it.
                auto& list = where == Slot::parameters ? element.parameters : element.userProperties;
                if (kind == Kind::null)
                    list = {};
                else
                    otherKind (where);
                break;
            }
            default:
                otherKind (where);
                break;
            }

            return true;
        }

        /** weight: what the text weighs as written, which on the first pass is more than its bytes tell. */
        void readText (TextRead& read, Kind kind, const char* bytes, std::size_t length, std::size_t weight)
        {
            read = { kind == Kind::string || kind == Kind::null, 0, {} };

            if (kind != Kind::string)
                return;

            read.weight = weight;
            if (keepTexts)
                read.text = juce::String::fromUTF8 (bytes, static_cast<int> (length));
        }

        /** A value of a kind the product never writes where it writes one. */
        void otherKind (Slot where)
        {
            switch (where)
            {
            case Slot::events:
                startEvents();
                break;
            case Slot::element:
                ++elementIndex;
                break;
            case Slot::name:
                element.name.ok = false;
                break;
            case Slot::userID:
                element.userID.ok = false;
                break;
            case Slot::eventType:
                element.type.ok = false;
                break;
            case Slot::timestamp:
                element.timestamp.ok = false;
                break;
            case Slot::parameters:
                element.parameters = { false, 0, {} };
                break;
            case Slot::userProperties:
                element.userProperties = { false, 0, {} };
                break;
            case Slot::pair:
                pairs->ok = false;
                break;
            case Slot::key:
                pair.key.ok = false;
                break;
            case Slot::value:
                pair.value.ok = false;
                break;
            default:
                break;
            }
        }

        void startPairs (PairsRead& list)
        {
            list = {};
            pairs = &list;
            pairsOpen = true;
        }

        /** A later "events" replaces an earlier one, whatever it held. */
        void startEvents()
        {
            kept.clear();
            rule->reset();
            counts->tooHeavy = 0;
            counts->cut = 0;
        }

        /** The element read, as an entry. */
        std::unique_ptr<AnalyticsEntry> takeEntry (int type)
        {
            auto entry = std::make_unique<AnalyticsEntry>();
            entry->name = std::move (element.name.text);
            entry->eventType = type;
            entry->timestamp = static_cast<juce::uint32> (element.timestamp.value);
            entry->parameters = std::move (element.parameters.pairs);
            entry->userID = std::move (element.userID.text);
            entry->userProperties = std::move (element.userProperties.pairs);
            return entry;
        }

        /** The first pass's verdict on one element: left out, or kept for now, the bound applied, as
            pushing it would leave it. A begin too heavy to keep takes its session with it. Until the
            bound first cuts, the file holds no more than is kept: each is built as it is read, while
            the stream gives texts whole. On the second pass every element is the next kept entry not
            built yet, read whole, unless the file changed. */
        void elementRead()
        {
            const auto type = static_cast<int> (element.type.value);

            if (secondPass)
            {
                if (nextKept >= kept.size() || kept[nextKept].offset != elementStart || ! element.isEntryWeWrite() ||
                    kept[nextKept].type != type)
                {
                    nextKept = kept.size() + 1;
                    return;
                }

                ++nextKept;
                into->push (takeEntry (type));
                return;
            }

            if (! element.isEntryWeWrite())
                return;

            if (const auto refusal = rule->refuses (type); refusal != SessionBound::DroppedSession::none)
            {
                counts->cut += refusal == SessionBound::DroppedSession::byTheBound ? 1 : 0;
                return;
            }

            if (element.weight() > maximumEntryWeight)
            {
                ++counts->tooHeavy;
                if (type == entryType::sessionBegins)
                    rule->setDropsTheRunningSession (true);
                return;
            }

            // Built only from texts given whole, and only before anything was left unbuilt, so that the
            // entries to read again are the last kept.
            keepTexts = keepTexts && text.wholeSoFar();
            // A file within the cap has fewer bytes, so fewer elements, than 32 bits count.
            static_assert (maximumEventsFileSize < std::numeric_limits<std::uint32_t>::max());
            // Called at the element's end: past its '}', or at it after a trailing comma.
            const auto elementEnd = text.fileOffsetOf (text.Tell()) + (text.Peek() == '}' ? 1 : 0);
            kept.push_back ({ elementStart, static_cast<std::uint32_t> (elementEnd - elementStart),
                              static_cast<std::uint32_t> (elementIndex), type, keepTexts ? takeEntry (type) : nullptr });
            const auto cut = rule->cut (kept, [] (const Position& position) { return position.type; });
            counts->cut += cut;

            if (cut > 0 && keepTexts)
            {
                keepTexts = false;
                text.weighOnly();
            }
        }

        /** Where an entry the bound may keep starts and ends in the file, its place in the array (all
            elements counting), its type, and the entry when it was built as it was read. */
        struct Position
        {
            std::uint64_t offset;
            std::uint32_t length;
            std::uint32_t index;
            int type;
            std::unique_ptr<AnalyticsEntry> entry;
        };

        StrictText text;
        juce::String refusal;
        /** Texts are kept as read, for entries built on the first pass or read on the second. */
        bool keepTexts = true;
        bool secondPass = false;

        int depth = 0;
        Slot key = Slot::other;
        bool rootIsObject = false;
        bool eventsOpen = false;
        bool elementOpen = false;
        bool pairsOpen = false;
        bool pairOpen = false;
        ElementRead element;
        std::uint64_t elementStart = 0;
        std::uint64_t elementIndex = 0;
        PairsRead* pairs = nullptr;
        struct
        {
            TextRead key;
            TextRead value;
        } pair;

        // The first pass's state: the bound's rule, the counts, the entries kept so far.
        SessionBound* rule = nullptr;
        EventsFileRead* counts = nullptr;
        std::deque<Position> kept;
        // The second pass's queue, the first kept entry it reads, and the next (past the count of the
        // kept entries: the file changed).
        EventQueue* into = nullptr;
        std::size_t firstReadAgain = 0;
        std::size_t nextKept = 0;
    };

    EventsFileRead readFrom (ByteSource& source, EventQueue& queue, const std::function<bool()>& keepReading)
    {
        auto outcome = std::make_unique<EventsReader> (source, keepReading)->read (queue);

        if (outcome.result.failed() || outcome.abandoned)
            queue.clear();

        return outcome;
    }
} // namespace

// The reader refuses larger files: a full queue of the heaviest entries must stay below its cap, or
// what was written could not be read back.
static_assert (EventQueue::defaultBound * maximumEntryFileBytes + 64 < maximumEventsFileSize);

std::size_t getEntryWeight (const AnalyticsEntry& entry)
{
    return writtenSize (entry.name) + writtenSize (entry.userID) + getPairsWeight (entry.parameters) +
           getPairsWeight (entry.userProperties);
}

juce::Result saveEventQueueToFile (const std::deque<AnalyticsEntry>& queue, const juce::File& file)
{
    return writeEntries (queue, file);
}

juce::Result saveEventQueueToFile (const std::vector<std::shared_ptr<const AnalyticsEntry>>& queue,
                                   const juce::File& file)
{
    return writeEntries (queue, file);
}

EventsFileRead readEventsText (const void* data, std::size_t size, EventQueue& queue)
{
    MemorySource source (data, size);
    return readFrom (source, queue, {});
}

EventsFileRead readEventsFile (const juce::File& file, EventQueue& queue, const std::function<bool()>& keepReading)
{
    trelvane::UserFileStream stream (file, maximumEventsFileSize);
    EventsFileRead outcome;

    if (stream.getOutcome() == trelvane::UserFileContents::Outcome::read)
    {
        FileSource source (stream);
        outcome = readFrom (source, queue, keepReading);
    }
    else
    {
        queue.clear();
        outcome.refused = stream.getOutcome() == trelvane::UserFileContents::Outcome::refused;
        outcome.result = outcome.refused ? juce::Result::fail (stream.getReason()) : juce::Result::ok();
    }

    if (outcome.refused)
        outcome.result = juce::Result::fail ("The file " + file.getFullPathName() +
                                             " was not read: " + outcome.result.getErrorMessage());
    return outcome;
}

EventsFileRead restoreEventQueueFromFile (const juce::File& file, EventQueue& queue,
                                          const std::function<bool()>& keepReading)
{
    const auto outcome = readEventsFile (file, queue, keepReading);

    // A file refused unread (too large, not a regular file) says so; one that does not parse, why not.
    if (outcome.refused)
        juce::Logger::writeToLog ("Analytics events not restored. " + outcome.result.getErrorMessage());
    else if (outcome.result.failed())
    {
        // Named: a restore reads events.json and the later files beside it, and deletes the one refused.
        juce::Logger::writeToLog ("Failed to parse events in " + file.getFullPathName());
        juce::Logger::writeToLog (outcome.result.getErrorMessage());
    }

    if (outcome.tooHeavy > 0)
        juce::Logger::writeToLog (
            "Analytics events file: " + juce::String (static_cast<juce::int64> (outcome.tooHeavy)) +
            " entries heavier than " + juce::String (static_cast<juce::int64> (maximumEntryWeight)) +
            " bytes left out");

    return outcome;
}

juce::Result restoreEventQueueFromFile (const juce::File& file, std::deque<AnalyticsEntry>& queue)
{
    EventQueue all (std::numeric_limits<std::size_t>::max());
    const auto outcome = restoreEventQueueFromFile (file, all);

    queue.clear();
    for (const auto& entry : all.snapshot())
        queue.push_back (*entry);

    return outcome.result;
}

} // namespace trelvane::analytics
