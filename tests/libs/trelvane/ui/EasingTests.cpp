/*
 * Checks the easing curves against the CSS timing functions, the Bezier sampling beneath them, and
 * the transitions that build a curve sized to their duration. A curve is built from a type and a
 * point count and answers getValue for a position along x. A transition builds its curve on
 * resetEasingCurve and reports progress through a callback each time its timer fires.
 */
#include <trelvane/AnimationTransition.h>
#include <trelvane/Easing.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

using trelvane::EasingType;

TEST (Easing, CurvesFollowTheCssTimingFunctions)
{
    // Reference values of the CSS timing functions at x = 0.25, 0.5 and 0.75.
    const struct
    {
        EasingType type;
        double at25;
        double at50;
        double at75;
    } cases[] {
        { EasingType::linear, 0.25, 0.5, 0.75 },        { EasingType::ease, 0.4085, 0.8024, 0.9605 },
        { EasingType::easeIn, 0.0935, 0.3154, 0.6219 }, { EasingType::easeOut, 0.3781, 0.6846, 0.9065 },
        { EasingType::easeInOut, 0.1292, 0.5, 0.8708 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "easing type " << static_cast<int> (c.type));
        const trelvane::EasingCurve curve (c.type, 240);

        EXPECT_EQ (curve.getNumberOfPoints(), 240);
        EXPECT_NEAR (curve.getValue (0.25), c.at25, 1e-3);
        EXPECT_NEAR (curve.getValue (0.5), c.at50, 1e-3);
        EXPECT_NEAR (curve.getValue (0.75), c.at75, 1e-3);
        // Inputs at or below 0 give exactly 0 and inputs at or above 1 give exactly 1, compared
        // exactly rather than within a tolerance.
        EXPECT_EQ (curve.getValue (0.0), 0.0);
        EXPECT_EQ (curve.getValue (-0.5), 0.0);
        EXPECT_EQ (curve.getValue (1.0), 1.0);
        EXPECT_EQ (curve.getValue (1.5), 1.0);
    }
}

TEST (Easing, CurveSamplesAreEvenInTheBezierParameter)
{
    // A point count of zero or below yields no points at all.
    EXPECT_TRUE (trelvane::createCurve (0, {}, { 1.0, 1.0 }).empty());
    EXPECT_TRUE (trelvane::createCurve (-3, {}, { 1.0, 1.0 }).empty());

    // Ease-out at t = 0, 1/4, 2/4, 3/4: x = 3 (1 - t) t^2 0.58 + t^3 and y = 3 (1 - t) t^2 + t^3.
    const auto points = trelvane::createCurve (4, { 0.0, 0.0 }, { 0.58, 1.0 });
    const std::vector<juce::Point<double>> expected {
        { 0.0, 0.0 }, { 0.0971875, 0.15625 }, { 0.3425, 0.5 }, { 0.6665625, 0.84375 }
    };

    ASSERT_EQ (points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "point " << i);
        EXPECT_NEAR (points[i].x, expected[i].x, 1e-12);
        EXPECT_NEAR (points[i].y, expected[i].y, 1e-12);
    }

    // The parameter comes first, then the four control points. At 0.5 the weights are 1/8, 3/8,
    // 3/8 and 1/8, so x = (1 + 3·3 + 3·0 + 2) / 8 = 1.5.
    const auto p = trelvane::cubicBezier (0.5, { 1.0, 2.0 }, { 3.0, 0.0 }, { 0.0, 4.0 }, { 2.0, 2.0 });
    EXPECT_NEAR (p.x, (1.0 + 9.0 + 0.0 + 2.0) / 8.0, 1e-12);
    EXPECT_NEAR (p.y, (2.0 + 0.0 + 12.0 + 2.0) / 8.0, 1e-12);
}

TEST (Easing, TransitionsBuildOneCurveSegmentPerTickOfTheirDuration)
{
    const struct
    {
        double seconds;
        int points;
    } cases[] { { 0.5, 30 }, { 0.01, 1 }, { 1.0, 60 }, { 0.02, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.seconds << " s");
        trelvane::EasingTransition transition (juce::RelativeTime (c.seconds), EasingType::easeIn);
        EXPECT_EQ (transition.getEasingCurve(), nullptr);

        transition.resetEasingCurve (transition.getDuration());
        ASSERT_NE (transition.getEasingCurve(), nullptr);
        EXPECT_EQ (transition.getEasingCurve()->getNumberOfPoints(), c.points);

        const auto* kept = transition.getEasingCurve();
        transition.resetEasingCurve (transition.getDuration());
        // Resetting with an unchanged duration keeps the curve already built rather than making a
        // new one.
        EXPECT_EQ (transition.getEasingCurve(), kept);
    }

    // A single sample (0, 0): values run straight to the implied (1, 1).
    const trelvane::EasingCurve single (EasingType::easeIn, 1);
    EXPECT_DOUBLE_EQ (single.getValue (0.3), 0.3);
}

TEST (Easing, UnknownTypesGiveAnEmptyCurveThatAnswersTheStraightLine)
{
    for (const auto raw : { 5, -1, 1000 })
    {
        SCOPED_TRACE (testing::Message() << "easing type " << raw);
        // These unknown types build no samples, and getValue then returns its input unchanged.
        const trelvane::EasingCurve curve (static_cast<EasingType> (raw), 30);

        EXPECT_EQ (curve.getNumberOfPoints(), 0);
        EXPECT_DOUBLE_EQ (curve.getValue (0.25), 0.25);
        EXPECT_DOUBLE_EQ (curve.getValue (0.75), 0.75);

        juce::Time now;
        // The third argument replaces the clock with the test's own time. Advancing now and
        // calling the timer callback by hand therefore drives the transition without a message
        // loop.
        trelvane::EasingTransition transition (juce::RelativeTime (0.5), static_cast<EasingType> (raw),
                                               [&] { return now; });
        std::vector<double> reports;
        transition.setProgressCallback ([&] (double progress) { reports.push_back (progress); });
        transition.start();
        now += juce::RelativeTime (0.1);
        transition.getTimer().timerCallback();
        now += juce::RelativeTime (0.4);
        transition.getTimer().timerCallback();
        ASSERT_EQ (reports.size(), 2u);
        // With no curve, progress is linear in time: 0.1 s of a 0.5 s run gives 0.2. At the full
        // 0.5 s the report is exactly 1.0.
        EXPECT_DOUBLE_EQ (reports[0], 0.2);
        EXPECT_EQ (reports[1], 1.0);
    }
}

} // namespace
