/*
 * Tests the main preamp controls and their parts. PreampComponentStateMachine chooses one of four
 * states (inactive, default, muted, auto gain running) from the model's mute and auto-gain flags,
 * and MainPreampControls applies that state's answers to its button group, countdown and fader.
 * Applied reads those answers back from the controls, so the tables can compare whole snapshots.
 * Other tests cover the gain fader's decibel mapping, isolation between the host and guest roles,
 * phantom power and the clip lamp, layout, the AutoGainInProgress countdown run on an injected
 * clock, and PreampButtonGroup's order, sizes, captions, colours and syncing with the model.
 * RecordingModelListener records each listener call as a string, with the role in parentheses: 0
 * for host and 1 for guest.
 */
#include "preamp/AutoGainInProgress.h"
#include "preamp/MainPreampControls.h"
#include "preamp/PreampButtonGroup.h"
#include "preamp/PreampComponentState.h"

#include <widgets/LookAndFeel.h>

#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::PreampRole;
using StateId = kalmora::PreampComponentStateMachine::StateId;

class PreampControlsTest : public testsupport::UiTest
{
protected:
    // The device connection is left to each test, because the button order and the initial state
    // depend on which device is connected.
    PreampControlsTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    // The fixed 420×300 bounds run the layout, which the layout and overlap checks rely on.
    std::unique_ptr<kalmora::MainPreampControls> makeControls (PreampRole role = PreampRole::host)
    {
        auto controls = std::make_unique<kalmora::MainPreampControls> (model, role);
        controls->setBounds (0, 0, 420, 300);
        return controls;
    }
};

/** What the state machine applied to the controls, read off the controls themselves. */
struct Applied
{
    bool autoGainEnabled, muteEnabled, groupVisible, countdownVisible, sliderEditable;

    // The defaulted equality lets EXPECT_EQ compare whole snapshots, and operator<< lets gtest
    // print a mismatch field by field.
    bool operator== (const Applied&) const = default;
};

std::ostream& operator<< (std::ostream& stream, const Applied& applied)
{
    return stream << "{autoGain " << applied.autoGainEnabled << ", mute " << applied.muteEnabled << ", group "
                  << applied.groupVisible << ", countdown " << applied.countdownVisible << ", slider "
                  << applied.sliderEditable << "}";
}

Applied readApplied (kalmora::MainPreampControls& controls)
{
    auto& group = controls.getButtonGroup();
    // Slider editability is read as whether the inner slider is enabled. Group and countdown
    // visibility are read as component visibility.
    return { group.getAutoGainButton().isEnabled(), group.getMuteButton().isEnabled(), group.isVisible(),
             controls.getAutoGainInProgress().isVisible(), controls.getGainSlider().getInnerSlider().isEnabled() };
}

// The four expected snapshots are these. Inactive has everything off. Default enables every
// control and hides the countdown. Muted leaves only the mute button enabled and locks the fader.
// Running keeps the auto-gain button enabled and shows the countdown in place of the button group.
const Applied inactiveApplied { false, false, false, false, false };
const Applied defaultApplied { true, true, true, false, true };
const Applied mutedApplied { false, true, true, false, false };
const Applied runningApplied { true, false, false, true, false };

//==============================================================================
TEST_F (PreampControlsTest, EachStateAnswersItsEightQueries)
{
    struct Row
    {
        StateId id;
        std::vector<bool> answers; // mute, enhance, auto gain, slider, metering, lightboxed, group, countdown
    };

    const std::vector<Row> table {
        { StateId::inactive, { false, false, false, false, false, false, false, false } },
        { StateId::defaultState, { true, true, true, true, true, false, true, false } },
        { StateId::muted, { true, true, false, false, false, false, true, false } },
        { StateId::autoGainRunning, { false, false, true, false, true, true, false, true } },
    };

    connectKalmoraOne();
    auto controls = makeControls();
    auto& machine = controls->getStateMachine();
    for (const auto& row : table)
    {
        SCOPED_TRACE (static_cast<int> (row.id));
        // createState builds a state object on its own, without making it the machine's current
        // state, so each row can query a state directly.
        const auto state = kalmora::PreampComponentStateMachine::createState (row.id, machine, model, PreampRole::host);
        ASSERT_NE (state, nullptr);
        const std::vector<bool> answers { state->getMuteButtonEnabled(),     state->getEnhanceButtonEnabled(),
                                          state->getAutoGainButtonEnabled(), state->getGainSliderEditable(),
                                          state->getMeteringEnabled(),       state->getPreampIsLightboxed(),
                                          state->getButtonGroupVisible(),    state->getAutoGainInProgressVisible() };
        EXPECT_EQ (answers, row.answers);
    }

    // Id 4 is one past the four states in the table, and createState returns null for it.
    EXPECT_EQ (
        kalmora::PreampComponentStateMachine::createState (static_cast<StateId> (4), machine, model, PreampRole::host),
        nullptr);
}

