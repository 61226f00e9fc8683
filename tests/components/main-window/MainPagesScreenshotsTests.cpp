// Pictures of the whole window with the Kalmora One and Two main pages, in both themes, to be looked at:
// every meter at its own level, the Host clip lamp lit by a full-scale peak, and the feedback card
// hanging from the top edge. A few probes catch a blank or wrong page.
#include "main-window/FeedbackPanel.h"
#include "main-window/KalmoraOneMainPage.h"
#include "main-window/KalmoraTwoMainPage.h"
#include "main-window/TopLevelComponent.h"

#include <mixer/MixPanel.h>
#include <preamp/MainPreampControls.h>
#include <preamp/PreampPanel.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/FindComponent.h>
#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;
using kalmora::MixerChannelRole;

using testsupport::findInside;

// Each strip at its own height; Host at full scale, which lights its lamps; Show Mix silent.
const std::map<MixerChannelRole, float> decibelsByRole {
    { MixerChannelRole::host, 0.0f },        { MixerChannelRole::guest, -6.0f },
    { MixerChannelRole::aux, -18.0f },       { MixerChannelRole::bluetooth, -30.0f },
    { MixerChannelRole::loopback1, -12.0f }, { MixerChannelRole::loopback2, -42.0f },
    { MixerChannelRole::showMix, -128.0f },
};

void setMeterLevels (kalmora::Model& model)
{
    for (const auto role : model.getChannelStripRoles())
    {
        const auto level = utils::Level::fromDecibels (decibelsByRole.at (role), -128.0f);
        model.setMeterLevels (role, std::vector<utils::Level> (model.getMeterLevels (role).size(), level));
    }
}

// One meter tick on every strip and preamp, as their timers would give.
template <typename Page>
void tickMeters (Page& page)
{
    for (auto* strip : page.getMixPanel().getChannelStrips())
        strip->getMeterFeed().tick();
    for (auto* panel : page.getPreampPanels())
        if (auto* controls = dynamic_cast<kalmora::MainPreampControls*> (panel->getPreampControls()))
            controls->getMeterFeed().tick();
}

class MainPagesScreenshotTest : public testsupport::UiTest
{
protected:
    // The look and feel listens to the desktop: it goes first.
    void TearDown() override { useLookAndFeel (nullptr); }

    testsupport::FakeDarkModeSource desktop;
};

