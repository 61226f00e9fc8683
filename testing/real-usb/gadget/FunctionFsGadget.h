#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <linux/usb/ch9.h>

namespace realusb
{

/** What the gadget shows the host: the device descriptor's ids and strings, and one vendor interface
    with an interrupt IN endpoint. */
struct GadgetIdentity
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::uint8_t interfaceClass = 0xFF;
    std::uint8_t interfaceSubClass = 0x01;
    std::uint16_t interruptMaxPacket = 8;
};

/** One event read from the function's ep0. */
struct Ep0Event
{
    enum class Kind
    {
        bind,
        unbind,
        enable,
        disable,
        setup,
        suspend,
        resume,
        other
    };
    Kind kind = Kind::other;
    usb_ctrlrequest setup {};
};

/** A USB gadget made through configfs, whose one function is FunctionFS served by this process.
    Lives on the thread that serves ep0 (the main thread of the device program), except the interrupt
    endpoint, which one writer thread uses. Destroyed by its owner, which unbinds it first. */
class FunctionFsGadget
{
public:
    /** Creates the gadget, mounts FunctionFS and writes the function's descriptors; throws on failure. */
    explicit FunctionFsGadget (const GadgetIdentity& identity);
    ~FunctionFsGadget();

    FunctionFsGadget (const FunctionFsGadget&) = delete;
    FunctionFsGadget& operator= (const FunctionFsGadget&) = delete;

    /** Attaches to the device controller: the host sees a new device. */
    void bind();
    /** Detaches: the host sees the device leave. */
    void unbind();
    bool isBound() const { return bound; }

    int ep0() const { return ep0File; }
    /** Reads one event; none when ep0 had nothing. */
    std::optional<Ep0Event> readEvent();

    /** Answers a device-to-host request with data (at most wLength bytes). */
    bool answerIn (std::span<const std::uint8_t> data);
    /** Reads the host's data of a host-to-device request, which also ends its status stage. */
    bool receiveOut (std::span<std::uint8_t> data);
    /** Stalls a device-to-host request (a host-to-device one cannot be stalled once its data was read). */
    void stallIn();

    /** Sends one packet on the interrupt endpoint; false when the host did not take it (not configured,
        or it left meanwhile). Blocks until the host reads it. */
    bool sendInterrupt (std::span<const std::uint8_t> packet);

private:
    std::string gadgetDir;
    std::string mountDir;
    std::string udcName;
    int ep0File = -1;
    int ep1File = -1;
    bool bound = false;
};

} // namespace realusb