TEST (PreampStateQueries, AutoGainWinsOverMute)
{
    using Machine = kalmora::PreampComponentStateMachine;
    // The first argument is whether auto gain is running and the second is the mute flag. When
    // both are true, auto gain running wins.
    EXPECT_EQ (Machine::getStateType (false, false), StateId::defaultState);
    EXPECT_EQ (Machine::getStateType (false, true), StateId::muted);
    EXPECT_EQ (Machine::getStateType (true, false), StateId::autoGainRunning);
    EXPECT_EQ (Machine::getStateType (true, true), StateId::autoGainRunning);
}

// The flags are set before the controls exist, so the first state comes straight from the flags
// and not from a transition. The fader label is hidden only while a run is in progress.
TEST_F (PreampControlsTest, ControlsBuiltOnEachPairOfFlagsStartInTheStateTheyImply)
{
    struct Row
    {
        bool running, muted;
        StateId state;
        Applied applied;
    };

    const std::vector<Row> table {
        { false, false, StateId::defaultState, defaultApplied },
        { false, true, StateId::muted, mutedApplied },
        { true, false, StateId::autoGainRunning, runningApplied },
        { true, true, StateId::autoGainRunning, runningApplied },
    };

    connectKalmoraTwo();
    for (const auto& row : table)
    {
        SCOPED_TRACE (::testing::Message() << "running " << row.running << ", muted " << row.muted);
        model.setPreampMuteState (PreampRole::guest, row.muted);
        if (row.running)
            model.startAutoGain (PreampRole::guest);
        else
            model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus::success);

        auto controls = makeControls (PreampRole::guest);
        EXPECT_EQ (controls->getStateMachine().getCurrentStateId(), row.state);
        EXPECT_EQ (readApplied (*controls), row.applied);
        EXPECT_EQ (controls->getSliderLabel().isVisible(), ! row.running);
    }
}

// Each row resets the model, applies its setup writes, builds the controls, and then makes one
// write. The last row shows that muting during a run does not leave the running state.
TEST_F (PreampControlsTest, ModelWritesMoveTheControlsThroughTheTransitionTable)
{
    using Write = std::function<void (kalmora::Model&)>;
    const Write mute = [] (kalmora::Model& m) { m.setPreampMuteState (PreampRole::host, true); };
    const Write unmute = [] (kalmora::Model& m) { m.setPreampMuteState (PreampRole::host, false); };
    const Write start = [] (kalmora::Model& m) { m.startAutoGain (PreampRole::host); };
    const Write end = [] (kalmora::Model& m)
    { m.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::success); };

    struct Row
    {
        const char* name;
        std::vector<Write> setup; // before the controls are built
        Write event;
        StateId after;
        Applied applied;
    };

    const std::vector<Row> table {
        { "default, muted", {}, mute, StateId::muted, mutedApplied },
        { "default, run starts", {}, start, StateId::autoGainRunning, runningApplied },
        { "default, unmute of an unmuted preamp", {}, unmute, StateId::defaultState, defaultApplied },
        { "muted, unmuted", { mute }, unmute, StateId::defaultState, defaultApplied },
        { "muted, run starts", { mute }, start, StateId::autoGainRunning, runningApplied },
        { "running, run ends", { start }, end, StateId::defaultState, defaultApplied },
        { "running, muted on the device", { start }, mute, StateId::autoGainRunning, runningApplied },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        kalmora::Model fresh;
        // Assigning a fresh Model resets all state between rows but keeps the same object, which
        // the fixture and the look-and-feel refer to.
        model = fresh;
        connectKalmoraOne();
        for (const auto& write : row.setup)
            write (model);

        auto controls = makeControls();
        row.event (model);
        EXPECT_EQ (controls->getStateMachine().getCurrentStateId(), row.after);
        EXPECT_EQ (readApplied (*controls), row.applied);
    }
}

