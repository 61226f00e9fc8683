// The mixer facade over emulated Kalmoras through the whole device stack.
#include "EmulatedKalmora.h"

#include <device/DeviceConstants.h>
#include <device/Mixer.h>

#include <ada/Ada.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace
{

namespace emu = kalmora::emulator;
using kalmora::Mixer;
using kalmora::MixerChannelRole;
using namespace std::chrono_literals;

using MixerOverEmulator = devicetest::EmulatedKalmora;

TEST_F (MixerOverEmulator, KalmoraTwoStripLevelAndMuteAreReadBack)
{
    const auto device = plug (emu::Model::Two);
    Mixer mixer (device);
    ASSERT_EQ (mixer.getLayout().getRoles().size(), 7u);

    // Whole decibels, as the device keeps its mixer levels: -6 dB on the strip is -9 dB on the device.
    const auto level = utils::Level::fromDecibels (-6.0f, -128.0f);
    mixer.setMixerLevel (MixerChannelRole::host, level);
    mixer.setMixerMute (MixerChannelRole::guest, true);

    EXPECT_NEAR (mixer.getMixerLevel (MixerChannelRole::host).toGain(), level.toGain(), 1.0e-5f);
    EXPECT_TRUE (mixer.getMixerMute (MixerChannelRole::guest));
    EXPECT_FALSE (mixer.getMixerMute (MixerChannelRole::host));
}

TEST_F (MixerOverEmulator, KalmoraOneHasNoGuestStrip)
{
    const auto device = plug (emu::Model::One);
    Mixer mixer (device);

    EXPECT_EQ (mixer.getLayout().getRoles().size(), 5u);
    EXPECT_THROW ((void)mixer.getMixerLevel (MixerChannelRole::guest), std::out_of_range);
}

} // namespace
