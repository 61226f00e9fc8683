/*
 * Tests how kalmora::PageController picks the page to show from a kalmora::Model and when it calls
 * onActivePageChanged. Each case builds its own Model, puts it into a state through the same calls
 * the app uses (connect, settings visibility, consent, updateDevice), and only then builds a
 * controller on it. The precedence test checks the dynamic type of each page that getActivePage
 * returns and that every call returns a new object. The trigger test sets the callback after the
 * case's "before" step, so only the "change" step is counted. Two more tests cover a controller
 * with no callback and a callback that replaces itself.
 */
#include "main-window/DeviceDisconnectedPanel.h"
#include "main-window/KalmoraOneMainPage.h"
#include "main-window/KalmoraTwoMainPage.h"
#include "main-window/PageController.h"
#include "main-window/UpdateInProgressPanel.h"
#include "main-window/UpdatePromptPanel.h"

#include <analytics-components/AnalyticsConsentPanel.h>
#include <settings/SettingsPanel.h>

#include <ada/KalmoraProducts.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/ConnectedDevice.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;

// Device states the tests can put a model in; the last two are built by hand or announced by
// product id rather than fully connected.
enum class Device
{
    none,
    kalmoraOne,
    kalmoraTwo,
    kalmoraOneInMassStorageMode,
    kalmoraTwoNotYetKnown,
};

// Fills the model's "Device" subtree as the device mediator does.
void connect (kalmora::Model& model, Device device)
{
    // The switch covers every enumerator, and none leaves the model without a device.
    switch (device)
    {
    case Device::none:
        return;
    case Device::kalmoraOne:
        testsupport::connectKalmoraOne (model);
        return;
    case Device::kalmoraTwo:
        testsupport::connectKalmoraTwo (model);
        return;
    case Device::kalmoraOneInMassStorageMode:
    {
        // An identity built by hand with isInMsdMode set; the precedence table expects this device
        // to bring up the UpdatePromptPanel.
        kalmora::DeviceIdentity identity;
        identity.serialNumber = "msd";
        identity.productId = ada::kalmoraOneProductId;
        identity.isInMsdMode = true;
        model.addDevice (identity);
        return;
    }
    // Only the product id is announced, so the specification is still missing; the trigger test
    // sets it later with setDeviceSpecification.
    case Device::kalmoraTwoNotYetKnown:
        testsupport::announceKalmora (model, ada::kalmoraTwoProductId);
        return;
    }
}

// SetUp binds the look and feel to the fixture's model, while the table-driven tests below build
// their own local Model for each case.
class PageControllerTest : public testsupport::UiTest
{
protected:
    // Pages draw text through the product fonts.
    void SetUp() override { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }
};

//==============================================================================
struct PrecedenceCase
{
    std::string name;
    bool updateInProgress;
    bool settingsVisible;
    Consent consent;
    Device device;
    // Compared with the typeid of the dereferenced page, so this is the page's dynamic type and
    // not the pointer's static type.
    std::type_index expectedPage;
};

TEST_F (PageControllerTest, PicksThePageByPrecedenceAndBuildsANewOneEveryTime)
{
    const auto update = std::type_index (typeid (kalmora::UpdateInProgressPanel));
    const auto settings = std::type_index (typeid (kalmora::SettingsPanel));
    const auto consent = std::type_index (typeid (kalmora::AnalyticsConsentPanel));
    const auto disconnected = std::type_index (typeid (kalmora::DeviceDisconnectedPanel));
    const auto prompt = std::type_index (typeid (kalmora::UpdatePromptPanel));
    const auto one = std::type_index (typeid (kalmora::KalmoraOneMainPage));
    const auto two = std::type_index (typeid (kalmora::KalmoraTwoMainPage));

    // The rows read as the precedence order: update, then settings, then a consent still notAsked,
    // then the device. Declined or granted consent with no device gives the disconnected panel.
    const std::vector<PrecedenceCase> cases {
        { "an update beats everything", true, true, Consent::notAsked, Device::kalmoraTwo, update },
        { "an update with the device gone", true, false, Consent::declined, Device::none, update },
        { "the settings beat the consent and the device", false, true, Consent::notAsked, Device::kalmoraTwo, settings },
        { "the settings without a device", false, true, Consent::declined, Device::none, settings },
        { "the consent question beats the device", false, false, Consent::notAsked, Device::kalmoraTwo, consent },
        { "the consent question without a device", false, false, Consent::notAsked, Device::none, consent },
        { "declined, no device", false, false, Consent::declined, Device::none, disconnected },
        { "granted, no device", false, false, Consent::granted, Device::none, disconnected },
        { "a device in mass-storage mode", false, false, Consent::granted, Device::kalmoraOneInMassStorageMode,
          prompt },
        { "a Kalmora One", false, false, Consent::declined, Device::kalmoraOne, one },
        { "a Kalmora Two", false, false, Consent::granted, Device::kalmoraTwo, two },
        { "a Kalmora Two before what it offers is known", false, false, Consent::granted,
          Device::kalmoraTwoNotYetKnown, two },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh model for each case keeps one row's device, consent or update flag out of the
        // next.
        kalmora::Model state;
        connect (state, c.device);
        state.setSettingsPanelVisibility (c.settingsVisible);
        state.getAnalytics().setConsent (c.consent);
        if (c.updateInProgress)
            state.updateDevice();

        // The controller is const here, so getActivePage must be callable on a const controller.
        const kalmora::PageController controller (state);
        const auto page = controller.getActivePage();
        ASSERT_NE (page, nullptr);
        // typeid on the dereferenced polymorphic object gives its dynamic type.
        const auto& shown = *page;
        EXPECT_EQ (std::type_index (typeid (shown)), c.expectedPage) << typeid (shown).name();

        // A second call must build a new page, not return the cached one.
        const auto again = controller.getActivePage();
        EXPECT_NE (again.get(), page.get()) << "a page object is never reused";
    }
}