// The mute is written after the run starts, while the controls show the running state. When the
// run ends, the machine must pick up the mute it did not show and land in the muted state with the
// mute button on.
TEST_F (PreampControlsTest, ARunThatEndsOnAMutedPreampLeavesTheControlsMuted)
{
    // The device copy writes the mute before it reports a run already in progress, and a mute pressed
    // on the device during a run is not shown until the run ends.
    connectKalmoraTwo();
    model.startAutoGain (PreampRole::host);
    auto controls = makeControls();
    model.setPreampMuteState (PreampRole::host, true);

    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::success);

    EXPECT_EQ (controls->getStateMachine().getCurrentStateId(), StateId::muted);
    EXPECT_EQ (readApplied (*controls), mutedApplied);
    EXPECT_TRUE (controls->getButtonGroup().getMuteButton().getToggleState());
}

// Disconnecting puts the machine in the inactive state, and model writes do not move it from
// there. onPreampShowing works the state out again from the current flags. Mute is false by then,
// so the result is the default state.
TEST_F (PreampControlsTest, AnInactiveMachineComesBackWhenThePreampShowsWithADevice)
{
    connectKalmoraOne();
    model.setPreampMuteState (PreampRole::host, true);
    auto controls = makeControls();
    auto& machine = controls->getStateMachine();

    machine.onDeviceDisconnected();
    EXPECT_EQ (machine.getCurrentStateId(), StateId::inactive);
    EXPECT_EQ (readApplied (*controls), inactiveApplied);

    // Inactive ignores the model's flags until the preamp shows again.
    model.setPreampMuteState (PreampRole::host, false);
    EXPECT_EQ (machine.getCurrentStateId(), StateId::inactive);

    machine.onPreampShowing();
    EXPECT_EQ (machine.getCurrentStateId(), StateId::defaultState);
    EXPECT_EQ (readApplied (*controls), defaultApplied);
}

//==============================================================================
TEST_F (PreampControlsTest, TheFaderShowsTheGainInDecibelsAndWritesSnappedValuesBack)
{
    connectKalmoraOne();
    model.setPreampGainLevel (PreampRole::host, utils::Level (0.0f));
    auto controls = makeControls();
    auto& slider = controls->getGainSlider();

    // getGainSliderValue maps silence to -128, which the fader shows at its lowest value of 0.
    EXPECT_EQ (slider.getValue(), 0.0) << "silence puts the fader at its minimum";

    // 70.4 dB snaps to 70, and the snapped value reaches the model once the change is announced.
    model.setPreampGainLevel (PreampRole::host, utils::Level::fromDecibels (70.4f, -128.0f));
    EXPECT_EQ (slider.getValue(), 70.0);
    // The fader snaps to 70 at once, but the snapped level reaches the model only after the change
    // is announced, so the test pumps until it arrives.
    ASSERT_TRUE (pumpUntil (
        [&] {
            return std::abs (kalmora::getGainSliderValue (model.getPreampGainLevel (PreampRole::host)) - 70.0) < 1.0e-4;
        },
        "the snapped gain is written back"));

    // Moving the fader to 0 writes unity gain (0 dB), not silence, so a fader at its lowest point
    // does not mute.
    slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (model.getPreampGainLevel (PreampRole::host).toGain(), 1.0f) << "0 dB is unity, not silence";

    struct Row
    {
        float gain;
        double decibels;
    };
    // Gains of 0 or below hit the -128 dB floor. A gain of 1 is 0 dB and a gain of 10 is 20 dB.
    // getGainLevel reverses this, so -128 gives a gain of 0 and 20 gives a gain of 10.
    for (const auto& row : std::vector<Row> { { 0.0f, -128.0 }, { -1.0f, -128.0 }, { 1.0f, 0.0 }, { 10.0f, 20.0 } })
        EXPECT_NEAR (kalmora::getGainSliderValue (utils::Level (row.gain)), row.decibels, 1.0e-4) << row.gain;
    EXPECT_EQ (kalmora::getGainLevel (-128.0).toGain(), 0.0f);
    EXPECT_NEAR (kalmora::getGainLevel (20.0).toGain(), 10.0f, 1.0e-4f);
}

