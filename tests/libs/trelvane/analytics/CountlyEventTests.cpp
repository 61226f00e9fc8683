/*
 * Checks that CountlyEvent turns into tag pairs and one-line JSON with a fixed member order, and
 * that it can be built back from a juce AnalyticsEvent entry by reading the parameters it knows.
 * The helpers convert between juce::StringPairArray and an ordered vector of pairs, so each
 * comparison checks order as well as content. Events are stamped with a fixed timestamp so the
 * expected text does not depend on the clock. The parameterised suites hold one row per case, and
 * two plain tests cover the round trip through an entry and the segmentation identifier helpers.
 */
#include <trelvane/JsonDocument.h>
#include <trelvane/analytics/CountlyEvent.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using trelvane::analytics::CountlyEvent;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Walks the list by index, so the vector keeps the list's own order and EXPECT_EQ fails on a
// reordering as well as on a wrong value.
Pairs pairsOf (const juce::StringPairArray& list)
{
    Pairs pairs;

    for (int i = 0; i < list.size(); ++i)
        pairs.emplace_back (list.getAllKeys()[i].toStdString(), list.getAllValues()[i].toStdString());

    return pairs;
}

// StringPairArray::set on a key that is already present replaces its value, so a repeated key in
// the input collapses into one entry.
juce::StringPairArray listOf (const Pairs& pairs)
{
    juce::StringPairArray list;

    for (const auto& [key, value] : pairs)
        list.set (key, value);

    return list;
}

// The expected JSON strings are compared with this text character by character, so the spacing
// after commas and colons in them matters.
std::string oneLine (const trelvane::JsonElement& element)
{
    return trelvane::JsonDocument (element).toString (true).toStdString();
}

CountlyEvent stamped (CountlyEvent event)
{
    event.setTimestamp (1700000000);
    return event;
}

// One row: a label, the event, its expected tags in order and its expected one-line JSON.
struct EventCase
{
    const char* what;
    CountlyEvent event;
    Pairs tags;
    std::string json;

    // Lets gtest name a failing parameter by its label instead of dumping the struct's bytes.
    friend void PrintTo (const EventCase& c, std::ostream* os) { *os << c.what; }
};

class CountlyEventForms : public ::testing::TestWithParam<EventCase>
{
};

// Across the cases, tags run dur, sum, timestamp, count and then the _seg_ pairs, while JSON runs
// key, dur, sum, count, timestamp, segmentation. An unset duration or sum is left out of both, and
// an empty segmentation shows as null.
TEST_P (CountlyEventForms, TagsAndJsonKeepTheirMemberOrder)
{
    const auto& c = GetParam();
    EXPECT_EQ (pairsOf (c.event.asTags()), c.tags) << c.what;
    EXPECT_EQ (oneLine (c.event.asJson()), c.json) << c.what;
}

INSTANTIATE_TEST_SUITE_P (
    Events, CountlyEventForms,
    ::testing::Values (
        EventCase { "bare",
                    stamped (CountlyEvent ("opened")),
                    { { "timestamp", "1700000000" }, { "count", "1" } },
                    R"({"key": "opened", "count": 1, "timestamp": 1700000000, "segmentation": null})" },
        EventCase { "duration, sum and count",
                    stamped (CountlyEvent ("played").withCount (3).withSum (2.5).withDuration (12.25)),
                    { { "dur", "12.25" }, { "sum", "2.5" }, { "timestamp", "1700000000" }, { "count", "3" } },
                    R"({"key": "played", "dur": 12.25, "sum": 2.5, "count": 3, "timestamp": 1700000000, )"
                    R"("segmentation": null})" },
        EventCase { "segmentation in order, a repeated key takes the later value in place",
                    stamped (CountlyEvent ("set")
                                 .withSegmentation ("zeta", "1")
                                 .withSegmentation ({ "alpha", "2" })
                                 .withSegmentation ("zeta", "3")),
                    { { "timestamp", "1700000000" }, { "count", "1" }, { "_seg_zeta", "3" }, { "_seg_alpha", "2" } },
                    R"({"key": "set", "count": 1, "timestamp": 1700000000, )"
                    R"("segmentation": {"zeta": "3", "alpha": "2"}})" },
        EventCase { "failure",
                    stamped (CountlyEvent::failureEvent ("update", "no space")),
                    { { "timestamp", "1700000000" }, { "count", "1" }, { "_seg_failure_reason", "no space" } },
                    R"({"key": "update", "count": 1, "timestamp": 1700000000, )"
                    R"("segmentation": {"failure_reason": "no space"}})" },
        EventCase { "a map's pairs in key order",
                    stamped (CountlyEvent ("m").withSegmentations (std::map<juce::String, juce::String> {
                        { "b", "2" }, { "a", "1" } })),
                    { { "timestamp", "1700000000" }, { "count", "1" }, { "_seg_a", "1" }, { "_seg_b", "2" } },
                    R"({"key": "m", "count": 1, "timestamp": 1700000000, "segmentation": {"a": "1", "b": "2"}})" }));

