#pragma once

#include "kalmora-emulator/Emulator.h"

#include <usbshim/Bus.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kalmora::emulator
{

/** The emulated Kalmora as a device on the libusb shim's bus: its descriptors and strings, the vendor
    control interface (class 0xFF, subclass 0x01, one interrupt IN endpoint) with control requests 0 to 3,
    acknowledgement and notification words on the interrupt endpoint, and a reset that leaves the bus
    and comes back. Make it with create(); it stays on the bus until unplugged (the bus holds it while
    plugged). Thread-safe: hosts reach control() on their threads while tests plug and unplug on theirs. */
class UsbFace : public usbshim::DeviceFunction, public std::enable_shared_from_this<UsbFace>
{
public:
    static constexpr std::uint8_t vendorInterfaceNumber = 3;
    static constexpr std::uint8_t interruptEndpoint = 0x83;
    static constexpr std::uint8_t manufacturerStringIndex = 1;
    static constexpr std::uint8_t productStringIndex = 2;
    static constexpr std::uint8_t serialStringIndex = 3;
    static constexpr std::size_t informationBlockSize = 24;
    static constexpr std::size_t headerSize = 16;

    struct Options
    {
        /** Descriptor values other than the model's, to emulate foreign or odd devices. */
        std::optional<std::uint16_t> vendorId;
        std::optional<std::uint16_t> productId;
        std::optional<std::string> manufacturer;
        std::optional<std::string> product;
        /** Bytes of the information block the device sends for request 0 (a full block is 24). */
        std::size_t informationLength = informationBlockSize;
        /** The transfer size written into the information block instead of the emulator's. */
        std::optional<std::uint32_t> reportedTransferSize;
        /** Leave out the vendor control interface altogether. */
        bool withoutControlInterface = false;
    };

    static std::shared_ptr<UsbFace> create (std::shared_ptr<Emulator> emulator);
    static std::shared_ptr<UsbFace> create (std::shared_ptr<Emulator> emulator, Options options);
    ~UsbFace() override;

    // usbshim::DeviceFunction
    usbshim::Descriptors descriptors() const override;
    int control (const usbshim::SetupPacket& setup, std::span<std::uint8_t> data) override;
    void attaching (usbshim::DeviceId newId) override;

    /** Attaches the device to the bus (a new device id every time). It knows its id before any host
        sees it, as a real unit is addressed before it is announced. */
    void plug();
    /** Leaves the bus, then drops the answer in preparation: a host told that an answer is ready reads
        it or finds no device, as with a real unit pulled out, never a unit that forgot it. */
    void unplug();
    bool isPlugged() const;
    std::optional<usbshim::DeviceId> deviceId() const;

    /** Sends one word on the interrupt endpoint (bit 0 acknowledges, bit 3 clock lock, 21-31 user). */
    void postInterruptWord (std::uint32_t word);

    // Fault knobs; each counts down over the events it matches.
    /** The next `times` command requests get no acknowledgement. */
    void dropAcknowledgements (int times = 1);
    /** The next `times` control transfers of this request fail with the libusb error (a STALL by default). */
    void failControlRequest (std::uint8_t request, int error, int times = 1);
    /** The next `times` responses carry a sequence number other than the right one. */
    void corruptResponseSequence (int times = 1);
    /** The next command request (of that category and index, when given) unplugs the device before it
        is run; the host's transfer fails with "no device". */
    void unplugDuringCommand (std::optional<std::uint16_t> category = std::nullopt,
                              std::optional<std::uint16_t> index = std::nullopt);
    /** The next response transfer stops after this many bytes; its header still names the whole data. */
    void truncateNextResponse (std::size_t bytes);
    void clearFaults();

    enum class Transition
    {
        plugging,   // the arrival is on the bus; plug() has not returned
        unplugging, // the device has left the bus; unplug() has not dropped its id and answer yet
    };
    /** Called in the middle of each plug() and unplug(), on the calling thread, holding none of the
        face's or the bus's locks: tests hold that moment open to let a host act in it. Another plug() or
        unplug() of this face waits for it, so it must not wait for a request that plugs or unplugs the
        face itself (a reset command, an unplug fault). Empty: none. */
    void setTransitionHook (std::function<void (Transition, usbshim::DeviceId)> hook);

    /** Control transfers of this request that reached the device, over all plug-ins. */
    std::size_t requestCount (std::uint8_t request) const;
    /** How often the device left and re-joined the bus after a reset command. */
    std::size_t reenumerations() const;

    Emulator& emulator() const { return *model; }

    UsbFace (std::shared_ptr<Emulator> emulator, Options options); // use create()

private:
    struct UnplugFault
    {
        std::optional<std::uint16_t> category;
        std::optional<std::uint16_t> index;
    };

    int commandRequest (std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> frame);
    int commandResponse (std::unique_lock<std::mutex>& lock, std::span<std::uint8_t> data);
    std::uint32_t reportedTransferSize() const;

    const std::shared_ptr<Emulator> model;
    const Options options;

    void transitionHook (Transition transition, usbshim::DeviceId device);

    /** Serialises plug() and unplug() (a reset re-enumerates from the host's thread while a test may
        unplug); taken before `mutex`, never held while answering a control transfer. */
    std::mutex transitionMutex;
    mutable std::mutex mutex;
    std::optional<usbshim::DeviceId> id;
    std::optional<std::vector<std::uint8_t>> pendingResponse;
    bool reenumerateAfterResponse = false;
    std::size_t reenumerationCount = 0;
    std::map<std::uint8_t, std::size_t> requests;

    int droppedAcknowledgements = 0;
    int corruptedSequences = 0;
    std::map<std::uint8_t, std::pair<int, int>> failingRequests; // request -> (error, times)
    std::optional<UnplugFault> unplugFault;
    std::optional<std::size_t> truncatedResponse;
    std::function<void (Transition, usbshim::DeviceId)> onTransition;
};

} // namespace kalmora::emulator
