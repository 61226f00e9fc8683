/*
 * Tests the device settings page and the auto gain target controls it holds. The page shows a
 * title and a connection status line, and once a connected device is described it also shows the
 * sample rate, firmware, optional driver lines, a factory default button and target controls built
 * anew for each description. Minimum heights are checked as sums of the items' own heights plus
 * fixed gaps. The target controls show the model's target and store a new one only on a real
 * change. The factory reset asks through a confirmer that the test records and answers later, so
 * the tests can show that an answer is dropped when its page was rebuilt or its device changed.
 */
#include "settings/AutoGainTargetControls.h"
#include "settings/DeviceSettingsComponent.h"

#include <ada/KalmoraProducts.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/ConnectedDevice.h>
#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/UiTest.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::AutoGainTargetControls;
using kalmora::DeviceSettingsComponent;
using kalmora::Model;
using ::testing::ElementsAre;

// A width so large that every label fits on one line, so getMinimumHeight at this width gives a
// single line's height.
constexpr float oneLine = 10'000'000.0f;

/** Keeps every question put to the user, to be answered by the test. */
struct RecordingConfirmer
{
    // One question put to the user, with the callback the test calls to answer it.
    struct Question
    {
        juce::String title;
        juce::String message;
        std::function<void (bool)> answer;
    };

    // The returned callback captures this recorder, so the recorder must outlive every page given
    // the callback; as a fixture member, it does.
    kalmora::Confirmer confirmer()
    {
        return [this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer) {
            // The answer is stored and not called, so each test decides when and how to answer.
            questions.push_back ({ title, message, std::move (answer) });
        };
    }

    std::vector<Question> questions;
};

/** Property writes anywhere in the state tree, by name, in order. */
class TreeJournal : private juce::ValueTree::Listener
{
public:
    // Listening on the root hears a property write anywhere below it.
    explicit TreeJournal (juce::ValueTree rootToWatch)
        : root (std::move (rootToWatch))
    {
        root.addListener (this);
    }

    ~TreeJournal() override { root.removeListener (this); }

    std::vector<std::string> writes;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        // Every write is appended by property name, repeats included, so order and count can both
        // be checked.
        writes.push_back (property.toString().toStdString());
    }

    juce::ValueTree root;
};

class DeviceSettingsTest : public testsupport::UiTest
{
protected:
    DeviceSettingsTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    // Bounds are set at once so the page is laid out before the test reads any positions.
    std::unique_ptr<DeviceSettingsComponent> makeSettings()
    {
        auto settings = std::make_unique<DeviceSettingsComponent> (model, confirmer.confirmer());
        settings->setBounds (0, 0, 400, 400);
        return settings;
    }

    /** Clicks the button as the user does: the framework button's click, handed over asynchronously. */
    ::testing::AssertionResult click (kalmora::Button& button)
    {
        button.triggerClick();
        // Returned as an assertion result, so a test can stop with ASSERT_TRUE when the queue does
        // not drain.
        return drainMessages();
    }

    // The whole state tree, reached from the window tree.
    juce::ValueTree root() const { return model.findWindowTree().getRoot(); }

    RecordingConfirmer confirmer;
};

//==============================================================================
TEST_F (DeviceSettingsTest, ConnectivityStatusNamesTheConnectedProduct)
{
    // With no device the status line reads only "Disconnected".
    EXPECT_EQ (kalmora::getConnectivityStatus (model), "Disconnected");

    connectKalmoraOne();
    EXPECT_EQ (kalmora::getConnectivityStatus (model), "Connected: Kalmora One");

    // The old device is removed before the next one is connected.
    model.removeDevice();
    connectKalmoraTwo();
    EXPECT_EQ (kalmora::getConnectivityStatus (model), "Connected: Kalmora Two");

    // Announced and not yet described: the product is already known.
    model.removeDevice();
    // A device that is only announced already gives the status its product name.
    testsupport::announceKalmora (model, ada::kalmoraTwoProductId);
    EXPECT_EQ (kalmora::getConnectivityStatus (model), "Connected: Kalmora Two");
}

