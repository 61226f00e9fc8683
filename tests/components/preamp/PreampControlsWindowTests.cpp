/*
 * Drives the main preamp controls inside a real test window and checks tab order, focus moves
 * around an auto gain run, what happens when a holder deletes the view during one of its own
 * events, screen reader titles, the double-click reset of the gain fader, and rendered snapshots.
 * Each test connects a device to the fixture's model, adds controls through addControls or a
 * SwappingHolder, then pumps the message loop with pumpUntil or drainMessages so posted work runs
 * before asserting. Tests that loop replace the window and reset the model by assigning a
 * default-constructed one, so no row sees another row's controls.
 */
#include "preamp/MainPreampControls.h"

#include <widgets/LookAndFeel.h>

#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

using kalmora::PreampRole;

class PreampControlsWindowTest : public testsupport::UiTest
{
protected:
    // Installed in SetUp so the look and feel is in place before any test adds controls.
    void SetUp() override { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    // The returned reference is owned by the window and stays valid only until the fixture's
    // window is replaced.
    kalmora::MainPreampControls& addControls (PreampRole role = PreampRole::host)
    {
        auto& controls = window->add (std::make_unique<kalmora::MainPreampControls> (model, role), { 0, 0, 420, 300 });
        // Keyboard focus needs the window in front.
        window->getContent().toFront (true);
        return controls;
    }

    ::testing::AssertionResult focusLandsIn (juce::Component& component, std::string_view what)
    {
        // Succeeds when the focused component is the target or any descendant, because buttons
        // take focus on their inner button; `what` names the condition if pumpUntil gives up.
        return pumpUntil (
            [&]
            {
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                return focused != nullptr && (focused == &component || component.isParentOf (focused));
            },
            what);
    }

    // Tests that loop over rows assign a new window, which destroys the controls added for the
    // previous row.
    std::unique_ptr<testsupport::TestWindow> window = std::make_unique<testsupport::TestWindow> (420, 300);
};

/** Holds the controls as a panel does, swapping them out as soon as the edit view is asked for. */
class SwappingHolder : public juce::Component, private kalmora::Model::Listener
{
public:
    SwappingHolder (const kalmora::Model& modelToUse, PreampRole roleToUse)
        : model (modelToUse)
        , role (roleToUse)
        , controls (std::make_unique<kalmora::MainPreampControls> (model, role))
    {
        addAndMakeVisible (*controls);
        // Paired with removeListener in the destructor so the model never calls back into a
        // destroyed holder.
        model.addListener (*this);
    }

    ~SwappingHolder() override { model.removeListener (*this); }

    void resized() override
    {
        // After a swap the controls are gone, so a later resize must not touch them.
        if (controls != nullptr)
            controls->setBounds (getLocalBounds());
    }

    kalmora::MainPreampControls* getControls() const { return controls.get(); }

private:
    void modelEnhanceEditPanelVisibilityChanged (PreampRole changedRole) override
    {
        // Resetting here destroys the controls from inside the model's callback, which can still
        // be running under the Edit button's own click handler.
        if (changedRole == role && model.isEnhanceEditPanelVisible (role))
            controls.reset();
    }

    kalmora::Model model;
    PreampRole role;
    std::unique_ptr<kalmora::MainPreampControls> controls;
};

// Flattens the tree depth first, parent before children, leaving out the handler passed in; a null
// handler gives an empty list.
std::vector<juce::AccessibilityHandler*> collectHandlers (juce::AccessibilityHandler* handler)
{
    std::vector<juce::AccessibilityHandler*> all;
    if (handler == nullptr)
        return all;
    for (auto* child : handler->getChildren())
    {
        all.push_back (child);
        for (auto* below : collectHandlers (child))
            all.push_back (below);
    }
    return all;
}

TEST_F (PreampControlsWindowTest, TabVisitsTheButtonsInTheDevicesOrder)
{
    struct Row
    {
        void (*connect) (kalmora::Model&);
        bool muteFirst;
    };

    for (const auto& row :
         std::vector<Row> { { testsupport::connectKalmoraOne, false }, { testsupport::connectKalmoraTwo, true } })
    {
        SCOPED_TRACE (row.muteFirst ? "Kalmora Two" : "Kalmora One");
        // A fresh window and model per row keep the first row's controls and connection out of the
        // second.
        window = std::make_unique<testsupport::TestWindow> (420, 300);
        kalmora::Model fresh;
        model = fresh;
        row.connect (model);
        auto& group = addControls().getButtonGroup();

        std::vector<juce::Component*> expected { &group.getMuteButton(), &group.getEnhanceButton(),
                                                 &group.getPresetsDropdown(), &group.getAutoGainButton() };
        // For the second device the order is mute, enhance, presets, auto gain; swapping the ends
        // gives auto gain, enhance, presets, mute for the first.
        if (! row.muteFirst)
            std::swap (expected.front(), expected.back());

        // Either mute or auto gain can come first, so both must be kalmora::Button, since a
        // reference dynamic_cast throws on a mismatch.
        ASSERT_TRUE (window->focus (dynamic_cast<kalmora::Button&> (*expected.front()).getInnerButton()));
        // Starts at index 1 because index 0 already holds the focus; each Tab must land on the
        // next entry.
        for (size_t i = 1; i < expected.size(); ++i)
        {
            SCOPED_TRACE (i);
            window->pressKey (juce::KeyPress (juce::KeyPress::tabKey));
            EXPECT_TRUE (focusLandsIn (*expected[i], "Tab moves on"));
        }
    }
}

TEST_F (PreampControlsWindowTest, FocusGoesToTheCountdownWhenARunStartsAndToAutoGainWhenItEnds)
{
    connectKalmoraTwo();
    auto& controls = addControls (PreampRole::guest);
    auto& autoGain = controls.getButtonGroup().getAutoGainButton();
    ASSERT_TRUE (window->focus (autoGain.getInnerButton()));

    // The run starts through the message loop, so the test waits for the model before checking
    // focus.
    window->click (autoGain);
    ASSERT_TRUE (pumpUntil ([&] { return model.isAutoGainInProgress (PreampRole::guest); }, "the run starts"));
    EXPECT_TRUE (focusLandsIn (controls.getAutoGainInProgress(), "the countdown takes the focus"));

    // Ending with success hands the focus back to the auto gain button that started the run.
    model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus::success);
    EXPECT_TRUE (focusLandsIn (autoGain, "Auto Gain takes the focus back"));
}

