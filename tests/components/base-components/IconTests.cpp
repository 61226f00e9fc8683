/*
 * Draws each icon through the icon component inside a bare window and checks its colour by reading
 * pixels from snapshots. A test look and feel supplies a scheme icon colour as the default. The
 * framework's own rendering of the same SVG locates a pixel inside the shape, and that pixel is
 * then read in the component's snapshot: it must show the scheme colour, that colour at half
 * opacity when disabled, or a colour set on the icon or an ancestor. Snapshots are also written
 * out as PNG files. Further tests check that createColouredIcon replaces only opaque black, and
 * that the component takes no clicks and is an image to accessibility.
 */
#include "base-components/IconComponent.h"
#include "base-components/IconLookAndFeel.h"
#include "base-components/Icons.h"
#include "testsupport/ui/PixelProbe.h"
#include "testsupport/ui/Snapshots.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace
{

using IconGetter = std::function<std::unique_ptr<juce::XmlElement>()>;

// Pairs a readable name, used in traces and snapshot file names, with a function returning a fresh
// SVG element that the caller owns.
struct IconCase
{
    const char* name;
    IconGetter getter;
};

// The icons and logos put through the colour and disabled-opacity test, each by its own getter.
const IconCase iconCases[] {
    { "autoGain", kalmora::getAutoGainIcon },
    { "close", kalmora::getCloseIcon },
    { "dropdownArrow", kalmora::getDropdownArrowIcon },
    { "enhanceEdit", kalmora::getEnhanceEditIcon },
    { "enhance", kalmora::getEnhanceIcon },
    { "hamburgerMenu", kalmora::getHamburgerMenuIcon },
    { "headphones", kalmora::getHeadphonesIcon },
    { "headphonesMuted", kalmora::getHeadphonesMutedIcon },
    { "micMute", kalmora::getMicMuteIcon },
    { "monitor", kalmora::getMonitorIcon },
    { "monitorMute", kalmora::getMonitorMuteIcon },
    { "phantomPower", kalmora::getPhantomPowerIcon },
    { "reset", kalmora::getResetIcon },
    { "speaker", kalmora::getSpeakerIcon },
    { "speakerMute", kalmora::getSpeakerMuteIcon },
    { "tick", kalmora::getTickIcon },
    { "updating", kalmora::getUpdatingIcon },
    { "kalmoraLogo", kalmora::getKalmoraLogo },
    { "trelvaneLogo", kalmora::getTrelvaneLogo },
};

// Wide enough for the logos at more than their own size, so their strokes have opaque pixels.
constexpr int width = 240;
constexpr int height = 48;
// Both colours differ from black and from each other, so a sampled pixel shows which source
// coloured it.
const juce::Colour schemeIconColour { 0xff2f80ed };
const juce::Colour ownIconColour { 0xffe0603a };

// Stands in for the product look and feel, which answers the icon colour from its scheme.
class IconTestLookAndFeel : public juce::LookAndFeel_V4, public kalmora::IconLookAndFeel
{
public:
    // Setting iconColourId on the look and feel makes it the fallback an icon finds when neither
    // it nor an ancestor sets that colour.
    IconTestLookAndFeel() { setColour (kalmora::IconComponent::iconColourId, schemeIconColour); }
};

void writeSnapshot (const juce::Image& image, const juce::String& name)
{
    // Snapshots go into an icons subfolder of the shared snapshot folder, under the name the
    // caller gives.
    testsupport::writePng (image, testsupport::getSnapshotFolder().getChildFile ("icons"), name);
}

// The same SVG drawn by the framework in its own black, at the icon's size and placement: a pixel
// that is opaque black there lies well inside the shape.
std::optional<juce::Point<int>> findPointInsideShape (const juce::XmlElement& svg)
{
    // Returns nothing when the SVG cannot be turned into a drawable, which the calling test treats
    // as a failure.
    auto reference = juce::Drawable::createFromSVG (svg);
    if (reference == nullptr)
        return std::nullopt;
    // The true flag clears the image to transparent, so only pixels the drawing touches can become
    // opaque black.
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        // Drawn centred in the same width by height box the component fills, so a point found here
        // lands on the shape in the component's snapshot too.
        reference->drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height),
                               juce::RectanglePlacement::centred, 1.0f);
    }
    // Scans row by row, left to right, and returns the first exactly opaque black pixel;
    // anti-aliased edge pixels are partly transparent and never match.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (image.getPixelAt (x, y) == juce::Colour (0xff000000))
                return juce::Point<int> (x, y);
    return std::nullopt;
}

class IconTest : public ::testing::Test
{
protected:
    // The default serves components that have no look and feel of their own; TearDown clears it
    // before the fixture member is destroyed.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    IconTestLookAndFeel lookAndFeel;
};