TEST_F (DeviceSettingsTest, WithoutADeviceOnlyTheTitleAndTheStatusLineShow)
{
    const auto settings = makeSettings();

    EXPECT_EQ (settings->getTitleLabel().getText(), "Kalmora");
    EXPECT_EQ (settings->getStatusLabel().getText(), "Disconnected");
    EXPECT_FALSE (settings->getSampleRateLabel().isVisible());
    EXPECT_FALSE (settings->getFirmwareLabel().isVisible());
    EXPECT_FALSE (settings->getDriverLabel().isVisible());
    EXPECT_FALSE (settings->getFactoryDefaultButton().isVisible());
    // Without a device no target controls exist at all, not even hidden ones.
    EXPECT_EQ (settings->getAutoGainTargetControls(), nullptr);

    // Title, a 10-pixel gap, and the status line; hidden items add nothing.
    const auto expected = settings->getTitleLabel().getMinimumHeight (oneLine) + 10.0f +
                          settings->getStatusLabel().getMinimumHeight (oneLine);
    // A status line with height makes the sum above more than the title plus its gap.
    EXPECT_GT (settings->getStatusLabel().getMinimumHeight (oneLine), 0.0f);
    EXPECT_FLOAT_EQ (settings->getMinimumRequiredHeight(), expected);
}

TEST_F (DeviceSettingsTest, AKalmoraTwoWithoutDriverVersionShowsEveryOtherLine)
{
    connectKalmoraTwo();
    const auto settings = makeSettings();

    EXPECT_EQ (settings->getStatusLabel().getText(), "Connected: Kalmora Two");
    EXPECT_TRUE (settings->getSampleRateLabel().isVisible());
    EXPECT_EQ (settings->getSampleRateLabel().getText(), "Sample rate: 48kHz");
    EXPECT_TRUE (settings->getFirmwareLabel().isVisible());
    EXPECT_EQ (settings->getFirmwareLabel().getText(), "Firmware version: 1769.0");
    EXPECT_FALSE (settings->getDriverLabel().isVisible());
    EXPECT_TRUE (settings->getFactoryDefaultButton().isVisible());
    EXPECT_EQ (settings->getFactoryDefaultButton().getText(), "Restore factory defaults");

    auto* controls = settings->getAutoGainTargetControls();
    ASSERT_NE (controls, nullptr);
    auto& group = controls->getRadioGroup();
    ASSERT_EQ (group.size(), 3);
    EXPECT_EQ (group.getButton (0)->getText(), "Default");
    EXPECT_EQ (group.getButton (1)->getText(), "Stream");
    EXPECT_EQ (group.getButton (2)->getText(), "Camera");
    // Default is selected for a device that was just connected.
    EXPECT_EQ (group.getSelectedIndex(), 0);

    // Laid out in order down the column, the button at its own width.
    const auto& button = settings->getFactoryDefaultButton();
    // The gaps down the column are 10 pixels after the title, none between the info lines, 5 above
    // the button and 10 above the controls.
    EXPECT_EQ (settings->getStatusLabel().getY(), settings->getTitleLabel().getBottom() + 10);
    EXPECT_EQ (settings->getFirmwareLabel().getY(), settings->getSampleRateLabel().getBottom());
    EXPECT_EQ (button.getY(), settings->getFirmwareLabel().getBottom() + 5);
    EXPECT_EQ (button.getWidth(), button.getMinimumRequiredWidth());
    EXPECT_EQ (controls->getY(), button.getBottom() + 10);
    // The target controls span the page's full width, while the button keeps its own.
    EXPECT_EQ (controls->getWidth(), settings->getWidth());
}

