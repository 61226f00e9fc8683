#pragma once

#include <pal/Device.h>

#include <cstdint>
#include <memory>

namespace apx
{

/** The one platform device the device library talks to. It forwards every operation and turns a platform
    failure into a neutral answer (false, 0, empty text, zero-filled output, nothing), logged with the
    operation and the failure's text, so that a transport failure never unwinds through a strategy, the app
    space or a listener. A caller's mistake (std::logic_error, std::invalid_argument, ...) is not a transport
    failure: it reaches the caller. Setting the delegate, the sample rate, reset, erase and program let
    every exception through: their callers report the outcome. A vendor command whose exchange fails
    answers `transportFailure` with nothing received. Adds no lock and no state; used on the owning
    device's task thread and destroyed by that device. */
class PalDeviceProxy : public Pal::Device
{
public:
    /** The result code of a vendor command whose exchange threw. */
    static constexpr std::int32_t transportFailure = -1;

    explicit PalDeviceProxy (std::shared_ptr<Pal::Device> device);
    ~PalDeviceProxy() override;

    /** True when the argument is the very platform device held here. */
    bool operator== (const Pal::Device& other) const noexcept { return &other == device.get(); }

    void setDelegate (Pal::DeviceDelegate* delegate) override;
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

private:
    std::shared_ptr<Pal::Device> device;
};

} // namespace apx
