#include <trelvane/analytics/EventQueue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace trelvane::analytics;

//==============================================================================
// What dropping costs.

struct Steps
{
    std::size_t typeReads = 0;
    std::size_t moves = 0;
};

/** An item that counts how often it is moved, as a queue's entry or a position in the file would be. */
struct CountedItem
{
    CountedItem() = default;
    CountedItem (int typeToUse, Steps* stepsToUse) : type (typeToUse), steps (stepsToUse) {}

    CountedItem (CountedItem&& other) noexcept : type (other.type), steps (other.steps) { count(); }

    CountedItem& operator= (CountedItem&& other) noexcept
    {
        type = other.type;
        steps = other.steps;
        count();
        return *this;
    }

    void count() const
    {
        if (steps != nullptr)
            ++steps->moves;
    }

    int type = entryType::customEvent;
    Steps* steps = nullptr;
};

struct CostCase
{
    const char* name;
    /** One session's shape, logged over and over: b begin, u update, x end, e custom event. */
    std::string shape;
};

int typeFor (char kind)
{
    switch (kind)
    {
    case 'b':
        return entryType::sessionBegins;
    case 'u':
        return entryType::sessionUpdate;
    case 'x':
        return entryType::sessionEnds;
    default:
        return entryType::customEvent;
    }
}

// A file of session begins past the bound made every dropped begin walk the whole queue: a push may
// cost a few reads of a type and a few moves for each entry of the session it drops, never a share of
// the queue's length.
TEST (SessionBound, droppingABeginCostsWhatItsOwnSessionSpansNotTheQueue)
{
    const std::vector<CostCase> cases {
        { "session begins only", "b" },
        { "sessions that end", "bx" },
        { "sessions with updates", "buux" },
        { "sessions with events before their end", "beex" },
        { "running sessions cut by the next begin", "beue" },
    };
    constexpr std::size_t bound = 1000;

    for (const auto& costCase : cases)
    {
        SCOPED_TRACE (costCase.name);
        // The session's entries and the next begin, each read and moved at most twice.
        const auto allowed = 4 * (costCase.shape.size() + 1);
        SessionBound rule (bound);
        Steps steps;
        std::deque<CountedItem> items;
        std::size_t left = 0;
        std::size_t costliest = 0;

        const auto typeOf = [&steps] (const CountedItem& item)
        {
            ++steps.typeReads;
            return item.type;
        };

        for (std::size_t logged = 0; logged < 20 * bound; logged += costCase.shape.size())
            for (const auto kind : costCase.shape)
            {
                items.emplace_back (typeFor (kind), &steps);
                steps = {};
                left += rule.cut (items, typeOf);
                costliest = std::max (costliest, steps.typeReads + steps.moves);
            }

        EXPECT_LE (costliest, allowed);
        EXPECT_GT (left, 0u);
        EXPECT_LE (items.size(), bound);
    }
}

//==============================================================================
// What dropping keeps.

/** The bound as the user sees it, apart from the queue's code: every update and end belongs to the
    session its begin opened, and a begin that leaves takes every entry of its session along; later
    ones of that session are refused. */
class ReferenceQueue
{
public:
    explicit ReferenceQueue (std::size_t boundToUse) : bound (boundToUse) {}

    /** The label's first letter says its kind, as in typeFor. Returns how many left or were refused. */
    std::size_t push (const std::string& label)
    {
        std::optional<int> session;

        if (label[0] == 'b')
            session = current = ++sessions;
        else if (label[0] == 'u' || label[0] == 'x')
        {
            session = current;
            if (label[0] == 'x')
                current.reset();
            if (session && dropped.contains (*session))
                return 1;
        }

        items.push_back ({ label, session });
        std::size_t left = 0;

        while (items.size() > bound)
        {
            const auto front = items.front();

            if (front.label[0] != 'b')
            {
                items.pop_front();
                ++left;
                continue;
            }

            dropped.insert (*front.session);
            left += static_cast<std::size_t> (
                std::erase_if (items, [&] (const Item& item) { return item.session == front.session; }));
        }

        return left;
    }

    std::vector<std::string> labels() const
    {
        std::vector<std::string> result;
        for (const auto& item : items)
            result.push_back (item.label);
        return result;
    }

    /** Whether the session still running has left. */
    bool dropsTheRunningSession() const { return current && dropped.contains (*current); }

private:
    struct Item
    {
        std::string label;
        std::optional<int> session;
    };

    std::size_t bound;
    std::deque<Item> items;
    std::optional<int> current;
    int sessions = 0;
    std::set<int> dropped;
};

/** Logs the labels into a queue and into the reference, and compares after every one. */
void expectSameAsTheReference (const std::vector<std::string>& labels, std::size_t bound)
{
    EventQueue queue (bound);
    ReferenceQueue reference (bound);

    for (const auto& label : labels)
    {
        AnalyticsEntry entry;
        entry.name = label;
        entry.eventType = typeFor (label[0]);

        ASSERT_EQ (queue.push (entry), reference.push (label)) << "dropped or refused at " << label;

        std::vector<std::string> kept;
        for (const auto& held : queue.snapshot())
            kept.push_back (held->name.toStdString());

        ASSERT_EQ (kept, reference.labels()) << "kept after " << label;
        ASSERT_EQ (queue.dropsTheRunningSession(), reference.dropsTheRunningSession()) << "after " << label;
    }
}

