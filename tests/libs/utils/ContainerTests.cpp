/*
 * Checks the helpers in utils::vector, utils::optional and utils::variant, and
 * utils::cartesianProduct, by their outputs on small literal inputs. The vector helpers must keep
 * the relative order of the elements they leave or return. take must move rather than copy, so
 * that move-only elements work. The cartesian product must loop over the set in its sorted order
 * as the outer loop.
 */
#include <utils/Containers.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace
{

TEST (ContainerVector, EraseKeepsTheOrderOfTheRest)
{
    std::vector<int> values { 1, 2, 3, 4, 5, 6 };
    // Removes 3 and 6, leaving 1, 2, 4, 5 in their original order.
    utils::vector::erase (values, [] (int v) { return v % 3 == 0; });
    EXPECT_EQ (values, (std::vector<int> { 1, 2, 4, 5 }));

    utils::vector::erase (values, [] (int) { return true; });
    EXPECT_TRUE (values.empty());
}

TEST (ContainerVector, TakeMovesMatchesOutInOrder)
{
    std::vector<std::string> values { "a", "b", "c", "d" };
    int calls = 0;
    // take splits the vector: matches go to the returned vector and the rest stay behind, both in
    // their original order.
    const auto taken = utils::vector::take (values,
                                            [&] (const std::string& v)
                                            {
                                                ++calls;
                                                return v == "a" || v == "c";
                                            });

    EXPECT_EQ (taken, (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ (values, (std::vector<std::string> { "b", "d" }));
    EXPECT_EQ (calls, 4) << "the predicate runs once per element";
}

TEST (ContainerVector, TakeWorksOnMoveOnlyElements)
{
    std::vector<std::unique_ptr<int>> values;
    for (int i = 0; i < 4; ++i)
        values.push_back (std::make_unique<int> (i));

    // unique_ptr cannot be copied, so this compiles only if take moves each element.
    const auto taken = utils::vector::take (values, [] (const std::unique_ptr<int>& p) { return *p >= 2; });

    ASSERT_EQ (taken.size(), 2u);
    EXPECT_EQ (*taken[0], 2);
    EXPECT_EQ (*taken[1], 3);
    ASSERT_EQ (values.size(), 2u);
    EXPECT_EQ (*values[0], 0);
    EXPECT_EQ (*values[1], 1);
}

TEST (ContainerVector, GetValuesAtIndicesFollowsTheIndexOrder)
{
    const std::vector<char> values { 'a', 'b', 'c', 'd' };
    // Indices may repeat and come in any order; the result has one element per index, so 3, 0, 3
    // gives d, a, d.
    EXPECT_EQ (utils::vector::getValuesAtIndices (values, { 3, 0, 3 }), (std::vector<char> { 'd', 'a', 'd' }));
    EXPECT_TRUE (utils::vector::getValuesAtIndices (values, {}).empty());
}

TEST (ContainerVector, FlattenKeepsPresentValues)
{
    const std::vector<std::optional<int>> values { 1, std::nullopt, 3, std::nullopt };
    // Empty entries are dropped and the present values unwrapped.
    EXPECT_EQ (utils::vector::flatten (values), (std::vector<int> { 1, 3 }));
}

TEST (ContainerVector, IteratePairwiseLeavesAnOddLastElementAlone)
{
    struct Case
    {
        std::vector<int> input;
        std::vector<int> swapped;
        int calls;
    };
    // Elements pair as 0 with 1, 2 with 3 and so on; an unpaired last element is neither passed
    // nor changed, so three elements give one call.
    const Case cases[] = {
        { {}, {}, 0 },
        { { 1 }, { 1 }, 0 },
        { { 1, 2, 3 }, { 2, 1, 3 }, 1 },
        { { 1, 2, 3, 4 }, { 2, 1, 4, 3 }, 2 },
    };

    for (const auto& c : cases)
    {
        auto values = c.input;
        int calls = 0;
        // Swapping the copies shows that they are written back.
        utils::vector::iteratePairwise (values,
                                        [&] (int& first, int& second)
                                        {
                                            ++calls;
                                            std::swap (first, second);
                                        });
        EXPECT_EQ (values, c.swapped);
        EXPECT_EQ (calls, c.calls);
    }
}

TEST (ContainerVector, TransformAndCast)
{
    const std::vector<int> values { 1, 2, 3 };
    EXPECT_EQ (utils::vector::transform (values, [] (int v) { return std::to_string (v * 2); }),
               (std::vector<std::string> { "2", "4", "6" }));

    // Built from a character list so the embedded '\0' stays as a third element; each char becomes
    // one byte, and '\xff' must come out as 0xff.
    const std::string text { 'A', '\xff', '\0' };
    EXPECT_EQ (utils::vector::cast<std::uint8_t> (text), (std::vector<std::uint8_t> { 0x41, 0xff, 0x00 }));
}

TEST (ContainerOptional, ZipIsPresentOnlyWhenBothAre)
{
    const std::optional<int> one = 1;
    const std::optional<int> none;
    const std::optional<std::string> text = "x";

    // zip pairs the values only when both optionals hold one; an empty side on either end gives an
    // empty result.
    EXPECT_EQ (utils::optional::zip (one, text), (std::optional<std::pair<int, std::string>> { { 1, "x" } }));
    EXPECT_FALSE (utils::optional::zip (none, text).has_value());
    EXPECT_FALSE (utils::optional::zip (one, std::optional<std::string> {}).has_value());
    EXPECT_FALSE (utils::optional::zip (none, none).has_value());
}

TEST (ContainerVariant, VisitorPicksTheMatchingOverload)
{
    // For std::visit the lambdas act as one overload set, so the active alternative picks the
    // lambda whose parameter it matches.
    const utils::variant::Visitor visitor { [] (int) { return std::string ("int"); },
                                            [] (const std::string&) { return std::string ("string"); } };

    EXPECT_EQ (std::visit (visitor, std::variant<int, std::string> { 7 }), "int");
    EXPECT_EQ (std::visit (visitor, std::variant<int, std::string> { "seven" }), "string");
}

TEST (ContainerCartesianProduct, SetIsTheOuterLoopInSetOrder)
{
    const std::set<int> outer { 2, 1 };
    const std::vector<std::string> inner { "b", "a" };

    // The set holding 2 and 1 iterates as 1, 2 and leads; the vector keeps its own order, b then
    // a, inside each.
    const std::vector<std::pair<int, std::string>> expected { { 1, "b" }, { 1, "a" }, { 2, "b" }, { 2, "a" } };
    EXPECT_EQ (utils::cartesianProduct (outer, inner), expected);
    // An empty inner range gives no pairs at all.
    EXPECT_TRUE (utils::cartesianProduct (outer, std::vector<std::string> {}).empty());
}

} // namespace
