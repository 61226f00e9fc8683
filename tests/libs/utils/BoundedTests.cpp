/*
 * Checks that utils::Bounded's create gives an empty optional when a value fails the predicate and
 * keeps the value unchanged otherwise, for an inclusive float range, positive integers and
 * non-empty vectors. It also checks that utils::Version compares part by part.
 */
#include <utils/Bounded.h>
#include <utils/Version.h>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace
{

using CompressionAmount = utils::Bounded<float, utils::IsInRangeInclusive<float, 0, 100>>;

TEST (Bounded, RangeIsInclusiveAndRejectsNaN)
{
    struct Case
    {
        float value;
        bool accepted;
    };
    // NaN compares false against both bounds, and the case expects it refused along with infinity.
    const Case cases[] = {
        { 0.0f, true },
        { 50.0f, true },
        { 100.0f, true },
        { 100.5f, false },
        { -0.1f, false },
        { std::numeric_limits<float>::quiet_NaN(), false },
        { std::numeric_limits<float>::infinity(), false },
    };

    for (const auto& c : cases)
    {
        const auto bounded = CompressionAmount::create (c.value);
        ASSERT_EQ (bounded.has_value(), c.accepted) << c.value;
        if (bounded)
        {
            // An accepted value comes back exactly, neither clamped nor rounded.
            EXPECT_EQ (bounded->get(), c.value);
        }
    }
}

TEST (Bounded, TakingARejectedValueRaisesBadOptionalAccess)
{
    // create returns a std::optional, so value() on a rejected result throws bad_optional_access.
    EXPECT_THROW ((void)CompressionAmount::create (101.0f).value(), std::bad_optional_access);
    EXPECT_EQ (CompressionAmount::create (42.0f).value().get(), 42.0f);
}

TEST (Bounded, PositiveAndPopulated)
{
    using Order = utils::Bounded<int, utils::IsPositive>;
    EXPECT_TRUE (Order::create (1).has_value());
    EXPECT_FALSE (Order::create (0).has_value());
    EXPECT_FALSE (Order::create (-3).has_value());

    using QFactors = utils::Bounded<std::vector<float>, utils::IsPopulated>;
    EXPECT_FALSE (QFactors::create ({}).has_value());
    const auto factors = QFactors::create ({ 0.7f, 1.4f });
    ASSERT_TRUE (factors.has_value());
    EXPECT_EQ (factors->get(), (std::vector<float> { 0.7f, 1.4f }));
}

TEST (Version, OrdersPartByPartFromMajorToBuild)
{
    struct Case
    {
        utils::Version lower;
        utils::Version higher;
    };
    const Case cases[] = {
        { { 1, 0, 0, 0 }, { 1, 0, 0, 1 } },
        { { 1, 0, 9, 9 }, { 1, 1, 0, 0 } },
        { { 1, 99, 99, 99 }, { 2, 0, 0, 0 } },
        { { 3, 2, 1, 0 }, { 3, 2, 2, 0 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_LT (c.lower, c.higher);
        EXPECT_GT (c.higher, c.lower);
        EXPECT_NE (c.lower, c.higher);
    }

    // Equal versions compare equal and also satisfy less-or-equal.
    EXPECT_EQ ((utils::Version { 1, 2, 3, 4 }), (utils::Version { 1, 2, 3, 4 }));
    EXPECT_LE ((utils::Version { 1, 2, 3, 4 }), (utils::Version { 1, 2, 3, 4 }));
}

} // namespace
