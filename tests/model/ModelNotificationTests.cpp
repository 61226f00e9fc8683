/*
 * Tests how Model announces changes to its listeners. A Model is a handle on a shared tree: copies
 * share the tree, and a write through any handle is announced to the listeners of every handle.
 * RecordingModelListener records each callback as a string, with a role argument as its index. The
 * tests tie each setter to its one callback and check the change table the model announces from.
 * Meter levels stay on their own listener and source interfaces. Delivery order is fixed: within a
 * handle the newest listener comes first, and handles come in the order they began listening.
 * Listeners and handles added, removed or destroyed during an announcement are covered too.
 */
#include <ada/KalmoraProducts.h>
#include <model/Model.h>
#include <testsupport/MessageThreadForTheRun.h>
#include <testsupport/RecordingModelListener.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace
{

using kalmora::MixerChannelRole;
using kalmora::Model;
using kalmora::PreampRole;
using testsupport::RecordingModelListener;
using testsupport::specificationFor;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Calls = std::vector<std::string>;

/** A model with a known Kalmora Two and a second handle copied from it, each with a listener. */
struct TwoHandles : public ::testing::Test
{
    TwoHandles()
    {
        // Adds a device and gives it a known specification so that the device, preamp and mixer
        // nodes exist. The calls these steps raised are cleared, so each test starts from empty
        // records.
        model.addDevice ({});
        model.setDeviceSpecification (specificationFor (ada::kalmoraTwoProductId));
        first.calls.clear();
        second.calls.clear();
    }

    Model model;
    // Declared after model so it is copied from a constructed handle; the listeners follow for the
    // same reason.
    Model copy { model };
    RecordingModelListener first { model };
    RecordingModelListener second { copy };
};

//==============================================================================
// Each setter and the one callback it raises; writing the same value again raises nothing.
struct SetterCase
{
    const char* name;
    std::function<void (Model&)> change;
    // The callback as RecordingModelListener writes it, with the role as its index: the guest
    // preamp is 1 and the bluetooth mixer channel is 5.
    const char* callback;
};

// Built once and reused. Each change sets a value the fresh model does not hold, so the first call
// is a change and the same call through the other handle writes an equal value.
const std::vector<SetterCase>& setterCases()
{
    using Target = kalmora::autoGain::Target;
    static const std::vector<SetterCase> cases {
        { "language", [] (Model& m) { m.setLanguage (kalmora::german); }, "modelLanguageChanged()" },
        { "colour scheme", [] (Model& m) { m.setColourScheme (kalmora::ColourScheme::Dark); }, "modelColourSchemeChanged()" },
        { "settings panel", [] (Model& m) { m.setSettingsPanelVisibility (true); }, "modelSettingsPanelVisibilityChanged()" },
        { "update", [] (Model& m) { m.updateDevice(); }, "modelDeviceUpdateStarted()" },
        { "auto gain target", [] (Model& m) { m.setAutoGainTarget (Target::stream); }, "modelAutoGainTargetChanged()" },
        { "speakers", [] (Model& m) { m.setSpeakersMuted (true); }, "modelSpeakersMutedChanged()" },
        { "headphones", [] (Model& m) { m.setHeadphonesMuted (true); }, "modelHeadphonesMutedChanged()" },
        { "preamp gain", [] (Model& m) { m.setPreampGainLevel (PreampRole::guest, utils::Level (0.5f)); },
          "modelPreampGainLevelChanged(1)" },
        { "preamp mute", [] (Model& m) { m.setPreampMuteState (PreampRole::guest, true); }, "modelPreampMuteChanged(1)" },
        { "auto gain start", [] (Model& m) { m.startAutoGain (PreampRole::guest); }, "modelAutoGainStateChanged(1)" },
        { "enhance", [] (Model& m) { m.setPreampEnhanced (PreampRole::guest, true); }, "modelPreampEnhanceChanged(1)" },
        { "phantom power", [] (Model& m) { m.setPhantomPowerEnabled (PreampRole::guest, true); }, "modelPhantomPowerChanged(1)" },
        { "preset", [] (Model& m) { m.setEnhancePresetIndex (PreampRole::guest, 3); }, "modelEnhancePresetChanged(1)" },
        { "edit panel", [] (Model& m) { m.setEnhanceEditPanelVisibility (PreampRole::guest, true); },
          "modelEnhanceEditPanelVisibilityChanged(1)" },
        { "mixer gain", [] (Model& m) { m.setMixerGainLevel (MixerChannelRole::bluetooth, utils::Level (0.5f)); },
          "modelMixerGainLevelChanged(5)" },
        { "mixer mute", [] (Model& m) { m.setMixerMute (MixerChannelRole::bluetooth, true); }, "modelMixerMuteChanged(5)" },
    };
    return cases;
}

TEST_F (TwoHandles, EverySetterRaisesExactlyItsCallbackOnEveryHandleAndNothingForAnUnchangedValue)
{
    for (const auto& c : setterCases())
    {
        SCOPED_TRACE (c.name);
        first.calls.clear();
        second.calls.clear();

        // Written through model and heard on both handles.
        c.change (model);
        EXPECT_THAT (first.calls, ElementsAre (c.callback));
        EXPECT_THAT (second.calls, ElementsAre (c.callback));

        // The same change through the copy. The records must still hold only the first callback,
        // so the unchanged value raised nothing.
        c.change (copy);
        EXPECT_THAT (first.calls, ElementsAre (c.callback));
        EXPECT_THAT (second.calls, ElementsAre (c.callback));
    }
}

// The table the model announces changes from, read here as well: each row's property, written on a
// node of the row's type, raises the row's callback with that node's role, and nothing else.
TEST_F (TwoHandles, EachRowOfTheChangeTableRaisesItsCallbackForANodeOfItsType)
{
    using Row = Model::ChangeAnnouncement;
    const auto rows = Model::getChangeAnnouncements();
    // The row count is pinned, so a row added to or removed from the table fails here until this
    // test is looked at again.
    ASSERT_EQ (rows.size(), 19u);

    // The window tree's parent is the root, where rows with no node type are written.
    auto root = model.findWindowTree().getParent();
    // Each plain write uses a value not written before (1001, then 1002 and so on), so every write
    // is a change.
    int freshValue = 1000;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.property->toString().toStdString());

        Model scratch;
        // Records what a direct call of the row's callback looks like, on a separate scratch model
        // that nothing writes to.
        RecordingModelListener expected { scratch };
        auto node = root;

        // The callback is a member pointer of one of three shapes. Calling it on expected, with
        // the role of the node chosen here, produces the string the real announcement should
        // record.
        if (const auto* ofPreamp = std::get_if<Row::OfPreamp> (&row.callback))
        {
            node = model.findPreampTree (PreampRole::guest);
            (expected.**ofPreamp) (PreampRole::guest);
        }
        else if (const auto* ofMixerChannel = std::get_if<Row::OfMixerChannel> (&row.callback))
        {
            node = model.findMixerChannelTree (MixerChannelRole::bluetooth);
            (expected.**ofMixerChannel) (MixerChannelRole::bluetooth);
        }
        else
        {
            (expected.*std::get<Row::Plain> (row.callback))();
        }

        if (row.nodeType != nullptr)
        {
            // A typed row only means something if the node chosen above really has that type.
            ASSERT_TRUE (node.hasType (*row.nodeType));
        }

        // The update flag is written where the model keeps it: on the root, the opposite value first.
        if (row.updateInProgress.has_value())
            root.setProperty (*row.property, ! *row.updateInProgress, nullptr);

        // Cleared after the priming write, so only the announced change is compared.
        first.calls.clear();
        second.calls.clear();

        if (row.updateInProgress.has_value())
            root.setProperty (*row.property, *row.updateInProgress, nullptr);
        else
            node.setProperty (*row.property, ++freshValue, nullptr);

        // ElementsAreArray also requires exactly one call, so a write that raised a second
        // callback fails.
        EXPECT_THAT (first.calls, ElementsAreArray (expected.calls));
        EXPECT_THAT (second.calls, ElementsAreArray (expected.calls));
    }
}

