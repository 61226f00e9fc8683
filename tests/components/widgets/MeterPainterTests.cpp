/*
 * Pixel tests of the level meter's bars and clip lamp, run under both the light and dark themes. A
 * fixture owns the bars, parents them to a transparent component and gives each a clock lambda
 * that reads the fixture's now. A test moves time by changing now before a push or a snapshot.
 * Tests probe pixels along a bar's middle line, compare repaints done in bands with one whole
 * reference drawing, or check which corners are rounded. A final plain test checks the gains at
 * which the safe and warning zones start and end.
 */
#include "PanelsTestSupport.h"

#include <widgets/ClipIndicator.h>
#include <widgets/LevelMeter.h>
#include <widgets/MeterLookAndFeel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

using kalmora::ChannelConfiguration;
using kalmora::LevelMeter;
using testsupport::pixelIs;
using trelvane::Orientation;
using Role = LevelMeter::Meter::Role;

// Colour ids the bars, lamp and surface are painted with; the tests look the colours up in the
// installed theme instead of hard-coding values.
constexpr int safeColourId = 19;
constexpr int warningColourId = 20;
constexpr int disabledColourId = 21;
constexpr int litColourId = 22;
constexpr int surfaceColourId = 0;

// Gain for a decibel value, 10 to the power dB / 20: -60 dB gives 0.001 and -6 dB about 0.501.
utils::Level levelAtDecibels (float decibels)
{
    return utils::Level (std::pow (10.0f, decibels / 20.0f));
}

/** Bars and lamps drawn alone on a transparent parent, in the theme of the test's parameter, on a counter
    that stands still unless the test moves it. */
class MeterPainterTest : public panelstests::ThemedTest
{
protected:
    // 300 by 300, so every bar placed at the origin fits inside the parent.
    MeterPainterTest() { parent.setBounds (0, 0, 300, 300); }

    // Reads from the look and feel the fixture installed for the current theme parameter.
    juce::Colour colourOf (int colourId) const { return getInstalledLookAndFeel()->findColour (colourId); }

    // Each bar is owned by bars, shown in parent at the origin and given a clock returning now.
    // Bars pile up over a test and are never removed, so each case gets a fresh bar with no
    // earlier envelope.
    LevelMeter::Meter& addBar (Orientation orientation, int width, int height, Role role = Role::mono)
    {
        auto& added = *bars.emplace_back (std::make_unique<LevelMeter::Meter> ([this] { return now; }));
        parent.addAndMakeVisible (added);
        added.setBounds (0, 0, width, height);
        added.setOrientation (orientation);
        added.setRole (role);
        return added;
    }

    // Milliseconds reported by every bar's clock; it starts above zero and changes only when a
    // test moves it.
    std::uint32_t now = 5'000;
    juce::Component parent;
    // Declared after parent, so the bars are destroyed before the component they sit in.
    std::vector<std::unique_ptr<LevelMeter::Meter>> bars;
};

// True only when every pixel has alpha 0; even a faint anti-aliased pixel counts as drawn.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

/** The pixel i steps from the start of the range along the bar's axis, on its middle line. */
juce::Point<int> alongBar (Orientation orientation, int length, int across, int i)
{
    // A vertical bar's range starts at its bottom row, so i counts upwards: on a bar 120 long, i 0
    // is row 119. A horizontal bar starts at its left column.
    if (orientation == Orientation::vertical)
        return { across / 2, length - 1 - i };
    return { i, across / 2 };
}

