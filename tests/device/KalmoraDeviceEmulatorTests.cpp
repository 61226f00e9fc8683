// The product device over an emulated Kalmora Two through the whole device stack.
#include "EmulatedKalmora.h"

#include <device/DeviceConstants.h>
#include <device/KalmoraDevice.h>
#include <enhance/DeviceFilters.h>

#include <testsupport/MessageLoop.h>

#include <ada/Ada.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace
{

namespace emu = kalmora::emulator;
using kalmora::KalmoraDevice;
using kalmora::MixerChannelRole;
using kalmora::PreampRole;
using namespace std::chrono_literals;

// The enhance module's filter preset table, given to every KalmoraDevice built in these tests.
const kalmora::FilterPresetForDeviceIndex presets = kalmora::enhance::filterPresetForDeviceIndex;

/** Keeps the first poll in which the watched strip reads above zero. */
class FirstSighting : public KalmoraDevice::MeteringListener
{
public:
    explicit FirstSighting (MixerChannelRole roleToWatch)
        : role (roleToWatch)
    {
    }

    // Records only the first update in which the watched role's first meter is above zero gain;
    // later polls do not replace it.
    void onMeterLevelsUpdated (const KalmoraDevice::LevelsByRole& levels) override
    {
        if (! sighting && levels.at (role).front().toGain() > 0.0f)
            sighting = levels;
    }

    MixerChannelRole role;
    std::optional<KalmoraDevice::LevelsByRole> sighting;
};

using KalmoraDeviceOverEmulator = devicetest::EmulatedKalmora;

TEST_F (KalmoraDeviceOverEmulator, KalmoraTwoMetersReachTheirStripAndMixerLevelsAreReadBack)
{
    // Each role in turn: a listener is attached, a peak is set on that strip's first metering
    // index, and the message loop runs until the listener has seen it.
    KalmoraDevice device (plug (emu::Model::Two), presets);
    const std::vector<MixerChannelRole> watched { MixerChannelRole::host, MixerChannelRole::guest,
                                                  MixerChannelRole::showMix };

    for (const auto role : watched)
    {
        SCOPED_TRACE (role.getName());
        FirstSighting listener (role);
        device.addMeteringListener (listener);
        // Injects a peak of 0.5 at the meter index that the device maps to this role.
        behaviour->setPeak (static_cast<std::size_t> (device.getMeteringIndicesForChannelStripRole (role).front()),
                            0.5);

        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return listener.sighting.has_value(); },
                                                       "the peak reaches the strip"));
        device.removeMeteringListener (listener);
        // The watched strip reads close to 0.5 gain while every other watched strip reads exactly
        // zero, so the peak reached only its own strip.
        EXPECT_NEAR (listener.sighting->at (role).front().toGain(), 0.5f, 0.01f);
        for (const auto other : watched)
        {
            if (other != role)
            {
                EXPECT_EQ (listener.sighting->at (other).front().toGain(), 0.0f) << other.getName();
            }
        }
    }

    // Whole decibels, as the device keeps its mixer levels.
    auto& mixer = device.getMixer();
    for (const auto& [role, decibels] :
         std::vector<std::pair<MixerChannelRole, float>> { { MixerChannelRole::host, -6.0f },
                                                           { MixerChannelRole::guest, -12.0f },
                                                           { MixerChannelRole::showMix, -3.0f } })
    {
        SCOPED_TRACE (role.getName());
        // -128 dB is passed as the floor when building the level; the value read back must match
        // it in gain to within 1e-5.
        const auto level = utils::Level::fromDecibels (decibels, -128.0f);
        mixer.setMixerLevel (role, level);
        EXPECT_NEAR (mixer.getMixerLevel (role).toGain(), level.toGain(), 1.0e-5f);
    }
}

/** A filter slot as the emulator stores it: type code, then frequency, q and gain in decibels as
    15-bit fixed point. */