// Builds an entry that has only a name and parameters. The other initialisers are zero or empty.
juce::AnalyticsDestination::AnalyticsEvent entry (const juce::String& name, const Pairs& parameters)
{
    return { name, 0, 0, listOf (parameters), {}, {} };
}

// Not a real expected value. It tells the test to check that the timestamp lies between the clock
// readings taken before and after construction.
constexpr std::int64_t stampedNow = -1;

struct EntryCase
{
    const char* what;
    Pairs parameters;
    std::optional<double> duration;
    std::optional<double> sum;
    int count;
    std::int64_t timestamp;
    CountlyEvent::Segmentation segmentation;

    friend void PrintTo (const EntryCase& c, std::ostream* os) { *os << c.what; }
};

class EventFromEntry : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P (EventFromEntry, ReadsTheKnownParameters)
{
    const auto& c = GetParam();
    // Both readings are whole seconds, so the bracket still holds when construction crosses a
    // second boundary.
    const auto before = juce::Time::currentTimeMillis() / 1000;
    const CountlyEvent event (entry ("named", c.parameters));
    const auto after = juce::Time::currentTimeMillis() / 1000;

    EXPECT_EQ (event.getName(), "named") << c.what;
    EXPECT_EQ (event.getDuration(), c.duration) << c.what;
    EXPECT_EQ (event.getSum(), c.sum) << c.what;
    EXPECT_EQ (event.getCount(), c.count) << c.what;
    EXPECT_EQ (event.getSegmentation(), c.segmentation) << c.what;

    // The "nothing" case shows that an entry with no timestamp parameter is stamped with the
    // current time and gets count 1.
    if (c.timestamp == stampedNow)
    {
        EXPECT_GE (event.getTimestamp(), before) << c.what;
        EXPECT_LE (event.getTimestamp(), after) << c.what;
    }
    else
    {
        EXPECT_EQ (event.getTimestamp(), c.timestamp) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Entries, EventFromEntry,
    ::testing::Values (
        EntryCase { "nothing", {}, {}, {}, 1, stampedNow, {} },
        EntryCase { "every field",
                    { { "dur", "1.5" }, { "sum", "7" }, { "count", "4" }, { "timestamp", "1700000001" } },
                    1.5,
                    7.0,
                    4,
                    1700000001,
                    {} },
        EntryCase { "every _seg_ is removed, wherever it stands",
                    { { "_seg_a", "1" }, { "x_seg_b_seg_", "2" } },
                    {},
                    {},
                    1,
                    stampedNow,
                    { { "a", "1" }, { "xb", "2" } } },
        EntryCase { "not numbers read as 0",
                    { { "dur", "long" }, { "sum", "" }, { "count", "many" }, { "timestamp", "soon" } },
                    0.0,
                    0.0,
                    0,
                    0,
                    {} },
        EntryCase { "other keys are ignored", { { "colour", "red" }, { "Dur", "3" } }, {}, {}, 1, stampedNow, {} }));

// The tags from asTags carry every field, so feeding them back through an entry must give
// identical JSON. Here that covers duration, sum, count, timestamp and one segmentation pair.
TEST (CountlyEvent, SurvivesTheTripThroughAnEntry)
{
    const auto sent =
        stamped (CountlyEvent ("trip").withDuration (0.5).withSum (3).withCount (2).withSegmentation ("k", "v"));
    // pairsOf keeps the tag order, and listOf rebuilds the parameter list from it in that order.
    const CountlyEvent received (entry (sent.getName(), pairsOf (sent.asTags())));

    EXPECT_EQ (oneLine (received.asJson()), oneLine (sent.asJson()));
}

TEST (CountlyEvent, SegmentationIdentifiers)
{
    using trelvane::analytics::keyToSegmentationIdentifier;
    using trelvane::analytics::segmentationIdentifierToKey;

    EXPECT_EQ (keyToSegmentationIdentifier ("rating"), "_seg_rating");
    EXPECT_EQ (segmentationIdentifierToKey ("_seg_rating"), "rating");
    // Every "_seg_" is removed, not just the leading one, so a doubled prefix still gives back the
    // bare key.
    EXPECT_EQ (segmentationIdentifierToKey ("_seg__seg_x"), "x");
}

} // namespace
