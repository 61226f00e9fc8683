#pragma once

#include "pal/DeviceBase.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Pal
{

class DoveRootDriver;

/** One device on a PCIe bus. Commands go through its root driver with the device's id; sample rate,
    clock source and buffer size belong to the bus. The device keeps its own clock state and turns the
    driver's notifications into the delegate's callbacks. */
class DoveDevice : public DeviceBase
{
public:
    static constexpr std::uint32_t transferSize = 1024;
    /** Every system bit pending at creation, so the first delivery reports the clock state. */
    static constexpr std::uint32_t initialPendingMask = 0x1FFFFF;
    static constexpr std::uint32_t userNotificationBits = 0xFFE00000;
    static constexpr std::uint32_t clockInfoBit = 0x04;
    static constexpr std::uint32_t clockLockBit = 0x08;

    /** Commands of category 6 the device sends itself. */
    static constexpr std::uint16_t clockInformationIndex = 2;
    static constexpr std::uint16_t clockLockIndex = 4;
    static constexpr std::uint16_t auxiliaryClockIndex = 5;

    /** Once the root driver is gone, every command fails with this text. */
    static constexpr const char* noBusText = "The PCIe device is no longer on its bus";

    DoveDevice (std::weak_ptr<DoveRootDriver> rootDriver, std::uint64_t deviceId);
    ~DoveDevice() override;

    DoveDevice (const DoveDevice&) = delete;
    DoveDevice& operator= (const DoveDevice&) = delete;

    bool canSampleRate (std::uint32_t rate) override;
    void setSampleRate (std::uint32_t rate) override;
    std::uint32_t getSampleRate() override;
    void setClockSource (std::uint32_t clockSource) override;
    std::uint32_t getClockSource() override;
    bool isClockLocked() override;
    std::uint32_t getMinBufferSize() override;
    std::uint32_t getMaxBufferSize() override;
    std::uint32_t getBufferSize() override;
    void setBufferSize (std::uint32_t size) override;

    void initialise() override;
    bool notifyUpdates() override;
    void onDcpNotification (std::uint32_t mask) override;
    std::int32_t dcpCommand (std::uint16_t category, std::uint16_t index, const void* data, std::size_t dataLength,
                             void* response, std::size_t* responseLength) override;
    std::uint32_t maxTransferSize() override;

    /** Called by the root driver when the bus changed. */
    void sampleRateChanged();
    void clockSourceChanged();
    void bufferSizeChanged();

    std::uint64_t getDeviceId() const { return deviceId; }

private:
    struct ClockState
    {
        std::uint32_t clockWord = 0;
        std::uint32_t auxiliary = 0;
        std::uint16_t clockSourceId = 0;
        std::uint16_t halfWord = 0;
        std::uint32_t locked = 0;
    };

    std::shared_ptr<DoveRootDriver> bus() const;
    ClockState clockState() const;

    std::recursive_mutex mutex;
    const std::weak_ptr<DoveRootDriver> rootDriver;
    const std::uint64_t deviceId;

    // Read by application threads while the loop thread writes: under stateMutex only.
    mutable std::mutex stateMutex;
    ClockState current;
    ClockState previous;
    std::uint32_t pendingMask = initialPendingMask;
};

} // namespace Pal
