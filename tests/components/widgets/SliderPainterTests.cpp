/*
 * Probes the pixels the product slider look and feel paints for the track, for the thumb, and for
 * a whole slider inside its parent, in both the light and the dark scheme. Each case builds a
 * PlacedSlider of fixed size and sets its range, value, thumb and colours. It then calls the
 * painter's drawSliderTrack or drawSliderThumb straight into a cleared image, or snapshots the
 * parent. Expected colours are written out as constants, so a wrong palette in the look and feel
 * shows up as a failure.
 */
#include "widgets/LookAndFeel.h"
#include "widgets/Slider.h"
#include "widgets/SliderLookAndFeel.h"

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kalmora::ColourScheme;
using kalmora::Slider;

// Scheme colours written out from the palette, so the probes do not read them from the code under test.
struct SchemeColours
{
    // The scheme to switch the model to.
    ColourScheme::Role role;
    // Part of each trace message and of the snapshot file names.
    const char* name;
    juce::Colour zeroLine; // colour id 15
};

const SchemeColours light { ColourScheme::Light, "light", juce::Colour (0xffd0d0d0) };
const SchemeColours dark { ColourScheme::Dark, "dark", juce::Colour (0xff565656) };
const juce::Colour thumbLight { 0xff838383 }; // colour id 12 in both schemes
const juce::Colour thumbDark { 0xff565656 };  // colour id 13 in both schemes
const juce::Colour trackRed { 0xffce383d };   // a track colour a page would set
// Images start cleared, so this is the colour of every pixel the painter leaves alone.
const juce::Colour nothing = juce::Colours::transparentBlack;

class SliderPainterTest : public testsupport::UiTest
{
protected:
    // The scheme is set on the model first, and a new look and feel is then built from that model.
    void useScheme (const SchemeColours& scheme)
    {
        model.setColourScheme (scheme.role);
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }
};

// A slider in a parent, so that it finds its painters; upright 48 x 216 (lying 216 x 48) with a
// thumb of no thickness, so the framework slider's travel is its whole height: (2, 0, 40, 208).
struct PlacedSlider
{
    // The orientation is set before the bounds, so the layout that setBounds triggers already uses
    // it; the parent's width and height swap for a lying slider.
    explicit PlacedSlider (trelvane::Orientation orientation = trelvane::Orientation::vertical)
    {
        parent.addAndMakeVisible (slider);
        slider.setOrientation (orientation);
        const auto upright = orientation == trelvane::Orientation::vertical;
        parent.setSize (upright ? 48 : 216, upright ? 216 : 48);
        slider.setBounds (parent.getLocalBounds());
    }

    juce::Component parent;
    Slider slider;
};

// A reference dynamic_cast throws std::bad_cast, so the test errors out if the component's look
// and feel is not the product slider painter.
const kalmora::SliderLookAndFeel& productPainter (juce::Component& component)
{
    return dynamic_cast<const kalmora::SliderLookAndFeel&> (component.getLookAndFeel());
}

juce::Image trackPaintedFor (Slider& slider)
{
    // A cleared ARGB image of the slider's size: whatever the painter does not touch reads back as
    // transparent black.
    juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
    juce::Graphics g (image);
    productPainter (slider).drawSliderTrack (g, slider);
    return image;
}

juce::Image thumbPaintedFor (Slider& slider)
{
    const auto& thumb = slider.getThumb();
    // The thumb is painted in its own size and coordinates, so (0, 0) is its top-left corner.
    juce::Image image (juce::Image::ARGB, thumb.getWidth(), thumb.getHeight(), true);
    juce::Graphics g (image);
    productPainter (slider).drawSliderThumb (g, thumb);
    return image;
}

