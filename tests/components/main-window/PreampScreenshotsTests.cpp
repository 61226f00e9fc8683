// Pictures of the preamp panels on the Kalmora One and Two pages, in both themes, to be looked at:
// at rest, muted, during an auto gain run (lifted over the scrim) and with the edit view open.
#include "main-window/MainWindowComponent.h"

#include <preamp/PreampPanel.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/ConnectedDevice.h>
#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;
using kalmora::PreampRole;

kalmora::PreampPanel* findHostPanel (juce::Component& root)
{
    if (auto* panel = dynamic_cast<kalmora::PreampPanel*> (&root);
        panel != nullptr && panel->getPreampRole() == PreampRole::host)
        return panel;
    for (auto* child : root.getChildren())
        if (auto* found = findHostPanel (*child))
            return found;
    return nullptr;
}

// The window's plain background colour behind the page, as the main window paints it.
class Backdrop : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (findColour (0)); }
};

class PreampScreenshotTest : public testsupport::UiTest
{
};

TEST_F (PreampScreenshotTest, PicturesOfThePanelsOnBothDevicesInBothThemes)
{
    struct State
    {
        juce::String name;
        std::function<void (kalmora::Model&)> set;
    };
    const std::vector<State> states {
        { "default", [] (kalmora::Model&) {} },
        { "muted", [] (kalmora::Model& m) { m.setPreampMuteState (PreampRole::host, true); } },
        { "auto-gain", [] (kalmora::Model& m) { m.startAutoGain (PreampRole::host); } },
        { "edit", [] (kalmora::Model& m) { m.setEnhanceEditPanelVisibility (PreampRole::host, true); } },
    };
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
            std::optional<juce::Colour> restingSurface;
            for (const auto& state : states)
            {
                const auto name = "preamps-" + device.name + "-" + state.name +
                                  (role == kalmora::ColourScheme::Dark ? "-dark" : "-light");
                SCOPED_TRACE (name.toStdString());

                model = kalmora::Model();
                model.setColourScheme (role);
                model.getAnalytics().setConsent (Consent::declined);
                useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
                device.connect (model);
                state.set (model);

                testsupport::TestWindow window (900, 680);
                auto& backdrop = window.add (std::make_unique<Backdrop>(), { 0, 0, 900, 680 });
                kalmora::MainWindowComponent component (model, dispatcher);
                component.setSize (900, 680);
                backdrop.addAndMakeVisible (component);
                ASSERT_TRUE (drainMessages());

                const auto image = snapshotToFile (backdrop, name);
                auto* panel = findHostPanel (component);
                ASSERT_NE (panel, nullptr);
                // Inside the host panel, left of its fader and below its header.
                const auto surfacePoint = backdrop.getLocalPoint (panel, juce::Point<int> (12, 150));
                // Between the header and the page the window background shows; during a run the scrim darkens it,
                // while the lifted panel keeps its own surface.
                const auto below = image.getPixelAt (450, 70);
                if (state.name == "default")
                {
                    EXPECT_TRUE (testsupport::pixelIs (image, 450, 70, backdrop.findColour (0), "the page background"));
                    restingSurface = image.getPixelAt (surfacePoint.x, surfacePoint.y);
                }
                if (state.name == "auto-gain")
                {
                    EXPECT_LT (below.getPerceivedBrightness(), backdrop.findColour (0).getPerceivedBrightness() - 0.05f)
                        << "the scrim covers the window";
                    ASSERT_TRUE (restingSurface.has_value());
                    EXPECT_TRUE (testsupport::pixelIs (image, surfacePoint.x, surfacePoint.y, *restingSurface,
                                                       "the lifted panel's surface", 6));
                }

                backdrop.removeChildComponent (&component);
            }
        }
    }
}

} // namespace