TEST_P (MeterPainterTest, SafeBlendsIntoWarningBetweenMinus12AndMinus6Decibels)
{
    constexpr int length = 120;
    constexpr int across = 12;
    const auto safe = colourOf (safeColourId);
    const auto warning = colourOf (warningColourId);

    const struct
    {
        const char* zone;
        int i; // pixel centre at (i + 0.5) / length of the range: -60 dB + that times 60
        juce::Colour expected;
    } probes[] {
        { "safe, at -30 dB", 59, safe },
        { "safe, near the start", 8, safe },
        { "blended, at -9.25 dB", 101, safe.interpolatedWith (warning, (101.5f / length - 0.8f) / 0.1f) },
        { "warning, at -2.75 dB", 114, warning },
    };

    for (const auto orientation : { Orientation::vertical, Orientation::horizontal })
    {
        SCOPED_TRACE (orientation == Orientation::vertical ? "vertical" : "horizontal");
        auto& bar = orientation == Orientation::vertical ? addBar (orientation, across, length)
                                                         : addBar (orientation, length, across);
        // A level of 1.0 fills the whole range, so every probed pixel is drawn.
        bar.setLevel (utils::Level (1.0f));
        const auto image = testsupport::snapshotOf (bar);

        for (const auto& probe : probes)
        {
            const auto at = alongBar (orientation, length, across, probe.i);
            EXPECT_TRUE (pixelIs (image, at.x, at.y, probe.expected, probe.zone));
        }
    }
}

// Counts opaque pixels, alpha above 128, on the middle line and requires one run from the start.
// With a -60 to 0 dB range over 100 pixels, -31 dB lies 29 / 60 of the way, 48.3 pixels, so 48 are
// full. Likewise -2 dB gives 96 and -50 dB gives 16, and a level of 4, above the range end, is
// held at 100.
TEST_P (MeterPainterTest, FillsFromTheRangeStartUpToTheEnvelope)
{
    constexpr int length = 100;
    constexpr int across = 40; // wide enough that the round ends cover the middle line

    const struct
    {
        const char* name;
        utils::Level level;
        std::uint32_t laterMs;
        int filled; // pixels along the bar, from the range start
    } cases[] {
        { "at the range end", utils::Level (1.0f), 0, 100 },
        { "above the range end", utils::Level (4.0f), 0, 100 },
        { "-2 dB", levelAtDecibels (-2.0f), 0, 96 },
        { "-31 dB", levelAtDecibels (-31.0f), 0, 48 },
        { "-50 dB", levelAtDecibels (-50.0f), 0, 16 },
        { "0 dB, 700 ms later: -28 dB", utils::Level (1.0f), 700, 53 },
        { "at the range start", levelAtDecibels (-60.0f), 0, 0 },
        { "silence", utils::Level (0.0f), 0, 0 },
    };

    for (const auto orientation : { Orientation::vertical, Orientation::horizontal })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message()
                          << (orientation == Orientation::vertical ? "vertical, " : "horizontal, ") << c.name);
            auto& bar = orientation == Orientation::vertical ? addBar (orientation, across, length)
                                                             : addBar (orientation, length, across);
            bar.setLevel (c.level);
            // The bar shows the envelope as it was at the last push: the fall shows once silence is pushed.
            now += c.laterMs;
            // Silence is pushed only in the delayed case: the 28 dB fall in 700 ms takes 0 dB to
            // -28 dB, which is 32 / 60 of 100 pixels, so 53.
            if (c.laterMs > 0)
                bar.setLevel (utils::Level (0.0f));
            const auto image = testsupport::snapshotOf (bar);
            // now is put back, so the next case starts from the same time.
            now -= c.laterMs;

            int filled = 0;
            for (int i = 0; i < length; ++i)
            {
                const auto at = alongBar (orientation, length, across, i);
                const auto opaque = image.getPixelAt (at.x, at.y).getAlpha() > 128;
                filled += opaque ? 1 : 0;
                // The first pixel that disagrees with the expected run is reported and the scan
                // stops, so one wrong case gives one message.
                if (opaque != (i < c.filled))
                {
                    ADD_FAILURE() << "pixel " << i << " from the range start is " << (opaque ? "filled" : "empty");
                    break;
                }
            }
            EXPECT_EQ (filled, c.filled);

            // At or below the range start the bar must draw nothing anywhere, not just leave the
            // middle line empty.
            if (c.filled == 0)
            {
                EXPECT_TRUE (isBlank (image)) << "nothing at all is drawn";
            }
        }
    }
}

