#pragma once

#include "pal/Dcp.h"
#include "pal/Device.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tcat
{

/** Response of the segment-information command: size, 4 unused bytes, a zero-terminated name. */
struct DCP_NVM_INFO_OUT
{
    std::uint32_t size = 0;
    std::uint32_t reserved = 0;
    char name[16] = {};
};
static_assert (sizeof (DCP_NVM_INFO_OUT) == 24);

} // namespace tcat

namespace Pal
{

/** Command category names, indexed by category (0 to 8). */
extern const char* const dcp_category_name[9];

/** Every Device operation that does not depend on the bus, over the transport's command exchange. */
class DeviceBase : public Device
{
public:
    /** Waits of the non-volatile memory operations. */
    struct Timing
    {
        std::chrono::milliseconds nvmPollInterval { NVM_POLL_INTERVAL_MS };
        /** An erase whose status has not reached 255 this long after it started fails. A poll that
            fails in the transport ends it at once. */
        std::chrono::milliseconds eraseTimeout { std::chrono::minutes (5) };
    };

    static constexpr int NVM_POLL_INTERVAL_MS = 100;

    /** Bounds on what a device may report; anything outside is bad device data. */
    static constexpr std::uint32_t minTransferSize = 88;
    static constexpr std::uint32_t maxTransferSizeLimit = 65519;
    static constexpr std::uint32_t maxNvmSegments = 64;
    static constexpr std::uint32_t maxNvmSize = 64u * 1024u * 1024u;

    DeviceBase();
    explicit DeviceBase (Timing timing);
    ~DeviceBase() override;

    void setDelegate (DeviceDelegate* delegate) override;
    bool supportsDcpCategory (std::uint16_t category) override;
    std::int32_t resetDevice() override;
    std::uint16_t getFirmwareBuild() override;
    std::uint32_t getProductId() override;
    std::uint32_t getVendorId() override;
    bool canSampleRate (std::uint32_t rate) override;
    void setSampleRate (std::uint32_t rate) override;
    std::uint32_t getSampleRate() override;
    void setClockSource (std::uint32_t clockSource) override;
    std::uint32_t getClockSource() override;
    bool isClockLocked() override;
    bool routerIsSupported() override;
    std::uint16_t numRoutes (DCP_ROUTER_BUFFER buffer) override;
    void setRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t firstEntry, const std::uint32_t* entries,
                    std::uint32_t count) override;
    void getRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t firstEntry, std::uint32_t* entries,
                    std::uint32_t count) override;
    bool mixerIsSupported() override;
    std::uint8_t numMixerOutputs() override;
    std::uint8_t numMixerInputs() override;
    std::uint8_t mixerBitResolution() override;
    bool mixerIsSigned() override;
    std::uint32_t mixerUnityGainCoeff() override;
    void setMixerCoeffs (std::uint32_t firstInput, std::uint32_t firstOutput, const float* values,
                         std::uint32_t count) override;
    void getMixerCoeffs (std::uint32_t firstInput, std::uint32_t firstOutput, float* values,
                         std::uint32_t count) override;
    bool peakIsSupported() override;
    std::uint16_t numPeaks() override;
    std::uint8_t peakBitResolution() override;
    void getPeaks (std::uint32_t firstMeter, std::uint32_t* values, std::uint32_t count, bool clear) override;
    bool isNvmSupported() override;
    std::uint32_t nvmSize() override;
    std::uint32_t numNvmSegments() override;
    std::uint32_t getSegmentIndex (const std::string& name) override;
    std::string getSegmentName (std::uint32_t index) override;
    std::uint32_t getSegmentSize (std::uint32_t index) override;
    void eraseNvmSegment (std::uint32_t index) override;
    void programNvmSegment (std::uint32_t index, const std::uint8_t* data, std::uint32_t length, bool verify) override;
    std::uint32_t downloadNvm (std::vector<std::uint8_t>& bytes, std::uint32_t index,
                               std::uint32_t maximumLength) override;
    std::uint32_t calculateNvmCrc32 (std::uint32_t index, std::uint32_t length) override;
    std::int32_t vendorDcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                   std::size_t dataLength, void* response, std::size_t* responseLength) override;
    std::string getSerialNumber() override;
    std::uint32_t getMinBufferSize() override;
    std::uint32_t getMaxBufferSize() override;
    std::uint32_t getBufferSize() override;
    void setBufferSize (std::uint32_t size) override;

    /** Reads the capabilities, then mounts through the delegate. A device is initialised once. */
    virtual void initialise();
    /** Unmounts through the delegate, once. */
    virtual void shutdown();
    virtual void flushDcp();
    virtual bool notifyUpdates();
    virtual void onDcpNotification (std::uint32_t mask);

    /** Sends one command. responseLength holds the capacity on entry and the bytes received on return. */
    virtual std::int32_t dcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                     std::size_t dataLength, void* response, std::size_t* responseLength) = 0;
    /** The largest payload one command may carry, in either direction. */
    virtual std::uint32_t maxTransferSize() = 0;

    /** The CRC-32 the device computes over its segments, continued from the given value. */
    static std::uint32_t crc32 (std::uint32_t checksum, std::span<const std::uint8_t> bytes);

protected:
    DeviceDelegate* delegate() const { return currentDelegate.load(); }

private:
    struct Reply
    {
        std::int32_t result = 0;
        std::size_t received = 0;
    };

    /** Zeroes the response, sends, and bounds the received length by the capacity. */
    Reply send (dcp::Command command, std::span<const std::uint8_t> request, std::span<std::uint8_t> response);
    std::uint32_t checkedTransferSize();
    void requireNvm();
    const tcat::DCP_NVM_INFO_OUT& segment (std::uint32_t index) const;
    void reportProgress (std::uint32_t percent, DeviceDelegate::FirmwareOperation operation);
    void readCategorySupport();
    void readNvmCapabilities();
    void requireMixer();
    void requireRouter();

    const Timing timing;
    std::atomic<int> state { 0 };
    std::atomic<DeviceDelegate*> currentDelegate { nullptr };
    std::map<std::uint16_t, bool> categorySupport;
    std::array<std::uint8_t, 88> systemInfo {};
    std::array<std::uint8_t, 12> routerCapabilities {};
    std::array<std::uint8_t, 8> mixerCapabilities {};
    std::array<std::uint8_t, 16> nvmCapabilities {};
    std::vector<tcat::DCP_NVM_INFO_OUT> segmentRecords;
    std::mutex serialMutex;
    std::string serialNumber;
    std::array<std::uint8_t, 4> meterCapabilities {};
    std::atomic<bool> progressSuppressed { false };
};

} // namespace Pal
