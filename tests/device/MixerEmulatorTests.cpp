// The mixer facade over emulated Kalmoras through the whole device stack.
#include <device/DeviceConstants.h>
#include <device/Mixer.h>

#include <ada/Ada.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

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

class KalmoraOnly : public ada::DeviceSupport
{
public:
    bool supportsDeviceWithProductId (unsigned int productId) const override
    {
        return kalmora::deviceConstants::supportedPids.contains (productId);
    }
};

/** One plugged emulated unit, found through discovery. */
class MixerOverEmulator : public testing::Test
{
protected:
    ada::Device plug (emu::Model model)
    {
        usb = &bench.add (emu::UsbKalmora::Options { .model = model });
        firmware = std::make_unique<emu::appspace::AppSpace> (usb->emulator());
        behaviour = std::make_unique<emu::behaviour::DeviceBehaviour> (
            usb->emulator(), *firmware, emu::behaviour::DeviceBehaviour::Options { clock });
        usb->plug();
        discovery = std::make_unique<ada::Ada> (std::make_unique<KalmoraOnly>());
        auto found = discovery->waitForMatchingDevice ([] (const ada::Device&) { return true; }, 10s);
        if (! found)
            throw std::runtime_error ("the emulated unit was not announced");

        return *found;
    }

    emu::UsbTestBench bench;
    emu::UsbKalmora* usb = nullptr;
    std::shared_ptr<emu::behaviour::ManualScheduler> clock = std::make_shared<emu::behaviour::ManualScheduler>();
    std::unique_ptr<emu::appspace::AppSpace> firmware;
    std::unique_ptr<emu::behaviour::DeviceBehaviour> behaviour;
    std::unique_ptr<ada::Ada> discovery;
};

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