/** How many pixels along a bar's middle line are filled from the range start; -1 when the filled pixels
    are not one run from the start (a gap or a stale piece). */
int filledRun (const juce::Image& image, Orientation orientation, int length, int across)
{
    // A pixel counts as filled above alpha 128. Past the run, every pixel must have alpha 0, so a
    // leftover piece from an old paint, or a fill that skips a pixel, gives -1 instead of a
    // shorter run.
    int run = 0;
    while (run < length)
    {
        const auto at = alongBar (orientation, length, across, run);
        if (image.getPixelAt (at.x, at.y).getAlpha() <= 128)
            break;
        ++run;
    }
    for (int i = run; i < length; ++i)
    {
        const auto at = alongBar (orientation, length, across, i);
        if (image.getPixelAt (at.x, at.y).getAlpha() != 0)
            return -1;
    }
    return run;
}

// Drives one bar through rises and falls and checks after each push that the whole window shows
// one clean run of the expected length. Repainting only where the extent moved must leave neither
// leftovers of the previous extent nor gaps. Silence pushed 700 ms after 0 dB shows -28 dB (53
// pixels). One millisecond later the fall of about 0.04 dB still leaves 53, and 3000 ms more
// reaches the range start.
TEST_P (MeterPainterTest, BarsRepaintedOnlyWhereTheirExtentMovedShowNoStaleOrMissingPieces)
{
    constexpr int length = 100;
    constexpr int across = 40;

    // The bar sits in a buffered parent, which keeps what it drew and repaints only the areas invalidated
    // since, as a window does; the snapshots are taken a while after the pushes, as paints come later.
    const struct
    {
        const char* name;
        utils::Level level;
        std::uint32_t laterMs; // before this push
        int filled;
    } steps[] {
        { "-50 dB", levelAtDecibels (-50.0f), 0, 16 },
        { "rising to 0 dB, painted 700 ms later", utils::Level (1.0f), 0, 100 },
        { "silence pushed 700 ms after 0 dB: -28 dB", utils::Level (0.0f), 700, 53 },
        { "the same extent again", utils::Level (0.0f), 1, 53 },
        { "rising to -2 dB", levelAtDecibels (-2.0f), 0, 96 },
        { "falling to the range start", utils::Level (0.0f), 3000, 0 },
        { "rising from nothing to -31 dB", levelAtDecibels (-31.0f), 0, 48 },
    };

    for (const auto orientation : { Orientation::vertical, Orientation::horizontal })
    {
        SCOPED_TRACE (orientation == Orientation::vertical ? "vertical" : "horizontal");
        const auto width = orientation == Orientation::vertical ? across : length;
        const auto height = orientation == Orientation::vertical ? length : across;

        juce::Component screen;
        screen.setBounds (0, 0, width, height);
        screen.setBufferedToImage (true);
        auto& bar = addBar (orientation, width, height);
        screen.addAndMakeVisible (bar);
        juce::Component window;
        window.setBounds (0, 0, width, height);
        window.addAndMakeVisible (screen);

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.name);
            // The step's delay is added before the push and 700 ms more before the snapshot; the
            // 700 is taken back, so delays accumulate only between pushes.
            now += step.laterMs;
            bar.setLevel (step.level);
            now += 700;
            // The snapshot is of window, so it shows what screen's buffer holds, not a fresh paint
            // of the bar alone.
            EXPECT_EQ (filledRun (testsupport::snapshotOf (window), orientation, length, across), step.filled);
            now -= 700;
        }
        // The bar is owned by the fixture and outlives screen and window, so it is detached before
        // they go out of scope.
        screen.removeChildComponent (&bar);
    }
}

