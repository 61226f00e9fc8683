// The product device over an emulated Kalmora Two through the whole device stack.
#include <device/DeviceConstants.h>
#include <device/KalmoraDevice.h>

#include <testsupport/MessageLoop.h>

#include <ada/Ada.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace
{

namespace emu = kalmora::emulator;
using kalmora::KalmoraDevice;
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

/** Keeps the first poll in which the watched strip reads above zero. */
class FirstSighting : public KalmoraDevice::MeteringListener
{
public:
    explicit FirstSighting (MixerChannelRole roleToWatch)
        : role (roleToWatch)
    {
    }

    void onMeterLevelsUpdated (const KalmoraDevice::LevelsByRole& levels) override
    {
        if (! sighting && levels.at (role).front().toGain() > 0.0f)
            sighting = levels;
    }

    MixerChannelRole role;
    std::optional<KalmoraDevice::LevelsByRole> sighting;
};

class KalmoraDeviceOverEmulator : public testing::Test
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

TEST_F (KalmoraDeviceOverEmulator, KalmoraTwoMetersReachTheirStripAndMixerLevelsAreReadBack)
{
    KalmoraDevice device (plug (emu::Model::Two));
    const std::vector<MixerChannelRole> watched { MixerChannelRole::host, MixerChannelRole::guest,
                                                  MixerChannelRole::showMix };

    for (const auto role : watched)
    {
        SCOPED_TRACE (role.getName());
        FirstSighting listener (role);
        device.addMeteringListener (listener);
        behaviour->setPeak (static_cast<std::size_t> (device.getMeteringIndicesForChannelStripRole (role).front()),
                            0.5);

        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return listener.sighting.has_value(); },
                                                       "the peak reaches the strip"));
        device.removeMeteringListener (listener);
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
        const auto level = utils::Level::fromDecibels (decibels, -128.0f);
        mixer.setMixerLevel (role, level);
        EXPECT_NEAR (mixer.getMixerLevel (role).toGain(), level.toGain(), 1.0e-5f);
    }
}

} // namespace