TEST_F (PreampControlsWindowTest, EditDeletesTheViewWhoseButtonIsClicking)
{
    connectKalmoraOne();
    auto& holder = window->add (std::make_unique<SwappingHolder> (model, PreampRole::host), { 0, 0, 420, 300 });
    ASSERT_NE (holder.getControls(), nullptr);

    // The click shows the edit panel, whose listener in the holder deletes the controls, including
    // the button still handling this click.
    window->click (holder.getControls()->getEnhanceEditButton());

    ASSERT_TRUE (pumpUntil ([&] { return holder.getControls() == nullptr; }, "the view is swapped out"));
    EXPECT_TRUE (model.isEnhanceEditPanelVisible (PreampRole::host));
}

TEST_F (PreampControlsWindowTest, APostedFocusTaskFindsItsViewGone)
{
    connectKalmoraOne();
    auto& holder = window->add (std::make_unique<SwappingHolder> (model, PreampRole::host), { 0, 0, 420, 300 });

    // The start posts the focus task and the group's; the view goes before either runs.
    model.startAutoGain (PreampRole::host);
    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::success);
    model.setEnhanceEditPanelVisibility (PreampRole::host, true);
    ASSERT_EQ (holder.getControls(), nullptr);

    // Runs the posted tasks; they must find their view gone without touching it.
    EXPECT_TRUE (drainMessages());
}

TEST_F (PreampControlsWindowTest, StatesThatReplaceThemselvesTouchNothingAfter)
{
    // Every transition runs inside the handler of the state it replaces; the address checker sees any
    // touch of the old state.
    connectKalmoraTwo();
    auto& controls = addControls();
    // Two rounds cover muting and unmuting with both a successful and a cancelled run, each state
    // replacing the previous one.
    for (int round = 0; round < 2; ++round)
    {
        model.setPreampMuteState (PreampRole::host, true);
        model.startAutoGain (PreampRole::host);
        model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::success);
        model.setPreampMuteState (PreampRole::host, false);
        model.startAutoGain (PreampRole::host);
        model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::cancelled);
    }
    // A disconnect followed by showing must bring the machine back to its default state from
    // wherever the rounds left it.
    controls.getStateMachine().onDeviceDisconnected();
    controls.getStateMachine().onPreampShowing();
    EXPECT_EQ (controls.getStateMachine().getCurrentStateId(),
               kalmora::PreampComponentStateMachine::StateId::defaultState);
    EXPECT_TRUE (drainMessages());
}

TEST_F (PreampControlsWindowTest, ScreenReadersFindTheControlsByName)
{
    connectKalmoraTwo();
    auto& controls = addControls();

    // Counts only handlers whose component is showing, so hidden captions or the idle countdown do
    // not add titles.
    auto titles = [&]
    {
        juce::StringArray found;
        for (auto* handler : collectHandlers (window->getContent().getAccessibilityHandler()))
            if (handler->getComponent().isShowing())
                found.add (handler->getTitle());
        return found;
    };

    auto shown = titles();
    for (const auto* title : { "Mic Level", "48V", "Edit", "Mute", "Enhance", "Auto Gain" })
        EXPECT_TRUE (shown.contains (title)) << title << " in " << shown.joinIntoString (", ");
    // The captions and the title label repeat what the controls say; the panel names the preamp.
    EXPECT_EQ (std::count (shown.begin(), shown.end(), "Mic Level"), 1);
    EXPECT_EQ (std::count (shown.begin(), shown.end(), "Mute"), 1);
    EXPECT_FALSE (shown.contains ("Host"));
    for (auto* label : std::vector<juce::Component*> {
             &controls.getTitle(), &controls.getSliderLabel(), &controls.getButtonGroup().getMuteCaption(),
             &controls.getButtonGroup().getEnhanceCaption(), &controls.getButtonGroup().getAutoGainCaption() })
        EXPECT_FALSE (label->isAccessible());

    model.startAutoGain (PreampRole::host);
    // Calling the timer directly gives the progress bar its title without waiting for a real tick.
    controls.getAutoGainInProgress().timerCallback();
    auto* bar = controls.getAutoGainInProgress().getProgressBar().getAccessibilityHandler();
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getRole(), juce::AccessibilityRole::progressBar);
    // Only the suffix is checked because the number of seconds depends on how much of the run has
    // passed.
    EXPECT_TRUE (bar->getTitle().endsWith (" seconds remaining")) << bar->getTitle();
    EXPECT_TRUE (titles().contains ("Cancel Auto Gain"));
}