TEST_F (TwoHandles, WritesThatNoCallbackAnnouncesRaiseNothing)
{
    // Each write changes state held in the tree, yet matches no Listener callback.
    const std::pair<const char*, std::function<void()>> writes[] = {
        { "meter levels", [&] { model.setMeterLevels (MixerChannelRole::guest, { utils::Level (0.5f), utils::Level (0.5f) }); } },
        { "feedback", [&] { model.setUserFeedbackIsOverdue (true); } },
        { "exit status alone",
          [&] { model.findPreampTree (PreampRole::host).setProperty (kalmora::preampTreeConstant::autoGainExitStatus, 1, nullptr); } },
        { "firmware fields",
          [&]
          {
              auto device = model.findDeviceTree();
              device.setProperty (kalmora::deviceTreeConstant::firmwareVersion, "9.9", nullptr);
              device.setProperty (kalmora::deviceTreeConstant::firmwareIsEncrypted, false, nullptr);
              device.setProperty (kalmora::deviceTreeConstant::isInMsdMode, true, nullptr);
              device.setProperty (kalmora::deviceTreeConstant::productId, juce::int64 (1), nullptr);
          } },
        { "enhance preset edit",
          [&] { model.getEnhancePresetModel (PreampRole::guest, 1)->setCompressionAmount (*kalmora::enhance::CompressionAmount::create (7.0f)); } },
        { "gain of a meter node",
          [&] { model.findMeterTree (MixerChannelRole::host).setProperty (kalmora::multiTreeConstant::gainDb, 3.0, nullptr); } },
        { "preferences", [&] { model.findPreferencesTree().setProperty (kalmora::preferencesTreeConstant::userAnalyticsConsent, true, nullptr); } },
    };

    for (const auto& [name, write] : writes)
    {
        // The writes run in turn without clearing, so the records must stay empty across all of
        // them.
        write();
        EXPECT_THAT (first.calls, IsEmpty()) << name;
        EXPECT_THAT (second.calls, IsEmpty()) << name;
    }
}