/** Bars of every role and shape, each with the corners its role rounds (six pixels). */
struct BarShape
{
    const char* name;
    Orientation orientation;
    Role role;
    int width, height;
    bool topLeft, topRight, bottomLeft, bottomRight;

    // Reference shape: the full bounds with a 6-pixel corner size applied only to the corners
    // whose flags are set.
    juce::Path outline() const
    {
        juce::Path rounded;
        rounded.addRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 6.0f, 6.0f,
                                     topLeft, topRight, bottomLeft, bottomRight);
        return rounded;
    }
};

// Left and right roles square the corners facing the other bar of a pair: the inner sides of
// vertical bars, and the bottom of a horizontal left bar or the top of a horizontal right one. The
// last entry is 7 wide, less than two 6-pixel corners.
const BarShape barShapes[] {
    { "vertical mono", Orientation::vertical, Role::mono, 26, 113, true, true, true, true },
    { "vertical left", Orientation::vertical, Role::left, 12, 113, true, false, true, false },
    { "vertical right", Orientation::vertical, Role::right, 12, 113, false, true, false, true },
    { "horizontal mono", Orientation::horizontal, Role::mono, 317, 36, true, true, true, true },
    { "horizontal left", Orientation::horizontal, Role::left, 120, 16, true, true, false, false },
    { "horizontal right", Orientation::horizontal, Role::right, 120, 16, false, false, true, true },
    { "narrower than its corners", Orientation::vertical, Role::mono, 7, 30, true, true, true, true },
};

// Paints a full disabled bar in bands 1, 3 and 7 pixels thick, by rows and by columns. Each result
// is compared with the reference outline filled in the disabled colour in the same bands;
// firstDifference must return an empty string.
TEST_P (MeterPainterTest, EachBandRepaintedIsThePixelsOfTheRoundedBarThere)
{
    // A full bar, disabled so that it fills in one colour.
    for (const auto& c : barShapes)
    {
        SCOPED_TRACE (c.name);
        auto& bar = addBar (c.orientation, c.width, c.height, c.role);
        bar.setLevel (utils::Level (1.0f));
        bar.setEnabled (false);
        const auto area = bar.getLocalBounds();
        const auto shape = [&] (juce::Graphics& g)
        {
            g.setColour (colourOf (disabledColourId));
            g.fillPath (c.outline());
        };
        for (const auto thickness : { 1, 3, 7 })
            for (const auto rows : { true, false })
                EXPECT_EQ (panelstests::firstDifference (
                               panelstests::drawnInBands (area, thickness, rows, [&bar] (juce::Graphics& g) { bar.paint (g); }),
                               panelstests::drawnInBands (area, thickness, rows, shape)),
                           "")
                    << thickness << (rows ? " rows" : " columns");
    }
}

