/*
 * Renders the main window's settings page into PNG snapshots for every combination of language,
 * colour scheme and device presence, eight in all, and checks one corner pixel of each. Each pass
 * sets the model first, then installs a fresh look and feel built from that model, then builds the
 * window and main component, so the components are built from the current state. The device cases
 * connect a device with a driver version and remove it once the window is gone, because connecting
 * throws when the model already holds one. The heights the panel's sections want are printed next
 * to the space they get.
 */
#include "settings/SettingsPanel.h"

#include <ada/KalmoraProducts.h>
#include <device/DeviceIdentity.h>

#include <localisation/Localisation.h>
#include <main-window/MainWindowComponent.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/ConnectedDevice.h>
#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace
{

using Consent = trelvane::analytics::Model::Consent;

// The window's plain background colour behind the page, as the main window paints it.
class Backdrop : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (findColour (0)); }
};

// A Kalmora Two described with a driver version, as a platform that reports one would; the device
// layer on Linux reports none, so the product never shows the line there.
void connectKalmoraTwoWithDriverVersion (kalmora::Model& model)
{
    // Throws std::logic_error when the model already holds a device, so each connection needs the
    // removeDevice at the end of its loop pass.
    testsupport::connectWithDriverVersion (model, ada::kalmoraTwoProductId, "5.6");
}

// Searches only the direct children and returns the first settings panel it finds. It returns
// nullptr when there is none, which skips the height report.
kalmora::SettingsPanel* findPanel (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* panel = dynamic_cast<kalmora::SettingsPanel*> (child))
            return panel;
    return nullptr;
}

class SettingsScreenshotTest : public testsupport::UiTest
{
};

TEST_F (SettingsScreenshotTest, PicturesOfTheSettingsPageInBothThemesAndTwoLanguages)
{
    trelvane::AsyncActionDispatcher dispatcher;
    kalmora::Localisation localisation (model);

    for (const auto language : { kalmora::Language::english, kalmora::Language::japanese })
    {
        for (const auto role : { kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark })
        {
            for (const bool withDevice : { false, true })
            {
                // For example, a dark Japanese pass with a device gives
                // settings-kalmora-two-dark-japanese, and a light English pass without one gives
                // settings-no-device-light; the name also names the snapshot.
                const juce::String name = juce::String ("settings-") + (withDevice ? "kalmora-two" : "no-device") +
                                          (role == kalmora::ColourScheme::Dark ? "-dark" : "-light") +
                                          (language == kalmora::Language::japanese ? "-japanese" : "");
                SCOPED_TRACE (name.toStdString());

                model.setLanguage (language);
                model.setColourScheme (role);
                model.getAnalytics().setConsent (Consent::granted);
                model.setSettingsPanelVisibility (true);
                // Installed after the model is set and before any component is built, replacing
                // the previous pass's look and feel.
                useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
                if (withDevice)
                    connectKalmoraTwoWithDriverVersion (model);

                {
                    testsupport::TestWindow window (900, 680);
                    auto& backdrop = window.add (std::make_unique<Backdrop>(), { 0, 0, 900, 680 });
                    kalmora::MainWindowComponent component (model, dispatcher);
                    component.setSize (900, 680);
                    backdrop.addAndMakeVisible (component);

                    // The page does not scroll: what does not fit is taken from the parts' heights.
                    if (auto* panel = findPanel (component))
                    {
                        // Sums the three sections' minimum heights plus 3 × 25 = 75 pixels. The
                        // sum is only printed, not asserted, so a page whose parts want more than
                        // they get still passes.
                        const auto wanted = panel->getApplicationSection().getMinimumRequiredHeight() +
                                            panel->getDeviceSettings().getMinimumRequiredHeight() +
                                            panel->getAnalyticsSection().getMinimumRequiredHeight() + 3 * 25;
                        std::cout << name << ": the parts want " << wanted << " of "
                                  << panel->getSectionsBounds().getHeight() << " pixels\n";
                    }

                    const auto image = snapshotToFile (backdrop, name);
                    // (5, 675) lies near the bottom-left corner of the 900 × 680 backdrop; the
                    // pass expects the backdrop's own colour 0 there.
                    EXPECT_TRUE (testsupport::pixelIs (image, 5, 675, backdrop.findColour (0), "the window corner"));

                    backdrop.removeChildComponent (&component);
                }

                if (withDevice)
                    model.removeDevice();
            }
        }
    }
    // Leaves the model in English for whatever runs after this test.
    model.setLanguage (kalmora::Language::english);
}

} // namespace