TEST_F (PreampControlsWindowTest, ADoubleClickReturnsTheFaderToZeroAndWritesIt)
{
    connectKalmoraOne();
    // 40 dB with a floor of -128 dB; the fader must read 40 before the double click.
    model.setPreampGainLevel (PreampRole::host, utils::Level::fromDecibels (40.0f, -128.0f));
    auto& slider = addControls().getGainSlider();
    ASSERT_EQ (slider.getValue(), 40.0);

    const auto where = window->getContent().getLocalPoint (&slider, slider.getLocalBounds().getCentre()).toFloat();
    const auto time = juce::Time::currentTimeMillis();
    // Two press and release pairs 50 ms apart, each release 10 ms after its press, all at the
    // fader's centre with explicit timestamps so the double click is recognised the same way on
    // every run.
    for (auto offset : { 0, 50 })
    {
        window->getPeer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, time + offset);
        window->getPeer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, {},
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, time + offset + 10);
    }

    // 0 dB is a linear gain of 1.0, so the model holds exactly 1.0 once the reset is written.
    ASSERT_TRUE (pumpUntil ([&] { return model.getPreampGainLevel (PreampRole::host).toGain() == 1.0f; },
                            "0 dB reaches the model"));
    EXPECT_EQ (slider.getValue(), 0.0);
}

//==============================================================================
/** Paints the window's background behind the controls, as the page does. */
class Backdrop : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // Colour id 0 is the window background of the scheme.
        g.fillAll (getLookAndFeel().findColour (0));
    }
};

TEST_F (PreampControlsWindowTest, SnapshotsOfBothDevicesInBothSchemes)
{
    struct Row
    {
        const char* device;
        void (*connect) (kalmora::Model&);
        kalmora::ColourScheme::Role scheme;
    };

    for (const auto& row : std::vector<Row> { { "one", testsupport::connectKalmoraOne, kalmora::ColourScheme::Light },
                                              { "one", testsupport::connectKalmoraOne, kalmora::ColourScheme::Dark },
                                              { "two", testsupport::connectKalmoraTwo, kalmora::ColourScheme::Light },
                                              { "two", testsupport::connectKalmoraTwo, kalmora::ColourScheme::Dark } })
    {
        const juce::String schemeName = row.scheme == kalmora::ColourScheme::Dark ? "dark" : "light";
        for (const juce::String state : { "default", "muted", "autogain" })
        {
            SCOPED_TRACE ((juce::String (row.device) + " " + schemeName + " " + state).toStdString());
            // The scheme is set on a fresh model and the look and feel rebuilt from it, so each
            // row paints in its own scheme.
            kalmora::Model fresh;
            model = fresh;
            model.setColourScheme (row.scheme);
            useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
            row.connect (model);
            model.setEnhancePresetIndex (PreampRole::host, 2);
            model.setPreampGainLevel (PreampRole::host, utils::Level::fromDecibels (35.0f, -128.0f));
            if (state == "muted")
                model.setPreampMuteState (PreampRole::host, true);

            Backdrop backdrop;
            backdrop.setBounds (0, 0, 420, 300);
            // The controls live on the stack under the backdrop, outside the window, and are
            // destroyed before it because they are declared later.
            kalmora::MainPreampControls controls (model, PreampRole::host);
            backdrop.addAndMakeVisible (controls);
            controls.setBounds (backdrop.getLocalBounds());
            if (state == "autogain")
            {
                model.startAutoGain (PreampRole::host);
                controls.getAutoGainInProgress().timerCallback();
            }
            // One meter tick gives the meter a level to draw before the snapshot.
            controls.getMeterFeed().tick();

            const auto image =
                snapshotToFile (backdrop, "preamp-main-" + juce::String (row.device) + "-" + schemeName + "-" + state);
            // The meter bar shows signal in the preamp's own colours, not the backdrop's.
            const auto meter = controls.getLevelMeter().getMeterBounds();
            // Pixel (2, 2) samples the backdrop; the meter pixel 4 px inside its left edge, at its
            // vertical centre, must differ from it.
            const auto background = image.getPixelAt (2, 2);
            EXPECT_NE (image.getPixelAt (meter.getX() + 4, meter.getCentreY()), background);
        }
    }
}

} // namespace