//==============================================================================
struct TriggerCase
{
    std::string name;
    // Runs before the controller exists, so its changes are never counted.
    std::function<void (kalmora::Model&)> before;
    std::function<void (kalmora::Model&)> change;
    // How many times onActivePageChanged must fire for the change step; 0 means the change must
    // not be reported.
    int expectedCalls;
};

TEST_F (PageControllerTest, SaysThePageChangedExactlyForItsTriggers)
{
    // Declining consent keeps the consent page, which beats the device, from deciding the page in
    // the device cases.
    const auto declineConsent = [] (kalmora::Model& m) { m.getAnalytics().setConsent (Consent::declined); };

    // Zero rows: an announced device is not reported until its specification is set; removing a
    // device mid-update leaves the update panel; consent changed while settings show leaves
    // settings on top; theme and language are not triggers.
    const std::vector<TriggerCase> cases {
        { "a device added that needs an update", declineConsent,
          [] (kalmora::Model& m) { connect (m, Device::kalmoraOneInMassStorageMode); }, 1 },
        { "a device added that waits to be known", declineConsent,
          [] (kalmora::Model& m) { connect (m, Device::kalmoraTwoNotYetKnown); }, 0 },
        { "what the device offers becoming known",
          [&] (kalmora::Model& m)
          {
              declineConsent (m);
              connect (m, Device::kalmoraTwoNotYetKnown);
          },
          [] (kalmora::Model& m) { m.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId)); },
          1 },
        { "a device removed",
          [&] (kalmora::Model& m)
          {
              declineConsent (m);
              connect (m, Device::kalmoraTwo);
          },
          [] (kalmora::Model& m) { m.removeDevice(); }, 1 },
        { "a device removed during its update",
          [&] (kalmora::Model& m)
          {
              declineConsent (m);
              connect (m, Device::kalmoraTwo);
              m.updateDevice();
          },
          [] (kalmora::Model& m) { m.removeDevice(); }, 0 },
        { "an update started", [] (kalmora::Model&) {}, [] (kalmora::Model& m) { m.updateDevice(); }, 1 },
        { "an update ended", [] (kalmora::Model& m) { m.updateDevice(); },
          [] (kalmora::Model& m) { m.cancelDeviceUpdate(); }, 1 },
        { "the settings opened", [] (kalmora::Model&) {},
          [] (kalmora::Model& m) { m.setSettingsPanelVisibility (true); }, 1 },
        { "the settings closed", [] (kalmora::Model& m) { m.setSettingsPanelVisibility (true); },
          [] (kalmora::Model& m) { m.setSettingsPanelVisibility (false); }, 1 },
        { "consent given on its own page", [] (kalmora::Model&) {},
          [] (kalmora::Model& m) { m.getAnalytics().setConsent (Consent::granted); }, 1 },
        { "consent changed on the settings page", [] (kalmora::Model& m) { m.setSettingsPanelVisibility (true); },
          [] (kalmora::Model& m) { m.getAnalytics().setConsent (Consent::granted); }, 0 },
        { "a theme change", [] (kalmora::Model&) {},
          [] (kalmora::Model& m) { m.setColourScheme (kalmora::ColourScheme::Dark); }, 0 },
        { "a language change", [] (kalmora::Model&) {},
          [] (kalmora::Model& m) { m.setLanguage (kalmora::german); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        kalmora::Model state;
        c.before (state);

        // Built after the before step, with the callback attached only after construction.
        kalmora::PageController controller (state);
        auto calls = 0;
        controller.onActivePageChanged = [&calls] { ++calls; };

        c.change (state);
        EXPECT_EQ (calls, c.expectedCalls);
    }
}

TEST_F (PageControllerTest, WithoutACallbackTriggersDoNothing)
{
    // No callback is assigned, so the device removal below must fire a trigger with an empty
    // callback.
    kalmora::PageController controller (model);
    model.getAnalytics().setConsent (Consent::declined);
    connectKalmoraTwo();
    model.removeDevice();
    // The controller must not have installed a callback of its own.
    EXPECT_FALSE (static_cast<bool> (controller.onActivePageChanged));
}

TEST_F (PageControllerTest, ACallbackMayReplaceItselfWhileItRuns)
{
    kalmora::PageController controller (model);
    std::vector<std::string> heard;
    // Captured state on the heap: the running callback still reads it after replacing itself.
    const std::string first (64, 'a');
    controller.onActivePageChanged = [&controller, &heard, first]
    {
        // Reassigning onActivePageChanged destroys the running lambda's stored copy, yet the call
        // goes on to read first; the test checks the controller lets this call finish.
        controller.onActivePageChanged = [&heard] { heard.push_back ("second"); };
        heard.push_back (first);
    };

    // Open then close settings: two triggers, so the first lambda runs once and its replacement
    // runs once.
    model.setSettingsPanelVisibility (true);
    model.setSettingsPanelVisibility (false);

    EXPECT_EQ (heard, (std::vector<std::string> { std::string (64, 'a'), "second" }));
}

} // namespace