// Every guest-side write must leave both the host controls and a separate host button group
// unchanged. RecordingModelListener lets the test check that no recorded call names role 0.
TEST_F (PreampControlsTest, ChangesOfTheOtherPreampLeaveTheseControlsAlone)
{
    connectKalmoraTwo();
    auto host = makeControls (PreampRole::host);
    auto hostGroup = std::make_unique<kalmora::PreampButtonGroup> (model, PreampRole::host);
    const auto gainBefore = host->getGainSlider().getValue();
    const auto phantomBefore = host->getPhantomPowerButton().getToggleState();
    testsupport::RecordingModelListener writes (model);

    model.setPreampGainLevel (PreampRole::guest, utils::Level (2.0f));
    model.setPreampMuteState (PreampRole::guest, true);
    model.setPhantomPowerEnabled (PreampRole::guest, ! phantomBefore);
    model.setPreampEnhanced (PreampRole::guest, true);
    model.setEnhancePresetIndex (PreampRole::guest, 3);
    model.startAutoGain (PreampRole::guest);
    ASSERT_TRUE (drainMessages());

    EXPECT_EQ (host->getGainSlider().getValue(), gainBefore);
    EXPECT_EQ (host->getPhantomPowerButton().getToggleState(), phantomBefore);
    EXPECT_EQ (host->getStateMachine().getCurrentStateId(), StateId::defaultState);
    EXPECT_TRUE (host->getSliderLabel().isVisible());
    EXPECT_FALSE (host->getAutoGainInProgress().isCounting());
    for (auto* group : { &host->getButtonGroup(), hostGroup.get() })
    {
        EXPECT_FALSE (group->getMuteButton().getToggleState());
        EXPECT_FALSE (group->getEnhanceButton().getToggleState());
        EXPECT_FALSE (group->getAutoGainButton().getToggleState());
        EXPECT_EQ (group->getPresetsDropdown().getSelectedItemIndex(), 0);
    }
    // Six writes of the guest, nothing of the host's own.
    for (const auto& call : writes.calls)
        EXPECT_EQ (call.find ("(0)"), std::string::npos) << call;
}

TEST_F (PreampControlsTest, FortyEightVoltsAndTheClipLampWorkThroughTheModel)
{
    connectKalmoraTwo();
    auto host = makeControls (PreampRole::host);
    auto guest = makeControls (PreampRole::guest);
    const auto hostPhantom = model.isPhantomPowerEnabled (PreampRole::host);
    const auto guestPhantom = model.isPhantomPowerEnabled (PreampRole::guest);

    // The phantom-power click reaches the model asynchronously. Only the host flag may change, and
    // a later model write must move the button back.
    host->getPhantomPowerButton().getInnerButton().triggerClick();
    ASSERT_TRUE (
        pumpUntil ([&] { return model.isPhantomPowerEnabled (PreampRole::host) != hostPhantom; }, "48V toggles"));
    EXPECT_EQ (model.isPhantomPowerEnabled (PreampRole::guest), guestPhantom);

    model.setPhantomPowerEnabled (PreampRole::host, hostPhantom);
    EXPECT_EQ (host->getPhantomPowerButton().getToggleState(), hostPhantom);

    // A clipping level lights both lamps; clearing one through the model puts out both.
    model.setMeterLevels (kalmora::MixerChannelRole::host, { utils::Level (2.0f) });
    model.setMeterLevels (kalmora::MixerChannelRole::guest, { utils::Level (2.0f) });
    host->getMeterFeed().tick();
    guest->getMeterFeed().tick();
    ASSERT_TRUE (host->getLevelMeter().getClipIndicator().isEnabled());
    ASSERT_TRUE (guest->getLevelMeter().getClipIndicator().isEnabled());

    host->getLevelMeter().onClipIndicatorClicked();
    EXPECT_FALSE (host->getLevelMeter().getClipIndicator().isEnabled());
    EXPECT_FALSE (guest->getLevelMeter().getClipIndicator().isEnabled());
}