TEST_F (MainPagesScreenshotTest, PicturesOfBothMainPagesInBothThemesWithMovingMetersAndTheCard)
{
    struct Device
    {
        juce::String name;
        std::function<void (kalmora::Model&)> connect;
    };
    const std::vector<Device> devices { { "kalmora-one", testsupport::connectKalmoraOne },
                                        { "kalmora-two", testsupport::connectKalmoraTwo } };
    trelvane::AsyncActionDispatcher dispatcher;

    for (const auto role : { kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark })
    {
        for (const auto& device : devices)
        {
            const auto name = "main-page-" + device.name + (role == kalmora::ColourScheme::Dark ? "-dark" : "-light");
            SCOPED_TRACE (name.toStdString());

            model = kalmora::Model();
            model.setColourScheme (role);
            model.getAnalytics().setConsent (Consent::declined);
            model.setUserFeedbackIsOverdue (true);
            useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model, desktop));
            device.connect (model);
            // Before the meters first tick: a bar's envelope takes a rise at once but falls slowly.
            setMeterLevels (model);

            testsupport::TestWindow window (900, 680);
            auto& top = window.add (std::make_unique<kalmora::TopLevelComponent> (model, dispatcher, desktop),
                                    { 0, 0, 900, 680 });
            ASSERT_TRUE (drainMessages());

            auto* one = findInside<kalmora::KalmoraOneMainPage> (top);
            auto* two = findInside<kalmora::KalmoraTwoMainPage> (top);
            ASSERT_EQ (one != nullptr, device.name == "kalmora-one") << "the page for the device";
            ASSERT_EQ (two != nullptr, device.name == "kalmora-two") << "the page for the device";

            std::vector<kalmora::ChannelStripComponent*> strips;
            if (one != nullptr)
            {
                tickMeters (*one);
                for (auto* strip : one->getMixPanel().getChannelStrips())
                    strips.push_back (strip);
            }
            else
            {
                tickMeters (*two);
                for (auto* strip : two->getMixPanel().getChannelStrips())
                    strips.push_back (strip);
            }

            const auto image = snapshotToFile (top, name);

            // Where a strip's first bar is, and how its lamp reads, in window pixels.
            auto barPoint = [&top] (kalmora::ChannelStripComponent& strip, float fromBottom)
            {
                auto& bar = strip.getLevelMeter().getMeter (0);
                const auto area = top.getLocalArea (&bar, bar.getLocalBounds());
                return juce::Point<int> (area.getCentreX(),
                                         area.getBottom() - 1 -
                                             juce::roundToInt (fromBottom * static_cast<float> (area.getHeight())));
            };
            auto lampColour = [&top, &image] (kalmora::ChannelStripComponent& strip)
            {
                auto& lamp = strip.getLevelMeter().getClipIndicator();
                const auto centre = top.getLocalPoint (&lamp, lamp.getLocalBounds().getCentre());
                return image.getPixelAt (centre.x, centre.y);
            };

            ASSERT_GE (strips.size(), 5u);
            auto& host = *strips.front();
            auto& showMix = *strips.back();
            ASSERT_EQ (host.getRole(), MixerChannelRole::host);
            ASSERT_EQ (showMix.getRole(), MixerChannelRole::showMix);

            // The page's background: the window's surface between the header and the page.
            const auto backgroundColour = image.getPixelAt (450, 70);
            const auto safe = host.getLevelMeter().getMeter (0).findColour (kalmora::LevelMeterBar::safeColourId);

            // A full Host bar shows the meter's safe colour at its foot; silent Show Mix shows none of it.
            const auto hostFoot = barPoint (host, 0.05f);
            const auto silentFoot = barPoint (showMix, 0.05f);
            EXPECT_TRUE (
                testsupport::pixelIs (image, hostFoot.x, hostFoot.y, safe, "the foot of the full Host bar", 40));
            EXPECT_FALSE (
                testsupport::pixelIs (image, silentFoot.x, silentFoot.y, safe, "the foot of the silent bar", 40));

            // Meters differ by level: a bar at -18 dB (0.7 of the range) is lit at half height, one at -42 dB is not.
            for (auto* strip : strips)
            {
                if (strip->getRole() != MixerChannelRole::aux && strip->getRole() != MixerChannelRole::loopback2)
                    continue;
                const auto middle = barPoint (*strip, 0.5f);
                const auto lit = image.getPixelAt (middle.x, middle.y);
                const auto distance = std::abs (lit.getPerceivedBrightness() - safe.getPerceivedBrightness());
                if (strip->getRole() == MixerChannelRole::aux)
                    EXPECT_LT (distance, 0.15f) << "Aux lit at half height";
                else
                    EXPECT_GT (distance, 0.05f) << "Loopback 2 dark at half height";
            }

            // The Host lamp is lit and Show Mix's is not.
            EXPECT_TRUE (host.getLevelMeter().getClipIndicator().getToggleState());
            const auto lit = lampColour (host);
            const auto unlit = lampColour (showMix);
            EXPECT_GT (std::abs (lit.getPerceivedBrightness() - unlit.getPerceivedBrightness()) +
                           std::abs (lit.getHue() - unlit.getHue()),
                       0.1f)
                << "lit " << testsupport::describeColour (lit) << ", unlit " << testsupport::describeColour (unlit);

            // The card hangs at the top centre on its own surface, not the window's.
            auto* card = findInside<kalmora::FeedbackPanel> (top);
            ASSERT_NE (card, nullptr);
            EXPECT_TRUE (card->isShowing());
            const auto cardArea = top.getLocalArea (card, card->getLocalBounds());
            const auto cardPixel = image.getPixelAt (cardArea.getX() + 6, cardArea.getCentreY());
            EXPECT_GT (std::abs (cardPixel.getPerceivedBrightness() - backgroundColour.getPerceivedBrightness()), 0.02f)
                << "card " << testsupport::describeColour (cardPixel) << ", window "
                << testsupport::describeColour (backgroundColour);
        }
    }
}

} // namespace
