/*
 * Renders each mix panel on a textured backdrop in the light and dark colour schemes, saves the
 * snapshot, then probes a few of its pixels. setScene gives the model staggered meter levels,
 * fader gains and one mute, ticks every strip's meter feed and drains messages before the
 * snapshot. Backdrop places the panel 30 pixels in from each edge, and probe turns child positions
 * into image coordinates through that fixed offset. The suite is instantiated once per scheme, and
 * each instance is named after its scheme.
 */
#include <mixer/MixPanel.h>

#include <base-components/WindowBackgroundLookAndFeelMethods.h>
#include <widgets/ClipIndicator.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::ColourScheme;
using kalmora::MixerChannelRole;

/** The page's textured background with the panel on it, 30 from the edges. */
class Backdrop final : public juce::Component
{
public:
    Backdrop (juce::Image noiseToUse, juce::Component& panel, int width, int height)
        : noise (std::move (noiseToUse))
    {
        addAndMakeVisible (panel);
        // Adds 30 on each side, so a 405 x 300 panel gives a 465 x 360 backdrop.
        setBounds (0, 0, width + 60, height + 60);
        panel.setBounds (30, 30, width, height);
    }

    void paint (juce::Graphics& g) override
    {
        // Draws nothing when the current look-and-feel does not implement the window background
        // methods.
        if (auto* painter = dynamic_cast<kalmora::WindowBackgroundLookAndFeelMethods*> (&getLookAndFeel()))
            painter->drawWindowBackground (g, *this, noise);
    }

private:
    juce::Image noise;
};

class MixScreenshotTest : public testsupport::UiTest, public ::testing::WithParamInterface<ColourScheme::Role>
{
protected:
    MixScreenshotTest()
    {
        // The scheme is set on the model before the look-and-feel is built from that model.
        model.setColourScheme (GetParam());
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }

    juce::Image noise() const
    {
        return GetParam() == ColourScheme::Dark
                   ? juce::ImageCache::getFromMemory (BinaryData::noiselight_png, BinaryData::noiselight_pngSize)
                   : juce::ImageCache::getFromMemory (BinaryData::noisedark_png, BinaryData::noisedark_pngSize);
    }

    /** Meters at staggered levels, Host clipped, one mute on, then one tick of every strip. */
    template <typename Strips>
    void setScene (const Strips& strips)
    {
        // Strips take 0, -8, -16 dB and so on, in panel order. Within a strip each further meter
        // channel is 6 dB lower, so the first strip's second channel reads -6 dB.
        auto decibels = 0.0f;
        for (auto* strip : strips)
        {
            const auto role = strip->getRole();
            const auto count = model.getMeterLevels (role).size();
            std::vector<utils::Level> levels;
            for (size_t i = 0; i < count; ++i)
                levels.push_back (utils::Level::fromDecibels (decibels - 6.0f * static_cast<float> (i), -128.0f));
            model.setMeterLevels (role, levels);
            // Faders spread down the travel; the Bluetooth one a third of its way up.
            const auto gain = role == MixerChannelRole::bluetooth ? 10.0f : 1.5f * decibels - 3.0f;
            // By the formula above, the first strip's fader sits at 1.5 x 0 - 3 = -3 dB and the
            // second's at 1.5 x -8 - 3 = -15 dB.
            model.setMixerGainLevel (role, utils::Level::fromDecibels (gain, -128.0f));
            decibels -= 8.0f;
        }
        model.setMixerMute (MixerChannelRole::loopback1, true);
        for (auto* strip : strips)
            strip->getMeterFeed().tick();
        // The faders' thumbs follow the announced changes.
        ASSERT_TRUE (drainMessages());
    }

