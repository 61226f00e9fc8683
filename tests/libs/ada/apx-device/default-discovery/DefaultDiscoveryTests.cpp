// The same probe in the emulated build: the libusb shim in place of libusb, an emulated Kalmora on
// its bus, and discovery's defaults finding it with no transport registered by the test.
#include "Probe.h"

#include <ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h>
#include <audio-system/FakeAudioSystem.h>
#include <kalmora-emulator/UsbKalmora.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <usbshim/Bus.h>

#include <gtest/gtest.h>

namespace
{

namespace emu = kalmora::emulator;

TEST (DefaultDiscovery, FindsAnEmulatedKalmoraOnUsbWithNothingRegistered)
{
    usbshim::Bus::instance().unplugAll();
    auto audio = std::make_shared<audiosystem::FakeAudioSystem>();
    Pal::audio::ScopedAudioSystem scopedAudio (audio);

    emu::UsbKalmora::Options options;
    options.model = emu::Model::Two;
    emu::UsbKalmora unit (audio, options);
    emu::appspace::AppSpace firmware (unit.emulator());
    unit.plug();

    auto found = probe::findKalmora (std::chrono::seconds (20));
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->productId, ada::kalmoraTwoProductId);
    EXPECT_EQ (found->productName, "Kalmora Two");

    unit.unplug();
}

} // namespace
