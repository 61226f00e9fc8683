// The application's device mediation over an emulated Kalmora through the whole device stack:
// discovery, device handle, Kalmora strategy, app space, USB transport and the libusb shim.
#include <device/mediation/AdaMediator.h>
#include <device/mediation/KalmoraDeviceSupport.h>
#include <enhance/mediation/EnhancePresetAutoSave.h>

#include <autogain/Target.h>
#include <device/ChannelRoles.h>
#include <model/Model.h>
#include <trelvane/SettingsDirectory.h>

#include <ada/Ada.h>
#include <ada/DeviceListener.h>

#include <testsupport/MessageLoop.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

namespace emu = kalmora::emulator;
using kalmora::MixerChannelRole;
using kalmora::PreampRole;
using namespace std::chrono_literals;

// Generous: a slow sanitizer build still finishes long before it.
constexpr auto limit = 60s;

double modelDecibels (const utils::Level& level)
{
    const auto gain = level.toGain();
    return gain > 0.0f ? 20.0 * std::log10 (double (gain)) : -128.0;
}

utils::Level levelOfDecibels (double decibels)
{
    return utils::Level (static_cast<float> (std::pow (10.0, decibels / 20.0)));
}

/** The emulated Kalmora Two's first mixer input of each strip, and whether the strip is mono (a mono
    strip sits 3 dB lower on the device, so that it keeps its loudness in a stereo mix). */
struct Strip
{
    MixerChannelRole role;
    std::uint32_t input;
    bool mono;
};

const std::vector<Strip> kalmoraTwoStrips {
    { MixerChannelRole::host, 0, true },       { MixerChannelRole::guest, 1, true },
    { MixerChannelRole::aux, 2, false },       { MixerChannelRole::bluetooth, 4, false },
    { MixerChannelRole::loopback1, 6, false }, { MixerChannelRole::loopback2, 8, false },
    { MixerChannelRole::showMix, 10, false }
};

/** One emulated unit on the shim's bus and the application's mediator over it, with the test thread
    as the message thread. Units are made before the mediator, whose discovery then finds them. */
class DeviceMediationOverEmulator : public testing::Test
{
protected:
    void addUnit (emu::UsbKalmora::Options options = { .model = emu::Model::Two })
    {
        usb = &bench.add (options);
        firmware = std::make_unique<emu::appspace::AppSpace> (usb->emulator());
        behaviour = std::make_unique<emu::behaviour::DeviceBehaviour> (
            usb->emulator(), *firmware, emu::behaviour::DeviceBehaviour::Options { clock });
    }

    /** Plugs the unit, starts the mediator and waits until the model mirrors the unit. */
    ::testing::AssertionResult connect()
    {
        usb->plug();
        startMediator();
        return testsupport::runMessageLoopUntil ([this]
                                                 { return model.hasDevice() && model.deviceSpecificationKnown(); },
                                                 "the unit is mirrored into the model", limit);
    }

    /** As the application makes it: the platform's device library, which finds the shim's units. */
    void startMediator()
    {
        mediator = std::make_unique<kalmora::AdaMediator>();
        mediator->setModel (model);
    }

    void startMediator (kalmora::DeviceUpdateTiming timing,
                        kalmora::FirmwareImageSource images = kalmora::getBinaryFirmwareDataForDeviceType)
    {
        mediator = std::make_unique<kalmora::AdaMediator> (
            ada::Ada::create (std::make_unique<kalmora::KalmoraDeviceSupport>()), timing, std::move (images));
        mediator->setModel (model);
    }

    std::uint32_t messagesAccepted (const std::string& name) const
    {
        for (const auto& entry : firmware->table().messages())
            if (entry.name == name)
                return firmware->messageCount (entry.value);

        throw std::out_of_range ("no message " + name);
    }

    bool phantomPowerBit (std::uint32_t channel) const
    {
        return ((firmware->get ("enablePhantomPower") >> channel) & 1) != 0;
    }

    template <typename Result>
    Result withUnitState (const std::function<Result (emu::DeviceState&)>& read) const
    {
        return usb->emulator().withState (read);
    }

    emu::UsbTestBench bench;
    emu::UsbKalmora* usb = nullptr;
    std::shared_ptr<emu::behaviour::ManualScheduler> clock = std::make_shared<emu::behaviour::ManualScheduler>();
    std::unique_ptr<emu::appspace::AppSpace> firmware;
    std::unique_ptr<emu::behaviour::DeviceBehaviour> behaviour;
    kalmora::Model model;
    // Goes first, while the unit it drives still exists.
    std::unique_ptr<kalmora::AdaMediator> mediator;
};