TEST_F (SliderPainterTest, TheTrackFollowsWhereZeroLiesInTheRange)
{
    // The track area is (4, 2, 36, 204). Upright positions: 50 of 0..100 at y 104; 25 of -50..50 at
    // 52, -25 at 156 and 0 at 104.
    struct Probe
    {
        int x, y;
        // Chosen per scheme inside the loop, because the case table is shared by both schemes.
        bool zeroLine; // else the expected colour below
        juce::Colour colour;
        const char* what;
    };
    // Worked example for the first case: value 50 puts the track's top at y 104. The probe at (4,
    // 107) sits just below that on the left edge and must be filled, which makes the upper corners
    // square. (4, 205) is the lower-left corner and must stay clear, which makes the lower corners
    // rounded. y 207 is below the track's last row at 205, and x 2 is left of its first column at
    // 4.
    const struct
    {
        const char* what;
        trelvane::Orientation orientation;
        juce::NormalisableRange<double> range;
        double value;
        bool trackColourSet;
        std::vector<Probe> probes;
    } cases[] {
        { "starting at 0: from the value down, lower corners rounded",
          trelvane::Orientation::vertical,
          { 0.0, 100.0, 1.0 },
          50.0,
          true,
          { { 22, 150, false, trackRed, "below the value" },
            { 22, 100, false, nothing, "above the value" },
            { 4, 107, false, trackRed, "the square upper corner" },
            { 4, 205, false, nothing, "the rounded lower corner" },
            { 22, 207, false, nothing, "below the track" },
            { 2, 150, false, nothing, "left of the track" } } },
        { "crossing 0, value above it",
          trelvane::Orientation::vertical,
          { -50.0, 50.0, 1.0 },
          25.0,
          true,
          { { 22, 78, false, trackRed, "between 0 and the value" },
            { 22, 40, false, nothing, "above the value" },
            { 22, 130, false, nothing, "below 0" },
            { 22, 104, true, {}, "the line at 0" },
            { 2, 78, false, nothing, "left of the track" } } },
        { "crossing 0, value below it",
          trelvane::Orientation::vertical,
          { -50.0, 50.0, 1.0 },
          -25.0,
          true,
          { { 22, 130, false, trackRed, "between 0 and the value" },
            { 22, 78, false, nothing, "above 0" },
            { 22, 104, true, {}, "the line at 0" } } },
        { "crossing 0 in the scheme's transparent track colour",
          trelvane::Orientation::vertical,
          { -50.0, 50.0, 1.0 },
          25.0,
          false,
          { { 22, 78, false, nothing, "between 0 and the value" },
            { 22, 104, false, nothing, "where the line would be" } } },
        { "ending at 0",
          trelvane::Orientation::vertical,
          kalmora::getDefaultSliderRange(),
          -40.0,
          true,
          { { 22, 150, false, nothing, "below the value" }, { 22, 20, false, nothing, "above the value" } } },
        { "lying",
          trelvane::Orientation::horizontal,
          { 0.0, 100.0, 1.0 },
          50.0,
          true,
          { { 50, 20, false, nothing, "left of the value" }, { 150, 20, false, nothing, "right of the value" } } },
    };

    for (const auto& scheme : { light, dark })
    {
        useScheme (scheme);
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (std::string (testCase.what) + ", " + scheme.name);
            PlacedSlider placed (testCase.orientation);
            auto& slider = placed.slider;
            slider.setNormalisableRange (testCase.range);
            slider.setValue (testCase.value, juce::dontSendNotification);
            // Without this the track is painted in the scheme's own track colour, which the fourth
            // case expects to leave both the fill and the zero line invisible.
            if (testCase.trackColourSet)
                slider.setColour (Slider::trackColourId, trackRed);

            // The painter is called directly, so no thumb, shadow or framework slider appears in
            // the image.
            const auto image = trackPaintedFor (slider);
            for (const auto& probe : testCase.probes)
                EXPECT_TRUE (testsupport::pixelIs (image, probe.x, probe.y,
                                                   probe.zeroLine ? scheme.zeroLine : probe.colour, probe.what));
        }
    }
}

