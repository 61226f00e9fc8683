// The device mediator over a fake Kalmora Two: the state copy, the user's changes, the device's
// events under the echo guard, the meters and the auto gain target's compensation.
#include "MediatorFixture.h"

#include <enhance/Preset.h>

#include <testsupport/RecordingModelListener.h>

#include <ada/DeviceListener.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>

namespace
{

using namespace mediationtest;
using kalmora::MixerChannelRole;
using kalmora::PreampRole;

// These are short names for the two preamp roles. The expected calls below address host as channel
// 0 and guest as channel 1.
constexpr auto host = PreampRole::host;
constexpr auto guest = PreampRole::guest;

TEST_F (MediatorTest, ConnectFillsTheModelFromTheDeviceWithoutWritingToIt)
{
    // The device's state is set before connecting, so that every value the model ends up with must
    // have been read from the device.
    configure (*fake,
               [] (FakeDevice::State& state)
               {
                   state.serialNumber = "KM2-0042";
                   state.preampGains = { { 0, decibels (-20.0f) }, { 1, decibels (-6.0f) } };
                   state.preampMutes = { { 0, false }, { 1, true } };
                   state.dspEnabled = { { 0, true }, { 1, false } };
                   state.dspPresetIndices = { { 0, 2 }, { 1, 1 } };
                   state.phantomPower = { { 0, false }, { 1, true } };
                   state.headphoneMute = true;
               });
    {
        // Some mixer state the model must take over, written through the model's own mixer.
        kalmora::KalmoraDevice product (ada::Device { fake }, kalmora::enhance::filterPresetForDeviceIndex);
        product.getMixer().setMixerLevel (MixerChannelRole::aux, utils::Level (0.25f));
        product.getMixer().setMixerMute (MixerChannelRole::bluetooth, true);
    }
    // Marking here keeps the setup writes above out of the writes checked after connect.
    mark();

    connect();

    ASSERT_TRUE (model.deviceSpecificationKnown());
    EXPECT_EQ (model.getFirmwareVersion(), "1769.0");
    EXPECT_EQ (kalmora::getProductId (model.findDeviceTree()), ada::kalmoraTwoProductId);
    EXPECT_EQ (model.getPreampRoles(), (std::set<PreampRole> { host, guest }));

    EXPECT_NEAR (storedDecibels (model.getPreampGainLevel (host)), -20.0f, 1e-3f);
    EXPECT_NEAR (storedDecibels (model.getPreampGainLevel (guest)), -6.0f, 1e-3f);
    EXPECT_FALSE (model.isPreampMuted (host));
    EXPECT_TRUE (model.isPreampMuted (guest));
    EXPECT_TRUE (model.isPreampEnhanced (host));
    EXPECT_FALSE (model.isPreampEnhanced (guest));
    EXPECT_EQ (model.getEnhancePresetIndex (host), 2);
    EXPECT_EQ (model.getEnhancePresetIndex (guest), 1);
    EXPECT_FALSE (model.isPhantomPowerEnabled (host));
    EXPECT_TRUE (model.isPhantomPowerEnabled (guest));
    EXPECT_TRUE (model.headphonesMuted());
    EXPECT_FALSE (model.speakersMuted());
    // The auto gain target is not read from the device; a newly connected model holds the default
    // target.
    EXPECT_EQ (model.getAutoGainTarget(), kalmora::autoGain::Target::defaultTarget);

    // Every channel-strip role in the model must match the level and mute of the mediator's own
    // mixer, not just the two that were set above.
    const auto& mixer = mediator->getDevice().getMixer();
    for (const auto& role : model.getChannelStripRoles())
    {
        SCOPED_TRACE (role.getName());
        EXPECT_FLOAT_EQ (model.getMixerGainLevel (role).toGain(), mixer.getMixerLevel (role).toGain());
        EXPECT_EQ (model.getMixerMute (role), mixer.getMixerMute (role));
    }
    EXPECT_NEAR (model.getMixerGainLevel (MixerChannelRole::aux).toGain(), 0.25f, 1e-5f);
    EXPECT_TRUE (model.getMixerMute (MixerChannelRole::bluetooth));

    // The fake runs its calls on a task thread, so the test waits for it to go idle before reading
    // what was written.
    fake->waitUntilIdle();
    EXPECT_EQ (names (writes()), std::vector<std::string> {}) << "connecting wrote to the device";
}

//==============================================================================
struct ModelChangeCase
{
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* name;
    // The change is made through the model's own setter, the way the user would make it.
    std::function<void (kalmora::Model&)> change;
    // Every write recorded after the change must have this operation name.
    const char* operation;
    // Decodes the recorded call's arguments and checks that they match the change.
    std::function<bool (const FakeDeviceCall&)> hasArguments;
    // Set for mixer changes, which may give more than one write; then the count is not checked,
    // but every write must still have the expected operation.
    bool onePerCrosspoint = false;
};

bool levelIs (const utils::Level& actual, float decibelsExpected)
{
    // The level is compared in stored decibels, within 0.001 dB.
    return std::abs (storedDecibels (actual) - decibelsExpected) < 1e-3f;
}

TEST_F (MediatorTest, EachModelChangeGivesOneDeviceOperation)
{
    using Call = FakeDeviceCall;
    // Each preamp case must reach its own channel: guest changes carry channel 1 and host changes
    // carry channel 0. Setting the stream target sends -12 dB, and starting an update sends only
    // setMsdMode(false) at first.
    const std::vector<ModelChangeCase> cases {
        { "auto gain target", [] (auto& m) { m.setAutoGainTarget (kalmora::autoGain::Target::stream); },
          "setAutoGainTargetLevel",
          [] (const Call& c) { return levelIs (std::get<0> (c.argumentsAs<utils::Level>()), -12.0f); } },
        { "mixer level", [] (auto& m) { m.setMixerGainLevel (MixerChannelRole::aux, decibels (-10.0f)); },
          "setMixerLevel",
          [] (const Call& c)
          { return levelIs (std::get<2> (c.argumentsAs<ada::MixId, ada::ChannelId, utils::Level>()), -10.0f); },
          true },
        { "mixer mute", [] (auto& m) { m.setMixerMute (MixerChannelRole::aux, true); }, "setMixerMute",
          [] (const Call& c) { return std::get<2> (c.argumentsAs<ada::MixId, ada::ChannelId, bool>()); }, true },
        { "preamp gain", [] (auto& m) { m.setPreampGainLevel (guest, decibels (-30.0f)); }, "setPreampGainForChannel",
          [] (const Call& c)
          {
              const auto [channel, level] = c.argumentsAs<int, utils::Level>();
              return channel == 1 && levelIs (level, -30.0f);
          } },
        { "auto gain start", [] (auto& m) { m.startAutoGain (guest); }, "startAutoGainForChannel",
          [] (const Call& c) { return c.hasArguments (1); } },
        { "enhance", [] (auto& m) { m.setPreampEnhanced (host, true); }, "setDspForChannel",
          [] (const Call& c) { return c.hasArguments (0, true); } },
        { "preamp mute", [] (auto& m) { m.setPreampMuteState (guest, true); }, "setPreampMuteForChannel",
          [] (const Call& c) { return c.hasArguments (1, true); } },
        { "phantom power", [] (auto& m) { m.setPhantomPowerEnabled (host, true); }, "setPhantomPowerForChannel",
          [] (const Call& c) { return c.hasArguments (0, true); } },
        { "speakers", [] (auto& m) { m.setSpeakersMuted (true); }, "setMainOutputMute",
          [] (const Call& c) { return c.hasArguments (true); } },
        { "headphones", [] (auto& m) { m.setHeadphonesMuted (true); }, "setHeadphoneMute",
          [] (const Call& c) { return c.hasArguments (true); } },
        { "update started", [] (auto& m) { m.updateDevice(); }, "setMsdMode",
          [] (const Call& c) { return c.hasArguments (false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case rebuilds the model and the mediator, so no state carries over from the case
        // before.
        model = kalmora::Model();
        mediator = std::make_unique<kalmora::DeviceMediator> (kalmora::DeviceUpdateTiming {}, testFirmwareImage);
        mediator->setModel (model);
        connect();
        fake->waitUntilIdle();
        // Marking after the connect has settled means that only the writes caused by the change
        // are counted.
        mark();

        c.change (model);
        fake->waitUntilIdle();

        auto written = writes();
        // The target's compensation and the presets' compressors are tested on their own.
        if (std::string (c.operation) == "setAutoGainTargetLevel")
            std::erase_if (written,
                           [] (const Call& w) {
                               return w.operation == "setPreampGainForChannel" ||
                                      w.operation == "setDynamicsParametersForChannel";
                           });

        // Every change must give at least one write; the loop below would pass on an empty list.
        ASSERT_FALSE (written.empty());
        if (! c.onePerCrosspoint)
        {
            EXPECT_EQ (written.size(), 1u) << testing::PrintToString (names (written));
        }

        for (const auto& w : written)
        {
            EXPECT_EQ (w.operation, c.operation);
            // The predicate runs only when the operation matches, so arguments are never decoded
            // as the wrong types.
            if (w.operation == c.operation)
            {
                EXPECT_TRUE (c.hasArguments (w)) << testing::PrintToString (w);
            }
        }
    }
}

TEST_F (MediatorTest, StoppingAnAutoGainRunCancelsItOnTheDevice)
{
    connect();
    model.startAutoGain (host);
    fake->waitUntilIdle();
    mark();

    model.stopAutoGain (host, kalmora::AutoGainExitStatus::cancelled);

    fake->waitUntilIdle();
    // Stopping host's run as cancelled must give exactly one write, a cancel on channel 0.
    ASSERT_EQ (writes().size(), 1u);
    EXPECT_EQ (writes()[0].operation, "cancelAutoGainForChannel");
    EXPECT_TRUE (writes()[0].hasArguments (0));
}

// The new index must be written first. It is followed, on channel 1 only, by exactly one dynamics
// write and filter writes covering slots 0 to 4; any other operation fails the test.
TEST_F (MediatorTest, ChoosingAnotherPresetSendsThatPresetAfterItsIndex)
{
    connect();
    fake->waitUntilIdle();
    mark();

    model.setEnhancePresetIndex (guest, 3);

    fake->waitUntilIdle();
    const auto written = writes();
    ASSERT_FALSE (written.empty());
    EXPECT_EQ (written[0].operation, "setDspPresetIndexForChannel");
    EXPECT_TRUE (written[0].hasArguments (1, 3));

    std::set<int> filterSlots;
    int compressors = 0;
    // The loop starts at 1 because the first write, the index, has already been checked.
    for (std::size_t i = 1; i < written.size(); ++i)
    {
        if (written[i].operation == "setDynamicsParametersForChannel")
        {
            const auto [channel, processor, parameters] = written[i].argumentsAs<int, int, ada::DynamicsParameters>();
            EXPECT_EQ (channel, 1);
            ++compressors;
        }
        else if (written[i].operation == "setFilterParametersForChannel")
        {
            const auto [channel, slot, parameters] = written[i].argumentsAs<int, int, ada::FilterParameters>();
            EXPECT_EQ (channel, 1);
            filterSlots.insert (slot);
        }
        else
        {
            ADD_FAILURE() << "unexpected " << written[i].operation;
        }
    }
    EXPECT_EQ (compressors, 1);
    EXPECT_EQ (filterSlots, (std::set<int> { 0, 1, 2, 3, 4 }));
}

// The copy shares the model's tree and gives it a device the mediator never connected. Every
// setter must then run without throwing and without reaching a device, while the model still keeps
// the value it was given.
TEST_F (MediatorTest, ModelChangesWithNoDeviceHeldTouchNothing)
{
    // Another handle gives the tree a device that this mediator does not hold.
    kalmora::Model other (model);
    kalmora::DeviceSpecification deviceSpecification;
    deviceSpecification.productId = ada::kalmoraTwoProductId;
    deviceSpecification.firmwareVersion = "1769.0";
    deviceSpecification.preampRoles = { host, guest };
    deviceSpecification.channelStripRoles = { MixerChannelRole::host, MixerChannelRole::aux };
    other.addDevice ({ .productId = ada::kalmoraTwoProductId, .firmwareVersion = "1769.0" });
    other.setDeviceSpecification (deviceSpecification);

    EXPECT_NO_THROW ({
        model.setPreampGainLevel (host, decibels (-3.0f));
        model.setPreampMuteState (host, true);
        model.setPhantomPowerEnabled (guest, true);
        model.setPreampEnhanced (guest, true);
        model.setEnhancePresetIndex (guest, 2);
        model.startAutoGain (host);
        model.setMixerGainLevel (MixerChannelRole::aux, decibels (-3.0f));
        model.setMixerMute (MixerChannelRole::aux, true);
        model.setSpeakersMuted (true);
        model.setHeadphonesMuted (true);
        model.setAutoGainTarget (kalmora::autoGain::Target::camera);
    });
    // The model still stores the value even though no device took it.
    EXPECT_NEAR (storedDecibels (model.getPreampGainLevel (host)), -3.0f, 1e-3f);
}

//==============================================================================
struct DeviceEventCase
{
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* name;
    // Raises one listener callback on the fake, as if the device had sent it.
    std::function<void (FakeDevice&)> raise;
    // True once the model shows the event's effect.
    std::function<bool (const kalmora::Model&)> applied;
};

// The fake raises each event on its task thread and the mediator applies it through the message
// loop, so the test waits for both. The change must then be in the model without being written
// back to the device.
TEST_F (MediatorTest, DeviceEventsReachTheModelAndAreNotEchoed)
{
    const std::vector<DeviceEventCase> cases {
        { "preamp mute", [] (auto& d) { d.raise (&ada::DeviceListener::onPreampMuteChanged, 1, true); },
          [] (const auto& m) { return m.isPreampMuted (guest); } },
        { "enhance", [] (auto& d) { d.raise (&ada::DeviceListener::onDspChanged, 0, true); },
          [] (const auto& m) { return m.isPreampEnhanced (host); } },
        { "phantom power", [] (auto& d) { d.raise (&ada::DeviceListener::onPhantomPowerChanged, 1, true); },
          [] (const auto& m) { return m.isPhantomPowerEnabled (guest); } },
        { "auto gain running", [] (auto& d) { d.raise (&ada::DeviceListener::onAutoGainInProgressChanged, 0, true); },
          [] (const auto& m) { return m.isAutoGainInProgress (host); } },
        { "bluetooth level",
          [] (auto& d) {
              // Mixer input 4 is the bluetooth input, the only one, as the last test in this file
              // checks.
              d.raise (&ada::DeviceListener::onMixerLevelChanged, ada::MixId { 1 }, ada::ChannelId (4),
                       decibels (-12.0f));
          },
          [] (const auto& m) { return levelIs (m.getMixerGainLevel (MixerChannelRole::bluetooth), -12.0f); } },
        { "bluetooth mute",
          [] (auto& d)
          { d.raise (&ada::DeviceListener::onMixerMuteChanged, ada::MixId { 0 }, ada::ChannelId (4), true); },
          [] (const auto& m) { return m.getMixerMute (MixerChannelRole::bluetooth); } },
        { "preamp gain",
          [] (auto& d)
          {
              // The stored gain is the one the device holds when the posted task runs, not the one
              // the event carries, so the fake's state is set to match.
              configure (d, [] (FakeDevice::State& s) { s.preampGains.insert_or_assign (0, decibels (-40.0f)); });
              d.raise (&ada::DeviceListener::onPreampGainChanged, 0, decibels (-40.0f));
          },
          [] (const auto& m) { return levelIs (m.getPreampGainLevel (host), -40.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model = kalmora::Model();
        mediator = std::make_unique<kalmora::DeviceMediator> (kalmora::DeviceUpdateTiming {}, testFirmwareImage);
        mediator->setModel (model);
        connect();
        // The effect must be absent before the event is raised, or the check after it would prove
        // nothing.
        ASSERT_FALSE (c.applied (model));
        mark();

        c.raise (*fake);
        fake->waitUntilIdle();
        drainMessageLoop();

        EXPECT_TRUE (c.applied (model));
        fake->waitUntilIdle();
        EXPECT_EQ (names (writes()), std::vector<std::string> {}) << "echoed to the device";
    }
}

// Preamp channels 2 and -1 and mixer inputs 0, 3 and 5 are expected to be ignored; the test raises
// events for each and requires the model to stay as it was.
TEST_F (MediatorTest, EventsForOtherChannelsAndMixerInputsAreIgnored)
{
    connect();

    // The meter poll writes the "Meter" children meanwhile: compare the rest.
    const auto stateOf = [this]
    {
        juce::String state;
        for (const auto& tree : model.getAllPreampTrees())
            state << tree.toXmlString();
        for (const auto& tree : model.getAllMixerChannelTrees())
            state << tree.toXmlString();
        return state;
    };
    const auto before = stateOf();

    fake->raise (&ada::DeviceListener::onPreampMuteChanged, 2, true);
    fake->raise (&ada::DeviceListener::onPreampMuteChanged, -1, true);
    fake->raise (&ada::DeviceListener::onDspChanged, 2, true);
    fake->raise (&ada::DeviceListener::onPhantomPowerChanged, -1, true);
    fake->raise (&ada::DeviceListener::onAutoGainInProgressChanged, 2, true);
    fake->raise (&ada::DeviceListener::onPreampGainChanged, -1, utils::Level (0.5f));
    for (const int input : { 0, 3, 5 })
    {
        fake->raise (&ada::DeviceListener::onMixerLevelChanged, ada::MixId { 0 }, ada::ChannelId (input),
                     utils::Level (0.125f));
        fake->raise (&ada::DeviceListener::onMixerMuteChanged, ada::MixId { 2 }, ada::ChannelId (input), true);
    }
    fake->waitUntilIdle();
    drainMessageLoop();

    EXPECT_EQ (stateOf(), before);
}

TEST_F (MediatorTest, AGainChangeStoresWhatTheDeviceHoldsWhenTheTaskRuns)
{
    connect();
    // The event says -50 dB, but the fake's state is changed to -24 dB before the posted task
    // runs.
    fake->raise (&ada::DeviceListener::onPreampGainChanged, 1, decibels (-50.0f));
    fake->waitUntilIdle();

    // The task is posted but has not run: the device moves on meanwhile.
    configure (*fake, [] (FakeDevice::State& s) { s.preampGains.insert_or_assign (1, decibels (-24.0f)); });
    drainMessageLoop();

    // The task reads the device when it runs, so it stores -24 dB and not the -50 dB the event
    // carried.
    EXPECT_NEAR (storedDecibels (model.getPreampGainLevel (guest)), -24.0f, 1e-3f);
}

TEST_F (MediatorTest, APostedEventOfADeviceThatWasReplacedTouchesNeitherDevice)
{
    configure (*fake, [] (FakeDevice::State& s) { s.preampGains.insert_or_assign (0, decibels (-10.0f)); });
    connect();
    fake->raise (&ada::DeviceListener::onPreampGainChanged, 0, decibels (-10.0f));
    // Both events are posted for the first device and are still queued when it is replaced.
    fake->raise (&ada::DeviceListener::onPreampMuteChanged, 0, true);
    fake->waitUntilIdle();

    auto second = std::make_shared<FakeDevice>();
    configure (*second,
               [] (FakeDevice::State& s)
               {
                   s.productId = ada::kalmoraTwoProductId;
                   s.preampGains.insert_or_assign (0, decibels (-33.0f));
               });
    mediator->clearDevice();
    connect (second);
    // Marking the second device after its connect counts only the calls that the first device's
    // queued tasks might make on it.
    mark (second);

    drainMessageLoop();

    // The gain is the second device's -33 dB, and the mute set by the stale event never lands.
    EXPECT_NEAR (storedDecibels (model.getPreampGainLevel (host)), -33.0f, 1e-3f);
    EXPECT_FALSE (model.isPreampMuted (host));
    second->waitUntilIdle();
    EXPECT_EQ (names (calls (second)), std::vector<std::string> {});
}

TEST_F (MediatorTest, APostedEventAfterTheDeviceWasClearedDoesNothing)
{
    connect();
    // Both tasks are posted while the device is held; they run only after clearDevice.
    fake->raise (&ada::DeviceListener::onPreampGainChanged, 0, decibels (-10.0f));
    fake->raise (&ada::DeviceListener::onAutoGainInProgressChanged, 0, false);
    fake->waitUntilIdle();
    mediator->clearDevice();
    mark();

    drainMessageLoop();

    EXPECT_FALSE (model.hasDevice());
    // The cleared device gets no calls from the stale tasks, and the model gets no device back.
    EXPECT_EQ (names (calls()), std::vector<std::string> {});
}

//==============================================================================
/** Answers the auto gain result the test chooses; none means the read fails. */
class AutoGainResultDevice : public FakeDevice
{
public:
    // A negative stored value makes the read fail; any other value is cast to an AutoGainResult.
    ada::Result<ada::AutoGainResult> getAutoGainResultForChannel (int) const override
    {
        const auto value = result.load();
        if (value < 0)
            return ada::result::error ("auto gain result unreadable");

        return static_cast<ada::AutoGainResult> (value);
    }

    // It starts at -1, so the read fails until a test sets a result.
    std::atomic<int> result { -1 };
};

TEST_F (MediatorTest, AnAutoGainRunEndsWithSuccessOnlyWhenTheDeviceSaysSo)
{
    // Only a result of 1 ends the run with success. Results 0 and 2 and a failed read, -1, all end
    // it with failure.
    const std::vector<std::pair<int, kalmora::AutoGainExitStatus>> cases {
        { 1, kalmora::AutoGainExitStatus::success },
        { 0, kalmora::AutoGainExitStatus::failure },
        { 2, kalmora::AutoGainExitStatus::failure },
        { -1, kalmora::AutoGainExitStatus::failure },
    };

    for (const auto& [result, expected] : cases)
    {
        SCOPED_TRACE (result);
        model = kalmora::Model();
        mediator = std::make_unique<kalmora::DeviceMediator> (kalmora::DeviceUpdateTiming {}, testFirmwareImage);
        mediator->setModel (model);
        auto device = std::make_shared<AutoGainResultDevice>();
        configure (*device, [] (FakeDevice::State& s) { s.productId = ada::kalmoraTwoProductId; });
        device->result = result;
        connect (device);

        // A run on guest's channel 1 starts and then stops; the mediator reads the result when the
        // run stops.
        device->raise (&ada::DeviceListener::onAutoGainInProgressChanged, 1, true);
        device->raise (&ada::DeviceListener::onAutoGainInProgressChanged, 1, false);
        device->waitUntilIdle();
        drainMessageLoop();

        EXPECT_FALSE (model.isAutoGainInProgress (guest));
        EXPECT_EQ (model.getAutoGainExitStatus (guest), expected);

        // Its meter poll ends before the device does: a test device's own members go before the
        // fake's task thread stops.
        mediator->clearDevice();
    }
}

// Going from the default target, -18 dB, to camera, -9 dB, adds 9 dB to every preamp gain.
TEST_F (MediatorTest, ATargetChangeCompensatesEveryPreampGainAndSendsIt)
{
    configure (*fake,
               [] (FakeDevice::State& s) {
                   // Host starts at silence. Its expected -119 dB means silence is stored as -128
                   // dB, since -128 + 9 = -119. Guest starts at -20 dB and goes to -11 dB.
                   s.preampGains = { { 0, utils::Level (0.0f) }, { 1, decibels (-20.0f) } };
               });
    connect();
    fake->waitUntilIdle();
    mark();

    // From -18 dB to -9 dB: every gain goes up by 9 dB, silence included, without a limit.
    model.setAutoGainTarget (kalmora::autoGain::Target::camera);

    // The model changes at once, before the device has finished its writes.
    EXPECT_NEAR (storedDecibels (model.getPreampGainLevel (host)), -119.0f, 1e-2f);
    EXPECT_NEAR (storedDecibels (model.getPreampGainLevel (guest)), -11.0f, 1e-3f);

    fake->waitUntilIdle();
    std::map<int, float> sentGains;
    std::optional<float> sentTarget;
    for (const auto& w : writes())
    {
        if (w.operation == "setPreampGainForChannel")
        {
            const auto [channel, level] = w.argumentsAs<int, utils::Level>();
            sentGains[channel] = storedDecibels (level);
        }
        else if (w.operation == "setAutoGainTargetLevel")
        {
            sentTarget = storedDecibels (std::get<0> (w.argumentsAs<utils::Level>()));
        }
    }
    ASSERT_TRUE (sentTarget.has_value());
    EXPECT_NEAR (*sentTarget, -9.0f, 1e-3f);
    // Exactly one gain is sent per preamp, each already compensated by the same 9 dB.
    ASSERT_EQ (sentGains.size(), 2u);
    EXPECT_NEAR (sentGains[0], -119.0f, 1e-2f);
    EXPECT_NEAR (sentGains[1], -11.0f, 1e-3f);

    // And back down again.
    model.setAutoGainTarget (kalmora::autoGain::Target::defaultTarget);
    // Going back to the default takes 9 dB off again: -11 dB becomes -20 dB.
    EXPECT_NEAR (storedDecibels (model.getPreampGainLevel (guest)), -20.0f, 1e-3f);
}

//==============================================================================
TEST_F (MediatorTest, MeterLevelsReachTheModelWhileTheDeviceIsThere)
{
    connect();
    const kalmora::KalmoraDevice::LevelsByRole levels { { MixerChannelRole::aux,
                                                          { utils::Level (0.5f), utils::Level (0.25f) } } };

    // The device tells them on the message thread: they are in the model when the call returns.
    mediator->onMeterLevelsUpdated (levels);
    // Meter levels for the aux role are stored in the model unchanged, in the order they were
    // given.
    EXPECT_EQ (model.getMeterLevels (MixerChannelRole::aux),
               (std::vector<utils::Level> { utils::Level (0.5f), utils::Level (0.25f) }));

    // Once the device has gone, levels change nothing.
    mediator->clearDevice();
    mediator->onMeterLevelsUpdated ({ { MixerChannelRole::aux, { utils::Level (1.0f) } } });
    EXPECT_FALSE (model.hasDevice());
    // After clearDevice, new levels are dropped and the model keeps no stale ones.
    EXPECT_TRUE (model.getMeterLevels (MixerChannelRole::aux).empty());
}

TEST_F (MediatorTest, WhileTheMetersCollectTheDevicesLevelsWaitForThem)
{
    const auto setReadings = [this] (float gain)
    {
        // All 18 meter readings are set to one gain, so any poll reports that value.
        configure (*fake, [gain] (FakeDevice::State& state)
                   { state.meterLevels.assign (18, ada::MeterLevel { .level = utils::Level (gain) }); });
    };
    const auto letPollsPass = [this]
    {
        // Counts every getMeterLevels read the fake has recorded, whenever it was made.
        const auto reads = [this] { return std::ranges::count (fake->recordedCalls(), std::string ("getMeterLevels"),
                                                               &FakeDeviceCall::operation); };
        const auto before = reads();
        // Four more reads are awaited and then the loop is drained, so the latest poll has been
        // delivered or held back.
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return reads() >= before + 4; }, "four more polls"));
        drainMessageLoop();
    };
    // Returns the meters of the host mixer channel. This local host is a lambda and hides the
    // preamp role of the same name within this test.
    const auto host = [this] { return model.getMeterLevels (MixerChannelRole::host); };
    const std::vector<utils::Level> half { utils::Level (0.5f) }, eighth { utils::Level (0.125f) };

    // The meters collect before the device comes: the device collects as soon as the mediator holds it
    // (a reading from before may still come by itself).
    model.startCollectingMeterLevels();
    setReadings (0.25f);
    connect();
    letPollsPass();
    setReadings (0.5f);
    letPollsPass();
    // While the meters are collecting, polled levels wait and reach the model only when
    // collectMeterLevels is called.
    EXPECT_NE (host(), half) << "nothing arrives by itself";
    model.collectMeterLevels();
    EXPECT_EQ (host(), half);

    // Once the meters stop collecting, each change arrives by itself again.
    model.stopCollectingMeterLevels();
    setReadings (0.125f);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return host() == eighth; }, "the change by itself"));
}

TEST_F (MediatorTest, ADeviceThatNeedsAnUpdateGetsItsIdentityOnly)
{
    // An older firmware version makes the device need an update, so only its identity is read.
    configure (*fake, [] (FakeDevice::State& s) { s.firmwareVersion = "1700.0"; });
    mark();

    connect();

    EXPECT_TRUE (model.hasDevice());
    EXPECT_TRUE (model.deviceNeedsUpdate());
    EXPECT_FALSE (model.deviceSpecificationKnown());
    EXPECT_TRUE (model.getPreampRoles().empty());

    // The product device reads its product id twice; the mediator only the identity.
    auto reads = names (calls());
    // These reads come from building the product device and not from the mediator, so they are
    // left out of the comparison.
    std::erase (reads, "getProductId");
    std::erase (reads, "getFilterParametersForChannel");
    EXPECT_EQ (reads, (std::vector<std::string> { "getSerialNumber", "getFirmwareVersion", "getDriverVersion",
                                                  "getFirmwareIsEncrypted", "getMsdMode" }));

    // Not listened to: its events do not reach the model.
    fake->raise (&ada::DeviceListener::onPreampMuteChanged, 0, true);
    fake->waitUntilIdle();
    drainMessageLoop();
    EXPECT_FALSE (model.isPreampMuted (host));
}

TEST_F (MediatorTest, DestroyingTheMediatorWithPostedTasksQueuedIsSafe)
{
    connect();
    fake->raise (&ada::DeviceListener::onPreampGainChanged, 0, decibels (-10.0f));
    fake->raise (&ada::DeviceListener::onPreampMuteChanged, 1, true);
    fake->waitUntilIdle();
    // Posted gain and mute tasks, a meter update and a queued async call are all pending when the
    // mediator is destroyed.
    mediator->onMeterLevelsUpdated ({ { MixerChannelRole::aux, { utils::Level (1.0f) } } });
    mediator->callAsyncIgnoringModelCallbacks ([] {});

    mediator.reset();
    drainMessageLoop();

    // None of the queued work runs after the mediator is gone; the guest mute stays off.
    EXPECT_FALSE (model.isPreampMuted (guest));
}

TEST (DeviceMediation, OnlyInputFourCarriesBluetooth)
{
    // Across -1 to 7, only index 4 is a bluetooth input.
    for (int index = -1; index < 8; ++index)
        EXPECT_EQ (kalmora::isBluetoothInputIndex (index), index == 4) << index;
}

} // namespace