TEST_F (DeviceSettingsTest, AKalmoraOneWithADriverVersionShowsTheDriverLine)
{
    // A device of the first kind, with a driver version, which adds the driver line.
    testsupport::connectWithDriverVersion (model, ada::kalmoraOneProductId, "5.6");
    const auto settings = makeSettings();

    EXPECT_EQ (settings->getStatusLabel().getText(), "Connected: Kalmora One");
    EXPECT_TRUE (settings->getDriverLabel().isVisible());
    EXPECT_EQ (settings->getDriverLabel().getText(), "Driver version: 5.6");
    EXPECT_EQ (settings->getDriverLabel().getY(), settings->getFirmwareLabel().getBottom());

    const auto& button = settings->getFactoryDefaultButton();
    const auto* controls = settings->getAutoGainTargetControls();
    ASSERT_NE (controls, nullptr);
    // Every visible item's single-line height plus the fixed gaps: 10 after the title, 5 above the
    // button and 10 above the controls.
    const auto expected = settings->getTitleLabel().getMinimumHeight (oneLine) + 10.0f +
                          settings->getStatusLabel().getMinimumHeight (oneLine) +
                          settings->getSampleRateLabel().getMinimumHeight (oneLine) +
                          settings->getFirmwareLabel().getMinimumHeight (oneLine) +
                          settings->getDriverLabel().getMinimumHeight (oneLine) +
                          static_cast<float> (button.getMinimumRequiredHeight()) + 5.0f + 10.0f +
                          controls->getMinimumRequiredHeight();
    EXPECT_FLOAT_EQ (settings->getMinimumRequiredHeight(), expected);
}

TEST_F (DeviceSettingsTest, FollowsTheDeviceBeingDescribedAndRebuildsTheTargetChoiceEachTime)
{
    // Announced but not yet described, so no button and no controls yet.
    testsupport::announceKalmora (model, ada::kalmoraTwoProductId);
    const auto settings = makeSettings();
    EXPECT_FALSE (settings->getFactoryDefaultButton().isVisible());
    EXPECT_EQ (settings->getAutoGainTargetControls(), nullptr);
    const auto before = settings->getMinimumRequiredHeight();

    // The description arriving builds the target controls and shows the button, which raises the
    // minimum height.
    model.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId));
    const juce::Component::SafePointer<AutoGainTargetControls> first (settings->getAutoGainTargetControls());
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (settings->getFactoryDefaultButton().isVisible());
    EXPECT_GT (settings->getMinimumRequiredHeight(), before);
    // Laid out at once, with no resize.
    EXPECT_GT (first->getHeight(), 0);

    // The same description sent again still deletes the old controls and builds new ones.
    model.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId));
    EXPECT_EQ (first, nullptr);
    ASSERT_NE (settings->getAutoGainTargetControls(), nullptr);
    // The new controls are children of the page itself.
    EXPECT_EQ (settings->getAutoGainTargetControls()->getParentComponent(), settings.get());
}

//==============================================================================
TEST_F (DeviceSettingsTest, TheTargetShownIsTheModelsAndAClickStoresTheChosenOne)
{
    connectKalmoraTwo();
    auto device = model.findDeviceTree();
    // Near enough to be the camera target, not equal to what storing it would write.
    device.setProperty ("autoGainTarget", -9.0001, nullptr);
    // Attached after the stored value is set, so only later writes are recorded.
    TreeJournal journal (device);

    auto controls = std::make_unique<AutoGainTargetControls> (model);
    controls->setBounds (0, 0, 400, 100);
    auto& group = controls->getRadioGroup();

    // Shown, not written back.
    EXPECT_EQ (group.getSelectedIndex(), 2);
    // Construction selects Camera without writing anything.
    EXPECT_TRUE (journal.writes.empty());

    ASSERT_TRUE (click (*group.getButton (1)));
    // One click on Stream writes the property once.
    EXPECT_THAT (journal.writes, ElementsAre ("autoGainTarget"));
    // Stream is stored as about -12.
    EXPECT_NEAR (static_cast<double> (device["autoGainTarget"]), -12.0, 1e-3);
    EXPECT_EQ (model.getAutoGainTarget(), kalmora::autoGain::Target::stream);

    // The selected one again: nothing.
    ASSERT_TRUE (click (*group.getButton (1)));
    // Still one write in all: clicking the selected button stores nothing.
    EXPECT_THAT (journal.writes, ElementsAre ("autoGainTarget"));

    // A change made elsewhere moves the selection.
    model.setAutoGainTarget (kalmora::autoGain::Target::defaultTarget);
    EXPECT_EQ (group.getSelectedIndex(), 0);
    // The default target is stored as about -18.
    EXPECT_NEAR (static_cast<double> (device["autoGainTarget"]), -18.0, 1e-3);
}

