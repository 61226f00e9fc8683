/*
 * Checks the product look and feel in two ways: its layout getters must return fixed numbers, and,
 * under each colour scheme, its window-background painter must tile a texture over the colour with
 * id 0. The `values` overloads flatten each getter's answer into a vector of doubles, so one table
 * can compare answers of different types. The background tests paint a small Background component
 * through the installed look and feel and then probe a snapshot of it. The parameterised fixture
 * sets the model's scheme before it creates the look and feel, so the look and feel is built from
 * a model already set to that scheme.
 */
#include <widgets/LookAndFeel.h>

#include <BinaryData.h>

#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/Snapshots.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

using kalmora::ColourScheme;
using testsupport::pixelIs;

using Values = std::vector<double>;

// Wraps a scalar answer in a one-element vector, so it compares equal to a braced single value
// such as { 40 }.
Values values (double value)
{
    return { value };
}
// Widens the integer fields to double, in the order the expected rows list them.
Values values (kalmora::GridArea a)
{
    return { double (a.column), double (a.row), double (a.width), double (a.height) };
}
Values values (juce::GridItem::Margin m)
{
    return { m.top, m.right, m.bottom, m.left };
}
// Reads top, left, bottom, right, the same order as juce::BorderSize's constructor, so an expected
// row reads like a constructor call.
Values values (juce::BorderSize<int> b)
{
    return { double (b.getTop()), double (b.getLeft()), double (b.getBottom()), double (b.getRight()) };
}

// Vectors compare element by element with exact double equality, so every getter must return its
// number exactly.
TEST (PageLookAndFeel, AnswersTheLayoutValues)
{
    kalmora::Model model;
    // The model is declared first, so it exists before the look and feel that takes it.
    const kalmora::LookAndFeel l (model);

    // Grid areas read column, row, width, height; borders top, left, bottom, right;
    // grid margins top, right, bottom, left.
    const struct
    {
        const char* operation;
        Values answer;
        Values expected;
    } cases[] {
        { "getTabBarThickness", values (l.getTabBarThickness()), { 40 } },
        { "getTabbedComponentPadding", values (l.getTabbedComponentPadding()), { 40 } },
        { "getAutoGainInProgressGridNumColumns", values (l.getAutoGainInProgressGridNumColumns()), { 11 } },
        { "getAutoGainInProgressGridNumRows", values (l.getAutoGainInProgressGridNumRows()), { 6 } },
        { "getAutoGainProgressBarGridArea", values (l.getAutoGainProgressBarGridArea()), { 0, 0, 11, 3 } },
        { "getAutoGainCancelButtonGridArea", values (l.getAutoGainCancelButtonGridArea()), { 3, 3, 5, 3 } },
        { "getAutoGainCancelButtonHeight", values (l.getAutoGainCancelButtonHeight()), { 30 } },
        { "getTrelvaneLogoHeight", values (l.getTrelvaneLogoHeight()), { 20.0 } },
        { "getChannelStripSliderMargin", values (l.getChannelStripSliderMargin()), { 0, 0, 10, 0 } },
        { "getAnalyticsConsentTitleMargin", values (l.getAnalyticsConsentTitleMargin()), { 0, 0, 5, 0 } },
        { "getAnalyticsConsentCheckBoxHeight", values (l.getAnalyticsConsentCheckBoxHeight()), { 20 } },
        { "getAnalyticsConsentCheckBoxMargin", values (l.getAnalyticsConsentCheckBoxMargin()), { 0, 0, 5, 0 } },
    };

    // All rows share one EXPECT_EQ, so the streamed operation name shows which getter failed.
    for (const auto& c : cases)
        EXPECT_EQ (c.answer, c.expected) << c.operation;
}

/** A component that paints itself as the window background with the given texture. */
class Background : public juce::Component
{
public:
    explicit Background (juce::Image textureToUse)
        : texture (std::move (textureToUse))
    {
    }

    void paint (juce::Graphics& g) override
    {
        // When the installed look and feel does not implement the window-background methods,
        // nothing is drawn and the snapshot stays transparent.
        if (auto* painter = dynamic_cast<kalmora::WindowBackgroundLookAndFeelMethods*> (&getLookAndFeel()))
            painter->drawWindowBackground (g, *this, texture);
    }

private:
    juce::Image texture;
};

class WindowBackgroundTest : public testsupport::UiTest, public ::testing::WithParamInterface<ColourScheme::Role>
{
protected:
    WindowBackgroundTest()
    {
        // The scheme is set before the look and feel is created.
        model.setColourScheme (GetParam());
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }

    // The colour with id 0 is the one the background is expected to show wherever the texture is
    // clear.
    juce::Colour surface() const { return getInstalledLookAndFeel()->findColour (0); }
};

// The 4 x 4 tile repeats over a 12 x 10 area, three tiles across and two and a half down. The
// speck at (1, 2) therefore recurs at (5, 6) and (9, 2), the half-clear speck at (3, 0) recurs at
// (7, 8), and (11, 9) falls on tile texel (3, 1), which is clear.
TEST_P (WindowBackgroundTest, TilesTheTextureOverColourZero)
{
    // A 4 x 4 tile, clear but for one opaque red speck at (1, 2) and one half-clear white speck at (3, 0).
    juce::Image texture (juce::Image::ARGB, 4, 4, true);
    texture.setPixelAt (1, 2, juce::Colours::red);
    texture.setPixelAt (3, 0, juce::Colours::white.withAlpha (0.5f));

    Background background (texture);
    background.setBounds (0, 0, 12, 10);
    const auto image = testsupport::snapshotOf (background);

    // A white speck of alpha 0.5 over the surface lands halfway between the two colours, which is
    // what interpolatedWith at 0.5 gives.
    const auto halfWhite = surface().interpolatedWith (juce::Colours::white, 0.5f);
    const struct
    {
        int x, y;
        juce::Colour expected;
        const char* what;
    } probes[] {
        { 0, 0, surface(), "a clear texel, first tile" },
        { 11, 9, surface(), "a clear texel, last tile" },
        { 1, 2, juce::Colours::red, "the speck, first tile" },
        { 5, 6, juce::Colours::red, "the speck, second tile down and across" },
        { 9, 2, juce::Colours::red, "the speck, third tile across" },
        { 3, 0, halfWhite, "the half-clear speck over colour 0" },
        { 7, 8, halfWhite, "the half-clear speck, second tile" },
    };
    for (const auto& p : probes)
        EXPECT_TRUE (pixelIs (image, p.x, p.y, p.expected, p.what));
}

TEST_P (WindowBackgroundTest, TheProductNoiseKeepsColourZeroUnderIt)
{
    // Dark uses the dark noise asset; every other scheme uses the light one.
    const auto noiseData = GetParam() == ColourScheme::Dark
                               ? std::pair { BinaryData::noisedark_png, BinaryData::noisedark_pngSize }
                               : std::pair { BinaryData::noiselight_png, BinaryData::noiselight_pngSize };
    const auto noise = juce::ImageCache::getFromMemory (noiseData.first, noiseData.second);
    // Stops here if the embedded image fails to decode, because the loop below takes coordinates
    // modulo the image's size.
    ASSERT_TRUE (noise.isValid());

    Background background (noise);
    background.setBounds (0, 0, 160, 60);
    // The written file's name carries the scheme's name, so each theme gets its own snapshot.
    const auto image = snapshotToFile (background, "window-background-" + ColourScheme::getName (GetParam()));

    // Wherever the grain is clear, colour 0 shows as it is; specks only shift it a little.
    int clear = 0, clearWrong = 0, specksWrong = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Wraps x and y by the noise size, the same tiling the previous test checks, so each
            // output pixel is paired with the texel drawn over it.
            const auto texel = noise.getPixelAt (x % noise.getWidth(), y % noise.getHeight());
            if (texel.getAlpha() == 0)
            {
                ++clear;
                // Clear texels are compared with a tolerance of 0, so colour 0 must come through
                // unchanged there. Specks use the probe's default tolerance against the surface
                // with the texel laid over it.
                clearWrong += pixelIs (image, x, y, surface(), "a clear texel", 0) ? 0 : 1;
            }
            else
            {
                specksWrong += pixelIs (image, x, y, surface().overlaidWith (texel), "a speck") ? 0 : 1;
            }
        }
    // Without at least one clear texel, the check that no clear pixel is wrong would pass without
    // testing anything.
    EXPECT_GT (clear, 0);
    EXPECT_EQ (clearWrong, 0);
    EXPECT_EQ (specksWrong, 0);
}

// Names each instantiation after its scheme, so failures read as the theme's name rather than as a
// parameter index.
std::string themeName (const ::testing::TestParamInfo<ColourScheme::Role>& info)
{
    return ColourScheme::getName (info.param).toStdString();
}

INSTANTIATE_TEST_SUITE_P (Themes, WindowBackgroundTest, ::testing::Values (ColourScheme::Light, ColourScheme::Dark),
                          themeName);

} // namespace