/** Records each meter announcement as the role's index. */
struct MeterLevelsRecorder : public Model::MeterLevelsListener
{
    // Keeps each announced role as its index, in order.
    void modelMeterLevelsChanged (MixerChannelRole role) override { roles.push_back (static_cast<int> (role)); }
    std::vector<int> roles;
};

TEST_F (TwoHandles, MeterLevelsAreAnnouncedOnlyToMeterListenersAndOnlyWhenTheyChange)
{
    // Added through one handle, heard for writes through any handle of the same tree.
    MeterLevelsRecorder recorder, removed;
    copy.addMeterLevelsListener (recorder);
    model.addMeterLevelsListener (removed);
    // removed is taken away at once and must hear nothing; recorder is added through the copy and
    // must still hear writes made through model.
    model.removeMeterLevelsListener (removed);

    const std::vector<utils::Level> loud { utils::Level (0.5f), utils::Level (0.25f) };
    model.setMeterLevels (MixerChannelRole::guest, loud);
    model.setMeterLevels (MixerChannelRole::guest, loud); // the same again: nothing changes
    copy.setMeterLevels (MixerChannelRole::host, { utils::Level (0.1f) });
    // Only guest's second level changes, from 0.25 to 0.0, and that still counts as a change.
    model.setMeterLevels (MixerChannelRole::guest, { utils::Level (0.5f), utils::Level (0.0f) });

    EXPECT_THAT (recorder.roles, ElementsAre (MixerChannelRole::guest, MixerChannelRole::host, MixerChannelRole::guest));
    EXPECT_THAT (removed.roles, IsEmpty());
    EXPECT_THAT (first.calls, IsEmpty()) << "meter levels never reach the model's other listeners";
    EXPECT_THAT (second.calls, IsEmpty());

    copy.removeMeterLevelsListener (recorder);
    model.setMeterLevels (MixerChannelRole::guest, loud);
    // Still three after removal, although this write is a change back to 0.25.
    EXPECT_EQ (recorder.roles.size(), 3u);
}

/** What a meter levels source is asked, in order. */
struct SourceRecorder : kalmora::Model::MeterLevelsSource
{
    // A false is recorded as "posted" and a true as "collected".
    void setMeterLevelsCollected (bool collected) override { calls.push_back (collected ? "collected" : "posted"); }
    void collectMeterLevels() override { calls.push_back ("collect"); }
    std::vector<std::string> calls;
};

