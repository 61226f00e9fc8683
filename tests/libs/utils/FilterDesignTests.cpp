// The Butterworth section design that the high-pass filters are built from.
#include <utils/FilterDesign.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST (FilterDesignTests, CascadedSectionsCarryTheButterworthQFactors)
{
    struct Case
    {
        int order;
        std::vector<float> expected;
    };

    // Odd orders give (order + 1) / 2 factors and even orders order / 2, each list ascending;
    // order 5 gives three.
    const std::vector<Case> cases {
        { 1, { 0.5f } },
        { 2, { 0.70710677f } },
        { 3, { 0.5f, 1.0f } },
        { 4, { 0.5411961f, 1.306563f } },
        { 5, { 0.5f, 0.618034f, 1.618034f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        // The order goes through Bounded first, so only a positive value reaches the design
        // function.
        const auto order = utils::Bounded<int, utils::IsPositive>::create (c.order);
        ASSERT_TRUE (order.has_value());
        const auto design = utils::calculateCascadingButterworthQFactors<float> (*order);
        const auto& factors = design.get();
        ASSERT_EQ (factors.size(), c.expected.size());
        for (std::size_t i = 0; i < factors.size(); ++i)
            EXPECT_FLOAT_EQ (factors[i], c.expected[i]) << "section " << i;
    }
}

} // namespace