TEST_F (DeviceSettingsTest, ATargetMatchingNoLevelShowsDefaultAndIsStoredAsDefault)
{
    connectKalmoraTwo();
    auto device = model.findDeviceTree();

    device.setProperty ("autoGainTarget", -3.0, nullptr);
    {
        // Built inside a block, so these controls are deleted before the second part starts.
        AutoGainTargetControls controls (model);
        EXPECT_EQ (controls.getRadioGroup().getSelectedIndex(), 0);
        // At construction an unmatched value shows Default but is left as it was.
        EXPECT_NEAR (static_cast<double> (device["autoGainTarget"]), -3.0, 1e-3);
    }

    // Stream was showing: the unmatched value selects Default, which is stored.
    model.setAutoGainTarget (kalmora::autoGain::Target::stream);
    AutoGainTargetControls controls (model);
    ASSERT_EQ (controls.getRadioGroup().getSelectedIndex(), 1);
    // Written while the controls exist and showing Stream.
    device.setProperty ("autoGainTarget", -3.0, nullptr);
    EXPECT_EQ (controls.getRadioGroup().getSelectedIndex(), 0);
    // A change that matches no level moves the selection to Default and stores Default's -18.
    EXPECT_NEAR (static_cast<double> (device["autoGainTarget"]), -18.0, 1e-3);
}

TEST_F (DeviceSettingsTest, TargetControlsAreFiveShortAndShrinkToFit)
{
    connectKalmoraTwo();
    AutoGainTargetControls controls (model);
    // Rounded up so the controls get at least their whole minimum height.
    const auto height = static_cast<int> (std::ceil (controls.getMinimumRequiredHeight()));
    controls.setBounds (0, 0, 400, height);

    auto& group = controls.getRadioGroup();
    // The height the three items would need with no shrinking: title, 5, description, 5, group.
    const auto unshrunk = controls.getTitle().getMinimumHeight (oneLine) + 5.0f +
                          controls.getDescription().getMinimumHeight (oneLine) + 5.0f +
                          group.getMinimumRequiredHeight();
    // The minimum height is 5 pixels less than that sum.
    EXPECT_FLOAT_EQ (unshrunk - controls.getMinimumRequiredHeight(), 5.0f);
    EXPECT_LE (group.getBottom(), height);
    // The 5 pixels come out of the group, which ends up shorter than its own minimum but still
    // fits inside.
    EXPECT_LT (group.getHeight(), static_cast<int> (group.getMinimumRequiredHeight()));
    // The group keeps its own width, not the 400 given to the controls.
    EXPECT_EQ (group.getWidth(), static_cast<int> (group.getMinimumRequiredWidth()));
}

TEST_F (DeviceSettingsTest, ProductNamesAndTheSampleRateStayInEnglish)
{
    // These mappings are in place only while the page is built; they are cleared just after.
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("language: Deutsch\n"
                                    "countries: de\n"
                                    "\"Kalmora\" = \"KALMORA-DE\"\n"
                                    "\"Auto Gain\" = \"Automatische Verstaerkung\"\n"
                                    "\"Sample rate: 48kHz\" = \"Abtastrate: 48kHz\"\n"
                                    "\"Connected:\" = \"Verbunden:\"\n"
                                    "\"Default\" = \"Standard\"\n",
                                    false));
    connectKalmoraTwo();
    const auto settings = makeSettings();
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    // A mapping for the title exists, yet the title stays as it is.
    EXPECT_EQ (settings->getTitleLabel().getText(), "Kalmora");
    // Only the "Connected:" prefix is translated; the product name after it is not.
    EXPECT_EQ (settings->getStatusLabel().getText(), "Verbunden: Kalmora Two");
    // A mapping exists for the sample rate line too, and it is not used.
    EXPECT_EQ (settings->getSampleRateLabel().getText(), "Sample rate: 48kHz");
    ASSERT_NE (settings->getAutoGainTargetControls(), nullptr);
    // A mapping exists for this title too, and it is not used.
    EXPECT_EQ (settings->getAutoGainTargetControls()->getTitle().getText(), "Auto Gain");
    // The button labels do take their translations.
    EXPECT_EQ (settings->getAutoGainTargetControls()->getRadioGroup().getButton (0)->getText(), "Standard");
}

