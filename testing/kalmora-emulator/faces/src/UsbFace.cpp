/*
 * Makes the emulated unit a device on the shim bus: its descriptors, vendor control requests 0 to
 * 3, interrupt words, and plugging. A command arrives as request 2 in a 16-byte header frame and
 * is run on the emulator. Its framed answer waits in pendingResponse until request 3 reads it or
 * request 1 drops it, and interrupt word 1 tells the host it is ready. An emulator reset only sets
 * a flag; the unplug and replug follow once the answer has been read. Fault knobs kept under the
 * same mutex change the next matching transfers.
 */
#include "kalmora-emulator/UsbFace.h"

#include <libusb.h>

#include <algorithm>
#include <stdexcept>

namespace kalmora::emulator
{

namespace
{
    constexpr std::uint8_t classIn = 0xA1;  // class request to the interface, device to host
    constexpr std::uint8_t classOut = 0x21; // class request to the interface, host to device

    // There is no bounds check here. Callers check the frame size first, as commandRequest does
    // against headerSize.
    std::uint32_t read32 (std::span<const std::uint8_t> bytes, std::size_t offset)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t> (bytes[offset + i]) << (8 * i);
        return value;
    }

    // Writes a little-endian word. The vector must already hold offset plus four bytes.
    void write32 (std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
    {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t> (value >> (8 * i));
    }
} // namespace

std::shared_ptr<UsbFace> UsbFace::create (std::shared_ptr<Emulator> emulator)
{
    return create (std::move (emulator), Options {});
}

std::shared_ptr<UsbFace> UsbFace::create (std::shared_ptr<Emulator> emulator, Options options)
{
    auto face = std::make_shared<UsbFace> (std::move (emulator), std::move (options));
    // The handlers capture a weak pointer, so the emulator does not keep the face alive, and they
    // do nothing once it is gone.
    const std::weak_ptr<UsbFace> weak = face;

    face->model->setNotificationHandler (
        [weak] (std::uint32_t bits)
        {
            if (auto f = weak.lock())
                f->postInterruptWord (bits);
        });

    // A reset answers first, then leaves the bus and comes back as a new device.
    face->model->setResetHandler (
        [weak]
        {
            if (auto f = weak.lock())
            {
                std::lock_guard lock (f->mutex);
                // Only a flag is set here. commandResponse unplugs and replugs after the host has
                // read the reset's answer.
                f->reenumerateAfterResponse = true;
            }
        });
    return face;
}

UsbFace::UsbFace (std::shared_ptr<Emulator> emulator, Options o)
    : model (std::move (emulator))
    , options (std::move (o))
{
    if (model == nullptr)
        throw std::invalid_argument ("UsbFace needs an emulator");
}

UsbFace::~UsbFace()
{
    // The bus holds the face while it is plugged, so nothing is plugged here any more.
    model->setNotificationHandler ({});
    // Together with the notification handler, the reset handler is cleared so the emulator keeps
    // no callbacks into a destroyed face.
    model->setResetHandler ({});
}

usbshim::Descriptors UsbFace::descriptors() const
{
    const auto modelKind = model->model();

    usbshim::Descriptors d;
    // The options override the model's identity, so foreign or odd devices can be emulated.
    d.device.vendorId = options.vendorId.value_or (static_cast<std::uint16_t> (vendorId));
    d.device.productId = options.productId.value_or (static_cast<std::uint16_t> (productIdOf (modelKind)));
    d.device.bcdDevice = 0x0100;
    d.device.deviceClass = 0xEF; // composite with interface association
    d.device.deviceSubClass = 0x02;
    d.device.deviceProtocol = 0x01;
    d.device.manufacturerIndex = manufacturerStringIndex;
    d.device.productIndex = productStringIndex;
    d.device.serialNumberIndex = serialStringIndex;

    // Audio control, one streaming interface per direction, then the vendor control interface.
    d.configuration.interfaces = {
        { .number = 0, .interfaceClass = 0x01, .interfaceSubClass = 0x01, .interfaceProtocol = 0x20 },
        { .number = 1, .alternateSetting = 0, .interfaceClass = 0x01, .interfaceSubClass = 0x02 },
        { .number = 1,
          .alternateSetting = 1,
          .interfaceClass = 0x01,
          .interfaceSubClass = 0x02,
          .endpoints = { { .address = 0x01, .attributes = 0x05, .maxPacketSize = 576, .interval = 1 } } },
        { .number = 2, .alternateSetting = 0, .interfaceClass = 0x01, .interfaceSubClass = 0x02 },
        { .number = 2,
          .alternateSetting = 1,
          .interfaceClass = 0x01,
          .interfaceSubClass = 0x02,
          .endpoints = { { .address = 0x82, .attributes = 0x05, .maxPacketSize = 576, .interval = 1 } } },
    };
    // Without this interface, control() stalls every request that passes the fault check.
    if (! options.withoutControlInterface)
        d.configuration.interfaces.push_back (
            { .number = vendorInterfaceNumber,
              .interfaceClass = 0xFF,
              .interfaceSubClass = 0x01,
              .endpoints = {
                  { .address = interruptEndpoint, .attributes = 0x03, .maxPacketSize = 8, .interval = 4 } } });

    // The serial string is the decimal serial number from the emulator state, for example
    // "20240117".
    const auto serial = model->withState ([] (const DeviceState& s) { return s.serialNumber; });
    d.strings = { { manufacturerStringIndex, options.manufacturer.value_or (manufacturerName) },
                  { productStringIndex, options.product.value_or (productNameOf (modelKind)) },
                  { serialStringIndex, std::to_string (serial) } };
    return d;
}

std::uint32_t UsbFace::reportedTransferSize() const
{
    return options.reportedTransferSize.value_or (model->maxTransferSize());
}

int UsbFace::control (const usbshim::SetupPacket& setup, std::span<std::uint8_t> data)
{
    // Read from the model before taking the face's lock: the model raises notifications into this
    // face while holding its own lock, so the two are never taken the other way round.
    const auto transferSize = setup.bRequest == 0 ? reportedTransferSize() : 0u;
    std::unique_lock lock (mutex);
    // Every transfer is counted, including ones that then fail or stall.
    ++requests[setup.bRequest];

    if (auto failing = failingRequests.find (setup.bRequest); failing != failingRequests.end())
    {
        const auto error = failing->second.first;
        // The entry is removed once its count reaches zero, and a count of zero or less still
        // fails once. With times 2, two transfers fail and the third goes through.
        if (--failing->second.second <= 0)
            failingRequests.erase (failing);
        return error;
    }

    // Anything but the documented encoding stalls, so that host mistakes show.
    if (options.withoutControlInterface || setup.wValue != 0 || setup.wIndex != vendorInterfaceNumber)
        return LIBUSB_ERROR_PIPE;

    switch (setup.bRequest)
    {
    case 0: // global information
    {
        if (setup.bmRequestType != classIn)
            return LIBUSB_ERROR_PIPE;
        std::vector<std::uint8_t> block (informationBlockSize, 0);
        // The transfer size sits in bytes 16 to 19 of a zeroed 24-byte block. With
        // informationLength 8, the host gets 8 zero bytes and never sees the size.
        write32 (block, 16, transferSize);
        const auto n = std::min ({ options.informationLength, block.size(), data.size() });
        std::copy_n (block.begin(), n, data.begin());
        return static_cast<int> (n);
    }
    case 1: // flush: whatever answer was waiting is gone
        if (setup.bmRequestType != classIn || setup.wLength != 0)
            return LIBUSB_ERROR_PIPE;
        // The flush reports zero bytes. A later request 3 stalls until a new command arrives.
        pendingResponse.reset();
        return 0;
    case 2:
        if (setup.bmRequestType != classOut)
            return LIBUSB_ERROR_PIPE;
        return commandRequest (lock, data);
    case 3:
        if (setup.bmRequestType != classIn)
            return LIBUSB_ERROR_PIPE;
        return commandResponse (lock, data);
    default:
        return LIBUSB_ERROR_PIPE;
    }
}

int UsbFace::commandRequest (std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> frame)
{
    // The header is four words: opcode, sequence in the high half with payload length in the low
    // half, and two words that must be zero.
    if (frame.size() < headerSize)
        return LIBUSB_ERROR_PIPE;

    const auto opcode = read32 (frame, 0);
    const auto sequenceAndLength = read32 (frame, 4);
    const std::size_t payloadLength = sequenceAndLength & 0xFFFF;
    // The payload length must match the bytes actually sent, and the opcode's top byte must be
    // zero.
    if (payloadLength != frame.size() - headerSize || read32 (frame, 8) != 0 || read32 (frame, 12) != 0 ||
        (opcode & 0xFF000000u) != 0)
        return LIBUSB_ERROR_PIPE;

    Request request;
    // The category is bits 12 to 23 and the index bits 0 to 11. For example, opcode 0x3005 is
    // category 3, index 5.
    request.category = static_cast<std::uint16_t> ((opcode >> 12) & 0xFFF);
    request.index = static_cast<std::uint16_t> (opcode & 0xFFF);
    request.sequence = static_cast<std::uint16_t> (sequenceAndLength >> 16);
    request.payload.assign (frame.begin() + headerSize, frame.end());

    // The unplug fault fires before the emulator sees the command and before the old answer is
    // dropped. The lock is released first because unplug() takes this mutex through deviceId().
    if (unplugFault && (! unplugFault->category || *unplugFault->category == request.category) &&
        (! unplugFault->index || *unplugFault->index == request.index))
    {
        unplugFault.reset();
        lock.unlock();
        unplug();
        return LIBUSB_ERROR_NO_DEVICE;
    }

    // A new request replaces an answer nobody read.
    pendingResponse.reset();
    // The lock is released around handle() because the model may raise notifications into
    // postInterruptWord, which takes this mutex.
    lock.unlock();
    auto reply = model->handle (request);
    lock.lock();

    if (corruptedSequences > 0)
    {
        --corruptedSequences;
        // The 16-bit sum wraps, but it always differs from the right sequence.
        reply.sequence = static_cast<std::uint16_t> (reply.sequence + 0x1111);
    }

    std::vector<std::uint8_t> response (headerSize + reply.data.size(), 0);
    write32 (response, 0, opcode);
    // The length field keeps only the low 16 bits of the data size. The result goes in word 8, and
    // word 12 stays zero.
    write32 (response, 4,
             (static_cast<std::uint32_t> (reply.sequence) << 16) |
                 static_cast<std::uint32_t> (reply.data.size() & 0xFFFF));
    write32 (response, 8, static_cast<std::uint32_t> (reply.result));
    std::ranges::copy (reply.data, response.begin() + headerSize);
    pendingResponse = std::move (response);

    const bool acknowledge = droppedAcknowledgements <= 0;
    if (! acknowledge)
        --droppedAcknowledgements;
    lock.unlock();

    // The acknowledgement is posted after unlocking. The return value tells the host the whole
    // frame was accepted.
    if (acknowledge)
        postInterruptWord (1);
    return static_cast<int> (frame.size());
}

int UsbFace::commandResponse (std::unique_lock<std::mutex>& lock, std::span<std::uint8_t> data)
{
    // Request 3 stalls when there is no answer: none was made, it was already read, or it was
    // flushed.
    if (! pendingResponse)
        return LIBUSB_ERROR_PIPE;

    const auto response = std::move (*pendingResponse);
    pendingResponse.reset();
    auto n = std::min (response.size(), data.size());
    // A truncation applies to one response only. The header keeps the full data length, so the
    // host sees fewer bytes than it names.
    if (truncatedResponse)
        n = std::min (n, *std::exchange (truncatedResponse, std::nullopt));
    std::copy_n (response.begin(), n, data.begin());

    const bool reenumerate = std::exchange (reenumerateAfterResponse, false);
    if (reenumerate)
        ++reenumerationCount;
    lock.unlock();

    // The re-enumeration happens without the lock, since both calls take transitionMutex and then
    // mutex. The host still gets the bytes copied above.
    if (reenumerate)
    {
        unplug();
        plug();
    }
    return static_cast<int> (n);
}

void UsbFace::plug()
{
    // transitionMutex stays held through the hook, so another plug() or unplug() waits for it to
    // finish.
    std::lock_guard transition (transitionMutex);
    {
        std::lock_guard lock (mutex);
        // An already-plugged face does nothing. Otherwise an answer left over from before is
        // discarded.
        if (id)
            return;
        pendingResponse.reset();
    }
    // The bus tells the face its id (attaching) before it announces the arrival.
    const auto newId = usbshim::Bus::instance().plug (shared_from_this());
    // The id was already set by attaching() during Bus::plug, so the hook and any host see a known
    // id.
    transitionHook (Transition::plugging, newId);
}

void UsbFace::attaching (usbshim::DeviceId newId)
{
    std::lock_guard lock (mutex);
    id = newId;
}

void UsbFace::unplug()
{
    std::lock_guard transition (transitionMutex);
    // If the face is not plugged, this does nothing.
    const auto current = deviceId();
    if (! current)
        return;
    // Off the bus first: from here a host's read finds no device rather than a unit without an answer.
    usbshim::Bus::instance().unplug (*current);
    transitionHook (Transition::unplugging, *current);

    // The id and answer are cleared only after the hook, so deviceId() still reports the old id
    // while the hook runs.
    std::lock_guard lock (mutex);
    id.reset();
    pendingResponse.reset();
}

void UsbFace::setTransitionHook (std::function<void (Transition, usbshim::DeviceId)> hook)
{
    std::lock_guard lock (mutex);
    onTransition = std::move (hook);
}

void UsbFace::transitionHook (Transition transition, usbshim::DeviceId device)
{
    std::function<void (Transition, usbshim::DeviceId)> hook;
    {
        std::lock_guard lock (mutex);
        // The hook is copied under the lock and called outside it, so it may call face methods
        // that lock mutex.
        hook = onTransition;
    }
    if (hook)
        hook (transition, device);
}

bool UsbFace::isPlugged() const
{
    std::lock_guard lock (mutex);
    return id.has_value();
}

std::optional<usbshim::DeviceId> UsbFace::deviceId() const
{
    std::lock_guard lock (mutex);
    return id;
}

void UsbFace::postInterruptWord (std::uint32_t word)
{
    const auto current = deviceId();
    if (! current)
        return;
    // The packet is 8 bytes, with the word little-endian in the first four and the rest zero.
    // Nothing is sent while unplugged.
    std::vector<std::uint8_t> packet (8, 0);
    write32 (packet, 0, word);
    usbshim::Bus::instance().postInterruptIn (*current, interruptEndpoint, std::move (packet));
}

void UsbFace::dropAcknowledgements (int times)
{
    std::lock_guard lock (mutex);
    // Knobs replace rather than add up: calling dropAcknowledgements(2) twice leaves 2.
    droppedAcknowledgements = times;
}

void UsbFace::failControlRequest (std::uint8_t request, int error, int times)
{
    std::lock_guard lock (mutex);
    // There is one entry per request, and a new call replaces the error and count.
    failingRequests[request] = { error, times };
}

void UsbFace::corruptResponseSequence (int times)
{
    std::lock_guard lock (mutex);
    corruptedSequences = times;
}

void UsbFace::unplugDuringCommand (std::optional<std::uint16_t> category, std::optional<std::uint16_t> index)
{
    std::lock_guard lock (mutex);
    unplugFault = UnplugFault { category, index };
}

void UsbFace::truncateNextResponse (std::size_t bytes)
{
    std::lock_guard lock (mutex);
    truncatedResponse = bytes;
}

void UsbFace::clearFaults()
{
    std::lock_guard lock (mutex);
    // Request counts, the transition hook and a pending reenumeration are left as they are.
    truncatedResponse.reset();
    droppedAcknowledgements = 0;
    corruptedSequences = 0;
    failingRequests.clear();
    unplugFault.reset();
}

std::size_t UsbFace::requestCount (std::uint8_t request) const
{
    std::lock_guard lock (mutex);
    const auto it = requests.find (request);
    // A request that never reached the device reports 0.
    return it == requests.end() ? 0 : it->second;
}

std::size_t UsbFace::reenumerations() const
{
    std::lock_guard lock (mutex);
    return reenumerationCount;
}

} // namespace kalmora::emulator
