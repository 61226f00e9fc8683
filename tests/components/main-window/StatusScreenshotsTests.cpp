/*
 * Renders three status pages of the main window into snapshot files, once per colour scheme, and
 * checks that each one draws plenty of content. Backdrop places the real header and the page where
 * the main window lays them out, over the textured background. The fixture builds the look and
 * feel from the scheme under test, and shoot() snapshots the backdrop and counts the pixels of a
 * region that differ from the page's plain surface. Each test passes when more than 1000 pixels in
 * its region differ.
 */
#include "main-window/DeviceDisconnectedPanel.h"
#include "main-window/MainWindowHeader.h"
#include "main-window/UpdateInProgressPanel.h"
#include "main-window/UpdatePromptPanel.h"

#include <base-components/WindowBackgroundLookAndFeelMethods.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

using kalmora::ColourScheme;

/** The window's content as the main window lays it out: the textured background, the header at
    (30, 30) and the page below it at (30, 80). */
class Backdrop final : public juce::Component
{
public:
    Backdrop (juce::Image noiseToUse, std::unique_ptr<juce::Component> headerToShow,
              std::unique_ptr<juce::Component> pageToShow)
        : noise (std::move (noiseToUse))
        , header (std::move (headerToShow))
        , page (std::move (pageToShow))
    {
        // The header and page are owned here and added as children, so they are destroyed with the
        // backdrop after each shot.
        addAndMakeVisible (*header);
        addAndMakeVisible (*page);
        setBounds (0, 0, 900, 680);
        header->setBounds (30, 30, 840, 30);
        page->setBounds (30, 80, 840, 570);
    }

    void paint (juce::Graphics& g) override
    {
        // The texture is painted only when the look and feel offers the window-background methods;
        // with any other look and feel the backdrop stays unpainted.
        if (auto* painter = dynamic_cast<kalmora::WindowBackgroundLookAndFeelMethods*> (&getLookAndFeel()))
            painter->drawWindowBackground (g, *this, noise);
    }

    juce::Component& getPage() const { return *page; }

private:
    juce::Image noise;
    std::unique_ptr<juce::Component> header;
    std::unique_ptr<juce::Component> page;
};

class StatusScreenshotTest : public testsupport::UiTest, public ::testing::WithParamInterface<ColourScheme::Role>
{
protected:
    StatusScreenshotTest()
    {
        // The scheme is set before the look and feel is made from the model, so its colours follow
        // the scheme under test.
        model.setColourScheme (GetParam());
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }

    juce::Image noise() const
    {
        // The dark scheme takes the image named noiselight and the light scheme the one named
        // noisedark.
        return GetParam() == ColourScheme::Dark
                   ? juce::ImageCache::getFromMemory (BinaryData::noiselight_png, BinaryData::noiselight_pngSize)
                   : juce::ImageCache::getFromMemory (BinaryData::noisedark_png, BinaryData::noisedark_pngSize);
    }

    /** Writes the page in its window and tells how many pixels of the area, in page coordinates,
        differ clearly from the page's own surface, read at its left edge half-way down. */
    int shoot (std::unique_ptr<juce::Component> page, const juce::String& name, juce::Rectangle<int> area)
    {
        Backdrop backdrop (noise(), std::make_unique<kalmora::MainWindowHeader> (model), std::move (page));
        const auto image = snapshotToFile (backdrop, name + "-" + ColourScheme::getName (GetParam()));

        // The reference is read at page point (8, 285), which is half of the page's 570 height, so
        // window pixel (38, 365). Area coordinates get the same (30, 80) offset below, and 24 is
        // the tolerance passed to pixelIs.
        const auto surface = image.getPixelAt (30 + 8, 80 + 285);
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! testsupport::pixelIs (image, 30 + x, 80 + y, surface, "surface", 24))
                    ++differing;
        return differing;
    }
};

TEST_P (StatusScreenshotTest, TheDisconnectedPageShowsTheDeviceInItsMiddle)
{
    const auto drawn = shoot (std::make_unique<kalmora::DeviceDisconnectedPanel> ([] (const juce::URL&) {}),
                              "status-disconnected", { 320, 200, 200, 150 });
    EXPECT_GT (drawn, 1000);
}

TEST_P (StatusScreenshotTest, TheUpdatePromptShowsTheConnectedDevice)
{
    // A muted headphone output shows the header's other icon.
    connectKalmoraTwo();
    model.setHeadphonesMuted (true);
    const auto drawn =
        shoot (std::make_unique<kalmora::UpdatePromptPanel> (model), "status-update-prompt", { 320, 200, 200, 120 });
    EXPECT_GT (drawn, 1000);
}

TEST_P (StatusScreenshotTest, TheUpdateInProgressPageShowsTheTurnedSpinner)
{
    // An eighth of a turn.
    auto page = std::make_unique<kalmora::UpdateInProgressPanel> ([] { return juce::Time (1500 / 8); });
    auto& panel = *page;
    // The panel gets the size the backdrop will give it before its tick. timerCallback is called
    // directly, so the spinner turns without a running timer.
    panel.setBounds (0, 0, 840, 570);
    panel.timerCallback();
    // A spinner still at identity means the tick did not turn it, and the snapshot would not show
    // the turned state.
    ASSERT_FALSE (panel.getSpinner().getTransform().isIdentity());

    const auto drawn = shoot (std::move (page), "status-update-in-progress", { 300, 200, 240, 240 });
    EXPECT_GT (drawn, 1000);
}

std::string themeName (const ::testing::TestParamInfo<ColourScheme::Role>& param)
{
    return ColourScheme::getName (param.param).toStdString();
}

// themeName makes each scheme's name the instance suffix.
INSTANTIATE_TEST_SUITE_P (Themes, StatusScreenshotTest, ::testing::Values (ColourScheme::Light, ColourScheme::Dark),
                          themeName);

} // namespace