TEST_P (MeterPainterTest, EachBandOfAGradientBarIsThePixelsOfTheWholeRoundedBarThere)
{
    // Whatever bands a moving bar is repainted in, each pixel is what drawing the whole bar at once gives,
    // over a backdrop as on screen; and a change of the bar's colours shows at once.
    for (const auto& c : barShapes)
    {
        SCOPED_TRACE (c.name);
        const auto vertical = c.orientation == Orientation::vertical;
        auto& bar = addBar (c.orientation, c.width, c.height, c.role);
        bar.setLevel (utils::Level (1.0f));
        const auto area = bar.getLocalBounds();
        const auto backdrop = colourOf (surfaceColourId).withAlpha (0.8f);

        // The bar's gradient over its rounded shape: from the top (or the left), the stops mirrored for a
        // vertical bar so that the safe colour sits at the bottom.
        const auto shape = [&] (juce::Graphics& g)
        {
            g.fillAll (backdrop);
            const auto bounds = area.toFloat();
            // The transparent end colours only satisfy the constructor and are cleared at once;
            // only the meter's own stops are added.
            juce::ColourGradient gradient (juce::Colours::transparentBlack, bounds.getTopLeft(), juce::Colours::transparentBlack,
                                           vertical ? bounds.getBottomLeft() : bounds.getTopRight(), false);
            gradient.clearColours();
            auto stops = kalmora::MeterLookAndFeel::getLevelMeterColourStops (
                bar.getLevelRange(), bar.findColour (safeColourId, true), bar.findColour (warningColourId, true));
            if (vertical)
            {
                // Reversing the list and mirroring each position keeps the stops in ascending
                // order while putting the range start at the bottom; a stop at 0.8 moves to 0.2.
                std::reverse (stops.begin(), stops.end());
                for (auto& stop : stops)
                    stop.position = 1.0 - stop.position;
            }
            for (const auto& stop : stops)
                gradient.addColour (stop.position, stop.colour);
            g.setGradientFill (gradient);
            g.fillPath (c.outline());
        };
        const auto painted = [&bar, backdrop] (juce::Graphics& g)
        {
            g.fillAll (backdrop);
            bar.paint (g);
        };
        // The reference is always drawn in one band covering the whole bar, while the bar itself
        // is also painted in 1, 3 and 5 pixel bands.
        const auto whole = std::max (area.getWidth(), area.getHeight());

        for (const auto changed : { false, true })
        {
            SCOPED_TRACE (changed ? "own colours" : "theme colours");
            if (changed)
            {
                // Set on the bar itself. The reference reads them back with findColour on the bar,
                // so both sides must pick up the change, and the warning colour's 0xc0 alpha
                // checks blending over the backdrop.
                bar.setColour (safeColourId, juce::Colour (0xff2080f0));
                bar.setColour (warningColourId, juce::Colour (0xc0f02040));
            }
            for (const auto thickness : { 1, 3, 5, whole })
                for (const auto rows : { true, false })
                    EXPECT_EQ (panelstests::firstDifference (panelstests::drawnInBands (area, thickness, rows, painted),
                                                             panelstests::drawnInBands (area, whole, rows, shape)),
                               "")
                        << thickness << (rows ? " rows" : " columns");
        }
    }
}

// A disabled bar is one flat colour, with no gradient.
TEST_P (MeterPainterTest, ADisabledBarFillsWithColourId21)
{
    auto& bar = addBar (Orientation::vertical, 12, 100);
    bar.setEnabled (false);
    bar.setLevel (utils::Level (1.0f));
    const auto image = testsupport::snapshotOf (bar);

    // On a bar 100 high, row 95 is near the bottom and row 4 near the top; both ends must show the
    // same disabled colour.
    EXPECT_TRUE (pixelIs (image, 6, 95, colourOf (disabledColourId), "where the safe zone would be"));
    EXPECT_TRUE (pixelIs (image, 6, 4, colourOf (disabledColourId), "where the warning zone would be"));
}