TEST_F (TwoHandles, TheSourceHearsWhetherAnyMeterCollectsAndIsAskedForWhatWaits)
{
    SourceRecorder source, other;
    model.collectMeterLevels(); // no source yet: nothing to ask

    // Counted over every handle: collected from the first start until the last stop.
    copy.setMeterLevelsSource (source);
    // The first start switches the source to collected; the start through the copy then adds
    // nothing.
    model.startCollectingMeterLevels();
    copy.startCollectingMeterLevels();
    model.collectMeterLevels();
    // The count drops from two to one, so collection goes on.
    model.stopCollectingMeterLevels();
    EXPECT_TRUE (copy.isCollectingMeterLevels());
    copy.stopCollectingMeterLevels();
    copy.stopCollectingMeterLevels(); // one stop too many changes nothing
    EXPECT_FALSE (model.isCollectingMeterLevels());
    // Setting the source reports the current state, posted. Then come collected at the first
    // start, collect when asked, and posted at the last stop; the extra stop adds nothing.
    EXPECT_THAT (source.calls, ElementsAre ("posted", "collected", "collect", "posted"));

    // A source set while the meters collect hears so at once; clearing another source keeps it.
    model.startCollectingMeterLevels();
    // other replaces source and hears "collected" at once, because the meters are collecting.
    model.setMeterLevelsSource (other);
    // source is no longer the one set, so clearing it leaves other in place.
    model.clearMeterLevelsSource (source);
    // Asked through the copy, the request still reaches other.
    copy.collectMeterLevels();
    // With other cleared, the next collect request and the stop reach no source.
    model.clearMeterLevelsSource (other);
    model.collectMeterLevels();
    model.stopCollectingMeterLevels();
    EXPECT_THAT (other.calls, ElementsAre ("collected", "collect"));
    // Five: the four above plus "collected" from the start that ran while it was still the source.
    EXPECT_EQ (source.calls.size(), 5U) << "the replaced source hears nothing more";
}

TEST_F (TwoHandles, AMixerMuteIsNeverAPreampMuteNorTheOtherWayRound)
{
    model.setMixerMute (MixerChannelRole::guest, true);
    model.setPreampMuteState (PreampRole::guest, true);
    model.setMixerGainLevel (MixerChannelRole::host, utils::Level (0.5f));
    model.setPreampGainLevel (PreampRole::host, utils::Level (0.5f));

    // Both kinds print the same indices (guest 1, host 0), so only the callback name tells preamps
    // from mixer channels.
    EXPECT_THAT (first.calls, ElementsAre ("modelMixerMuteChanged(1)", "modelPreampMuteChanged(1)",
                                           "modelMixerGainLevelChanged(0)", "modelPreampGainLevelChanged(0)"));
}

TEST_F (TwoHandles, ClearingTheClipIndicatorsReachesEveryHandleOnEveryCall)
{
    model.clearMeterClipIndicators();
    model.clearMeterClipIndicators();

    // Each call is announced, including the repeat, because it is an event and not a stored value;
    // the root keeps no property for it afterwards.
    EXPECT_THAT (second.calls, ElementsAre ("modelMeterClipIndicatorsCleared()", "modelMeterClipIndicatorsCleared()"));
    EXPECT_FALSE (model.findWindowTree().getParent().hasProperty (kalmora::applicationTreeConstant::clearMeterClipIndicatorsEvent));
}

TEST_F (TwoHandles, StoppingAutoGainAnnouncesOnceWithTheExitStatusAlreadyWritten)
{
    model.startAutoGain (PreampRole::host);
    first.calls.clear();
    std::vector<kalmora::AutoGainExitStatus> seen;
    // onCall runs during delivery, so it reads the state as listeners see it.
    first.onCall = [&] (const std::string&) { seen.push_back (model.getAutoGainExitStatus (PreampRole::host)); };

    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::failure);

    EXPECT_THAT (first.calls, ElementsAre ("modelAutoGainStateChanged(0)"));
    // The exit status was already failure when the single callback ran.
    EXPECT_THAT (seen, ElementsAre (kalmora::AutoGainExitStatus::failure));
}

TEST_F (TwoHandles, TheUpdateFlagAnnouncesStartAndEndFromTheRootsValue)
{
    std::vector<bool> requestSeen;
    // Records, at each announcement, whether a factory-default reset was requested.
    first.onCall = [&] (const std::string&) { requestSeen.push_back (model.getFactoryDefaultRequested()); };

    model.restoreFactoryDefaults();
    model.updateDevice();
    model.cancelDeviceUpdate();

    EXPECT_THAT (first.calls, ElementsAre ("modelDeviceUpdateStarted()", "modelDeviceUpdateEnded()"));
    // Only two announcements, and the factory-default request is set at both the start and the
    // end.
    EXPECT_THAT (requestSeen, ElementsAre (true, true));

    // Whatever node carries the name, the root's value decides.
    model.findWindowTree().setProperty (kalmora::applicationTreeConstant::isDeviceUpdateInProgress, true, nullptr);
    // The window tree's true is ignored: the root says no update is running, so no start is raised
    // and the last call is still the end.
    EXPECT_EQ (first.calls.back(), "modelDeviceUpdateEnded()");
}

