// Output mutes, the mixer with the Kalmora Two's Bluetooth input, meters and the factory reset, against
// the emulated device.
#include "DevicePaths.h"

#include <gmock/gmock.h>

#include <cmath>

using namespace kalmora::strategytest;

namespace
{

/** The coefficient the device holds for a gain: 16 bits, unity 4096. */
int coefficientOf (double gain)
{
    // This rounds to the nearest step: gain 1.0 gives 4096, and -6 dB (about 0.5012) gives
    // 2052.86, which rounds to 2053.
    return static_cast<int> (std::lround (gain * 4096.0));
}

struct MuteCase
{
    const char* name;
    // Seeds directMonitorMainOffset before the action.
    std::int64_t field;
    std::function<void (Operations&)> act;
    // The field's value after the action. The two flags that follow are what the strategy then
    // reads for speakers and headphones.
    std::int64_t expected;
    bool mainMuted;
    bool headphonesMuted;
};

void PrintTo (const MuteCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutputMutes : public testing::TestWithParam<std::tuple<Path, MuteCase>>
{
};

// Bit 0 is the speaker mute, so 0xFF becomes 0xFE. Headphone mute sets or clears bits 1 and 2
// together, so 0x01 becomes 0x07 and back. Bit 2 alone (0x04) reads as neither muted, because the
// headphone read uses bit 1 only.
INSTANTIATE_TEST_SUITE_P (
    Table, OutputMutes,
    testing::Combine (bothPaths(),
                      testing::Values (MuteCase { "MutingHeadphonesSetsBothBits", 0x01,
                                                  [] (auto& s) { s.setHeadphoneMute (true); }, 0x07, true, true },
                                       MuteCase { "UnmutingHeadphonesClearsBothBits", 0x07,
                                                  [] (auto& s) { s.setHeadphoneMute (false); }, 0x01, true, false },
                                       MuteCase { "UnmutingTheSpeakersKeepsTheOtherBits", 0xFF,
                                                  [] (auto& s) { s.setMainOutputMute (false); }, 0xFE, false, true },
                                       MuteCase { "MutingTheSpeakers", 0x00,
                                                  [] (auto& s) { s.setMainOutputMute (true); }, 0x01, true, false },
                                       MuteCase { "OnlyBitOneReadsAsHeadphoneMute", 0x04, [] (auto&) {}, 0x04, false,
                                                  false })),
    [] (const auto& testInfo)
    { return std::string (pathName (std::get<0> (testInfo.param))) + std::get<1> (testInfo.param).name; });

TEST_P (OutputMutes, WriteTheFieldBackWithOnlyTheirBitsChanged)
{
    const auto& c = std::get<1> (GetParam());
    KalmoraOnPath kalmora (Model::One, std::get<0> (GetParam()));
    auto& device = kalmora.kalmora;
    auto& operations = kalmora.operations();
    device.firmware.set ("directMonitorMainOffset", { 0 }, c.field);
    // The seeded field is delivered first, so the strategy starts from it and the action must keep
    // the bits it does not own.
    kalmora.deliver();

    c.act (operations);
    EXPECT_EQ (device.value ("directMonitorMainOffset"), c.expected);
    EXPECT_EQ (operations.getMainOutputMute(), c.mainMuted);
    EXPECT_EQ (operations.getHeadphoneMute(), c.headphonesMuted);
}

struct MixerCase
{
    const char* name;
    Model model;
    int mix;
    int channel;
    bool muted;
    double levelDb;
    std::int64_t storedLevel;                 // "mixerLevels"[channel] afterwards
    std::optional<int> coefficient;           // (channel, mix) afterwards; none: untouched
    std::optional<std::int64_t> bluetooth;    // "bluetoothVolume" afterwards; none: untouched
    std::optional<std::int64_t> otherChannel; // "mixerLevels"[5] afterwards, for the Bluetooth copy
};

void PrintTo (const MixerCase& c, std::ostream* os)
{
    *os << c.name;
}

class MixerLevels : public testing::TestWithParam<std::tuple<Path, MixerCase>>
{
};

// A level of -6.7 dB is stored truncated to -6 while the coefficient gets the exact gain, and a
// muted channel stores only its level. On the Two, channel 4 in mix 0 goes to bluetoothVolume,
// rounded from -10.5 to -11 even while muted, and comes back into both Bluetooth channels. Channel
// 4 in mix 1, and channel 5, only store the truncated -10.
INSTANTIATE_TEST_SUITE_P (
    Table, MixerLevels,
    testing::Combine (
        bothPaths(),
        testing::Values (MixerCase { "StoresTruncatedDecibelsAndWritesTheExactGain", Model::One, 1, 2, false, -6.7, -6,
                                     coefficientOf (std::pow (10.0, -6.7 / 20)), std::nullopt, std::nullopt },
                         MixerCase { "AMutedChannelOnlyStoresItsLevel", Model::One, 1, 2, true, -6.7, -6, std::nullopt,
                                     std::nullopt, std::nullopt },
                         MixerCase { "AnInputOfTheTwo", Model::Two, 0, 1, false, -3.0, -3,
                                     coefficientOf (std::pow (10.0, -3.0 / 20)), std::nullopt, std::nullopt },
                         // The rounded volume comes back through the change notification into both Bluetooth channels.
                         MixerCase { "BluetoothOfTheTwoGoesToTheVolume", Model::Two, 0, 4, false, -10.5, -11,
                                     std::nullopt, -11, -11 },
                         MixerCase { "BluetoothVolumeIsWrittenEvenWhileMuted", Model::Two, 0, 4, true, -10.5, -11,
                                     std::nullopt, -11, -11 },
                         MixerCase { "BluetoothInAnotherMixOnlyStoresTheLevel", Model::Two, 1, 4, false, -10.5, -10,
                                     std::nullopt, std::nullopt, 0 },
                         MixerCase { "TheSecondBluetoothChannelOnlyStoresTheLevel", Model::Two, 0, 5, false, -10.5, -10,
                                     std::nullopt, std::nullopt, -10 })),
    [] (const auto& testInfo)
    { return std::string (pathName (std::get<0> (testInfo.param))) + std::get<1> (testInfo.param).name; });

TEST_P (MixerLevels, ReachTheDeviceAsTheModelRequires)
{
    const auto& c = std::get<1> (GetParam());
    KalmoraOnPath kalmora (c.model, std::get<0> (GetParam()));
    auto& device = kalmora.kalmora;
    auto& operations = kalmora.operations();
    const auto channel = static_cast<std::uint32_t> (c.channel);
    const auto mix = static_cast<std::uint32_t> (c.mix);
    // The mute is set before the level, so the level write sees it. The values captured next stand
    // in for the untouched cases.
    ASSERT_TRUE (operations.setMixerMute (ada::MixId { c.mix }, ada::ChannelId (c.channel), c.muted));
    const auto coefficientBefore = device.coefficient (channel, mix);
    const auto bluetoothBefore = c.model == Model::Two ? device.value ("bluetoothVolume") : 0;

    EXPECT_TRUE (operations.setMixerLevel (ada::MixId { c.mix }, ada::ChannelId (c.channel), decibels (c.levelDb)));

    EXPECT_EQ (device.value ("mixerLevels", { channel }), c.storedLevel);
    // A tolerance of 1 allows for the rounding of the 16-bit coefficient.
    EXPECT_NEAR (device.coefficient (channel, mix), c.coefficient.value_or (coefficientBefore), 1);
    if (c.model == Model::Two)
    {
        EXPECT_EQ (device.value ("bluetoothVolume"), c.bluetooth.value_or (bluetoothBefore));
    }
    if (c.otherChannel)
    {
        EXPECT_EQ (device.value ("mixerLevels", { 5 }), *c.otherChannel);
    }
    // Every case, muted or not, leaves a deferred save pending.
    EXPECT_TRUE (device.firmware.deferredSavePending());
}

/** The rest of the group's operations, each case run along both paths. */
struct OutputCase
{
    const char* name;
    Model model;
    std::function<void (EmulatedKalmora&)> beforeMount;
    std::function<void (KalmoraOnPath&)> run;
};

void PrintTo (const OutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutputOperations : public testing::TestWithParam<std::tuple<Path, OutputCase>>
{
};

void readStoredMixerLevels (KalmoraOnPath& kalmora)
{
    // These match the levels the row seeds into channels 0 to 3. -128 reads as silence (gain 0),
    // while -127 still reads as a real gain.
    const std::pair<int, float> cases[] = { { -128, 0.0f },
                                            { -127, static_cast<float> (std::pow (10.0, -127.0 / 20)) },
                                            { 0, 1.0f },
                                            { -6, static_cast<float> (std::pow (10.0, -6.0 / 20)) } };
    for (int channel = 0; channel < 4; ++channel)
    {
        const auto [stored, gain] = cases[channel];
        EXPECT_FLOAT_EQ (kalmora.operations().getMixerLevel (ada::MixId { 1 }, ada::ChannelId (channel))->toGain(),
                         gain)
            << stored;
    }
}

void muteAndUnmuteAMixerChannel (KalmoraOnPath& kalmora)
{
    auto& device = kalmora.kalmora;
    auto& operations = kalmora.operations();
    operations.setMixerLevel (ada::MixId { 1 }, ada::ChannelId (2), decibels (-6));
    ASSERT_NEAR (device.coefficient (2, 1), coefficientOf (std::pow (10.0, -6.0 / 20)), 1);

    operations.setMixerMute (ada::MixId { 1 }, ada::ChannelId (2), true);
    // Muting writes a zero coefficient and sets mixerMutes for the channel. The read through mix 0
    // also reports the mute, so the mute belongs to the channel.
    EXPECT_EQ (device.coefficient (2, 1), 0);
    EXPECT_EQ (device.value ("mixerMutes", { 2 }), 1);
    EXPECT_EQ (operations.getMixerMute (ada::MixId { 0 }, ada::ChannelId (2)), true);

    operations.setMixerMute (ada::MixId { 1 }, ada::ChannelId (2), false);
    // Unmuting writes the coefficient of the stored -6 dB level again.
    EXPECT_NEAR (device.coefficient (2, 1), coefficientOf (std::pow (10.0, -6.0 / 20)), 1);
    EXPECT_EQ (operations.getMixerMute (ada::MixId { 1 }, ada::ChannelId (2)), false);

    // Unmuting writes the level stored meanwhile, not the one the channel had before.
    operations.setMixerMute (ada::MixId { 1 }, ada::ChannelId (2), true);
    // Setting silence while muted stores -128, so the unmute that follows writes a zero
    // coefficient.
    ASSERT_TRUE (operations.setMixerLevel (ada::MixId { 1 }, ada::ChannelId (2), utils::Level (0.0f)));
    ASSERT_EQ (device.value ("mixerLevels", { 2 }), -128);
    operations.setMixerMute (ada::MixId { 1 }, ada::ChannelId (2), false);
    EXPECT_EQ (device.coefficient (2, 1), 0);
}

void unmuteBluetooth (KalmoraOnPath& kalmora)
{
    auto& device = kalmora.kalmora;
    auto& operations = kalmora.operations();
    operations.setMixerLevel (ada::MixId { 0 }, ada::ChannelId (4), decibels (-20));
    operations.setMixerMute (ada::MixId { 0 }, ada::ChannelId (4), true);
    EXPECT_EQ (device.coefficient (4, 0), 0);
    // The change made on the device is dropped before the strategy hears of it, and unmuting still
    // writes the stored -20 back over the -40.
    device.firmware.set ("bluetoothVolume", { 0 }, -40); // the phone moved meanwhile
    device.forgetNotifications();

    operations.setMixerMute (ada::MixId { 0 }, ada::ChannelId (4), false);
    EXPECT_EQ (device.value ("bluetoothVolume"), -20);
    EXPECT_EQ (device.value ("mixerMutes", { 4 }), 0);
}

void readAndClearTheMeters (KalmoraOnPath& kalmora)
{
    auto& device = kalmora.kalmora;
    // Peaks are set on meters 0 and 3, and the strategy returns one level per emulated peak.
    device.behaviour.setPeak (0, 1.0);
    device.behaviour.setPeak (3, 0.25);

    const auto levels = kalmora.operations().getMeterLevels();
    ASSERT_TRUE (levels);
    ASSERT_EQ (levels->size(), device.behaviour.numberOfPeaks());
    EXPECT_FLOAT_EQ ((*levels)[0].level.toGain(), 1.0f);
    EXPECT_NEAR ((*levels)[3].level.toGain(), 0.25f, 1e-6);
    EXPECT_EQ ((*levels)[1].level.toGain(), 0.0f);

    // The second read gives all zeros, so a read clears the peaks.
    const auto again = kalmora.operations().getMeterLevels();
    ASSERT_TRUE (again);
    for (const auto& meter : *again)
        EXPECT_EQ (meter.level.toGain(), 0.0f);
}

void restoreFactoryDefaults (KalmoraOnPath& kalmora)
{
    auto& device = kalmora.kalmora;
    auto& operations = kalmora.operations();
    operations.setDspPresetIndexForChannel (0, 3);
    // One second passes the deferred save delay, so the preset is in flash before the reset.
    device.clock->advance (std::chrono::seconds (1));
    ASSERT_EQ (device.firmware.savedValue ("DSPPreset", { 0 }), 3);

    EXPECT_TRUE (operations.restoreFactoryDefaults());
    EXPECT_EQ (device.firmware.savedValue ("DSPPreset", { 0 }), std::nullopt) << "App_Settings erased";
    EXPECT_THAT (device.environmentText(), testing::HasSubstr ("powerCycleCounter=41\n"));
    EXPECT_THAT (device.environmentText(), testing::HasSubstr ("serial_str="));
}

INSTANTIATE_TEST_SUITE_P (
    Table, OutputOperations,
    testing::Combine (
        bothPaths(),
        testing::Values (OutputCase { "MixerLevelsReadAsStoredWholeDecibelsWithSilenceAtMinus128", Model::One,
                                      [] (EmulatedKalmora& d)
                                      {
                                          // These are the stored levels readStoredMixerLevels
                                          // expects for channels 0 to 3, in the same order.
                                          const int stored[] = { -128, -127, 0, -6 };
                                          for (std::uint32_t channel = 0; channel < 4; ++channel)
                                              d.firmware.set ("mixerLevels", { channel }, stored[channel]);
                                      },
                                      readStoredMixerLevels },
                         OutputCase { "MutingWritesASilentCoefficientAndUnmutingTheStoredLevel",
                                      Model::One,
                                      {},
                                      muteAndUnmuteAMixerChannel },
                         OutputCase { "UnmutingBluetoothOnTheTwoRestoresTheVolume", Model::Two, {}, unmuteBluetooth },
                         OutputCase { "MetersOfTheOne", Model::One, {}, readAndClearTheMeters },
                         OutputCase { "MetersOfTheTwo", Model::Two, {}, readAndClearTheMeters },
                         OutputCase { "FactoryResetKeepsTheCounterAndErasesTheSettings", Model::Two,
                                      [] (EmulatedKalmora& d) { d.firmware.set ("powerCycleCounter", { 0 }, 41); },
                                      restoreFactoryDefaults })),
    [] (const auto& testInfo)
    { return std::string (pathName (std::get<0> (testInfo.param))) + std::get<1> (testInfo.param).name; });

TEST_P (OutputOperations, ReachTheDeviceAndReadBack)
{
    const auto& c = std::get<1> (GetParam());
    KalmoraOnPath kalmora (c.model, std::get<0> (GetParam()), c.beforeMount);
    c.run (kalmora);
}

TEST (MixerRules, BluetoothChannelsOnlyOnTheTwo)
{
    using ada::MixerLevelType;
    // A Bluetooth volume exists only when the first argument is true, and only for mix 0 and
    // channel 4. Channel 4 in mix 1 and channel 5 in mix 0 have no level type, while an ordinary
    // channel in mix 1 uses the mixer coefficient.
    EXPECT_EQ (ada::getMixerLevelType (false, ada::MixId { 0 }, 4), MixerLevelType::deviceMixerCoefficient);
    EXPECT_EQ (ada::getMixerLevelType (true, ada::MixId { 0 }, 4), MixerLevelType::bluetoothVolume);
    EXPECT_EQ (ada::getMixerLevelType (true, ada::MixId { 1 }, 4), std::nullopt);
    EXPECT_EQ (ada::getMixerLevelType (true, ada::MixId { 0 }, 5), std::nullopt);
    EXPECT_EQ (ada::getMixerLevelType (true, ada::MixId { 1 }, 3), MixerLevelType::deviceMixerCoefficient);
    EXPECT_TRUE (ada::isBluetoothLevel (true, 5));
    EXPECT_FALSE (ada::isBluetoothLevel (false, 5));
}

TEST (PhantomStates, OnlyChannelsZeroAndOneAreCompared)
{
    using States = std::vector<std::pair<int, bool>>;
    // Only changes on channels 0 and 1 are returned: 00 to 11 switches both on, 11 to 01 switches
    // channel 1 off, and a change in bit 2 returns nothing.
    EXPECT_EQ (ada::getUpdatedPhantomPowerStates (0b00, 0b11), (States { { 0, true }, { 1, true } }));
    EXPECT_EQ (ada::getUpdatedPhantomPowerStates (0b11, 0b01), (States { { 1, false } }));
    EXPECT_EQ (ada::getUpdatedPhantomPowerStates (0b000, 0b100), States {});
}

TEST (FactoryReset, TheCounterSurvivesTheErasedSettingsAndComesBackOneHigher)
{
    EmulatedKalmora device (Model::Two);
    device.firmware.set ("powerCycleCounter", { 0 }, 41);
    auto strategy = device.mount();
    strategy->setDspPresetIndexForChannel (0, 3);
    device.clock->advance (std::chrono::seconds (1));
    ASSERT_EQ (device.firmware.savedValue ("DSPPreset", { 0 }), 3);

    EXPECT_TRUE (strategy->restoreFactoryDefaults());
    EXPECT_EQ (device.firmware.savedValue ("DSPPreset", { 0 }), std::nullopt) << "App_Settings erased";
    // The reset writes the counter of 41 into the environment text so that it outlives the erased
    // settings.
    EXPECT_THAT (device.environmentText(), testing::HasSubstr ("powerCycleCounter=41\n"));
    EXPECT_THAT (device.environmentText(), testing::HasSubstr ("serial_str="));

    // The application resets the device; it boots with defaults and is mounted again.
    strategy.reset();
    device.proxy.resetDevice();
    strategy = device.mount();
    // After the reboot the preset is back at its default 0. The kept counter comes back as 41 + 1,
    // and its environment line is removed.
    EXPECT_EQ (device.value ("DSPPreset", { 0 }), 0);
    EXPECT_EQ (device.value ("powerCycleCounter"), 42);
    EXPECT_THAT (device.environmentText(), testing::Not (testing::HasSubstr ("powerCycleCounter")));
}

TEST (FactoryReset, WithoutACounterOnlyTheSettingsAreErased)
{
    EmulatedKalmora device (Model::One);
    // With no counter member in the metadata, the reset leaves the environment text alone and
    // saves no counter.
    ada::KalmoraApxDeviceStrategy withoutCounter (
        device.proxy, {}, withoutMembers (fetchMetadata (device.proxy), { "powerCycleCounter" }));
    const auto environment = device.environmentText();
    EXPECT_TRUE (withoutCounter.restoreFactoryDefaults());
    EXPECT_EQ (device.environmentText(), environment);
    EXPECT_EQ (device.firmware.savedValue ("powerCycleCounter"), std::nullopt);
}

} // namespace