TEST_F (PreampControlsTest, TheFaderLiesOverTheMeterBar)
{
    connectKalmoraOne();
    auto controls = makeControls();
    auto& meter = controls->getLevelMeter();
    auto& slider = controls->getGainSlider();

    // The meter is 40 pixels high, and the fader bounds minus the fader's margin sit exactly on
    // the meter bar. Across the header, the title, the 48V button and the edit button run left to
    // right, and the edit button ends 8 pixels from the right edge.
    EXPECT_EQ (meter.getHeight(), 40);
    EXPECT_EQ (slider.getMargin().subtractedFrom (slider.getBounds()), meter.getMeterBounds());
    EXPECT_LT (controls->getTitle().getRight(), controls->getPhantomPowerButton().getX());
    EXPECT_LT (controls->getPhantomPowerButton().getRight(), controls->getEnhanceEditButton().getX());
    EXPECT_EQ (controls->getEnhanceEditButton().getRight(), 420 - 8);
}

//==============================================================================
class CountdownTest : public PreampControlsTest
{
protected:
    CountdownTest() { connectKalmoraTwo(); }

    kalmora::AutoGainInProgress makeCountdown (PreampRole role = PreampRole::host)
    {
        return kalmora::AutoGainInProgress (model, role, [this] { return now; });
    }

    void advance (double seconds) { now = now + juce::RelativeTime::seconds (seconds); }

    // A fixed starting instant, so the texts depend only on the offsets the tests add.
    juce::Time now { juce::Time (2026, 0, 1, 12, 0) };
};

// The texts work out the remaining time in two ways. At 2.3 s, 7.7 s remain: the label rounds that
// to 8 and the title takes the ceiling, also 8. At 2.6 s, 7.4 s remain: the label shows 7 while
// the title still shows 8. Progress is the elapsed time divided by 10, for example 0.23 at 2.3 s.
TEST_F (CountdownTest, TheTextsCountDownOnTheClock)
{
    kalmora::AutoGainInProgress countdown (model, PreampRole::host, [this] { return now; });
    model.startAutoGain (PreampRole::host);
    ASSERT_TRUE (countdown.isCounting());
    EXPECT_TRUE (countdown.getProgressBar().isVisible());

    struct Row
    {
        double secondsIn;
        const char* label;
        const char* title;
        float progress;
    };

    const std::vector<Row> table {
        { 0.0, "Speak at your normal volume for 10", "10 seconds remaining", 0.0f },
        { 2.3, "Speak at your normal volume for 8", "8 seconds remaining", 0.23f },
        { 2.6, "Speak at your normal volume for 7", "8 seconds remaining", 0.26f },
        { 9.99, "Speak at your normal volume for 0", "1 seconds remaining", 0.999f },
    };

    const auto start = now;
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.secondsIn);
        now = start + juce::RelativeTime::seconds (row.secondsIn);
        countdown.timerCallback();
        EXPECT_EQ (countdown.getLabel().getText(), row.label);
        EXPECT_EQ (countdown.getProgressBar().getTitle(), row.title);
        EXPECT_NEAR (countdown.getProgressBar().getNormalisedProgress(), row.progress, 1.0e-4f);
        EXPECT_TRUE (countdown.isCounting());
    }

    // Past ten seconds the count stops whatever the device does, showing its last values.
    now = start + juce::RelativeTime::seconds (10.5);
    countdown.timerCallback();
    EXPECT_FALSE (countdown.isCounting());
    EXPECT_EQ (countdown.getLabel().getText(), "Speak at your normal volume for 0");
    EXPECT_TRUE (model.isAutoGainInProgress (PreampRole::host));
}