TEST (ModelNotification, ADeviceIsAnnouncedWhenAddedSpecifiedAndRemoved)
{
    Model model;
    RecordingModelListener listener (model);

    model.addDevice ({});
    model.setDeviceSpecification (specificationFor (ada::kalmoraTwoProductId));
    model.removeDevice();
    // The second removal has no device and raises nothing.
    model.removeDevice();

    EXPECT_THAT (listener.calls,
                 ElementsAre ("modelKalmoraDeviceAdded()", "modelDeviceSpecificationChanged()", "modelKalmoraDeviceRemoved()"));
}

TEST (ModelNotification, ADeviceChildAnywhereButTheRootIsNoDevice)
{
    Model model;
    RecordingModelListener listener (model);

    // Only a device node directly under the root counts. Added under the window tree and then
    // removed, it raises neither added nor removed.
    model.findWindowTree().appendChild (juce::ValueTree (kalmora::deviceTreeConstant::deviceTreeType), nullptr);
    model.findWindowTree().removeAllChildren (nullptr);

    EXPECT_THAT (listener.calls, IsEmpty());
}

TEST_F (TwoHandles, ASecondSpecificationRemovesWhatWasWrittenSinceWithANotification)
{
    model.setSpeakersMuted (true);
    model.setHeadphonesMuted (true);
    model.setPreampMuteState (PreampRole::host, true);
    first.calls.clear();

    // The second specification resets the three values written since the first.
    model.setDeviceSpecification (specificationFor (ada::kalmoraTwoProductId));

    // The mute notices may come in any order, but a specification notice must come last. The host
    // preamp mute is cleared without a modelPreampMuteChanged call.
    EXPECT_THAT (first.calls, ::testing::UnorderedElementsAre ("modelDeviceSpecificationChanged()", "modelSpeakersMutedChanged()",
                                                               "modelHeadphonesMutedChanged()", "modelDeviceSpecificationChanged()"));
    EXPECT_EQ (first.calls.back(), "modelDeviceSpecificationChanged()");
    EXPECT_FALSE (model.speakersMuted());
    // The headphones property is removed, not written back as false.
    EXPECT_FALSE (model.findDeviceTree().hasProperty (kalmora::deviceTreeConstant::headphonesMuted));
    EXPECT_FALSE (model.isPreampMuted (PreampRole::host));
    EXPECT_TRUE (model.deviceSpecificationKnown());
}

//==============================================================================
TEST (ModelNotification, AListenerAddedWhileTheSpecificationIsKnownIsToldAtOnce)
{
    Model model;
    RecordingModelListener early (model);
    model.addDevice ({});

    RecordingModelListener beforeSpecification (model);
    // With a device but no specification yet, registering tells nothing.
    EXPECT_THAT (beforeSpecification.calls, IsEmpty());

    model.setDeviceSpecification (specificationFor (ada::kalmoraOneProductId));
    early.calls.clear();

    RecordingModelListener late (model);
    // Registering once the specification is known sends an immediate specification notice to that
    // listener.
    EXPECT_THAT (late.calls, ElementsAre ("modelDeviceSpecificationChanged()"));

    // Registering again keeps one registration and tells again.
    model.addListener (late);
    EXPECT_THAT (late.calls, ElementsAre ("modelDeviceSpecificationChanged()", "modelDeviceSpecificationChanged()"));
    // The catch-up notice goes only to the listener that registered.
    EXPECT_THAT (early.calls, IsEmpty());

    model.setSpeakersMuted (true);
    // Two registrations but one call, so the second registration was not stored twice.
    EXPECT_EQ (std::count (late.calls.begin(), late.calls.end(), "modelSpeakersMutedChanged()"), 1);
}

TEST (ModelNotification, WithinAHandleTheNewestListenerIsCalledFirst)
{
    Model model;
    Calls journal;
    RecordingModelListener a (model, "A");
    RecordingModelListener b (model, "B");
    a.recordInto (journal);
    b.recordInto (journal);

    model.setLanguage (kalmora::french);

    // B registered last and is called first.
    EXPECT_THAT (journal, ElementsAre ("B:modelLanguageChanged()", "A:modelLanguageChanged()"));
}

