/*
 * Shared helpers for the shim tests: constants of the test device, a descriptor set, a device
 * function that records control requests, a thread running libusb's event loop, and the ShimTest
 * fixture. The fixture resets the process-wide bus around each test and owns one context. A test
 * plugs functions, calls init(), takes devices through deviceAt, and usually ends with
 * exitContext() to read the exit report; TearDown exits any context still open.
 */
#pragma once

#include "usbshim/Bus.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace shimtest
{

constexpr std::uint16_t vendorId = 0x2B5A;
constexpr std::uint16_t productId = 0x0101;
constexpr std::uint8_t vendorInterface = 2;
// The interrupt IN endpoint as the function itself declares it.
constexpr std::uint8_t interruptEndpoint = 0x83;

/** Descriptors shaped like the Kalmora's: an audio control interface, then the vendor interface. */
inline usbshim::Descriptors kalmoraLikeDescriptors (std::uint16_t vid = vendorId, std::uint16_t pid = productId)
{
    // Interfaces are listed in order 0, 1 alt 0, 1 alt 1 and the vendor interface; only alt 1 of
    // interface 1 and the vendor interface carry an endpoint. String indices 1 and 2 match
    // manufacturerIndex and productIndex.
    usbshim::Descriptors d;
    d.device.vendorId = vid;
    d.device.productId = pid;
    d.device.manufacturerIndex = 1;
    d.device.productIndex = 2;
    d.configuration.interfaces = {
        { .number = 0, .interfaceClass = 0x01, .interfaceSubClass = 0x01 },
        { .number = 1, .alternateSetting = 0, .interfaceClass = 0x01, .interfaceSubClass = 0x02 },
        { .number = 1,
          .alternateSetting = 1,
          .interfaceClass = 0x01,
          .interfaceSubClass = 0x02,
          .endpoints = { { .address = 0x01, .attributes = 0x05, .maxPacketSize = 192 } } },
        { .number = vendorInterface,
          .interfaceClass = 0xFF,
          .interfaceSubClass = 0x01,
          .endpoints = { { .address = interruptEndpoint, .attributes = 0x03, .maxPacketSize = 8 } } },
    };
    d.strings = { { 1, "Maker" }, { 2, "Kalmora Test" } };
    return d;
}

/** A device function that records control requests and answers them from a settable reply. */
class RecordingFunction : public usbshim::DeviceFunction
{
public:
    explicit RecordingFunction (usbshim::Descriptors d = kalmoraLikeDescriptors())
        : desc (std::move (d))
    {
    }

    usbshim::Descriptors descriptors() const override { return desc; }

    // Records every setup packet. Host-to-device: stores the data and returns the full length
    // unless an error is set. Device-to-host: returns the error if set, else copies min(reply,
    // buffer) bytes and returns that count or the override. Example: a 4-byte reply into a 2-byte
    // buffer copies 2 and returns 2; with replyLengthOverride 10 it still copies 2 but returns 10.
    int control (const usbshim::SetupPacket& setup, std::span<std::uint8_t> data) override
    {
        std::lock_guard lock (mutex);
        requests.push_back (setup);
        if (! setup.isDeviceToHost())
        {
            received.assign (data.begin(), data.end());
            return result < 0 ? result : static_cast<int> (data.size());
        }
        if (result < 0)
            return result;
        const auto n = std::min (reply.size(), data.size());
        std::copy_n (reply.begin(), n, data.begin());
        return static_cast<int> (replyLengthOverride >= 0 ? replyLengthOverride : static_cast<int> (n));
    }

    // A negative error makes both directions fail with it; 0 means answer normally.
    void setReply (std::vector<std::uint8_t> bytes, int error = 0)
    {
        std::lock_guard lock (mutex);
        reply = std::move (bytes);
        result = error;
    }

    std::vector<usbshim::SetupPacket> requestsSeen() const
    {
        std::lock_guard lock (mutex);
        return requests;
    }

    std::vector<std::uint8_t> dataReceived() const
    {
        std::lock_guard lock (mutex);
        return received;
    }

    // -1 means the copied length is returned.
    int replyLengthOverride = -1;

private:
    usbshim::Descriptors desc;
    mutable std::mutex mutex;
    std::vector<usbshim::SetupPacket> requests;
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> reply;
    int result = 0;
};

/** Runs libusb's event loop on its own thread until stopped. */
class EventThread
{
public:
    // The thread starts in the constructor and loops with 5-second waits while running stays true.
    explicit EventThread (libusb_context* c)
        : ctx (c)
        , thread (
              [this]
              {
                  while (running)
                  {
                      timeval tv { 5, 0 };
                      libusb_handle_events_timeout_completed (ctx, &tv, nullptr);
                  }
              })
    {
    }

    ~EventThread() { stop(); }

    // Joinable guards a second stop from the destructor. running is cleared before the interrupt,
    // so the woken loop sees false at once rather than entering another wait of up to 5 seconds.
    void stop()
    {
        if (! thread.joinable())
            return;
        running = false;
        libusb_interrupt_event_handler (ctx);
        thread.join();
    }

    std::thread::id id() const { return thread.get_id(); }

private:
    libusb_context* ctx;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** Fixture: a fresh bus and one context; the bus is emptied again afterwards. */
class ShimTest : public ::testing::Test
{
protected:
    // The bus is a process-wide singleton, so faults and devices from earlier tests are cleared
    // first.
    void SetUp() override
    {
        bus().clearFaults();
        bus().unplugAll();
    }

    // ctx is null when exitContext already ran, which keeps the context from being exited twice.
    void TearDown() override
    {
        if (ctx != nullptr)
            libusb_exit (ctx);
        bus().unplugAll();
        bus().clearFaults();
    }

    // A failed ASSERT here returns only from init; the calling test keeps running with ctx unset.
    void init() { ASSERT_EQ (libusb_init (&ctx), LIBUSB_SUCCESS); }

    /** Exits the context and returns its report. */
    usbshim::ExitReport exitContext()
    {
        libusb_exit (ctx);
        ctx = nullptr;
        return usbshim::lastExitReport();
    }

    static usbshim::Bus& bus() { return usbshim::Bus::instance(); }

    /** The context's device with this bus position in the plug order, referenced by the caller. */
    libusb_device* deviceAt (std::size_t index)
    {
        // Returns null, and fails an expectation, when the list holds no more than index devices.
        libusb_device** list = nullptr;
        const auto n = libusb_get_device_list (ctx, &list);
        EXPECT_GT (n, static_cast<ssize_t> (index));
        libusb_device* dev = n > static_cast<ssize_t> (index) ? libusb_ref_device (list[index]) : nullptr;
        // Unref 1 drops the list's references; the caller keeps only the one taken above.
        libusb_free_device_list (list, 1);
        return dev;
    }

    libusb_context* ctx = nullptr;
};

} // namespace shimtest
