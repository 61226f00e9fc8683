/*
 * Base fixture for device tests. plug adds one emulated unit to the test bench and attaches an
 * app-space model and device behaviour driven by a scheduler that the test advances by hand. It
 * then plugs the unit in, waits up to ten seconds for discovery to report it and returns its
 * handle. usb, firmware, behaviour and discovery stay null until a test calls plug.
 */
#pragma once

#include <device/DeviceConstants.h>

#include <ada/Ada.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace devicetest
{

/** One emulated unit (app space, front panel and meters on a clock the test moves), plugged on the
    shim's bus and found through discovery as the application would find it. */
class EmulatedKalmora : public testing::Test
{
protected:
    ada::Device plug (kalmora::emulator::Model model)
    {
        namespace emu = kalmora::emulator;
        // The bench holds the unit itself; usb only points at it.
        usb = &bench.add (emu::UsbKalmora::Options { .model = model });
        firmware = std::make_unique<emu::appspace::AppSpace> (usb->emulator());
        behaviour = std::make_unique<emu::behaviour::DeviceBehaviour> (
            usb->emulator(), *firmware, emu::behaviour::DeviceBehaviour::Options { clock });
        // The firmware model and the behaviour are created before the unit is plugged in, ready
        // for its first requests once it is announced.
        usb->plug();
        discovery = std::make_unique<ada::Ada> (std::make_unique<KalmoraOnly>());
        // Any announced device is accepted here, because KalmoraOnly has already limited discovery
        // to the supported product ids.
        auto found = discovery->waitForMatchingDevice ([] (const ada::Device&) { return true; },
                                                       std::chrono::seconds (10));
        if (! found)
            throw std::runtime_error ("the emulated unit was not announced");

        return *found;
    }

    kalmora::emulator::UsbTestBench bench;
    kalmora::emulator::UsbKalmora* usb = nullptr;
    // The behaviour is given this scheduler, so its scheduled work runs only when a test advances
    // it.
    std::shared_ptr<kalmora::emulator::behaviour::ManualScheduler> clock =
        std::make_shared<kalmora::emulator::behaviour::ManualScheduler>();
    std::unique_ptr<kalmora::emulator::appspace::AppSpace> firmware;
    std::unique_ptr<kalmora::emulator::behaviour::DeviceBehaviour> behaviour;
    std::unique_ptr<ada::Ada> discovery;

private:
    // The device support given to discovery: it accepts exactly the product ids in supportedPids.
    class KalmoraOnly : public ada::DeviceSupport
    {
    public:
        bool supportsDeviceWithProductId (unsigned int productId) const override
        {
            return kalmora::deviceConstants::supportedPids.contains (productId);
        }
    };
};

} // namespace devicetest
