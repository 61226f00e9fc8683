#pragma once

#include "pal/DeviceBase.h"

#include <chrono>
#include <cstdint>

namespace Pal
{

/** The waits and limits of the USB transport. The defaults are the product's; tests pass shorter ones. */
struct UsbTiming
{
    using ms = std::chrono::milliseconds;

    /** libusb time-out of the information request (request 0). */
    ms informationTimeout { 50 };
    /** libusb time-out of the flush, command request and command response transfers. */
    ms controlTimeout { 800 };
    /** How long a command waits for the device's acknowledgement on the interrupt endpoint. */
    ms acknowledgementTimeout { 800 };
    /** Attempts of one command before it gives up with result 1. */
    std::uint32_t attempts = 10;
    /** Pause after a failed attempt, still holding the device. */
    std::chrono::microseconds retryPause { 250 };
    /** How long shutdown waits for the cancelled interrupt transfer to come back. */
    ms interruptCancelTimeout { 500 };

    /** How long initialisation waits for the matching audio device to appear. */
    ms audioDeviceTimeout { 7500 };
    /** How long a clock source change waits for the audio system to report it. */
    ms clockSourceTimeout { 5000 };

    /** Time limit of one pass of libusb's event handling on the event thread. */
    ms eventTimeout { 5000 };
    /** The longest the system's creation waits for the devices already plugged in to be initialised. */
    ms startupTimeout { 60000 };

    /** The device base's own waits (non-volatile memory polling). */
    DeviceBase::Timing base {};
};

} // namespace Pal