// Probes the four corner pixels of a full bar. A rounded corner leaves the corner pixel nearly
// transparent (alpha below 64) and a square one nearly opaque (250 or more), in the same pattern
// as barShapes.
TEST_P (MeterPainterTest, AStereoPairRoundsOnlyItsOuterCorners)
{
    struct Corners
    {
        bool topLeft, topRight, bottomLeft, bottomRight;
    };

    const struct
    {
        const char* name;
        Orientation orientation;
        Role role;
        Corners rounded;
    } cases[] {
        { "vertical mono", Orientation::vertical, Role::mono, { true, true, true, true } },
        { "vertical left", Orientation::vertical, Role::left, { true, false, true, false } },
        { "vertical right", Orientation::vertical, Role::right, { false, true, false, true } },
        { "horizontal mono", Orientation::horizontal, Role::mono, { true, true, true, true } },
        { "horizontal left", Orientation::horizontal, Role::left, { true, true, false, false } },
        { "horizontal right", Orientation::horizontal, Role::right, { false, false, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& bar = c.orientation == Orientation::vertical ? addBar (c.orientation, 20, 40, c.role)
                                                           : addBar (c.orientation, 40, 20, c.role);
        bar.setLevel (utils::Level (1.0f));
        const auto image = testsupport::snapshotOf (bar);
        const auto right = bar.getWidth() - 1;
        const auto bottom = bar.getHeight() - 1;

        const auto expectCorner = [&image] (int x, int y, bool rounded, const char* corner)
        {
            const auto alpha = image.getPixelAt (x, y).getAlpha();
            if (rounded)
                EXPECT_LT (alpha, 64) << corner << " should be round";
            else
                EXPECT_GE (alpha, 250) << corner << " should be square";
        };
        expectCorner (0, 0, c.rounded.topLeft, "top left");
        expectCorner (right, 0, c.rounded.topRight, "top right");
        expectCorner (0, bottom, c.rounded.bottomLeft, "bottom left");
        expectCorner (right, bottom, c.rounded.bottomRight, "bottom right");
    }
}

// Two full bars drawn side by side. A pixel in each must show the safe colour, the pixel between
// them the surface colour within a tolerance of 8, and the lamp its lit colour at a level of 1.0.
TEST_P (MeterPainterTest, AStereoMeterShowsTwoBarsApartOverItsCutout)
{
    const struct
    {
        const char* name;
        Orientation orientation;
        juce::Rectangle<int> bounds;
        juce::Point<int> first, second, gap, lamp;
    } cases[] {
        // Bars at x 2..8 and 11..17 under a 14-pixel lamp.
        { "vertical", Orientation::vertical, { 0, 0, 20, 100 }, { 5, 80 }, { 14, 80 }, { 9, 80 }, { 10, 7 } },
        // Bars at y 2..8 and 11..17 left of a 24-pixel lamp.
        { "horizontal", Orientation::horizontal, { 0, 0, 200, 20 }, { 40, 5 }, { 40, 14 }, { 40, 9 }, { 188, 10 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LevelMeter meter { [this] { return now; } };
        parent.addAndMakeVisible (meter);
        meter.setChannelConfiguration (ChannelConfiguration::stereo);
        meter.setOrientation (c.orientation);
        meter.setBounds (c.bounds);
        meter.setLevel (0, utils::Level (1.0f));
        meter.setLevel (1, utils::Level (1.0f));

        // The snapshot is also saved under a name built from the orientation and the theme.
        const auto image = snapshotToFile (meter, juce::String ("level-meter-stereo-") + c.name + "-" +
                                                      kalmora::ColourScheme::getName (GetParam()));
        EXPECT_TRUE (pixelIs (image, c.first.x, c.first.y, colourOf (safeColourId), "the first bar"));
        EXPECT_TRUE (pixelIs (image, c.second.x, c.second.y, colourOf (safeColourId), "the second bar"));
        EXPECT_TRUE (pixelIs (image, c.gap.x, c.gap.y, colourOf (surfaceColourId), "the gap between them", 8));
        EXPECT_TRUE (pixelIs (image, c.lamp.x, c.lamp.y, colourOf (litColourId), "the lit lamp"));
    }
}

// Unlit, the lamp draws only along its inner edge: the bottom of a vertical lamp or the left of a
// horizontal one, with the opposite edge left transparent. Lit, the centre and the two inner
// corners show the lit colour, while the two rounded outer corners do not.
TEST_P (MeterPainterTest, TheLampShadesItsInnerEdgeAlwaysAndShowsItsLitShapeOnlyWhenClipped)
{
    struct Probe
    {
        juce::Point<int> at;
        const char* what;
    };

    const struct
    {
        const char* name;
        Orientation orientation;
        int width, height;
        Probe shaded, unshaded;
        Probe roundCorners[2], squareCorners[2];
    } cases[] {
        { "vertical",
          Orientation::vertical,
          20,
          14,
          { { 10, 13 }, "the bottom edge" },
          { { 10, 1 }, "the top edge" },
          { { { 2, 2 }, "top left" }, { { 17, 2 }, "top right" } },
          { { { 2, 11 }, "bottom left" }, { { 17, 11 }, "bottom right" } } },
        { "horizontal",
          Orientation::horizontal,
          24,
          20,
          { { 0, 10 }, "the left edge" },
          { { 23, 10 }, "the right edge" },
          { { { 21, 2 }, "top right" }, { { 21, 17 }, "bottom right" } },
          { { { 2, 2 }, "top left" }, { { 2, 17 }, "bottom left" } } },
    };

    const auto lit = colourOf (litColourId);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        kalmora::ClipIndicator lamp;
        parent.addAndMakeVisible (lamp);
        lamp.setBounds (0, 0, c.width, c.height);
        lamp.setOrientation (c.orientation);
        const auto centre = lamp.getLocalBounds().getCentre();

        for (const auto clipped : { false, true })
        {
            SCOPED_TRACE (clipped ? "lit" : "unlit");
            // The state is set without notifying listeners; the snapshot reads the state directly.
            lamp.setToggleState (clipped, juce::dontSendNotification);
            const auto image = testsupport::snapshotOf (lamp);

            EXPECT_GT (image.getPixelAt (c.shaded.at.x, c.shaded.at.y).getAlpha(), 0) << c.shaded.what;
            if (! clipped)
            {
                EXPECT_EQ (image.getPixelAt (c.unshaded.at.x, c.unshaded.at.y).getAlpha(), 0) << c.unshaded.what;
                EXPECT_FALSE (pixelIs (image, centre.x, centre.y, lit, "the middle"));
                continue;
            }

            EXPECT_TRUE (pixelIs (image, centre.x, centre.y, lit, "the middle"));
            for (const auto& corner : c.squareCorners)
                EXPECT_TRUE (pixelIs (image, corner.at.x, corner.at.y, lit, corner.what));
            for (const auto& corner : c.roundCorners)
                EXPECT_FALSE (pixelIs (image, corner.at.x, corner.at.y, lit, corner.what));
        }
    }
}

// On the meters' range the safe zone runs from gain 0.001 (-60 dB) to 0.251 (-12 dB), and the
// warning zone from 0.501 (-6 dB) to 1.0 (0 dB). A range starting at -128 dB puts the safe start
// at silence, gain 0, and a +6 dB end gives 1.995.
TEST (MeterZones, AreLinearLevelsWithSilenceAtOrBelowMinus128Decibels)
{
    const struct
    {
        const char* name;
        juce::NormalisableRange<float> range;
        float safeStart, safeEnd, warningStart, warningEnd;
    } cases[] {
        { "the meters' range", kalmora::getDefaultLevelMeterRange(), 0.001f, 0.2511886f, 0.5011872f, 1.0f },
        { "from -128 dB to +6 dB", { -128.0f, 6.0f }, 0.0f, 0.2511886f, 0.5011872f, 1.9952623f },
    };

    // Relative tolerances: silence must be exactly 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [safeStart, safeEnd] = kalmora::MeterLookAndFeel::getSafeLevelRange (c.range);
        const auto [warningStart, warningEnd] = kalmora::MeterLookAndFeel::getWarningLevelRange (c.range);
        EXPECT_NEAR (safeStart.toGain(), c.safeStart, c.safeStart * 1e-5f);
        EXPECT_NEAR (safeEnd.toGain(), c.safeEnd, c.safeEnd * 1e-5f);
        EXPECT_NEAR (warningStart.toGain(), c.warningStart, c.warningStart * 1e-5f);
        EXPECT_NEAR (warningEnd.toGain(), c.warningEnd, c.warningEnd * 1e-5f);
    }
}

// Runs every MeterPainterTest under the light and dark schemes, with themeName giving each
// instance its name.
INSTANTIATE_TEST_SUITE_P (Themes, MeterPainterTest,
                          ::testing::Values (kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark),
                          panelstests::themeName);

} // namespace