TEST_F (DeviceMediationOverEmulator, APluggedKalmoraTwoIsMirroredIntoTheModel)
{
    addUnit();
    // Away from the unit's defaults, so that a value the mediator failed to copy shows.
    firmware->set ("preampGainStage", { 0 }, 33);
    firmware->set ("preampGainStage", { 1 }, 12);
    firmware->set ("inputMutes", { 1 }, 1);
    firmware->set ("inputDSP", { 0 }, 1);
    firmware->set ("DSPPreset", { 0 }, 2);
    firmware->set ("DSPPreset", { 1 }, 1);
    behaviour->pressPhantomPower (1, true);
    behaviour->pressHeadphoneMute (true);
    firmware->set ("hotTargetNegDBFS", { 0 }, 9);
    firmware->set ("mixerLevels", { 0 }, -9);
    firmware->set ("mixerLevels", { 6 }, -20);
    firmware->set ("mixerLevels", { 7 }, -20);
    firmware->set ("mixerMutes", { 1 }, 1);
    firmware->set ("mixerMutes", { 10 }, 1);
    firmware->set ("mixerMutes", { 11 }, 1);

    ASSERT_TRUE (connect());

    for (const auto role : { PreampRole (PreampRole::host), PreampRole (PreampRole::guest) })
    {
        SCOPED_TRACE (role.getName());
        const auto channel = static_cast<std::uint32_t> (int (role));
        EXPECT_NEAR (modelDecibels (model.getPreampGainLevel (role)),
                     double (firmware->get ("preampGainStage", { channel })), 0.01);
        EXPECT_EQ (model.isPreampMuted (role), firmware->get ("inputMutes", { channel }) != 0);
        EXPECT_EQ (model.isPreampEnhanced (role), firmware->get ("inputDSP", { channel }) != 0);
        EXPECT_EQ (model.isPhantomPowerEnabled (role), phantomPowerBit (channel));
        EXPECT_EQ (model.getEnhancePresetIndex (role), firmware->get ("DSPPreset", { channel }));
    }

    for (const auto& strip : kalmoraTwoStrips)
    {
        SCOPED_TRACE (strip.role.getName());
        const auto onDevice = double (firmware->get ("mixerLevels", { strip.input }));
        EXPECT_NEAR (modelDecibels (model.getMixerGainLevel (strip.role)), onDevice + (strip.mono ? 3.0 : 0.0), 0.01);
        EXPECT_EQ (model.getMixerMute (strip.role), firmware->get ("mixerMutes", { strip.input }) != 0);
    }

    EXPECT_EQ (model.getAutoGainTarget(), kalmora::autoGain::Target::camera);
    EXPECT_TRUE (model.headphonesMuted());
    EXPECT_FALSE (model.speakersMuted());
    EXPECT_EQ (model.getFirmwareVersion().toStdString(), "1769.0");
    EXPECT_FALSE (model.deviceNeedsUpdate());
}

