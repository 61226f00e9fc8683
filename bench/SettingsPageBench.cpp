// The settings page: building it as the page controller does each time it is shown, and a theme choice
// made on it until the rebuilt window has painted. The second runs a real main window on the display
// (DISPLAY must name one, Xvfb will do): the choice is stored through the selector, the window rebuilds its
// content from the posted message, and the peer paints at once what is pending. Wall time per iteration.
#include "WindowBench.h"

#include <main-window/MainWindow.h>
#include <settings/ApplicationStatusComponent.h>
#include <settings/SettingsPanel.h>

#include <base-components/DarkModeSource.h>
#include <model/Model.h>
#include <widgets/LookAndFeel.h>

#include <ada/KalmoraProducts.h>
#include <device/DeviceIdentity.h>
#include <device/KalmoraDevice.h>
#include <trelvane/ActionDispatcher.h>

#include <testsupport/FindComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace
{

using Consent = trelvane::analytics::Model::Consent;

/** Light whatever the desktop says; the choice under test is Light or Dark. */
class LightDesktop final : public kalmora::DarkModeSource
{
public:
    bool isDarkModeActive() const override { return false; }
};

/** A Kalmora Two as the mediator describes it, so that the page has every line. */
void describeKalmoraTwo (kalmora::Model& model)
{
    const auto info = kalmora::KalmoraDevice::getInfoForPid (ada::kalmoraTwoProductId);

    kalmora::DeviceSpecification offered;
    offered.productId = ada::kalmoraTwoProductId;
    offered.preampRoles = info.preampRoles;
    offered.channelStripRoles = info.channelStripRoles;
    offered.numMetersPerRole = kalmora::getNumMetersMap (info);
    offered.serialNumber = "BENCH0001";
    offered.firmwareVersion = "1769.0";
    offered.driverVersion = "5.6";

    kalmora::DeviceIdentity identity;
    identity.productId = offered.productId;
    identity.serialNumber = offered.serialNumber;
    identity.firmwareVersion = offered.firmwareVersion;
    identity.driverVersion = offered.driverVersion;
    model.addDevice (identity);
    model.setDeviceSpecification (offered);
}

using testsupport::findInside;

struct Environment
{
    juce::ScopedJuceInitialiser_GUI framework;
    kalmora::Model model;
    LightDesktop desktop;
};

Environment* environment = nullptr;

void buildSettingsPage (benchmark::State& state)
{
    kalmora::Model model;
    model.getAnalytics().setConsent (Consent::granted);
    describeKalmoraTwo (model);
    kalmora::LookAndFeel lookAndFeel { model, environment->desktop };
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    for (auto _ : state)
    {
        kalmora::SettingsPanel panel (model, [] (const juce::URL&) {});
        panel.setBounds (0, 0, 840, 570);
        benchmark::DoNotOptimize (panel.getSectionsBounds());
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

using bench::pumpUntil;

void themeChoiceUntilRepainted (benchmark::State& state)
{
    auto& model = environment->model;
    model.getAnalytics().setConsent (Consent::declined);
    model.setColourScheme (kalmora::ColourScheme::Light);
    model.setSettingsPanelVisibility (true);
    trelvane::AsyncActionDispatcher dispatcher;

    kalmora::MainWindow window ("Kalmora Zez", model, dispatcher, environment->desktop);
    if (! pumpUntil ([&]
                     { return window.getPeer() != nullptr && findInside<kalmora::SettingsPanel> (window) != nullptr; }))
    {
        state.SkipWithError ("the window did not show the settings page");
        return;
    }

    auto role = kalmora::ColourScheme::Light;
    for (auto _ : state)
    {
        role = role == kalmora::ColourScheme::Light ? kalmora::ColourScheme::Dark : kalmora::ColourScheme::Light;
        const juce::Component::SafePointer<kalmora::SettingsPanel> shown = findInside<kalmora::SettingsPanel> (window);
        auto* status = findInside<kalmora::ApplicationStatusComponent> (*shown);
        status->getThemeSelector().setSelectedIndex (static_cast<int> (role));

        if (! pumpUntil ([&] { return shown == nullptr && findInside<kalmora::SettingsPanel> (window) != nullptr; }))
        {
            state.SkipWithError ("the window was not rebuilt");
            break;
        }
        window.getPeer()->performAnyPendingRepaintsNow();
    }
    model.setSettingsPanelVisibility (false);
}

BENCHMARK (buildSettingsPage)->Unit (benchmark::kMicrosecond);
BENCHMARK (themeChoiceUntilRepainted)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace

int main (int argc, char** argv)
{
    return bench::runWindowBenchmarks (argc, argv, "settings",
                                       []
                                       {
                                           Environment env;
                                           environment = &env;
                                           benchmark::RunSpecifiedBenchmarks();
                                           environment = nullptr;
                                       });
}
