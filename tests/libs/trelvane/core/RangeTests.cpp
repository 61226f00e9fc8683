/*
 * Checks trelvane::Range, which maps real values to a 0..1 normalised scale through key points
 * joined by straight segments. One parameterised suite converts values both ways on a range bent
 * at one point. Further tests cover clamping, duplicate key points, a zero-width first segment,
 * and conversion to a JUCE NormalisableRange.
 */
#include <trelvane/Range.h>

#include <gtest/gtest.h>

namespace
{

// 0..100 bent at (0.5, 10): the lower half of the travel covers 0..10, the upper 10..100.
trelvane::Range bentRange()
{
    trelvane::Range range (0.0, 100.0);
    range.addKeyPoint (0.5, 10.0);
    return range;
}

struct RangeCase
{
    double real;
    double normalised;
};

class RangeBothWays : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P (RangeBothWays, MapsThroughTheKeyPoints)
{
    const auto range = bentRange();

    // Within a segment the map is linear. For example, real 55 lies halfway along 10..100, so it
    // maps to 0.5 + 0.5 * 0.5 = 0.75.
    EXPECT_DOUBLE_EQ (range.fromRealToNormal (GetParam().real), GetParam().normalised);
    EXPECT_DOUBLE_EQ (range.fromNormalToReal (GetParam().normalised), GetParam().real);
}

INSTANTIATE_TEST_SUITE_P (Range, RangeBothWays,
                          ::testing::Values (RangeCase { 0.0, 0.0 }, RangeCase { 5.0, 0.25 }, RangeCase { 10.0, 0.5 },
                                             RangeCase { 55.0, 0.75 }, RangeCase { 100.0, 1.0 }));

TEST (Range, RealValuesOutsideTheRangeAreClampedButNormalisedOnesAboveTheLastPointGiveZero)
{
    const auto range = bentRange();

    // Real values are clamped to 0..100 before mapping, so -20 gives 0 and 250 gives 1.
    EXPECT_DOUBLE_EQ (range.fromRealToNormal (-20.0), 0.0);
    EXPECT_DOUBLE_EQ (range.fromRealToNormal (250.0), 1.0);
    EXPECT_DOUBLE_EQ (range.fromNormalToReal (1.5), 0.0);
}

TEST (Range, AKeyPointAddedAtAnExistingNormalisedValueComesAfterIt)
{
    // A step at 0.5: below it the map reaches 10, above it starts at 30.
    auto range = bentRange();
    range.addKeyPoint (0.5, 30.0);

    // With two points at 0.5 the earlier one wins at exactly 0.5. Above it the map runs from (0.5,
    // 30) to (1, 100), so 0.75 gives 30 + 0.5 * 70 = 65.
    EXPECT_DOUBLE_EQ (range.fromNormalToReal (0.5), 10.0);
    EXPECT_DOUBLE_EQ (range.fromNormalToReal (0.75), 65.0);
    // Real values in the gap 10..30 that the step jumps over all map to the step's position, 0.5.
    EXPECT_DOUBLE_EQ (range.fromRealToNormal (20.0), 0.5);
}

TEST (Range, TwoKeyPointsAtTheStartGiveThatStartRatherThanNoNumber)
{
    trelvane::Range range (0.0, 100.0);
    range.addKeyPoint (0.5, 0.0);
    range.addKeyPoint (0.0, 5.0);

    // A segment of zero normalised width would divide by zero; the start value 0 comes back
    // instead.
    EXPECT_DOUBLE_EQ (range.fromNormalToReal (0.0), 0.0);
    EXPECT_DOUBLE_EQ (range.fromRealToNormal (0.0), 0.0);
}

TEST (Range, TheNormalisableRangeConvertsThroughTheMapAndOutlivesIt)
{
    // The Range is a temporary that dies inside the lambda, so these conversions only work if the
    // NormalisableRange keeps its own copy of the map.
    auto normalisable = [] { return bentRange().asNormalisableRange(); }();

    EXPECT_FLOAT_EQ (normalisable.start, 0.0f);
    EXPECT_FLOAT_EQ (normalisable.end, 100.0f);
    EXPECT_FLOAT_EQ (normalisable.convertTo0to1 (55.0f), 0.75f);
    EXPECT_FLOAT_EQ (normalisable.convertFrom0to1 (0.25f), 5.0f);
    // No snapping interval is applied, so a value inside the range comes back unchanged.
    EXPECT_FLOAT_EQ (normalisable.snapToLegalValue (12.345f), 12.345f);
}

} // namespace