TEST_F (DeviceMediationOverEmulator, ChangesInTheModelReachTheUnit)
{
    addUnit();
    ASSERT_TRUE (connect());

    struct Change
    {
        const char* what;
        std::function<void()> inModel;
        std::function<bool()> heldByTheUnit;
    };
    const std::vector<Change> changes {
        { "host gain 40 dB", [&] { model.setPreampGainLevel (PreampRole::host, levelOfDecibels (40.0)); },
          [&] { return firmware->get ("preampGainStage", { 0 }) == 40; } },
        { "guest muted", [&] { model.setPreampMuteState (PreampRole::guest, true); },
          [&] { return firmware->get ("inputMutes", { 1 }) == 1; } },
        { "guest phantom power", [&] { model.setPhantomPowerEnabled (PreampRole::guest, true); },
          [&] { return phantomPowerBit (1); } },
        { "host enhance", [&] { model.setPreampEnhanced (PreampRole::host, true); },
          [&] { return firmware->get ("inputDSP", { 0 }) == 1; } },
        { "guest preset 3", [&] { model.setEnhancePresetIndex (PreampRole::guest, 3); },
          [&] { return firmware->get ("DSPPreset", { 1 }) == 3; } },
        // A mono strip sits 3 dB lower on the device.
        { "guest strip -6 dB", [&] { model.setMixerGainLevel (MixerChannelRole::guest, levelOfDecibels (-6.0)); },
          [&] { return firmware->get ("mixerLevels", { 1 }) == -9; } },
        { "loopback 1 strip muted", [&] { model.setMixerMute (MixerChannelRole::loopback1, true); },
          [&] { return firmware->get ("mixerMutes", { 6 }) == 1 && firmware->get ("mixerMutes", { 7 }) == 1; } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        ASSERT_FALSE (change.heldByTheUnit());
        change.inModel();
        EXPECT_TRUE (testsupport::runMessageLoopUntil (change.heldByTheUnit, change.what, limit));
    }
}

// Preset files whose mid band holds a level no equaliser control can make (the controls run from -6 to
// +6 dB): each preset starts from its built-in values, and choosing it sends the unit only levels in
// that range.
TEST_F (DeviceMediationOverEmulator, APresetFilesBandLevelOutsideTheEqualisersRangeNeverReachesTheUnit)
{
    struct File
    {
        PreampRole role;
        int index;
        const char* name;
        double midGain;
        double builtInMidDecibels;
    };
    const std::vector<File> files {
        { PreampRole::host, 1, "HostClean_V1.enhance", 0.0, 2.0 },
        { PreampRole::host, 2, "HostWarm_V1.enhance", 1.0e30, 2.5 },
        { PreampRole::host, 3, "HostBright_V1.enhance", 1.0e-30, 3.0 },
        { PreampRole::guest, 1, "GuestClean_V1.enhance", std::numeric_limits<double>::quiet_NaN(), 2.0 },
        { PreampRole::guest, 2, "GuestWarm_V1.enhance", std::pow (10.0, -6.01 / 20.0), 2.5 },
        { PreampRole::guest, 3, "GuestBright_V1.enhance", std::pow (10.0, 6.01 / 20.0), 3.0 },
    };
    const auto folder = trelvane::getUserSettingsDirectory().getChildFile ("Enhance");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& file : files)
    {
        const juce::ValueTree tree ("EnhancePreset", { { "index", file.index },
                                                       { "compression", 75.0 },
                                                       { "bassEqBandLevel", 1.0 },
                                                       { "midEqBandLevel", file.midGain },
                                                       { "trebleEqBandLevel", 1.0 },
                                                       { "rumbleReduction", 80.0 } });
        juce::MemoryOutputStream bytes;
        tree.writeToStream (bytes);
        ASSERT_TRUE (folder.getChildFile (file.name).replaceWithData (bytes.getData(), bytes.getDataSize()));
    }
    const kalmora::enhance::EnhancePresetAutoSave autoSave { model };
    addUnit();
    ASSERT_TRUE (connect());

    // The band filters of the channel as the unit stores them: gain in decibels, 15-bit fixed point.
    const auto storedBandDecibels = [this] (std::uint32_t channel, std::uint32_t band)
    { return double (firmware->getField ("filterParameters", { channel, band + 2 }, "gain")) / 32768.0; };
    bool speakersMuted = false;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.name);
        const auto channel = static_cast<std::uint32_t> (file.role);
        model.setEnhancePresetIndex (file.role, file.index);
        // The preset's writes are queued before this one: once the unit holds it, they have all arrived.
        speakersMuted = ! speakersMuted;
        model.setSpeakersMuted (speakersMuted);
        ASSERT_TRUE (testsupport::runMessageLoopUntil (
            [&] { return ((firmware->get ("directMonitorMainOffset") & 1) != 0) == speakersMuted; },
            "the preset's writes reach the unit", limit));
        ASSERT_EQ (firmware->get ("DSPPreset", { channel }), file.index);

        const auto preset = model.getEnhancePresetModel (file.role, file.index);
        ASSERT_TRUE (preset.has_value());
        EXPECT_TRUE (preset->hasDefaultSettings());
        for (std::uint32_t band = 0; band < 3; ++band)
        {
            SCOPED_TRACE (band);
            const auto stored = storedBandDecibels (channel, band);
            EXPECT_GE (stored, -6.001);
            EXPECT_LE (stored, 6.001);
        }
        EXPECT_NEAR (storedBandDecibels (channel, 1), file.builtInMidDecibels, 0.001) << "the built-in mid band";
    }
}

/** A band level the host's unit holds in its treble slot when the application connects, as the unit
    stores it: decibels in 15-bit fixed point, 32 bits. */
