/*
 * Sets up a bench for emulated USB units. The constructor empties the shared bus of devices and
 * faults, then swaps the USB transport factory for one registered with the bench's timing. The
 * destructor destroys the units, clears the bus again and puts the earlier factory back. add()
 * gives every unit the bench's single fake audio system, and plug() adds a unit of a model with
 * default options and plugs it. fastTiming() shortens waits so that a failure shows quickly, and
 * patientTiming() pushes most of them out of reach.
 */
#include "kalmora-emulator/UsbTestBench.h"

#include <pal/USBManager.h>
#include <usbshim/Bus.h>

namespace kalmora::emulator
{

Pal::UsbTiming UsbTestBench::fastTiming()
{
    using namespace std::chrono_literals;
    Pal::UsbTiming t;
    t.acknowledgementTimeout = 250ms;
    t.controlTimeout = 800ms;
    t.interruptCancelTimeout = 2000ms;
    t.audioDeviceTimeout = 2000ms;
    t.clockSourceTimeout = 300ms;
    t.startupTimeout = 20000ms;
    t.base.nvmPollInterval = 1ms;
    t.base.eraseTimeout = 5000ms;
    return t;
}

Pal::UsbTiming UsbTestBench::patientTiming()
{
    // An hour is longer than any wait a test makes, so none of these times out. The poll interval
    // keeps fastTiming's 1 ms.
    constexpr std::chrono::milliseconds outOfReach = std::chrono::hours (1);
    auto t = fastTiming();
    t.informationTimeout = outOfReach;
    t.controlTimeout = outOfReach;
    t.acknowledgementTimeout = outOfReach;
    t.interruptCancelTimeout = outOfReach;
    t.audioDeviceTimeout = outOfReach;
    t.clockSourceTimeout = outOfReach;
    t.startupTimeout = outOfReach;
    t.base.eraseTimeout = outOfReach;
    return t;
}

UsbTestBench::UsbTestBench (Pal::UsbTiming timing)
    : usbTiming (timing)
    , fakeAudio (std::make_shared<audiosystem::FakeAudioSystem>())
    , scopedAudio (fakeAudio)
{
    usbshim::Bus::instance().clearFaults();
    usbshim::Bus::instance().unplugAll();

    // The registration the product makes, with the bench's timing; the old factory comes back later.
    previousUsbFactory = Pal::TransportManager::setFactory (Pal::TransportType::Usb, {});
    Pal::registerUsbTransport (usbTiming);
}

UsbTestBench::~UsbTestBench()
{
    // Units go first, while the bench's transport is still registered and the bus still holds
    // them; each one unplugs as it is destroyed.
    units.clear();
    usbshim::Bus::instance().unplugAll();
    usbshim::Bus::instance().clearFaults();
    Pal::TransportManager::setFactory (Pal::TransportType::Usb, previousUsbFactory);
}

UsbKalmora& UsbTestBench::add (UsbKalmora::Options options)
{
    units.push_back (std::make_unique<UsbKalmora> (fakeAudio, std::move (options)));
    // The reference stays valid for the bench's life, because units holds unique_ptrs and growing
    // the vector moves only the pointers.
    return *units.back();
}

UsbKalmora& UsbTestBench::plug (Model model)
{
    UsbKalmora::Options options;
    options.model = model;
    auto& unit = add (std::move (options));
    unit.plug();
    return unit;
}

} // namespace kalmora::emulator
