// Identity, preamp and auto gain of the Kalmora strategy against the emulated device's app space.
#include "DevicePaths.h"

#include <apx/AdaErrors.h>

#include <gmock/gmock.h>

#include <functional>

using namespace kalmora::strategytest;
using testing::HasSubstr;

namespace
{

// Each test mounts a fresh emulated device of the parameter's model. Members are initialised in
// declaration order, so device exists before mount() builds the strategy from it.
class Preamp : public testing::TestWithParam<Model>
{
protected:
    /** The last preamp channel of the model: 0 (Host) on the One, 1 (Guest) on the Two. */
    int channel() const { return GetParam() == Model::One ? 0 : 1; }

    EmulatedKalmora device { GetParam() };
    // mount() returns the Kalmora type itself, so tests call its getters without a cast.
    std::unique_ptr<ada::KalmoraApxDeviceStrategy> strategy = device.mount();
};

INSTANTIATE_TEST_SUITE_P (Models, Preamp, testing::Values (Model::One, Model::Two));

// The version joins versionStageRelease and versionBuildNr as major.minor; with the emulator's
// defaults this reads 1769.0, and the FirmwareVersion row below sets the build number to 7.
TEST_P (Preamp, IdentityComesFromTheModelAndTheAppSpace)
{
    EXPECT_EQ (strategy->getProductName(), GetParam() == Model::One ? "Kalmora One" : "Kalmora Two");
    EXPECT_EQ (strategy->getFirmwareVersion(), "1769.0");
    EXPECT_EQ (strategy->getFirmwareIsEncrypted(), true);
    ASSERT_TRUE (strategy->getMetadata().has_value());
    // The metadata is a JSON value whose "structs" object holds the app space; the Construction
    // tests remove parts of it to make mounting fail.
    EXPECT_TRUE (strategy->getMetadata()->getVar().hasProperty ("structs"));
}

/** One operation of the group, written once for both paths. `channel` is the model's last preamp
    channel: 0 on the One, 1 on the Two. */
struct Operation
{
    // Used as the last part of the test name and printed by PrintTo.
    const char* name;
    // Runs the operation through whichever path the test uses, given the model's last preamp
    // channel.
    std::function<void (Operations&, int channel)> act;
    const char* member; // none: the operation only reads
    // When true the member is read at the channel's index, otherwise at index 0.
    bool perChannel;
    // The value the member must hold once the operation has reached the device.
    std::int64_t deviceValue; // for "enablePhantomPower": the bit of the channel
    // Runs after the notifications are delivered, so it checks what the strategy reads back rather
    // than what it wrote.
    std::function<void (const Operations&, int channel)> readBack;
    // Seeds the emulated firmware before mounting, so the value is already there when the strategy
    // reads it. It is empty for rows that act through the strategy.
    std::function<void (EmulatedKalmora&, int channel)> beforeMount = {};
};

// gtest prints parameters with this function, so a failing case shows the operation's name instead
// of raw bytes.
void PrintTo (const Operation& o, std::ostream* os)
{
    *os << o.name;
}

// Each operation runs on both models and along both paths.
class PreampOperations : public testing::TestWithParam<std::tuple<Model, Path, Operation>>
{
};

// Each row gives the action, the app-space member and the value it must hold, and the read-back.
// Gain sets 33.2 dB, which is stored rounded to 33. GainAboveTheRange sets 80 dB, which is stored
// clamped to 70. Rows with no action seed their member through beforeMount instead. ProductName
// picks its expected name from the channel, which is 0 only on the One.
INSTANTIATE_TEST_SUITE_P (
    Table, PreampOperations,
    testing::Combine (
        testing::Values (Model::One, Model::Two), bothPaths(),
        testing::Values (
            Operation { "ProductName", [] (auto&, int) {}, nullptr, false, 0,
                        [] (auto& s, int c)
                        { EXPECT_EQ (s.getProductName(), c == 0 ? "Kalmora One" : "Kalmora Two"); } },
            Operation { "FirmwareVersion", [] (auto&, int) {}, "versionBuildNr", false, 7,
                        [] (auto& s, int) { EXPECT_EQ (s.getFirmwareVersion(), "1769.7"); },
                        [] (auto& d, int) { d.firmware.set ("versionBuildNr", { 0 }, 7); } },
            Operation { "Unencrypted", [] (auto&, int) {}, "bootAndJTAGMode", false, 0x7F,
                        [] (auto& s, int) { EXPECT_EQ (s.getFirmwareIsEncrypted(), false); },
                        [] (auto& d, int) { d.firmware.set ("bootAndJTAGMode", { 0 }, 0x7F); } },
            Operation { "Encrypted", [] (auto&, int) {}, "bootAndJTAGMode", false, 0x80,
                        [] (auto& s, int) { EXPECT_EQ (s.getFirmwareIsEncrypted(), true); },
                        [] (auto& d, int) { d.firmware.set ("bootAndJTAGMode", { 0 }, 0x80); } },
            Operation { "Gain", [] (auto& s, int c) { s.setPreampGainForChannel (c, decibels (33.2)); },
                        "preampGainStage", true, 33,
                        [] (auto& s, int c)
                        { EXPECT_FLOAT_EQ (s.getPreampGainForChannel (c)->toGain(), decibels (33).toGain()); } },
            Operation { "GainAboveTheRange", [] (auto& s, int c) { s.setPreampGainForChannel (c, decibels (80)); },
                        "preampGainStage", true, 70,
                        [] (auto& s, int c)
                        { EXPECT_FLOAT_EQ (s.getPreampGainForChannel (c)->toGain(), decibels (70).toGain()); } },
            Operation { "Mute", [] (auto& s, int c) { s.setPreampMuteForChannel (c, true); }, "inputMutes", true, 1,
                        [] (auto& s, int c) { EXPECT_EQ (s.getPreampMuteForChannel (c), true); } },
            Operation { "VoiceProcessing", [] (auto& s, int c) { s.setDspForChannel (c, true); }, "inputDSP", true, 1,
                        [] (auto& s, int c) { EXPECT_EQ (s.getDspForChannel (c), true); } },
            Operation { "PhantomPower", [] (auto& s, int c) { s.setPhantomPowerForChannel (c, true); },
                        "enablePhantomPower", false, 1,
                        [] (auto& s, int c)
                        {
                            // Phantom power is a single bit field, so switching one channel must
                            // leave the other channel's bit clear. Here 1 - c is the other of
                            // channels 0 and 1.
                            EXPECT_EQ (s.getPhantomPowerForChannel (c), true);
                            EXPECT_EQ (s.getPhantomPowerForChannel (1 - c), false);
                        } },
            Operation { "Air", [] (auto& s, int c) { s.setAirForChannel (c, true); }, "enableInputAir", true, 1,
                        [] (auto& s, int c) { EXPECT_EQ (s.getAirForChannel (c), true); } },
            Operation { "Preset", [] (auto& s, int c) { s.setDspPresetIndexForChannel (c, 3); }, "DSPPreset", true, 3,
                        [] (auto& s, int c) { EXPECT_EQ (s.getDspPresetIndexForChannel (c), 3); } },
            Operation { "AutoGainStart", [] (auto& s, int c) { s.startAutoGainForChannel (c); }, "autogainInProgress",
                        true, 1, [] (auto& s, int c) { EXPECT_EQ (s.isAutoGainInProgressForChannel (c), true); } },
            Operation { "AutoGainCancel",
                        [] (auto& s, int c)
                        {
                            // An ASSERT inside the lambda returns only from the lambda, so a
                            // failed start skips the cancel while the test goes on to its device
                            // check.
                            ASSERT_TRUE (s.startAutoGainForChannel (c));
                            ASSERT_TRUE (s.cancelAutoGainForChannel (c));
                        },
                        "autogainInProgress", true, 0,
                        [] (auto& s, int c) { EXPECT_EQ (s.isAutoGainInProgressForChannel (c), false); } },
            Operation {
                "AutoGainFailed", [] (auto&, int) {}, "autogainExitStatus", true, 2,
                [] (auto& s, int c) { EXPECT_EQ (s.getAutoGainResultForChannel (c), ada::AutoGainResult::failure); },
                [] (auto& d, int c) { d.firmware.set ("autogainExitStatus", { static_cast<std::uint32_t> (c) }, 2); } },
            Operation { "AutoGainTarget", [] (auto& s, int) { s.setAutoGainTargetLevel (decibels (-18)); },
                        "hotTargetNegDBFS", false, 18,
                        [] (auto& s, int)
                        { EXPECT_FLOAT_EQ (s.getAutoGainTargetLevel()->toGain(), decibels (-18).toGain()); } },
            Operation { "MassStorage", [] (auto& s, int) { s.setMsdMode (true); }, "enableMSD", false, 1,
                        [] (auto& s, int) { EXPECT_EQ (s.getMsdMode(), true); } })),
    [] (const auto& testInfo)
    {
        // Joining model, path and row name gives every combination a distinct name.
        return std::string (modelName (std::get<0> (testInfo.param))) + pathName (std::get<1> (testInfo.param)) +
               std::get<2> (testInfo.param).name;
    });

TEST_P (PreampOperations, ReachTheDeviceAndReadBackOnceItNotifies)
{
    const auto model = std::get<0> (GetParam());
    const auto& operation = std::get<2> (GetParam());
    // This matches Preamp::channel(): the last preamp channel of the model.
    const int channel = model == Model::One ? 0 : 1;
    KalmoraOnPath kalmora (model, std::get<1> (GetParam()),
                           [&] (EmulatedKalmora& d)
                           {
                               // Only rows that seed the firmware have a beforeMount. Calling an
                               // empty std::function throws bad_function_call, so it is checked
                               // first.
                               if (operation.beforeMount)
                                   operation.beforeMount (d, channel);
                           });
    auto& device = kalmora.kalmora;

    operation.act (kalmora.operations(), channel);
    // The read-back depends on the device's change notifications, so they are delivered after the
    // action and before the checks.
    kalmora.deliver();

    // Phantom power packs channels into the bits of one value, so the channel's bit is taken out.
    // >> binds tighter than &, so with value 0b10 and channel 1 this gives (0b10 >> 1) & 1 == 1.
    if (operation.member != nullptr && std::string (operation.member) == "enablePhantomPower")
    {
        EXPECT_EQ (device.value (operation.member) >> channel & 1, operation.deviceValue);
    }
    else if (operation.member != nullptr)
    {
        // A member shared by all channels is read at index 0.
        EXPECT_EQ (
            device.value (operation.member, { operation.perChannel ? static_cast<std::uint32_t> (channel) : 0u }),
            operation.deviceValue);
    }
    // This runs for every row, including the read-only ones whose member is null.
    operation.readBack (kalmora.operations(), channel);
}

TEST_P (Preamp, SettingsThatMustSurviveAPowerCycleAreSaved)
{
    const auto before = device.firmware.flashSaves();
    // Mass storage mode triggers one immediate flash save, and the saved copy of enableMSD becomes
    // 1.
    strategy->setMsdMode (true);
    EXPECT_EQ (device.firmware.flashSaves().immediate, before.immediate + 1);
    EXPECT_EQ (device.firmware.savedValue ("enableMSD"), 1);

    strategy->setDspPresetIndexForChannel (channel(), 2);
    // The preset is saved with a delay: the save stays pending until the clock passes the
    // emulator's default delay, and only then does the saved value appear.
    EXPECT_TRUE (device.firmware.deferredSavePending());
    device.clock->advance (emu::behaviour::DeviceBehaviour::defaultDeferredSaveDelay);
    EXPECT_EQ (device.firmware.savedValue ("DSPPreset", { static_cast<std::uint32_t> (channel()) }), 2);
}

TEST (PreampGainConversion, RoundsToWholeDecibelsWithinZeroToSeventy)
{
    // toPreampGain rounds to whole decibels and clamps to 0..70. So -0.4 gives 0, 0.5001 gives 1,
    // 12.49 gives 12, 69.5 gives 70, and 80 gives 70.
    const std::pair<double, int> cases[] = { { -0.4, 0 }, { 0.5001, 1 }, { 12.49, 12 }, { 69.5, 70 }, { 80, 70 } };
    for (const auto& [db, expected] : cases)
        EXPECT_EQ (ada::toPreampGain (decibels (db)), expected) << db << " dB";
    // A gain of 0 (silence) falls to the bottom of the range.
    EXPECT_EQ (ada::toPreampGain (utils::Level (0.0f)), 0);
    // The reverse conversion clamps as well: 75 reads as 70 dB and -3 reads as 0 dB, that is unity
    // gain 1.0.
    EXPECT_FLOAT_EQ (ada::toPreampLevel (75).toGain(), decibels (70).toGain());
    EXPECT_FLOAT_EQ (ada::toPreampLevel (-3).toGain(), 1.0f);
}

TEST_P (Preamp, AGainTheDeviceReportsOutsideTheRangeReadsClamped)
{
    // The device reports 75 on channel 0 on both models, and after delivery the strategy reads it
    // clamped to 70 dB.
    device.firmware.set ("preampGainStage", { 0 }, 75);
    device.deliver (*strategy);
    EXPECT_FLOAT_EQ (strategy->getPreampGainForChannel (0)->toGain(), decibels (70).toGain());
}

TEST_P (Preamp, AutoGainResultIsAFailureOnlyForStatusesOneAndTwo)
{
    // Only statuses 1 and 2 read as failure. Status 0 and status 3, which lie on either side of
    // them, both read as success.
    const std::pair<int, ada::AutoGainResult> cases[] = { { 0, ada::AutoGainResult::success },
                                                          { 1, ada::AutoGainResult::failure },
                                                          { 2, ada::AutoGainResult::failure },
                                                          { 3, ada::AutoGainResult::success } };
    for (const auto& [status, expected] : cases)
    {
        // Each status is written to the model's channel and delivered before the read, so the
        // strategy sees the new value.
        device.firmware.set ("autogainExitStatus", { static_cast<std::uint32_t> (channel()) }, status);
        device.deliver (*strategy);
        EXPECT_EQ (strategy->getAutoGainResultForChannel (channel()), expected) << "status " << status;
    }
}

TEST_P (Preamp, AnAutoGainRunEndsWithGainStatusAndInProgressTogether)
{
    // The emulated run ends with gain 48 and exit status 2, and by the table above status 2 reads
    // as failure.
    device.behaviour.setAutoGainOutcome (static_cast<std::uint32_t> (channel()), { 48, 2 });
    strategy->startAutoGainForChannel (channel());
    device.deliver (*strategy);
    EXPECT_EQ (strategy->isAutoGainInProgressForChannel (channel()), true);

    // Advancing the clock by the default duration ends the run, and a single delivery then shows
    // the cleared progress flag, the failure and the new gain together.
    device.clock->advance (emu::behaviour::DeviceBehaviour::defaultAutoGainDuration);
    device.deliver (*strategy);
    EXPECT_EQ (strategy->isAutoGainInProgressForChannel (channel()), false);
    EXPECT_EQ (strategy->getAutoGainResultForChannel (channel()), ada::AutoGainResult::failure);
    EXPECT_FLOAT_EQ (strategy->getPreampGainForChannel (channel())->toGain(), decibels (48).toGain());
}

TEST_P (Preamp, CancelledAutoGainLeavesTheGain)
{
    strategy->startAutoGainForChannel (channel());
    strategy->cancelAutoGainForChannel (channel());
    // A whole minute gives any run time to end. The gain stays at the default 0, so the cancel
    // stopped the run before it wrote a gain.
    device.clock->advance (std::chrono::minutes (1));
    device.deliver (*strategy);
    EXPECT_EQ (strategy->isAutoGainInProgressForChannel (channel()), false);
    EXPECT_EQ (device.value ("preampGainStage", { static_cast<std::uint32_t> (channel()) }), 0);
}

TEST_P (Preamp, AutoGainTargetsAreStoredAsDecibelsBelowFullScale)
{
    // The target is stored as the number of decibels below full scale, so -18 dB is stored as 18.
    for (const int db : { -18, -12, -9 })
    {
        strategy->setAutoGainTargetLevel (decibels (db));
        EXPECT_EQ (device.value ("hotTargetNegDBFS"), -db);
        EXPECT_FLOAT_EQ (strategy->getAutoGainTargetLevel()->toGain(), decibels (db).toGain());
    }
    // Silence, which has no finite decibel value, is stored as 128 and reads back as gain 0.
    strategy->setAutoGainTargetLevel (utils::Level (0.0f));
    EXPECT_EQ (device.value ("hotTargetNegDBFS"), 128);
    EXPECT_EQ (strategy->getAutoGainTargetLevel()->toGain(), 0.0f);
}

TEST_P (Preamp, PhantomPowerHasEightChannelsAndNoMore)
{
    // 0b10 sets only bit 1, so channel 1 is on and channel 0 is off.
    device.firmware.set ("enablePhantomPower", { 0 }, 0b10);
    device.deliver (*strategy);
    EXPECT_EQ (strategy->getPhantomPowerForChannel (1), true);
    EXPECT_EQ (strategy->getPhantomPowerForChannel (0), false);
    // Channel 7 is the last valid one and reads false, while 8 and -1 fall outside the eight
    // channels and give no value.
    EXPECT_EQ (strategy->getPhantomPowerForChannel (7), false);
    EXPECT_FALSE (strategy->getPhantomPowerForChannel (8).has_value());
    EXPECT_FALSE (strategy->getPhantomPowerForChannel (-1).has_value());
}

TEST_P (Preamp, EncryptionIsBitSevenOfTheBootMode)
{
    // Only bit 7 decides encryption: 0x80 and 0xFF are encrypted and 0x7F is not.
    for (const auto& [mode, encrypted] :
         { std::pair { 0x80, true }, std::pair { 0x7F, false }, std::pair { 0xFF, true } })
    {
        // A fresh device per case sets the mode before mounting and keeps earlier cases' values
        // out.
        EmulatedKalmora fresh (GetParam());
        fresh.firmware.set ("bootAndJTAGMode", { 0 }, mode);
        EXPECT_EQ (fresh.mount()->getFirmwareIsEncrypted(), encrypted) << mode;
    }
}

// The device's version decides whether the application resets the user's settings: a version that
// cannot be read must never pass for "0.0".
TEST_P (Preamp, AnUnreadableFirmwareVersionIsAnError)
{
    // Each member is removed in turn. The version must become an error whose text names the
    // missing member, not a version with a zero part.
    for (const auto* missing : { "versionStageRelease", "versionBuildNr" })
    {
        // The constructor takes the metadata as its third argument, so a copy with members removed
        // can be passed in while the device stays intact.
        const ada::KalmoraApxDeviceStrategy damaged (device.proxy, {},
                                                     withoutMembers (fetchMetadata (device.proxy), { missing }));
        const auto version = damaged.getFirmwareVersion();
        ASSERT_FALSE (version.has_value()) << missing;
        EXPECT_THAT (errorText (version.error()), HasSubstr (missing));
    }
}

TEST_P (Preamp, MissingMembersReadAsNeutralValuesWhereTheOperationSaysSo)
{
    const ada::KalmoraApxDeviceStrategy sparse (
        device.proxy, {},
        withoutMembers (fetchMetadata (device.proxy), { "preampGainStage", "autogainExitStatus", "bootAndJTAGMode",
                                                        "inputMutes", "hotTargetNegDBFS" }));
    // Missing members read as neutral values: gain 0 dB (unity), auto gain success, not encrypted,
    // and a unity target.
    EXPECT_EQ (sparse.getPreampGainForChannel (0)->toGain(), 1.0f);
    EXPECT_EQ (sparse.getAutoGainResultForChannel (0), ada::AutoGainResult::success);
    EXPECT_EQ (sparse.getFirmwareIsEncrypted(), false);
    EXPECT_EQ (sparse.getAutoGainTargetLevel()->toGain(), 1.0f);
    EXPECT_FALSE (sparse.getPreampMuteForChannel (0).has_value()) << "a plain getter passes the read error on";
}

TEST (Construction, ADeviceWithoutAnAppSpaceDoesNotMount)
{
    EmulatedKalmora device (Model::One);
    const auto metadata = fetchMetadata (device.proxy);
    // Serialising and parsing gives a separate copy, so removing APP_SPACE from it leaves the
    // fetched metadata unchanged.
    auto empty = juce::JSON::parse (juce::JSON::toString (metadata.getVar(), true));
    empty["structs"].getDynamicObject()->removeProperty ("APP_SPACE");
    EXPECT_THROW (ada::KalmoraApxDeviceStrategy (device.proxy, {}, apx::metadata::Metadata (empty)), ada::Exception);

    // Metadata whose compressed data is corrupt also makes mounting throw.
    device.firmware.setMetadataFault (emu::appspace::MetadataFault::corruptZlib);
    EXPECT_THROW (device.mount(), ada::Exception);
}

TEST (Construction, ADeviceWithoutAUsableParameterBufferDoesNotMount)
{
    // The capture collects log lines for its lifetime, so only lines from this mount are counted.
    const LogCapture log;
    EmulatedKalmora kalmora (Model::Two, {}, false,
                             { { emu::appspace::ParameterBufferEntry::missingMembers } });
    const auto device = std::make_shared<ada::ApxDevice> (kalmora.face);
    kalmora.face->initialise(); // the device is the face's delegate: this mounts it

    EXPECT_FALSE (device->isMounted());
    // Exactly one mount failure is logged, and it names both the reason and the offending value.
    const auto lines = log.linesContaining ("mounting a device failed");
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_THAT (lines.front(), HasSubstr ("no usable parameter buffer"));
    EXPECT_THAT (lines.front(), HasSubstr ("noSuchValue"));

    // The buffer's names are right but one of its members is gone.
    EmulatedKalmora other (Model::One);
    // Removing parameterValue from otherwise intact metadata is enough to make construction throw.
    EXPECT_THROW (ada::KalmoraApxDeviceStrategy (other.proxy, {},
                                                 withoutMembers (fetchMetadata (other.proxy), { "parameterValue" })),
                  ada::Exception);
}

TEST (RefusedWrites, StillAnswerSuccessAndAreLoggedOnceWithTheMember)
{
    // These are the two command values the fault below matches within category 0x800: one for the
    // write and one for the flash save message.
    constexpr std::uint16_t write = 1;
    constexpr std::uint16_t message = 2;
    struct Case
    {
        const char* name;
        std::uint16_t refusedCommand;
        std::function<ada::Result<void> (ada::KalmoraApxDeviceStrategy&)> operation;
        const char* logged;
    };
    const Case cases[] = {
        { "air", write, [] (auto& s) { return s.setAirForChannel (0, true); }, "writing \"enableInputAir\"" },
        { "auto gain target", write, [] (auto& s) { return s.setAutoGainTargetLevel (decibels (-12)); },
          "writing \"hotTargetNegDBFS\"" },
        { "preset", write, [] (auto& s) { return s.setDspPresetIndexForChannel (0, 1); }, "writing \"DSPPreset\"" },
        { "main mute", write, [] (auto& s) { return s.setMainOutputMute (true); },
          "writing \"directMonitorMainOffset\"" },
        { "mixer level", write,
          [] (auto& s) { return s.setMixerLevel (ada::MixId { 0 }, ada::ChannelId (0), decibels (-6)); },
          "writing \"mixerLevels\"" },
        { "filter", write,
          [] (auto& s) { return s.setFilterParametersForChannel (0, 2, ada::filters::Peaking { 900.0f, 1.0f, decibels (2) }); },
          "writing \"PEQCoeffs\"" },
        { "mass storage save", message, [] (auto& s) { return s.setMsdMode (true); },
          "saving to flash after writing \"enableMSD\"" },
    };
    for (const auto& c : cases)
    {
        EmulatedKalmora device (Model::Two);
        const auto strategy = device.mount();
        // The fault is added after mounting, so the mount succeeds. always() makes it refuse every
        // matching command from then on.
        device.emulator.addFault (emu::Fault::failWith (0x800, c.refusedCommand, emu::result::outOfRange).always());
        // The capture starts after mounting, so exactly one line from the operation is expected.
        const LogCapture log;

        const auto answer = c.operation (*strategy);
        // The refused write still answers success, and the failure shows up only in the log.
        EXPECT_TRUE (answer) << c.name << ": " << errorText (answer);
        const auto lines = log.linesContaining (std::string (c.logged) + " failed");
        EXPECT_EQ (lines.size(), 1u) << c.name;
    }
}

TEST (Construction, APowerCycleCounterKeptAcrossAResetComesBackOneHigher)
{
    // The kept text is parsed for its leading integer and incremented. "41" gives 42. " +7x" gives
    // 8, because leading space and the sign are skipped and trailing text is ignored. "many"
    // parses as 0 and so gives 1.
    const std::pair<const char*, std::int64_t> cases[] = { { "41", 42 }, { " +7x", 8 }, { "many", 1 } };
    for (const auto& [kept, expected] : cases)
    {
        // After mounting, the counter line is removed from the environment text while the serial
        // line stays.
        EmulatedKalmora device (Model::Two, std::string ("serial_str=KLM2-1\npowerCycleCounter=") + kept + "\n");
        const auto savesBefore = device.firmware.flashSaves().immediate;
        const auto strategy = device.mount();

        EXPECT_EQ (device.value ("powerCycleCounter"), expected) << kept;
        EXPECT_EQ (device.firmware.savedValue ("powerCycleCounter"), expected);
        // The incremented counter costs exactly one immediate flash save.
        EXPECT_EQ (device.firmware.flashSaves().immediate, savesBefore + 1);
        EXPECT_EQ (device.environmentText(), "serial_str=KLM2-1\n");
    }
}

TEST (Construction, WithoutAKeptCounterNothingIsWritten)
{
    EmulatedKalmora device (Model::One);
    // Without a kept counter line, mounting leaves both the counter and the environment text as
    // they were.
    const auto counter = device.value ("powerCycleCounter");
    const auto environment = device.environmentText();
    const auto strategy = device.mount();
    EXPECT_EQ (device.value ("powerCycleCounter"), counter);
    EXPECT_EQ (device.environmentText(), environment);
}

TEST (Construction, TheBluetoothVolumeIsCopiedIntoItsMixerChannels)
{
    EmulatedKalmora device (Model::Two);
    // At mount the Two copies bluetoothVolume (-20) into mixer channels 4 and 5 and leaves a
    // deferred save pending.
    device.firmware.set ("bluetoothVolume", { 0 }, -20);
    const auto strategy = device.mount();
    EXPECT_EQ (device.value ("mixerLevels", { 4 }), -20);
    EXPECT_EQ (device.value ("mixerLevels", { 5 }), -20);
    EXPECT_TRUE (device.firmware.deferredSavePending());
}

TEST (FreeFunctions, LeadingIntegersOfText)
{
    // Text that starts with no digit after an optional sign gives 0, as do the empty string and a
    // lone "-". 2147483647 parses, but one more gives 0 instead of wrapping. INT_MIN is written as
    // -2147483647 - 1 because the literal 2147483648 does not fit in int.
    const std::pair<const char*, int> cases[] = { { "41", 41 },
                                                  { "  +12abc", 12 },
                                                  { "-3", -3 },
                                                  { "", 0 },
                                                  { "x1", 0 },
                                                  { "-", 0 },
                                                  { "2147483647", 2147483647 },
                                                  { "2147483648", 0 },
                                                  { "-2147483648", -2147483647 - 1 } };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (ada::getIntValue (text), expected) << '"' << text << '"';
    // Major and minor are printed without padding, and a negative major is printed as it is.
    EXPECT_EQ (ada::buildVersionNumberString (1755, 0), "1755.0");
    EXPECT_EQ (ada::buildVersionNumberString (-1, 20), "-1.20");
}

} // namespace