// A countdown built while a run is already in progress has no start time to count from. It hides
// the bar and shows the text for 10 seconds until the next start.
TEST_F (CountdownTest, ACountdownBuiltDuringARunShowsNoBarAndTheInitialText)
{
    model.startAutoGain (PreampRole::host);
    kalmora::AutoGainInProgress countdown (model, PreampRole::host, [this] { return now; });

    EXPECT_FALSE (countdown.getProgressBar().isVisible());
    EXPECT_FALSE (countdown.isCounting());
    EXPECT_EQ (countdown.getLabel().getText(), "Speak at your normal volume for 10");

    // It counts again from the next start.
    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::success);
    model.startAutoGain (PreampRole::host);
    EXPECT_TRUE (countdown.getProgressBar().isVisible());
    EXPECT_TRUE (countdown.isCounting());
}

// The first run ends with success, so the status only reads cancelled if the cancel writes it. The
// listener looks at the status when the guest ("(1)") run flag clears, and checks that the status
// was already cancelled at that moment.
TEST_F (CountdownTest, CancelStoresStatusTwoBeforeTheFlagClears)
{
    kalmora::AutoGainInProgress countdown (model, PreampRole::guest, [this] { return now; });
    model.setPreampGainLevel (PreampRole::guest, utils::Level (1.0f));
    model.startAutoGain (PreampRole::guest);
    model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus::success);
    model.startAutoGain (PreampRole::guest);

    std::vector<kalmora::AutoGainExitStatus> statusWhenFlagCleared;
    testsupport::RecordingModelListener listener (model);
    listener.onCall = [&] (const std::string& call)
    {
        if (call == "modelAutoGainStateChanged(1)" && ! model.isAutoGainInProgress (PreampRole::guest))
            statusWhenFlagCleared.push_back (model.getAutoGainExitStatus (PreampRole::guest));
    };

    countdown.getCancelButton().getInnerButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! model.isAutoGainInProgress (PreampRole::guest); }, "the run is cancelled"));

    EXPECT_EQ (statusWhenFlagCleared, std::vector { kalmora::AutoGainExitStatus::cancelled });
    EXPECT_FALSE (countdown.isCounting());
}

// Guest runs must neither start nor stop the host count. The host count started at the same clock
// time, so after 3 s it reads 7.
TEST_F (CountdownTest, ARunOnTheOtherPreampNeitherStartsNorStopsTheCount)
{
    kalmora::AutoGainInProgress countdown (model, PreampRole::host, [this] { return now; });

    model.startAutoGain (PreampRole::guest);
    EXPECT_FALSE (countdown.isCounting());

    model.startAutoGain (PreampRole::host);
    advance (3.0);
    model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus::success);
    EXPECT_TRUE (countdown.isCounting());
    countdown.timerCallback();
    EXPECT_EQ (countdown.getLabel().getText(), "Speak at your normal volume for 7");
}

//==============================================================================
class ButtonGroupTest : public PreampControlsTest
{
protected:
    // Sorts the buttons by x position so the test reads them in the order they appear on screen,
    // not the order they were declared.
    static std::vector<juce::String> readLeftToRight (kalmora::PreampButtonGroup& group)
    {
        std::vector<kalmora::Button*> buttons { &group.getMuteButton(), &group.getEnhanceButton(),
                                                &group.getAutoGainButton() };
        std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
        std::vector<juce::String> titles;
        for (auto* button : buttons)
            titles.push_back (button->getTitle());
        return titles;
    }
};