TEST_F (SliderPainterTest, TheThumbIsAGradientFromItsTopLeftOrFlatAndFadedWhenNotEditable)
{
    // A 40 x 20 thumb (thickness 20); the gradient runs from its top-left corner to its bottom-right.
    const struct
    {
        const char* what;
        bool editable;
        float cornerRadius;
        juce::Colour topLeft, bottomRight, centre;
    } cases[] {
        { "editable", true, 0.0f, thumbLight, thumbDark, juce::Colour (0xff6c6c6c) },
        { "editable, rounded", true, 6.0f, nothing, nothing, juce::Colour (0xff6c6c6c) },
        { "not editable", false, 0.0f, thumbLight.withAlpha (0.75f), thumbLight.withAlpha (0.75f),
          thumbLight.withAlpha (0.75f) },
    };

    for (const auto& scheme : { light, dark })
    {
        useScheme (scheme);
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (std::string (testCase.what) + ", " + scheme.name);
            PlacedSlider placed;
            placed.slider.setThumbThickness (20);
            placed.slider.setThumbCornerRadius (testCase.cornerRadius);
            placed.slider.setEditable (testCase.editable);
            // 40 is the travel's width and 20 the thickness; the probe coordinates below depend on
            // this size.
            ASSERT_EQ (placed.slider.getThumb().getBounds().getWidth(), 40);
            ASSERT_EQ (placed.slider.getThumb().getBounds().getHeight(), 20);

            const auto image = thumbPaintedFor (placed.slider);
            EXPECT_TRUE (testsupport::pixelIs (image, 0, 0, testCase.topLeft, "the top-left corner"));
            EXPECT_TRUE (testsupport::pixelIs (image, 39, 19, testCase.bottomRight, "the bottom-right corner", 4));
            EXPECT_TRUE (testsupport::pixelIs (image, 20, 10, testCase.centre, "the centre", 4));
        }
    }
}

TEST_F (SliderPainterTest, TheWidgetShowsTrackThumbAndShadowButNoFrameworkSlider)
{
    for (const auto& scheme : { light, dark })
    {
        useScheme (scheme);
        SCOPED_TRACE (scheme.name);

        // 50 of 0..100 with a thumb of thickness 20: the thumb is (2, 94, 40, 20).
        PlacedSlider fromZero;
        fromZero.slider.setNormalisableRange ({ 0.0, 100.0, 1.0 });
        fromZero.slider.setThumbThickness (20);
        // A synchronous notification moves the thumb at once, before the snapshot is taken.
        fromZero.slider.setValue (50.0, juce::sendNotificationSync);
        fromZero.slider.setColour (Slider::trackColourId, trackRed);
        auto image = snapshotToFile (fromZero.parent, juce::String ("slider-from-zero-") + scheme.name);
        EXPECT_TRUE (testsupport::pixelIs (image, 22, 104, juce::Colour (0xff6c6c6c), "the thumb's centre", 4));
        EXPECT_TRUE (testsupport::pixelIs (image, 22, 160, trackRed, "the track under the thumb"));
        // Above the thumb nothing may be drawn: no fill from the track and nothing from the
        // framework slider's own painting.
        EXPECT_TRUE (testsupport::pixelIs (image, 22, 50, nothing, "above the thumb, where a framework slider draws"));

        // Ending at 0: no track, so the thumb's drop shadow shows on its own below it.
        PlacedSlider level;
        level.slider.setThumbThickness (20);
        // In the default range, -18 is the middle of the travel, so the thumb again centres at y
        // 104.
        level.slider.setValue (-18.0, juce::sendNotificationSync);
        image = snapshotToFile (level.parent, juce::String ("slider-level-") + scheme.name);
        // Two pixels below the thumb's bottom edge, only its drop shadow can have painted.
        EXPECT_GT (image.getPixelAt (22, level.slider.getThumb().getBottom() + 2).getAlpha(), 0)
            << "the shadow below the thumb";
        EXPECT_TRUE (testsupport::pixelIs (image, 22, 20, nothing, "far from the thumb"));
    }
}

} // namespace
