#pragma once

#include "pal/DeviceBase.h"
#include "pal/ThreadSafeValue.h"
#include "pal/UsbTiming.h"
#include "pal/audio/AudioSystem.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace Pal
{

/** Told by a device's interrupt callback that notification bits arrived; the USB manager wakes its
    worker, which then delivers them. Called on the libusb event thread. */
class USBDeviceInterruptHandler
{
public:
    virtual ~USBDeviceInterruptHandler();
    virtual void onDeviceSignallingInterrupt() = 0;
};

/** One opened USB interface of the maker. Commands travel as a request and a response control transfer,
    with an acknowledgement on the interrupt endpoint in between; the same endpoint carries the device's
    notifications. Sample rate and clock source go through the operating system's audio devices.
    Commands come from any thread, one at a time under the device mutex; the interrupt callback runs on
    libusb's event thread and never takes that mutex. When the unit leaves, a command waiting on it
    ends at once (result 1, one information line), so that the manager's removal is not held up. */
class USBDevice : public DeviceBase
{
public:
    enum DcpStatus : int
    {
        Idle = 0,
        Busy = 1,
        Acknowledged = 2
    };

    // Result codes of the transport itself.
    static constexpr std::int32_t resultAttemptsFailed = dcp::result::attemptsFailed;
    static constexpr std::int32_t resultOpcodeMismatch = dcp::result::opcodeMismatch;
    static constexpr std::int32_t resultTooMuchData = dcp::result::tooMuchData;
    static constexpr std::int32_t resultOutOfSequence = dcp::result::outOfSequence;
    static constexpr std::int32_t resultShutDown = dcp::result::shutDown;

    /** The information block of request 0, and the smallest transfer size a device may report. */
    static constexpr std::size_t globalInformationSize = 24;
    static constexpr std::uint32_t minimumTransferSize = 1024;

    static constexpr std::uint32_t acknowledgeBit = 1u << 0;
    static constexpr std::uint32_t clockLockChangedBit = 1u << 3;
    static constexpr std::uint32_t firstUserNotification = 0x200000;

    /** Reads nothing from the device yet. The handle and device stay the caller's (the manager's). */
    USBDevice (libusb_device_handle* handle, libusb_device* device, USBDeviceInterruptHandler* handler,
               UsbTiming timing = {});
    ~USBDevice() override;

    USBDevice (const USBDevice&) = delete;
    USBDevice& operator= (const USBDevice&) = delete;

    void initialise() override;
    void shutdown() override;
    void flushDcp() override;
    std::int32_t dcpCommand (std::uint16_t category, std::uint16_t index, const void* data, std::size_t dataLength,
                             void* response, std::size_t* responseLength) override;
    std::uint32_t maxTransferSize() override;

    void setSampleRate (std::uint32_t rate) override;
    std::uint32_t getSampleRate() override;
    /** Selects the clock source whose id carries this number in its top byte. */
    void setClockSource (std::uint32_t clockSource) override;
    std::uint32_t getClockSource() override;
    bool isClockLocked() override;

    /** Called by the manager's worker thread. */
    bool hasNotificationsPending() const;
    void sendDeviceNotifications();

    /** The completion callback of the interrupt transfer, on the libusb event thread. */
    static void interruptComplete (libusb_transfer* transfer);

    /** An ASCII string descriptor; throws "Error getting string from descriptor: " + libusb's error name. */
    static std::string getStringFromUSBDescriptor (libusb_device_handle* handle, std::uint8_t index);

    libusb_device* getUsbDevice() const { return device; }
    libusb_device_handle* getUsbHandle() const { return handle; }
    std::string getManufacturerName() const;
    std::string getProductName() const;
    /** The audio device this unit is bound to; 0 when none. */
    audio::ObjectId getAudioObjectId() const { return audioObjectId.get(); }
    std::vector<std::uint32_t> getClockSources() const;

private:
    struct InterruptChannel;

    // Command exchange, all with the device mutex held.
    /** One request, acknowledgement and response. False when the response was refused (result 5, 6
        or 10); throws on transport errors. */
    bool exchange (dcp::Command command, const void* data, std::size_t dataLength, void* response, std::size_t capacity,
                   std::size_t* responseLength, std::int32_t& result);
    void transferRequest (std::uint32_t opcode, const void* data, std::size_t dataLength);
    void waitForDeviceAcknowledgement();
    bool transferResponse (std::uint32_t opcode, void* response, std::size_t capacity, std::size_t* responseLength,
                           std::int32_t& result);
    void controlFlush();
    void resynchronise();
    /** Throws DeviceGone when a failed transfer's error shows that the device has left. */
    void throwIfDeviceLeft (int code, const std::string& what, bool requestSent);
    /** True when the device has left: the interrupt endpoint said so, or the device no longer answers. */
    bool hasLeft();
    void onInterruptWord (std::uint32_t word);
    /** From the interrupt callback: the device has left; wakes a command waiting for its acknowledgement. */
    void onDeviceLeft();

    void findControlInterface();
    void startInterruptTransfer();
    /** False once the interrupt transfer is gone (its resubmission failed, or it was stopped). */
    bool interruptArmed() const;
    /** Stops the interrupt transfer; false when it is still in flight after the wait. */
    bool stopInterruptTransfer();
    bool queryClockLock();

    // Audio devices.
    void subscribeToCoreAudioDevices();
    void findCoreAudioObject();
    std::uint32_t getSampleRateFromDevice();
    std::uint32_t getClockSourceIdFromDevice();
    void cacheAvailableClockSources();
    void audioPropertiesChanged();
    void detachFromAudioDevice();
    static audio::Status devicesChangedProc (audio::ObjectId, std::uint32_t, const audio::PropertyAddress*, void*);
    static audio::Status hardwareListenerProc (audio::ObjectId, std::uint32_t, const audio::PropertyAddress*, void*);

    USBDeviceInterruptHandler* const interruptHandler;
    const UsbTiming timing;
    std::mutex deviceMutex;
    libusb_device_handle* const handle;
    libusb_device* const device;
    std::shared_ptr<InterruptChannel> interrupt;
    std::array<std::uint8_t, globalInformationSize> globalInformation {};
    /** Bytes 16-19 of the information block, read by any thread. */
    std::atomic<std::uint32_t> transferSize { 0 };
    std::atomic<bool> initialiseStarted { false };
    std::atomic<std::uint32_t> pendingNotifications { 0 };
    std::atomic<bool> clockLocked { false };
    std::uint16_t interfaceNumber = 0xFFFF;
    std::uint8_t interruptEndpoint = 0xFF;
    bool interfaceClaimed = false;
    bool channelClosed = false;
    /** Set when an exchange left the device's and the host's sequences apart. */
    bool resyncNeeded = false;
    std::uint16_t receiveSequence = 0;
    std::uint16_t transmitSequence = 0;
    std::atomic<std::uint32_t> sampleRate { 48000 };
    std::atomic<std::uint32_t> clockSourceId { 41 };
    mutable std::mutex namesMutex;
    std::string manufacturerName;
    std::string productName;
    ThreadSafeValue<DcpStatus> status { Idle };
    /** Set once, by the interrupt callback under the status's lock, when the device has left the bus. */
    std::atomic<bool> departed { false };

    const std::shared_ptr<audio::AudioSystem> audioSystem;
    ThreadSafeValue<audio::ObjectId> audioObjectId { 0 };
    /** Serialises the audio device search between the worker and the audio notification thread. */
    std::mutex audioSearchMutex;
    bool listeningForDevices = false;
    mutable std::mutex clockSourcesMutex;
    std::vector<std::uint32_t> clockSources;
};

} // namespace Pal