struct HeldTreble
{
    const char* what;
    std::int64_t storedGain;
    bool inRange;
};

void PrintTo (const HeldTreble& held, std::ostream* stream)
{
    *stream << held.what;
}

class AUnitsBandLevel : public DeviceMediationOverEmulator, public testing::WithParamInterface<HeldTreble>
{
};

// A unit may hold a band level from an earlier program that sent what a preset file said. Connecting
// gives it the running preset's own level for a band outside the equaliser's -6 to +6 dB, so that the
// unit applies what the view shows; a level in range is read into the preset and nothing is written.
TEST_P (AUnitsBandLevel, OutsideTheEqualisersRangeIsReplacedByThePresetsLevelAtConnection)
{
    constexpr std::int64_t peaking = 0;
    constexpr std::int64_t fixedPoint = 32768;
    // What the device library stores beside the filters once they were written.
    constexpr std::int64_t filtersInitialised = 0x67FB267B;
    const auto storeBand = [this] (std::uint32_t band, std::int64_t frequency, double q, std::int64_t gain)
    {
        const emu::appspace::AppSpace::Index slot { 0, band + 2 };
        firmware->setField ("filterParameters", slot, "type", peaking);
        firmware->setField ("filterParameters", slot, "frequency", frequency * fixedPoint);
        firmware->setField ("filterParameters", slot, "q", std::llround (q * double (fixedPoint)));
        firmware->setField ("filterParameters", slot, "gain", gain);
    };
    const auto storedDecibels = [this] (std::uint32_t band)
    { return double (firmware->getField ("filterParameters", { 0, band + 2 }, "gain")) / double (fixedPoint); };

    addUnit();
    // The host runs Warm: treble 2500 Hz, q 0.5, -1 dB.
    firmware->set ("DSPPreset", { 0 }, 2);
    firmware->set ("filterParametersInitialisedMagicNumberFlag", { 0 }, filtersInitialised);
    storeBand (0, 135, 0.8, 3 * fixedPoint / 2);
    storeBand (1, 450, 0.7, 0);
    storeBand (2, 2500, 0.5, GetParam().storedGain);
    const auto bandWritesBefore = messagesAccepted ("eMSG_PEQ");

    ASSERT_TRUE (connect());
    // Whatever the connection queued for the unit is queued before this; once the unit holds it, the
    // rest has arrived.
    model.setSpeakersMuted (true);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return (firmware->get ("directMonitorMainOffset") & 1) != 0; },
                                                   "the speaker mute reaches the unit", limit));

    const auto warm = model.getEnhancePresetModel (PreampRole::host, 2);
    ASSERT_TRUE (warm.has_value());
    EXPECT_NEAR (modelDecibels (warm->getEqBandLevel (kalmora::enhance::EqBand::bass)), 1.5, 0.01);
    EXPECT_NEAR (modelDecibels (warm->getEqBandLevel (kalmora::enhance::EqBand::mid)), 0.0, 0.01);
    EXPECT_NEAR (storedDecibels (0), 1.5, 0.001) << "a band in range is left on the unit";
    EXPECT_NEAR (storedDecibels (1), 0.0, 0.001);

    if (GetParam().inRange)
    {
        EXPECT_EQ (firmware->getField ("filterParameters", { 0, 4 }, "gain"), GetParam().storedGain);
        EXPECT_NEAR (modelDecibels (warm->getEqBandLevel (kalmora::enhance::EqBand::treble)),
                     double (GetParam().storedGain) / double (fixedPoint), 0.01);
        EXPECT_EQ (messagesAccepted ("eMSG_PEQ"), bandWritesBefore) << "nothing written";
    }
    else
    {
        EXPECT_NEAR (modelDecibels (warm->getEqBandLevel (kalmora::enhance::EqBand::treble)), -1.0, 0.01);
        EXPECT_NEAR (storedDecibels (2), -1.0, 0.001) << "Warm's own treble on the unit";
        EXPECT_EQ (firmware->getField ("filterParameters", { 0, 4 }, "type"), peaking);
        EXPECT_NEAR (double (firmware->getField ("filterParameters", { 0, 4 }, "frequency")) / double (fixedPoint),
                     2500.0, 0.001);
        EXPECT_EQ (messagesAccepted ("eMSG_PEQ"), bandWritesBefore + 1) << "that band alone written";
    }
}

