// The USB device's command exchange: a request, the device's acknowledgement on the interrupt endpoint,
// then the response, with the sequence numbers, the retries and the resynchronisation after a failed
// attempt. Every step runs with the device mutex held. A unit that leaves ends the exchange at once.

#include "pal/USBDevice.h"

#include "USBDeviceWire.h"
#include "pal/LittleEndian.h"
#include "pal/Log.h"

#include <libusb.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace Pal
{

using namespace usbwire;

void USBDevice::onDeviceLeft()
{
    // Set under the status's lock, so that a command about to wait for its acknowledgement sees it.
    status.update ([this] (DcpStatus&) { departed = true; });
}

// A leave already recorded answers at once; otherwise the device is probed.
bool USBDevice::hasLeft()
{
    if (departed.load())
        return true;
    // The information request changes nothing on the device; a device that left refuses it at once.
    std::array<std::uint8_t, globalInformationSize> information {};
    return libusb_control_transfer (handle, requestTypeIn, globalInformationRequest, 0, interfaceNumber,
                                    information.data(), information.size(),
                                    libusbTimeout (timing.informationTimeout)) == LIBUSB_ERROR_NO_DEVICE;
}

void USBDevice::throwIfDeviceLeft (int code, const std::string& what, bool requestSent)
{
    // An unplug cuts a transfer on the wire with an I/O error before libusb knows the device is gone.
    if (code == LIBUSB_ERROR_NO_DEVICE || (code == LIBUSB_ERROR_IO && hasLeft()))
        throw DeviceGone (what, requestSent);
}

void USBDevice::controlFlush()
{
    const int result = libusb_control_transfer (handle, requestTypeIn, flushRequest, 0, interfaceNumber, nullptr, 0,
                                                libusbTimeout (timing.controlTimeout));
    // A flush that times out is accepted; any other error either reports the device as gone or
    // throws.
    if (result < 0 && result != LIBUSB_ERROR_TIMEOUT)
    {
        throwIfDeviceLeft (result, "Unable to flush DCP: " + errorText (result), false);
        PAL_ERR ("Unable to flush DCP: %d", result);
        throw std::runtime_error ("Unable to flush DCP: " + errorText (result));
    }
}

void USBDevice::flushDcp()
{
    PAL_VRB ("++ Pal::USBDevice::flushDcp()");
    {
        std::lock_guard lock (deviceMutex);
        // A closed channel skips both this flush and the base class's flush.
        if (channelClosed)
            return;
        controlFlush();
    }
    // The base class's flush runs after the device mutex is released.
    DeviceBase::flushDcp();
    PAL_VRB ("-- Pal::USBDevice::flushDcp()");
}

// Called from dcpCommand with deviceMutex held. The flush exchange also resets both sequence
// counters in exchange.
void USBDevice::resynchronise()
{
    // The device's sequence and ours drifted apart (a request went out without an accepted answer):
    // start both again, as the flush at initialisation does.
    PAL_WRN ("Resynchronising the DCP channel");
    // Acknowledgements arrive on the interrupt transfer; after a failed resubmission it is gone.
    if (! interruptArmed())
    {
        PAL_WRN ("Re-arming the interrupt transfer");
        startInterruptTransfer();
    }
    controlFlush();
    resyncNeeded = false;
    std::int32_t result = 0;
    bool accepted = false;
    try
    {
        accepted = exchange (dcp::command::flush, nullptr, 0, nullptr, 0, nullptr, result);
    }
    catch (const DeviceGone& e)
    {
        // The caller's own command never left.
        throw DeviceGone (e.what(), false);
    }
    // A refused flush still leaves the status Idle, so the next attempt can send.
    status.exchange (Idle);
    if (! accepted)
        throw std::runtime_error ("Unable to resynchronise the DCP channel: " + std::to_string (result));
}

void USBDevice::transferRequest (std::uint32_t opcode, const void* data, std::size_t dataLength)
{
    // Marks the channel busy; a status other than Idle here means an exchange did not finish.
    if (status.exchange (Busy) != Idle)
        throw std::runtime_error ("A DCP command is already in progress");

    std::vector<std::uint8_t> frame (headerSize + dataLength, 0);
    le::put32 (frame.data(), opcode);
    // The second header word holds the sequence in its top 16 bits and the length in its low 16
    // bits. Sequence 5 with 12 bytes gives 0x0005000C.
    le::put32 (frame.data() + 4, (static_cast<std::uint32_t> (transmitSequence) << 16) | (dataLength & 0xFFFF));
    if (dataLength > 0)
        std::memcpy (frame.data() + headerSize, data, dataLength);

    const int sent =
        libusb_control_transfer (handle, requestTypeOut, commandRequest, 0, interfaceNumber, frame.data(),
                                 static_cast<std::uint16_t> (frame.size()), libusbTimeout (timing.controlTimeout));
    if (sent < 0)
    {
        throwIfDeviceLeft (sent, "Error transmitting request to device: " + errorName (sent), false);
        PAL_ERR ("Error transmitting request to device: %d", sent);
        throw std::runtime_error ("Error transmitting request to device: " + errorName (sent));
    }

    // The sequence advances once the transfer returns, even when fewer bytes were sent than the
    // frame holds.
    ++transmitSequence;
    if (static_cast<std::size_t> (sent) < frame.size())
    {
        PAL_ERR ("Incorrect transmit size. Expected %lu, received %d", frame.size(), sent);
        throw std::runtime_error ("Incorrect transmit size. Expected: " + std::to_string (frame.size()) +
                                  ", actual: " + std::to_string (sent));
    }
}

void USBDevice::waitForDeviceAcknowledgement()
{
    // The interrupt callback wakes this wait for an acknowledgement, and for the device's departure.
    const auto [ended, current] = status.waitForMatchingCondition (
        [this] (DcpStatus s) { return s == Acknowledged || departed.load(); }, timing.acknowledgementTimeout);
    // Acknowledged wins even if a leave was reported at the same moment.
    if (current == Acknowledged)
        return;
    if (ended)
        throw DeviceGone ("The device left while the command waited for its acknowledgement", true);

    PAL_ERR ("Timeout waiting for DCP acknowlegement");
    throw std::runtime_error ("Timeout waiting for DCP acknowledgement");
}

bool USBDevice::transferResponse (std::uint32_t opcode, void* response, std::size_t capacity,
                                  std::size_t* responseLength, std::int32_t& result)
{
    status.exchange (Busy);

    std::vector<std::uint8_t> buffer (maxTransferSize() + headerSize, 0);
    const int received =
        libusb_control_transfer (handle, requestTypeIn, commandResponse, 0, interfaceNumber, buffer.data(),
                                 static_cast<std::uint16_t> (buffer.size()), libusbTimeout (timing.controlTimeout));
    if (received < 0)
    {
        throwIfDeviceLeft (received, "Error submitting dev->host response transfer: " + errorName (received), true);
        PAL_ERR ("Error submitting dev->host response transfer: %d", received);
        throw std::runtime_error ("Error submitting dev->host response transfer: " + errorName (received));
    }
    if (static_cast<std::size_t> (received) < headerSize)
    {
        PAL_ERR ("DCP command did not return a full header, transferred: %d", received);
        throw std::runtime_error ("DCP command did not return a full header, transferred: " +
                                  std::to_string (received));
    }

    // The header holds the echoed opcode, then the sequence and length word laid out as in the
    // request, then the result at byte 8.
    const auto answeredOpcode = le::get32 (buffer.data());
    const auto sequenceAndLength = le::get32 (buffer.data() + 4);
    const auto sequence = static_cast<std::uint16_t> (sequenceAndLength >> 16);
    const std::size_t dataLength = sequenceAndLength & 0xFFFF;

    // A rejected answer leaves the device one sequence ahead of us.
    if (answeredOpcode != opcode)
    {
        PAL_ERR ("opcode doesn't match - expected: %d returned: %d", int (opcode), int (answeredOpcode));
        resyncNeeded = true;
        result = resultOpcodeMismatch;
        return false;
    }
    if (sequence != receiveSequence)
    {
        PAL_ERR ("out-of-sequence response - expected: %d returned: %d", int (receiveSequence), int (sequence));
        resyncNeeded = true;
        result = resultOutOfSequence;
        return false;
    }
    if (dataLength > capacity)
    {
        PAL_ERR ("received too much data - expected: %lu returned: %u", capacity, unsigned (dataLength));
        resyncNeeded = true;
        result = resultTooMuchData;
        return false;
    }

    ++receiveSequence;

    // Never more than arrived, whatever the header claims.
    const auto copied = std::min (dataLength, static_cast<std::size_t> (received) - headerSize);
    if (capacity > 0)
    {
        auto* out = static_cast<std::uint8_t*> (response);
        std::memcpy (out, buffer.data() + headerSize, copied);
        std::memset (out + copied, 0, capacity - copied);
    }
    if (responseLength != nullptr)
        *responseLength = copied;

    result = static_cast<std::int32_t> (le::get32 (buffer.data() + 8));
    return true;
}

bool USBDevice::exchange (dcp::Command command, const void* data, std::size_t dataLength, void* response,
                          std::size_t capacity, std::size_t* responseLength, std::int32_t& result)
{
    // The category fills bits 12 to 23 and the index bits 0 to 11: category 2 with index 5 gives
    // 0x2005.
    const std::uint32_t opcode = ((static_cast<std::uint32_t> (command.category) << 12) & 0xFFF000u) |
                                 (static_cast<std::uint32_t> (command.index) & 0xFFFu);

    transferRequest (opcode, data, dataLength);
    waitForDeviceAcknowledgement();

    // The flush request itself went out with the old sequence. Afterwards the device expects 1
    // next and answers from 0.
    if (command == dcp::command::flush)
    {
        PAL_INF ("Sent flush command, resetting rx and tx sequences");
        receiveSequence = 0;
        transmitSequence = 1;
    }

    return transferResponse (opcode, response, capacity, responseLength, result);
}

std::int32_t USBDevice::dcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                    std::size_t dataLength, void* response, std::size_t* responseLength)
{
    // The response capacity is taken from *responseLength only when both the buffer and the length
    // pointer are given; otherwise no response data is accepted.
    const std::size_t capacity = response != nullptr && responseLength != nullptr ? *responseLength : 0;
    // Zero attempts is treated as one.
    const auto attempts = std::max<std::uint32_t> (timing.attempts, 1);

    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt)
    {
        PAL_VRB ("++ Pal::USBDevice::dcpCommand(opcodeCategory: %u, opcodeIndex: %u, dataSize: %lu, responseSize: %lu)",
                 unsigned (category), unsigned (index), dataLength, capacity);

        // Each attempt takes the device mutex. It is held until the end of the loop body,
        // including the pause before a retry.
        std::unique_lock lock (deviceMutex);
        if (responseLength != nullptr)
            *responseLength = 0;

        if (channelClosed)
        {
            PAL_VRB ("-- %u: Pal::USBDevice::dcpCommand()", unsigned (resultShutDown));
            return resultShutDown;
        }

        // Callers split their transfers; anything larger is their error, not the device's.
        const auto limit = maxTransferSize();
        // A limit of 0 means the device has not been initialised yet.
        if (limit == 0)
            throw std::logic_error ("DCP command sent before the device was initialised");
        if (dataLength > limit || capacity > limit)
            throw std::invalid_argument ("DCP command larger than the maximum transfer size of " +
                                         std::to_string (limit) + " bytes");
        if (dataLength > 0 && data == nullptr)
            throw std::invalid_argument ("DCP command without its payload");

        try
        {
            // Without the interrupt transfer no acknowledgement can arrive: arm it before sending.
            if (resyncNeeded || ! interruptArmed())
                resynchronise();

            std::int32_t result = 0;
            // A false return is not retried: its mismatch code is returned as the result.
            exchange ({ category, index }, data, dataLength, response, capacity, responseLength, result);
            status.exchange (Idle);
            PAL_VRB ("-- %u: Pal::USBDevice::dcpCommand()", unsigned (result));
            return result;
        }
        catch (const DeviceGone& e)
        {
            PAL_INF ("DCP command %u/%u %s, the device is gone: %s", unsigned (category), unsigned (index),
                     e.requestSent ? "not answered" : "not sent", e.what());
            status.exchange (Idle);
            resyncNeeded = true;
            if (responseLength != nullptr)
                *responseLength = 0;
            return resultAttemptsFailed;
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Error sending DCP command %u/%u (attempt %u of %u): %s", unsigned (category), unsigned (index),
                     unsigned (attempt + 1), unsigned (attempts), e.what());
            status.exchange (Idle);
            // The next attempt starts with resynchronise.
            resyncNeeded = true;
            if (responseLength != nullptr)
                *responseLength = 0;
            std::this_thread::sleep_for (timing.retryPause);
        }
    }

    PAL_VRB ("-- %u: Pal::USBDevice::dcpCommand()", unsigned (resultAttemptsFailed));
    return resultAttemptsFailed;
}

} // namespace Pal