/** Registered by hand on a handle it does not own; writes its name to a journal on a language change. */
struct LanguageJournal : public Model::Listener
{
    // Holds the journal by reference, so the journal must outlive the listener.
    LanguageJournal (Calls& journalToWrite, std::string listenerName)
        : journal (journalToWrite)
        , name (std::move (listenerName))
    {
    }

    void modelLanguageChanged() override { journal.push_back (name); }

    Calls& journal;
    std::string name;
};

TEST (ModelNotification, HandlesAreServedInTheOrderTheyBeganListeningWhereverTheyLive)
{
    Model model;
    Calls journal;

    // Constructed last to first, so that construction order and address order differ.
    std::array<std::optional<Model>, 3> handles;
    std::vector<std::unique_ptr<LanguageJournal>> listeners;
    for (int i = 2; i >= 0; --i)
    {
        // Each emplaced handle is a copy of model and shares its tree. Handle 2 is made first, so
        // it began listening first and is served first.
        auto& handle = handles[static_cast<std::size_t> (i)].emplace (model);
        listeners.push_back (std::make_unique<LanguageJournal> (journal, std::to_string (i)));
        handle.addListener (*listeners.back());
    }

    model.setLanguage (kalmora::french);
    EXPECT_THAT (journal, ElementsAre ("2", "1", "0"));

    // An assigned handle listens from then on, after those already there, with its own listeners.
    Model other;
    handles[2] = other;
    // Assigning another model and then model back reattaches handle 2, which now listens after
    // handles 1 and 0 and keeps listener 2.
    handles[2] = model;
    journal.clear();
    model.setLanguage (kalmora::german);
    EXPECT_THAT (journal, ElementsAre ("1", "0", "2"));
}

TEST (ModelNotification, AnAssignedHandleKeepsItsListenersWhichNowHearTheOtherTree)
{
    Model first;
    Model second;
    Model handle (first);
    Calls journal;
    LanguageJournal listener (journal, "listener");
    handle.addListener (listener);

    // After assignment the handle listens to second's tree, and its listener stays registered on
    // it.
    handle = second;
    first.setLanguage (kalmora::german);
    second.setLanguage (kalmora::french);

    EXPECT_THAT (journal, ElementsAre ("listener"));
    // Registered by hand and declared after handle, so it goes out of scope first and is taken off
    // explicitly.
    handle.removeListener (listener);
}

TEST (ModelNotification, AChangeMadeInsideACallbackIsAnnouncedBeforeTheRemainingListeners)
{
    Model model;
    Model copy (model);
    Calls journal;
    RecordingModelListener later (copy, "later");
    RecordingModelListener a (model, "A");
    RecordingModelListener b (model, "B");
    for (auto* l : { &later, &a, &b })
        l->recordInto (journal);

    // B, the newest on model, changes another value while it hears the language change.
    b.onCall = [&] (const std::string& call)
    {
        if (call == "modelLanguageChanged()")
            model.setSettingsPanelVisibility (true);
    };

    model.setLanguage (kalmora::dutch);

    // The nested change is delivered in full, to B, A and then the copy's listener, before A and
    // the copy's listener hear the language change.
    EXPECT_THAT (journal, ElementsAre ("B:modelLanguageChanged()", "B:modelSettingsPanelVisibilityChanged()",
                                       "A:modelSettingsPanelVisibilityChanged()", "later:modelSettingsPanelVisibilityChanged()",
                                       "A:modelLanguageChanged()", "later:modelLanguageChanged()"));
}

TEST (ModelNotification, RemovingAListenerDuringACallbackOnlyPreventsCallsStillToCome)
{
    Model model;
    Calls journal;
    RecordingModelListener a (model, "A");
    RecordingModelListener b (model, "B");
    RecordingModelListener c (model, "C");
    for (auto* l : { &a, &b, &c })
        l->recordInto (journal);

    // B runs after C: removing C removes one already called, removing A prevents its call.
    b.onCall = [&] (const std::string&)
    {
        c.stopListening();
        a.stopListening();
    };

    model.setLanguage (kalmora::czech);
    // C heard the change before it was removed; A, removed before its turn, is skipped.
    EXPECT_THAT (journal, ElementsAre ("C:modelLanguageChanged()", "B:modelLanguageChanged()"));

    journal.clear();
    // Added again, A and C are now the newest, so the order is C, A, then B.
    model.addListener (a);
    model.addListener (c);
    b.onCall = nullptr;
    model.setLanguage (kalmora::polish);
    EXPECT_THAT (journal, ElementsAre ("C:modelLanguageChanged()", "A:modelLanguageChanged()", "B:modelLanguageChanged()"));
    a.stopListening();
    c.stopListening();
}