struct StoredFilter
{
    // Type 0 is peaking and 1 is high-pass, as the constants in the test below name them.
    std::int64_t type;
    double frequency;
    double q;
    double gainDecibels;
};

StoredFilter storedFilter (const emu::appspace::AppSpace& firmware, std::uint32_t channel, std::uint32_t slot)
{
    const auto field = [&] (std::string_view name) {
        return firmware.getField ("filterParameters", { channel, slot }, name);
    };
    // Each fixed-point field is divided by 32768 (2^15): a stored frequency of 80 x 32768 =
    // 2621440 reads back as 80.0.
    return { field ("type"), double (field ("frequency")) / 32768.0, double (field ("q")) / 32768.0,
             double (field ("gain")) / 32768.0 };
}

TEST_F (KalmoraDeviceOverEmulator, APresetsHighPassAndBandFiltersArriveInTheFilterStore)
{
    constexpr std::int64_t peaking = 0, highPass = 1;

    // A fresh unit has never stored filters: the host's current preset, Bright, is written.
    auto handle = plug (emu::Model::Two);
    // Writes preset index 3 to channel 0 on the handle before the device exists, and requires the
    // write to succeed.
    ASSERT_TRUE (handle.setDspPresetIndexForChannel (0, 3).get().has_value());
    KalmoraDevice device (handle, presets);
    const auto warm = kalmora::enhance::buildWarmPreset();
    // Loads Warm onto the guest preamp, whose filters are then read from channel 1 of the store.
    kalmora::enhance::loadFilterParameters (device, warm, PreampRole::guest);
    // Answered after the writes queued before it.
    EXPECT_EQ (device.getHighPassFrequency (PreampRole::guest), warm.highPassFrequency);

    // Slots 0 and 1 each hold a high-pass section at 80 Hz, with q 1.847759 and 0.7653669 in turn.
    const std::vector<double> sectionQ { 1.847759, 0.7653669 };
    for (std::uint32_t slot = 0; slot < 2; ++slot)
    {
        SCOPED_TRACE (slot);
        const auto stored = storedFilter (*firmware, 1, slot);
        EXPECT_EQ (stored.type, highPass);
        EXPECT_NEAR (stored.frequency, 80.0, 1.0e-3);
        EXPECT_NEAR (stored.q, sectionQ[slot], 1.0e-4);
    }

    // Warm: bass 135 Hz q 0.8 -1 dB, mid 450 Hz q 0.7 +2.5 dB, treble 2500 Hz q 0.5 -1 dB.
    const std::vector<StoredFilter> bands { { peaking, 135.0, 0.8, -1.0 },
                                            { peaking, 450.0, 0.7, 2.5 },
                                            { peaking, 2500.0, 0.5, -1.0 } };
    // The three bands follow the two high-pass slots and sit in slots 2 to 4.
    for (std::uint32_t band = 0; band < 3; ++band)
    {
        SCOPED_TRACE (band);
        const auto stored = storedFilter (*firmware, 1, band + 2);
        EXPECT_EQ (stored.type, bands[band].type);
        EXPECT_NEAR (stored.frequency, bands[band].frequency, 1.0e-3);
        EXPECT_NEAR (stored.q, bands[band].q, 1.0e-4);
        EXPECT_NEAR (stored.gainDecibels, bands[band].gainDecibels, 1.0e-3);
    }
    // After Warm is loaded, channel 1's stored preset index reads 2.
    EXPECT_EQ (firmware->get ("DSPPreset", { 1 }), 2);

    // Bright's bass band: 500 Hz.
    EXPECT_EQ (storedFilter (*firmware, 0, 0).type, highPass);
    // Channel 0 still holds the preset written before the device was built: its slot 0 is
    // high-pass and its first band, in slot 2, is at 500 Hz.
    EXPECT_NEAR (storedFilter (*firmware, 0, 2).frequency, 500.0, 1.0e-3);
}

} // namespace