//==============================================================================
TEST_F (DeviceSettingsTest, CancelLeavesTheModelAndOkRequestsTheResetThenTheUpdate)
{
    connectKalmoraTwo();
    const auto settings = makeSettings();
    // Attached after the page is built, so only writes caused by the answers are recorded.
    TreeJournal journal (root());

    ASSERT_TRUE (click (settings->getFactoryDefaultButton()));
    ASSERT_EQ (confirmer.questions.size(), 1u);
    EXPECT_EQ (confirmer.questions[0].title, "Restore factory defaults");
    EXPECT_EQ (confirmer.questions[0].message, "Press OK to restore all the settings on your Kalmora.");

    // Answering no writes nothing at all.
    confirmer.questions[0].answer (false);
    EXPECT_TRUE (journal.writes.empty());
    EXPECT_FALSE (model.getFactoryDefaultRequested());

    ASSERT_TRUE (click (settings->getFactoryDefaultButton()));
    ASSERT_EQ (confirmer.questions.size(), 2u);
    confirmer.questions[1].answer (true);
    // Yes writes the request first and the update flag after it.
    EXPECT_THAT (journal.writes, ElementsAre ("factoryDefaultRequested", "isDeviceUpdateInProgress"));
    EXPECT_TRUE (model.getFactoryDefaultRequested());
    EXPECT_TRUE (model.isDeviceUpdateInProgress());
}

TEST_F (DeviceSettingsTest, AnOkAfterThePageWasRebuiltIsDropped)
{
    connectKalmoraTwo();
    auto settings = makeSettings();
    ASSERT_TRUE (click (settings->getFactoryDefaultButton()));
    ASSERT_EQ (confirmer.questions.size(), 1u);

    // A theme change or an unplug builds a new page while the box is open.
    settings.reset();
    settings = makeSettings();
    // Attached after the rebuild, so any write caused by the late answer would show.
    TreeJournal journal (root());

    // The answer reaches a question from a page that no longer exists and writes nothing.
    confirmer.questions[0].answer (true);
    EXPECT_TRUE (journal.writes.empty());
    EXPECT_FALSE (model.isDeviceUpdateInProgress());
}

TEST_F (DeviceSettingsTest, AnOkReachesOnlyTheDeviceItWasAskedAbout)
{
    connectKalmoraTwo();
    const auto settings = makeSettings();

    // Asked, then unplugged: the page is still there (its owner rebuilds it later).
    ASSERT_TRUE (click (settings->getFactoryDefaultButton()));
    // The device goes away before the answer.
    model.removeDevice();
    {
        TreeJournal journal (root());
        // The answer finds no device to reset and writes nothing.
        confirmer.questions.back().answer (true);
        EXPECT_TRUE (journal.writes.empty());
    }

    // Asked, then another device came before the answer.
    connectKalmoraTwo();
    ASSERT_TRUE (click (settings->getFactoryDefaultButton()));
    model.removeDevice();
    // A different device arrives before the answer.
    connectKalmoraOne();
    {
        TreeJournal journal (root());
        // The answer was meant for the device that left, so nothing is written for the new one.
        confirmer.questions.back().answer (true);
        EXPECT_TRUE (journal.writes.empty());
    }

    // Asked about the device that is here: it goes through.
    ASSERT_TRUE (click (settings->getFactoryDefaultButton()));
    // Asked and answered while the same device is still connected, so the request is stored.
    confirmer.questions.back().answer (true);
    EXPECT_TRUE (model.getFactoryDefaultRequested());
}

} // namespace