INSTANTIATE_TEST_SUITE_P (
    HeldTreble, AUnitsBandLevel,
    testing::Values (HeldTreble { "plus20dB", 20 * 32768, false }, HeldTreble { "minus60dB", -60 * 32768, false },
                     HeldTreble { "highestStorable", std::numeric_limits<std::int32_t>::max(), false },
                     HeldTreble { "lowestStorable", std::numeric_limits<std::int32_t>::min(), false },
                     HeldTreble { "plus6dB", 6 * 32768, true }, HeldTreble { "minus2dB", -2 * 32768, true }),
    [] (const testing::TestParamInfo<HeldTreble>& held) { return std::string (held.param.what); });

TEST_F (DeviceMediationOverEmulator, AChangeMadeOnTheUnitReachesTheModelAndIsNotWrittenBack)
{
    addUnit();
    ASSERT_TRUE (connect());
    const auto gainWrites = messagesAccepted ("eMSG_PREAMP_GAIN");
    const auto muteWrites = messagesAccepted ("eMSG_INPUT_MUTE");
    const auto phantomWrites = messagesAccepted ("eMSG_PHANTOM_POWER");

    behaviour->turnGainKnob (1, 27);
    behaviour->pressInputMute (0, true);
    behaviour->pressPhantomPower (0, true);

    ASSERT_TRUE (testsupport::runMessageLoopUntil (
        [&]
        {
            return std::abs (modelDecibels (model.getPreampGainLevel (PreampRole::guest)) - 27.0) < 0.01 &&
                   model.isPreampMuted (PreampRole::host) && model.isPhantomPowerEnabled (PreampRole::host);
        },
        "the knob and buttons reach the model", limit));

    // A write the model change had caused would be queued on the device before this one; once the
    // unit holds this, any such write has arrived too.
    model.setSpeakersMuted (true);
    // Bit 0 is the speaker mute.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return (firmware->get ("directMonitorMainOffset") & 1) != 0; },
                                                   "the speaker mute reaches the unit", limit));

    EXPECT_EQ (messagesAccepted ("eMSG_PREAMP_GAIN"), gainWrites);
    EXPECT_EQ (messagesAccepted ("eMSG_INPUT_MUTE"), muteWrites);
    EXPECT_EQ (messagesAccepted ("eMSG_PHANTOM_POWER"), phantomWrites);
    EXPECT_EQ (firmware->get ("preampGainStage", { 1 }), 27);
}

/** Keeps the highest level the model stored for one strip's first meter. */
class HighestMeterLevel : private juce::ValueTree::Listener
{
public:
    HighestMeterLevel (const kalmora::Model& modelToWatch, MixerChannelRole roleToWatch)
        : model (modelToWatch)
        , role (roleToWatch)
        , tree (model.findMeterTree (role))
    {
        tree.addListener (this);
    }

    ~HighestMeterLevel() override { tree.removeListener (this); }

    float highest = 0.0f;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        const auto levels = model.getMeterLevels (role);
        if (! levels.empty())
            highest = std::max (highest, levels.front().toGain());
    }

    const kalmora::Model& model;
    MixerChannelRole role;
    juce::ValueTree tree;
};

TEST_F (DeviceMediationOverEmulator, AMeterLevelOfTheUnitAppearsInTheModel)
{
    addUnit();
    ASSERT_TRUE (connect());
    HighestMeterLevel guest (model, MixerChannelRole::guest);
    HighestMeterLevel host (model, MixerChannelRole::host);
    ASSERT_TRUE (model.findMeterTree (MixerChannelRole::guest).isValid());

    // The Kalmora Two's guest meter is its 18th peak; the unit clears it on the next read.
    behaviour->setPeak (17, 0.5);

    ASSERT_TRUE (
        testsupport::runMessageLoopUntil ([&] { return guest.highest > 0.0f; }, "the guest meter moves", limit));
    EXPECT_NEAR (guest.highest, 0.5f, 0.01f);
    EXPECT_EQ (host.highest, 0.0f);
}

TEST_F (DeviceMediationOverEmulator, UnpluggingTheUnitClearsTheModel)
{
    addUnit();
    ASSERT_TRUE (connect());

    usb->unplug();

    ASSERT_TRUE (
        testsupport::runMessageLoopUntil ([&] { return ! model.hasDevice(); }, "the device subtree goes", limit));
    EXPECT_FALSE (model.findDeviceTree().isValid());

    // Plugged in again, it is mirrored anew.
    usb->plug();
    EXPECT_TRUE (testsupport::runMessageLoopUntil (
        [&] { return model.hasDevice() && model.deviceSpecificationKnown(); }, "the unit comes back", limit));
}

