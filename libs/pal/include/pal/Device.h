/*
 * Interfaces between the platform layer and the application. Device exposes one interface's
 * queries and commands: sample rate, clock source and lock, router, mixer, meters, non-volatile
 * memory segments, raw vendor commands and buffer size. DeviceDelegate is the application's side
 * and receives that device's events, which setDelegate directs to it. Mounting, rate, clock and
 * lock changes and user notifications must be handled. Firmware progress and buffer size changes
 * have default implementations.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Pal
{

/** Per-device callbacks, implemented by the application. */
class DeviceDelegate
{
public:
    // Names the firmware step that a firmwareProgress call reports; the numbers are fixed at 0 to
    // 3.
    enum FirmwareOperation : std::uint32_t
    {
        Erase = 0,
        Program = 1,
        Download = 2,
        Verify = 3
    };

    virtual ~DeviceDelegate();

    virtual void mount() = 0;
    virtual void unmount() = 0;
    // Not pure, unlike the mount and clock callbacks, so a delegate may leave it out; percent
    // comes with the step it belongs to.
    virtual void firmwareProgress (std::uint32_t percent, FirmwareOperation operation);
    virtual void sampleRateChanged() = 0;
    virtual void clockSourceChanged() = 0;
    virtual void clockLockChanged() = 0;
    // Also not pure; only delegates that follow buffer size changes need to override it.
    virtual void bufferSizeChanged();
    // notificationMask carries the notification bits the device reported.
    virtual void userDcpReceived (std::uint32_t notificationMask) = 0;
};

/** One connected interface of the maker. Operations throw std::runtime_error on failure; command
    operations return the device's result code (0 = success). */
class Device
{
public:
    // Selects which router buffer numRoutes, setRouter and getRouter work on; only buffers 0 to 2
    // are named.
    enum DCP_ROUTER_BUFFER : std::uint32_t
    {
        DCP_ROUTER_BUFFER_0 = 0,
        DCP_ROUTER_BUFFER_1 = 1,
        DCP_ROUTER_BUFFER_2 = 2
    };

    virtual ~Device();

    virtual void setDelegate (DeviceDelegate* delegate) = 0;
    virtual bool supportsDcpCategory (std::uint16_t category) = 0;
    virtual std::int32_t resetDevice() = 0;
    virtual std::uint16_t getFirmwareBuild() = 0;
    virtual std::uint32_t getProductId() = 0;
    virtual std::uint32_t getVendorId() = 0;
    virtual bool canSampleRate (std::uint32_t rate) = 0;
    virtual void setSampleRate (std::uint32_t rate) = 0;
    virtual std::uint32_t getSampleRate() = 0;
    virtual void setClockSource (std::uint32_t clockSource) = 0;
    virtual std::uint32_t getClockSource() = 0;
    virtual bool isClockLocked() = 0;
    virtual bool routerIsSupported() = 0;
    virtual std::uint16_t numRoutes (DCP_ROUTER_BUFFER buffer) = 0;
    // Writes count entries from the array, starting at router entry firstEntry of the chosen
    // buffer; getRouter reads the same range back into a caller array of at least count elements.
    virtual void setRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t firstEntry, const std::uint32_t* entries,
                            std::uint32_t count) = 0;
    virtual void getRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t firstEntry, std::uint32_t* entries,
                            std::uint32_t count) = 0;
    virtual bool mixerIsSupported() = 0;
    virtual std::uint8_t numMixerOutputs() = 0;
    virtual std::uint8_t numMixerInputs() = 0;
    virtual std::uint8_t mixerBitResolution() = 0;
    virtual bool mixerIsSigned() = 0;
    virtual std::uint32_t mixerUnityGainCoeff() = 0;
    // Passes count coefficients starting at the given input and output; getMixerCoeffs fills a
    // caller array of the same length.
    virtual void setMixerCoeffs (std::uint32_t firstInput, std::uint32_t firstOutput, const float* values,
                                 std::uint32_t count) = 0;
    virtual void getMixerCoeffs (std::uint32_t firstInput, std::uint32_t firstOutput, float* values,
                                 std::uint32_t count) = 0;
    virtual bool peakIsSupported() = 0;
    virtual std::uint16_t numPeaks() = 0;
    virtual std::uint8_t peakBitResolution() = 0;
    // Reads count meter values starting at firstMeter into values, which must hold count elements.
    virtual void getPeaks (std::uint32_t firstMeter, std::uint32_t* values, std::uint32_t count, bool clear) = 0;
    virtual bool isNvmSupported() = 0;
    virtual std::uint32_t nvmSize() = 0;
    virtual std::uint32_t numNvmSegments() = 0;
    /** All ones when no segment has that name. */
    virtual std::uint32_t getSegmentIndex (const std::string& name) = 0;
    virtual std::string getSegmentName (std::uint32_t index) = 0;
    virtual std::uint32_t getSegmentSize (std::uint32_t index) = 0;
    virtual void eraseNvmSegment (std::uint32_t index) = 0;
    // data must hold length bytes; the index comes from getSegmentIndex or counts up to
    // numNvmSegments.
    virtual void programNvmSegment (std::uint32_t index, const std::uint8_t* data, std::uint32_t length,
                                    bool verify) = 0;
    /** A maximum length of 0 reads the whole segment. Returns the number of bytes read. */
    virtual std::uint32_t downloadNvm (std::vector<std::uint8_t>& bytes, std::uint32_t index,
                                       std::uint32_t maximumLength) = 0;
    virtual std::uint32_t calculateNvmCrc32 (std::uint32_t index, std::uint32_t length) = 0;
    /** responseLength holds the response capacity on entry and the bytes received on return. */
    virtual std::int32_t vendorDcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                           std::size_t dataLength, void* response, std::size_t* responseLength) = 0;
    virtual std::string getSerialNumber() = 0;
    virtual std::uint32_t getMinBufferSize() = 0;
    virtual std::uint32_t getMaxBufferSize() = 0;
    virtual std::uint32_t getBufferSize() = 0;
    virtual void setBufferSize (std::uint32_t size) = 0;
};

} // namespace Pal
