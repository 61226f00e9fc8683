#pragma once

// What the USB device's two halves share: the vendor control requests, the frame sizes, libusb's error
// texts and the exception that marks a departed device. Private to the platform layer.

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Pal::usbwire
{

// Class requests to the interface: 0xA1 device to host, 0x21 host to device.
inline constexpr std::uint8_t requestTypeIn = 0xA1;
inline constexpr std::uint8_t requestTypeOut = 0x21;

enum ControlRequest : std::uint8_t
{
    globalInformationRequest = 0,
    flushRequest = 1,
    commandRequest = 2,
    commandResponse = 3
};

inline constexpr std::size_t headerSize = 16;
inline constexpr int interruptBufferSize = 8;

inline std::string errorName (int code)
{
    return libusb_error_name (code);
}

inline std::string errorText (int code)
{
    return libusb_strerror (code);
}

inline unsigned int libusbTimeout (std::chrono::milliseconds timeout)
{
    return static_cast<unsigned int> (std::max<std::int64_t> (timeout.count(), 1));
}

/** The device was unplugged: nothing sent to it can arrive, so no retry is made and nothing is reported
    as an error; the removal notice follows. `requestSent` tells whether the command had reached it. */
struct DeviceGone : std::runtime_error
{
    DeviceGone (const std::string& what, bool sent)
        : std::runtime_error (what)
        , requestSent (sent)
    {
    }

    bool requestSent;
};

/** For the steps before a command's request is on its way. */
inline void throwIfGone (int code, const std::string& what)
{
    if (code == LIBUSB_ERROR_NO_DEVICE)
        throw DeviceGone (what, false);
}

} // namespace Pal::usbwire