/** Tells, from the device's task thread, that the unit reported a gain change of one channel. The
    device calls its listeners in the order they were added, so listeners added before this one have
    heard the change when it is told. */
class GainReport : public ada::DeviceListener
{
public:
    explicit GainReport (int channelToWatch)
        : channel (channelToWatch)
    {
    }

    void onPreampGainChanged (int reportedChannel, const utils::Level&) override
    {
        if (reportedChannel == channel && ! told.exchange (true))
            heard.set_value();
    }

    std::promise<void> heard;

private:
    const int channel;
    std::atomic<bool> told { false };
};

TEST_F (DeviceMediationOverEmulator, ATaskPostedForTheUnitIsDroppedWhenTheMediatorGoesFirst)
{
    addUnit();
    ASSERT_TRUE (connect());
    const auto gainBefore = model.getPreampGainLevel (PreampRole::host);
    const ada::Device device = mediator->getDeviceMediator().getDevice();
    GainReport report (0);
    device.addListener (report);

    behaviour->turnGainKnob (0, 33);
    // The mediator has posted its read-back by now; the message loop has not run it.
    report.heard.get_future().wait();
    device.removeListener (report);
    mediator.reset();

    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return reached; }, "the tasks queued before run", limit));
    EXPECT_EQ (model.getPreampGainLevel (PreampRole::host).toGain(), gainBefore.toGain());
}

/** An image made for the emulator, of the Kalmora Two's image size; never embedded in the program. */
juce::MemoryBlock emulatorImage (kalmora::deviceConstants::DeviceType)
{
    juce::MemoryBlock image (215'296);
    auto* bytes = static_cast<std::uint8_t*> (image.getData());
    for (std::size_t i = 0; i < image.getSize(); ++i)
        bytes[i] = static_cast<std::uint8_t> ((i * 13 + i / 512 + 5) & 0xFF);
    return image;
}

TEST_F (DeviceMediationOverEmulator, AnOutdatedKalmoraTwoIsUpdatedWithTheImageItIsGiven)
{
    const auto image = emulatorImage (kalmora::deviceConstants::kalmoraTwo);
    addUnit ({ .model = emu::Model::Two,
               .firmwareVersion = { .stageRelease = 1768, .build = 0 },
               .upgradeImage = emu::FirmwareImage { .version = { .stageRelease = 1769, .build = 0 },
                                                    .size = static_cast<std::uint32_t> (image.getSize()) } });
    usb->plug();
    // The time-out stays out of the way: only the unit's return may end this update.
    startMediator (kalmora::DeviceUpdateTiming { .updateTimeout = limit, .firmwareWriteDelay = 1ms }, emulatorImage);
    ASSERT_TRUE (
        testsupport::runMessageLoopUntil ([&] { return model.hasDevice(); }, "the outdated unit arrives", limit));
    ASSERT_EQ (model.getFirmwareVersion().toStdString(), "1768.0");
    ASSERT_TRUE (model.deviceNeedsUpdate());
    const auto resetsBefore = withUnitState<std::uint32_t> ([] (emu::DeviceState& state) { return state.resetCount; });

    model.updateDevice();

    // The returning unit is mirrored before the flag is cleared.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
                                                   { return ! model.isDeviceUpdateInProgress() && model.hasDevice(); },
                                                   "the unit comes back and ends the update", limit));
    EXPECT_EQ (model.getFirmwareVersion().toStdString(), "1769.0");
    EXPECT_FALSE (model.deviceNeedsUpdate());
    EXPECT_TRUE (model.deviceSpecificationKnown());
    EXPECT_GT (withUnitState<std::uint32_t> ([] (emu::DeviceState& state) { return state.resetCount; }), resetsBefore);

    const auto segment = withUnitState<std::vector<std::uint8_t>> (
        [] (emu::DeviceState& state)
        {
            const auto index = state.findSegment ("App_Upgrade");
            return index < 0 ? std::vector<std::uint8_t> {} : state.segments[static_cast<std::size_t> (index)].data;
        });
    ASSERT_GE (segment.size(), image.getSize());
    const auto* bytes = static_cast<const std::uint8_t*> (image.getData());
    EXPECT_TRUE (std::equal (bytes, bytes + image.getSize(), segment.begin())) << "the image arrived altered";
}