    /** Probes the Host strip: its lamp is lit, its bars are filled low and empty high, and the Show Mix strip
        draws nothing where the other strips have their mute button. */
    template <typename Panel>
    void probe (const juce::Image& image, Panel& panel)
    {
        const auto strips = panel.getChannelStrips();
        auto* host = strips.front();
        auto* showMix = strips.back();
        // The panel sits at (30, 30) in the backdrop, so panel coordinates plus this origin give
        // image coordinates.
        const auto origin = juce::Point<int> (30, 30);

        const auto& lamp = host->getLevelMeter().getClipIndicator();
        const auto lampCentre = origin + panel.getLocalPoint (&lamp, lamp.getLocalBounds().getCentre());
        // The Host meter peaks at 0 dB, so its lamp's centre must show the lit colour, which
        // findColour looks up through the parent components.
        EXPECT_TRUE (testsupport::pixelIs (image, lampCentre.x, lampCentre.y,
                                           lamp.findColour (kalmora::ClipIndicator::litColourId, true), "the lit lamp",
                                           24));

        // A 0 dB peak fills the bar to its top; the Aux meter, 8 dB lower, leaves its top empty.
        const auto& auxBar = strips[panel.getChannelStrips().size() == 5 ? 1 : 2]->getLevelMeter().getMeter (0);
        // Aux is the second strip on a Kalmora One (five strips) and the third on a Kalmora Two,
        // after Host and Guest. Both probes run down the bar's centre line, 3 pixels below its top
        // and 10 above its bottom.
        const auto barTop = origin + panel.getLocalPoint (&auxBar, juce::Point<int> (auxBar.getWidth() / 2, 3));
        const auto barLow =
            origin + panel.getLocalPoint (&auxBar, juce::Point<int> (auxBar.getWidth() / 2, auxBar.getHeight() - 10));
        EXPECT_FALSE (testsupport::pixelIs (image, barTop.x, barTop.y, image.getPixelAt (barLow.x, barLow.y),
                                            "the Aux bar's empty top against its filled bottom", 24));

        const auto& hostMute = host->getMuteButton();
        // The Host mute's offset from its strip's centre is applied to the equally sized Show Mix
        // strip to find where a mute would be drawn.
        const auto muteOffset = hostMute.getBounds().getCentre() - host->getLocalBounds().getCentre();
        const auto showMixMute =
            origin + panel.getLocalPoint (showMix, showMix->getLocalBounds().getCentre() + muteOffset);
        // The mute position is compared with the pixel 18 to its right, so any icon drawn there
        // breaks the match.
        const auto beside = showMixMute + juce::Point<int> (18, 0);
        EXPECT_TRUE (testsupport::pixelIs (image, showMixMute.x, showMixMute.y, image.getPixelAt (beside.x, beside.y),
                                           "no mute icon on the Show Mix strip", 6));
    }
};

TEST_P (MixScreenshotTest, TheKalmoraOnePanelShowsItsFiveStrips)
{
    connectKalmoraOne();
    kalmora::KalmoraOneMixPanel panel (model);
    // The One panel gets the same 405 x 300 as in the layout tests.
    Backdrop backdrop (noise(), panel, 405, 300);
    setScene (panel.getChannelStrips());
    const auto image = snapshotToFile (backdrop, "mix-panel-one-" + ColourScheme::getName (GetParam()));
    probe (image, panel);
}

TEST_P (MixScreenshotTest, TheKalmoraTwoPanelShowsItsSevenStrips)
{
    connectKalmoraTwo();
    kalmora::KalmoraTwoMixPanel panel (model);
    // The Two panel gets 840 x 300 here.
    Backdrop backdrop (noise(), panel, 840, 300);
    setScene (panel.getChannelStrips());
    const auto image = snapshotToFile (backdrop, "mix-panel-two-" + ColourScheme::getName (GetParam()));
    probe (image, panel);
}

// Gives each instance the scheme's name as its test-name suffix instead of an index.
std::string themeName (const ::testing::TestParamInfo<ColourScheme::Role>& param)
{
    return ColourScheme::getName (param.param).toStdString();
}

INSTANTIATE_TEST_SUITE_P (Themes, MixScreenshotTest, ::testing::Values (ColourScheme::Light, ColourScheme::Dark),
                          themeName);

} // namespace