// One device puts Auto Gain first and the other puts Mute first, for both roles.
TEST_F (ButtonGroupTest, TheDeviceTypeOrdersTheButtons)
{
    struct Row
    {
        void (*connect) (kalmora::Model&);
        PreampRole role;
        std::vector<juce::String> order;
    };

    const std::vector<Row> table {
        { testsupport::connectKalmoraOne, PreampRole::host, { "Auto Gain", "Enhance", "Mute" } },
        { testsupport::connectKalmoraTwo, PreampRole::host, { "Mute", "Enhance", "Auto Gain" } },
        { testsupport::connectKalmoraTwo, PreampRole::guest, { "Mute", "Enhance", "Auto Gain" } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (static_cast<int> (row.role));
        kalmora::Model fresh;
        row.connect (fresh);
        kalmora::PreampButtonGroup group (fresh, row.role);
        group.setBounds (0, 0, 390, 100);

        EXPECT_EQ (readLeftToRight (group), row.order);
        // Gaps of a third of a button: 13 thirds over 390 pixels, 30 pixels each.
        EXPECT_EQ (group.getEnhanceButton().getBounds(), juce::Rectangle<int> (150, 0, 90, 55));
        // The dropdown is a 25-pixel square set 2 pixels in from the enhance button's bottom-right
        // corner (240, 55), which puts it at (213, 28).
        EXPECT_EQ (group.calculatePresetsDropdownBounds(), juce::Rectangle<int> (240 - 2 - 25, 55 - 2 - 25, 25, 25));
        EXPECT_EQ (group.getPresetsDropdown().getBounds(), group.calculatePresetsDropdownBounds());
    }
}

TEST_F (ButtonGroupTest, ButtonsTakeFiftyFivePixelsAndCaptionsTheRest)
{
    connectKalmoraOne();
    kalmora::PreampButtonGroup group (model, PreampRole::host);

    struct Row
    {
        int height, buttons, captions;
    };
    // Buttons take at most 55 pixels of height and captions get whatever remains. A height of 40
    // leaves no room for captions, and 100 gives 55 and 45.
    for (const auto& row : std::vector<Row> { { 40, 40, 0 }, { 100, 55, 45 } })
    {
        SCOPED_TRACE (row.height);
        group.setBounds (0, 0, 390, row.height);
        for (kalmora::Button* button : std::vector<kalmora::Button*> {
                 &group.getMuteButton(), &group.getEnhanceButton(), &group.getAutoGainButton() })
        {
            EXPECT_EQ (button->getY(), 0);
            EXPECT_EQ (button->getHeight(), row.buttons);
        }
        for (auto* caption : { &group.getMuteCaption(), &group.getEnhanceCaption(), &group.getAutoGainCaption() })
        {
            EXPECT_EQ (caption->getY(), row.buttons);
            EXPECT_EQ (caption->getHeight(), row.captions);
        }
        EXPECT_EQ (group.getAutoGainCaption().getBounds().getCentreX(),
                   group.getAutoGainButton().getBounds().getCentreX());
    }
}

// In a 300-pixel group, each caption is limited to its button's width plus half the gap on each
// side, with 1 pixel of rounding, and stays centred under its button. fitText must then fit the
// text within those bounds without squeezing it below the minimum horizontal scale.
TEST_F (ButtonGroupTest, ACaptionLongerThanItsButtonsShareIsKeptToItAndFittedWhole)
{
    connectKalmoraOne();
    kalmora::PreampButtonGroup group (model, PreampRole::host);
    // Long captions, as some translations have them, in a narrow group.
    group.getAutoGainCaption().setText ("Automatic level setting");
    group.getMuteCaption().setText ("Microphone off");
    group.setBounds (0, 0, 300, 100);

    const auto& first = group.getAutoGainButton();
    const auto& middle = group.getEnhanceButton();
    const auto gap = middle.getX() - first.getRight();
    ASSERT_GT (gap, 0);

    const std::vector<std::pair<trelvane::Label*, const juce::Component*>> captions {
        { &group.getAutoGainCaption(), &group.getAutoGainButton() },
        { &group.getEnhanceCaption(), &group.getEnhanceButton() },
        { &group.getMuteCaption(), &group.getMuteButton() },
    };
    for (const auto& [caption, anchor] : captions)
    {
        SCOPED_TRACE (caption->getText());
        ASSERT_GT (caption->getMinimumWidth(), 0.0f);
        const auto& button = *anchor;
        // Within its button and half the gap on either side, still centred under it.
        EXPECT_GE (caption->getX(), button.getX() - gap / 2 - 1);
        EXPECT_LE (caption->getRight(), button.getRight() + gap / 2 + 1);
        EXPECT_NEAR (caption->getBounds().getCentreX(), button.getBounds().getCentreX(), 1);

        const auto fit = caption->fitText();
        ASSERT_TRUE (fit.has_value());
        EXPECT_GE (fit->horizontalScale, trelvane::Label::minimumHorizontalScale);
        EXPECT_TRUE (caption->getLocalBounds().toFloat().expanded (0.01f).contains (fit->area)) << fit->area.toString();
    }
    // This checks that the long text really was wider than its caption, so the fitting path was
    // actually run.
    EXPECT_GT (group.getAutoGainCaption().getMinimumWidth(), static_cast<float> (group.getAutoGainCaption().getWidth()))
        << "the long caption needed fitting";
}

// The dropdown icon takes the enhance button's off or on content colour. The dark scheme is chosen
// because the test needs the two colours to differ.
TEST_F (ButtonGroupTest, TheDropdownTakesTheEnhanceButtonsContentColour)
{
    // In the dark scheme the icon's colours differ between off and on.
    model.setColourScheme (kalmora::ColourScheme::Dark);
    connectKalmoraOne();
    kalmora::PreampButtonGroup group (model, PreampRole::host);
    auto& enhance = group.getEnhanceButton();
    const auto offColour = enhance.findColour (kalmora::Button::contentColourId);
    const auto onColour = enhance.findColour (kalmora::Button::toggledContentColourId);
    ASSERT_NE (offColour, onColour);
    auto dropdownColour = [&] { return group.getPresetsDropdown().findColour (kalmora::Button::contentColourId); };

    EXPECT_EQ (dropdownColour(), offColour);

    model.setPreampEnhanced (PreampRole::host, true);
    EXPECT_EQ (dropdownColour(), onColour) << "a change from elsewhere";

    enhance.getInnerButton().triggerClick();
    ASSERT_TRUE (
        pumpUntil ([&] { return ! model.isPreampEnhanced (PreampRole::host); }, "the click turns enhance off"));
    EXPECT_EQ (dropdownColour(), offColour) << "a click";
}

// The dropdown follows the guest's preset index, and the only recorded call is the index change
// itself, on role 1. Enhance stays off until the user picks a preset from the box.
TEST_F (ButtonGroupTest, ThePresetDropdownFollowsThePresetIndexWithoutWriting)
{
    connectKalmoraTwo();
    // The group is built before the device's state is copied into the model.
    kalmora::PreampButtonGroup group (model, PreampRole::guest);
    auto& dropdown = group.getPresetsDropdown();
    ASSERT_EQ (dropdown.getSelectedItemIndex(), 0);

    testsupport::RecordingModelListener writes (model);
    writes.calls.clear();
    model.setEnhancePresetIndex (PreampRole::guest, 2);
    EXPECT_EQ (dropdown.getSelectedItemIndex(), 2);
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (writes.calls, std::vector<std::string> { "modelEnhancePresetChanged(1)" });
    EXPECT_FALSE (model.isPreampEnhanced (PreampRole::guest));

    // Picking the first preset again is heard, and turns enhance on.
    dropdown.getBox().setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (model.getEnhancePresetIndex (PreampRole::guest), 0);
    EXPECT_TRUE (model.isPreampEnhanced (PreampRole::guest));
}

// Clicks reach the model asynchronously, hence pumpUntil. Model writes move the buttons without
// causing writes of their own, so only the test's two calls are recorded, both on role 0.
TEST_F (ButtonGroupTest, ClicksWriteTheModelAndModelChangesMoveTheButtons)
{
    connectKalmoraOne();
    kalmora::PreampButtonGroup group (model, PreampRole::host);

    group.getMuteButton().getInnerButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return model.isPreampMuted (PreampRole::host); }, "mute is written"));

    group.getAutoGainButton().getInnerButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return model.isAutoGainInProgress (PreampRole::host); }, "a run starts"));
    EXPECT_TRUE (group.getAutoGainButton().getToggleState());

    testsupport::RecordingModelListener writes (model);
    writes.calls.clear();
    model.setPreampMuteState (PreampRole::host, false);
    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::success);
    ASSERT_TRUE (drainMessages());
    EXPECT_FALSE (group.getMuteButton().getToggleState());
    EXPECT_FALSE (group.getAutoGainButton().getToggleState());
    EXPECT_EQ (writes.calls,
               (std::vector<std::string> { "modelPreampMuteChanged(0)", "modelAutoGainStateChanged(0)" }));
}

} // namespace