TEST_F (IconTest, EveryIconDrawsInTheIconColourAndAtHalfOpacityWhenDisabled)
{
    for (const auto& iconCase : iconCases)
    {
        SCOPED_TRACE (iconCase.name);
        auto svg = iconCase.getter();
        // ASSERT ends the test at the first getter that returns null, since the lines after it
        // dereference the element.
        ASSERT_NE (svg, nullptr);
        EXPECT_TRUE (svg->hasTagName ("svg"));
        const auto inside = findPointInsideShape (*svg);
        ASSERT_TRUE (inside.has_value()) << "nothing of the icon is opaque black";

        juce::Component window;
        window.setBounds (0, 0, width, height);
        // A second getter call gives the component its own element, since the first one was used
        // only to find the point.
        kalmora::IconComponent icon (iconCase.getter());
        icon.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (icon);
        // The drawable must exist once the icon is placed and sized, so a missing build is told
        // apart from a wrong colour.
        ASSERT_NE (icon.getDrawable(), nullptr) << "the painter builds the drawable when the icon is placed";

        const auto enabled = testsupport::snapshotOf (window);
        writeSnapshot (enabled, juce::String ("icon-") + iconCase.name + "-enabled");
        EXPECT_TRUE (testsupport::pixelIs (enabled, inside->x, inside->y, schemeIconColour, "inside the icon"));

        icon.setEnabled (false);
        const auto disabled = testsupport::snapshotOf (window);
        writeSnapshot (disabled, juce::String ("icon-") + iconCase.name + "-disabled");
        // Disabled drawing keeps the colour but at alpha 0.5, as the framework rounds it.
        EXPECT_TRUE (testsupport::pixelIs (disabled, inside->x, inside->y, schemeIconColour.withAlpha (0.5f),
                                           "inside the disabled icon"));
    }
}

TEST_F (IconTest, AColourOfTheIconOrOfAnAncestorWinsOverTheScheme)
{
    // The point is found once and reused for both snapshots, since the icon and its placement do
    // not change between them.
    const auto inside = findPointInsideShape (*kalmora::getMicMuteIcon());
    ASSERT_TRUE (inside.has_value());
    juce::Component window;
    window.setBounds (0, 0, width, height);

    juce::Component button;
    button.setBounds (window.getLocalBounds());
    // The colour is set on the parent button only, so the icon must look up its ancestors to find
    // seagreen before it falls back to the scheme.
    button.setColour (kalmora::IconComponent::iconColourId, juce::Colours::seagreen);
    kalmora::IconComponent icon (kalmora::getMicMuteIcon());
    icon.setBounds (button.getLocalBounds());
    button.addAndMakeVisible (icon);
    window.addAndMakeVisible (button);
    auto snapshot = testsupport::snapshotOf (window);
    EXPECT_TRUE (testsupport::pixelIs (snapshot, inside->x, inside->y, juce::Colours::seagreen, "the button's colour"));

    // Setting the colour on the icon itself then overrides the button's.
    icon.setColour (kalmora::IconComponent::iconColourId, ownIconColour);
    snapshot = testsupport::snapshotOf (window);
    writeSnapshot (snapshot, "icon-micMute-own-colour");
    EXPECT_TRUE (testsupport::pixelIs (snapshot, inside->x, inside->y, ownIconColour, "the icon's own colour"));
}

TEST (IconColouring, OnlyOpaqueBlackIsReplaced)
{
    // Three 10 by 10 squares: opaque black, opaque red, and black at half fill opacity.
    auto svg = juce::parseXML (R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="10" viewBox="0 0 30 10">
        <rect x="0" y="0" width="10" height="10" fill="#000000"/>
        <rect x="10" y="0" width="10" height="10" fill="#ff0000"/>
        <rect x="20" y="0" width="10" height="10" fill="#000000" fill-opacity="0.5"/></svg>)");
    ASSERT_NE (svg, nullptr);
    auto drawable = kalmora::createColouredIcon (*svg, ownIconColour);
    ASSERT_NE (drawable, nullptr);
    juce::Image image (juce::Image::ARGB, 30, 10, true);
    {
        juce::Graphics g (image);
        // Drawn at scale 1, so the SVG's 30 by 10 units map one to one onto the image's pixels.
        drawable->draw (g, 1.0f);
    }
    // Each sample sits at a square's centre, away from edges where anti-aliasing would blend
    // colours.
    EXPECT_TRUE (testsupport::pixelIs (image, 5, 5, ownIconColour, "opaque black"));
    EXPECT_TRUE (testsupport::pixelIs (image, 15, 5, juce::Colours::red, "red"));
    EXPECT_TRUE (testsupport::pixelIs (image, 25, 5, juce::Colours::black.withAlpha (0.5f), "half-transparent black"));
}

TEST_F (IconTest, AnIconTakesNoClicksAndIsAnImageToAccessibility)
{
    kalmora::IconComponent icon (kalmora::getTickIcon());
    bool interceptsClicks = true;
    bool childrenInterceptClicks = true;
    // Both flags start true, so the checks pass only if the call actively clears them.
    icon.getInterceptsMouseClicks (interceptsClicks, childrenInterceptClicks);
    EXPECT_FALSE (interceptsClicks);
    EXPECT_FALSE (childrenInterceptClicks);
    const auto handler = icon.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::image);
}

} // namespace