TEST_F (DeviceMediationOverEmulator, WithoutRealImagesAnOutdatedUnitIsShownAndNeverWritten)
{
    if (! KALMORA_FIRMWARE_PLACEHOLDERS)
        GTEST_SKIP() << "the build embeds real firmware images";

    addUnit ({ .model = emu::Model::Two,
               .firmwareVersion = { .stageRelease = 1768, .build = 0 },
               .upgradeImage = emu::FirmwareImage { .version = { .stageRelease = 1769, .build = 0 }, .size = 215'296 } });
    usb->plug();
    // The program's own images, as the application has them.
    startMediator (kalmora::DeviceUpdateTiming { .updateTimeout = limit, .firmwareWriteDelay = 1ms });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this]
                                                   { return model.hasDevice() && model.deviceSpecificationKnown(); },
                                                   "the outdated unit is mirrored like any other", limit));
    EXPECT_FALSE (model.deviceNeedsUpdate());

    // Nothing can start an update either; the flag comes down at once.
    model.updateDevice();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! model.isDeviceUpdateInProgress(); },
                                                   "the update flag is cleared", limit));
    const ada::Device device = mediator->getDeviceMediator().getDevice();
    ASSERT_TRUE (device.getProductId().get().has_value()); // everything queued before has run

    const auto [resets, untouched] = withUnitState<std::pair<std::uint32_t, bool>> (
        [] (emu::DeviceState& state)
        {
            const auto& data = state.segments[static_cast<std::size_t> (state.findSegment ("App_Upgrade"))].data;
            return std::pair { state.resetCount, std::ranges::all_of (data, [] (std::uint8_t b) { return b == 0xFF; }) };
        });
    EXPECT_EQ (resets, 0u);
    EXPECT_TRUE (untouched) << "nothing was written to \"App_Upgrade\"";
    EXPECT_EQ (model.getFirmwareVersion().toStdString(), "1768.0");
}

TEST_F (DeviceMediationOverEmulator, AFactoryResetComesBackWithTheFactoryTargetThoughTheUnitHeldASaveForLater)
{
    addUnit();
    usb->plug();
    // The write delay only starts once this thread runs its message loop again, after the erase.
    startMediator (kalmora::DeviceUpdateTiming { .updateTimeout = limit, .firmwareWriteDelay = 1ms });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this]
                                                   { return model.hasDevice() && model.deviceSpecificationKnown(); },
                                                   "the unit is mirrored into the model", limit));
    ASSERT_EQ (firmware->get ("hotTargetNegDBFS"), 12);
    model.setAutoGainTarget (kalmora::autoGain::Target::defaultTarget);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return firmware->get ("hotTargetNegDBFS") == 18; },
                                                   "the unit takes the default target", limit));
    ASSERT_TRUE (firmware->deferredSavePending()) << "the unit was asked to save its settings later";
    const auto resetsBefore = withUnitState<std::uint32_t> ([] (emu::DeviceState& state) { return state.resetCount; });
    const ada::Device device = mediator->getDeviceMediator().getDevice();

    model.restoreFactoryDefaults();
    // Queued behind the erase on the unit's task thread; the reset waits for this thread's message loop.
    ASSERT_TRUE (device.getProductId().get().has_value());
    ASSERT_EQ (firmware->savedValue ("hotTargetNegDBFS"), std::nullopt) << "the settings were erased";
    ASSERT_EQ (withUnitState<std::uint32_t> ([] (emu::DeviceState& state) { return state.resetCount; }), resetsBefore);
    // The unit's save timer fires between the erase and the restart.
    clock->advance (emu::behaviour::DeviceBehaviour::defaultDeferredSaveDelay);

    ASSERT_TRUE (testsupport::runMessageLoopUntil (
        [&]
        {
            return withUnitState<std::uint32_t> ([] (emu::DeviceState& state) { return state.resetCount; }) >
                       resetsBefore &&
                   ! model.isDeviceUpdateInProgress() && model.hasDevice() && model.deviceSpecificationKnown();
        },
        "the unit restarts and comes back", limit));
    EXPECT_EQ (firmware->get ("hotTargetNegDBFS"), 12) << "the factory target";
    EXPECT_EQ (model.getAutoGainTarget(), kalmora::autoGain::Target::stream);
}

} // namespace