TEST (ModelNotification, AListenerAddedDuringAnAnnouncementHearsOnlyLaterChanges)
{
    Model model;
    RecordingModelListener a (model, "A");
    std::optional<RecordingModelListener> added;
    std::optional<Model> handleMadeDuringTheCall;
    std::optional<RecordingModelListener> onNewHandle;

    a.onCall = [&] (const std::string&)
    {
        // Only on the first call, so the listeners and the handle are made once.
        if (! added)
        {
            added.emplace (model, "added");
            handleMadeDuringTheCall.emplace (model);
            onNewHandle.emplace (*handleMadeDuringTheCall, "new handle");
        }
    };

    model.setLanguage (kalmora::italian);
    // Neither the listener added during the call nor the one on a handle created during it hears
    // the change in progress.
    EXPECT_THAT (added->calls, IsEmpty());
    EXPECT_THAT (onNewHandle->calls, IsEmpty());

    model.setLanguage (kalmora::korean);
    // Both hear the next change.
    EXPECT_THAT (added->calls, ElementsAre ("modelLanguageChanged()"));
    EXPECT_THAT (onNewHandle->calls, ElementsAre ("modelLanguageChanged()"));

    onNewHandle.reset();
    added.reset();
}

/** Owns a handle and destroys it from inside one of that handle's own callbacks. */
struct SelfDestroyingOwner : public Model::Listener
{
    // The handle is a copy of the given model and shares its tree; the owner listens on that
    // handle.
    explicit SelfDestroyingOwner (const Model& model)
        : handle (std::make_unique<Model> (model))
    {
        handle->addListener (*this);
    }

    // Destroys the handle whose announcement is running.
    void modelLanguageChanged() override { handle.reset(); }

    std::unique_ptr<Model> handle;
};

TEST (ModelNotification, AHandleDestroyedInsideItsOwnNotificationEndsItsCallsAndOthersStillHear)
{
    Model model;
    Calls journal;
    RecordingModelListener before (model, "before");
    before.recordInto (journal);

    // Its older listener, registered on the doomed handle, must not be called once the handle is gone.
    auto doomed = std::make_unique<SelfDestroyingOwner> (model);
    struct Older : public Model::Listener
    {
        Calls& journal;
        explicit Older (Calls& j) : journal (j) {}
        void modelLanguageChanged() override { journal.push_back ("older"); }
    } older { journal };
    // Re-registers so older is registered before the owner. Since the newest is called first, the
    // owner runs first, and older would be next on the same handle.
    doomed->handle->removeListener (*doomed);
    doomed->handle->addListener (older);
    doomed->handle->addListener (*doomed);

    Model after (model);
    RecordingModelListener onAfter (after, "after");
    onAfter.recordInto (journal);

    model.setLanguage (kalmora::swedish);

    EXPECT_EQ (doomed->handle, nullptr);
    // older never appears: destroying the handle ended its remaining calls, while before and
    // after, on other handles, still hear the change.
    EXPECT_THAT (journal, ElementsAre ("before:modelLanguageChanged()", "after:modelLanguageChanged()"));
}

TEST (ModelNotification, TheLastHandleDestroyedInsideANotificationLeavesNothingBehind)
{
    // Built from a temporary Model, so the owner's handle is the only one on its tree.
    auto owner = std::make_unique<SelfDestroyingOwner> (Model());
    // Takes the root node before the handle goes.
    auto tree = owner->handle->findWindowTree().getParent();

    // The owner destroys this last handle during this very call.
    owner->handle->setLanguage (kalmora::finnish);

    EXPECT_EQ (owner->handle, nullptr);
    // The tree outlives its handles while someone holds it.
    EXPECT_EQ (static_cast<int> (tree[kalmora::applicationTreeConstant::language]), kalmora::finnish);
}

} // namespace