/** Labels from a session's shape: each letter numbered by its place, so that every entry is told apart. */
std::vector<std::string> labelled (const std::string& kinds)
{
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        labels.push_back (kinds[i] + std::to_string (i));
    return labels;
}

struct KeepCase
{
    const char* name;
    std::string kinds;
    std::size_t bound;
};

TEST (SessionBound, aBeginLeavesWithItsOwnSessionAndEverythingElseKeepsItsOrder)
{
    const std::vector<KeepCase> cases {
        { "ended sessions with events inside", "beuexbeuxebeexe", 4 },
        { "sessions cut by the next begin", "beubeeubuebeu", 4 },
        { "a running session with events after its updates", "beeueueeueuex", 3 },
        { "a running session dropped, then its updates and end refused", "bueeeeuuxebux", 3 },
        { "updates and ends without a begin", "uxeuxbuxxueub", 3 },
        { "begins only", "bbbbbbbbbbuxb", 4 },
        { "two ends after one begin", "buxxeebuxxe", 2 },
        { "a bound of one", "bueuxbebxue", 1 },
    };

    for (const auto& keepCase : cases)
    {
        SCOPED_TRACE (keepCase.name);
        expectSameAsTheReference (labelled (keepCase.kinds), keepCase.bound);
    }
}

// Every short sequence over a small bound, and long ones over a larger bound.
TEST (SessionBound, everySequenceKeepsWhatTheReferenceKeeps)
{
    const std::string kinds = "buxe";

    for (std::size_t length = 1; length <= 8; ++length)
    {
        std::vector<std::size_t> digits (length, 0);

        for (bool more = true; more;)
        {
            std::string sequence;
            for (const auto digit : digits)
                sequence += kinds[digit];

            SCOPED_TRACE (sequence);
            expectSameAsTheReference (labelled (sequence), 3);
            if (testing::Test::HasFatalFailure())
                return;

            more = false;
            for (auto& digit : digits)
                if (++digit < kinds.size())
                {
                    more = true;
                    break;
                }
                else
                    digit = 0;
        }
    }

    std::mt19937 random (62);
    // Begins less often than the rest, so that sessions span several entries.
    std::discrete_distribution<int> pick ({ 1, 4, 2, 4 });

    for (int run = 0; run < 200; ++run)
    {
        std::string sequence;
        for (int i = 0; i < 300; ++i)
            sequence += kinds[static_cast<std::size_t> (pick (random))];

        SCOPED_TRACE (sequence);
        expectSameAsTheReference (labelled (sequence), 7);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

//==============================================================================
// What counts as the bound's drop.

struct RefusalCase
{
    const char* name;
    std::size_t bound;
    /** Logged first; "B" a begin too heavy to keep (never pushed). */
    std::string before;
    /** Then logged one by one, with what each push should count. */
    std::string after;
    std::vector<std::size_t> counted;
    std::vector<std::string> kept;
};

// An update or end whose begin the bound dropped counts as dropped: the queue was full. One whose
// begin was too heavy to keep does not: the queue may be nearly empty, and the begin's own refusal
// says what happened.
TEST (EventQueue, onlyWhatTheBoundRefusesCountsAsDropped)
{
    const std::vector<RefusalCase> cases {
        { "the bound dropped the running session's begin", 2, "bee", "ux", { 1, 1 }, { "e", "e" } },
        { "a begin too heavy to keep, then a session afresh", 3, "eB", "uxbu", { 0, 0, 0, 0 }, { "e", "b", "u" } },
        { "a heavy begin after the bound dropped one", 2, "beeB", "ux", { 0, 0 }, { "e", "e" } },
        { "the bound drops a begin after a heavy one", 2, "Bbee", "ux", { 1, 1 }, { "e", "e" } },
    };

    for (const auto& refusalCase : cases)
    {
        SCOPED_TRACE (refusalCase.name);
        EventQueue queue (refusalCase.bound);

        const auto entryOf = [] (char kind)
        {
            AnalyticsEntry entry;
            entry.name = std::string (1, kind);
            entry.eventType = typeFor (kind);
            return entry;
        };

        for (const auto kind : refusalCase.before)
        {
            if (kind == 'B')
                queue.setDropsTheRunningSession (true);
            else
                queue.push (entryOf (kind));
        }

        std::vector<std::size_t> counted;
        for (const auto kind : refusalCase.after)
            counted.push_back (queue.push (entryOf (kind)));

        std::vector<std::string> kept;
        for (const auto& entry : queue.snapshot())
            kept.push_back (entry->name.toStdString());

        EXPECT_EQ (counted, refusalCase.counted);
        EXPECT_EQ (kept, refusalCase.kept);
    }
}

} // namespace
