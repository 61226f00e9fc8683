#pragma once

#include "ada/apx-device/ApxDeviceStrategy.h"
#include <ada/ForwardingDevice.h>
#include <apx/Esp32FirmwareUpdater.h>

#include <pal/Device.h>

#include <memory>

namespace ada
{

/** A strategy that passes every operation and every device hook to the strategy it wraps and owns,
    except getEsp32FirmwareVersion and the loopback-mirror pair (not implemented here) and
    sampleRateChanged (nothing). Lives on the owning device's task thread, like the strategy it
    wraps; the device destroys it. */
class ApxDeviceDecorator : public ForwardingDevice<ApxDeviceStrategy>
{
public:
    ApxDeviceDecorator (std::unique_ptr<ApxDeviceStrategy> inner, const ApxDevice::ChangeBroadcaster& broadcaster);
    ~ApxDeviceDecorator() override;

    // Not asked of the wrapped strategy.
    Result<FirmwareVersion> getEsp32FirmwareVersion() const override;
    Result<bool> getLoopbackMirrorsDirectMonitorMix() const override;
    Result<void> setLoopbackMirrorsDirectMonitorMix (bool mirrors) override;

    std::optional<apx::metadata::Metadata> getMetadata() const override;
    void initialiseRoutings() override;
    void userDcpReceived (std::uint32_t notificationMask) override;
    std::optional<double> getMeterReadFrequency() const override;

protected:
    ApxDeviceStrategy& getInner() const noexcept
    {
        return *inner;
    }

private:
    Result<DeviceInterface<Result>*> getForwardingTarget() const override;

    std::unique_ptr<ApxDeviceStrategy> inner;
};

/** Adds the co-processor segment "ESP32" to a single-processor strategy: it is listed last,
    written through the co-processor handshake, and every device notification reaches the
    handshake before the wrapped strategy. */
class MultiProcessorDeviceDecorator : public ApxDeviceDecorator
{
public:
    MultiProcessorDeviceDecorator (std::unique_ptr<ApxDeviceStrategy> inner, Pal::Device& device,
                                   const ApxDevice::ChangeBroadcaster& broadcaster,
                                   utils::Seconds coProcessorTimeOut = apx::Esp32FirmwareUpdater::defaultTimeOut);
    /** As above, with the timer that fires the co-processor transfer's time-out given. */
    MultiProcessorDeviceDecorator (std::unique_ptr<ApxDeviceStrategy> inner, Pal::Device& device,
                                   const ApxDevice::ChangeBroadcaster& broadcaster, utils::Seconds coProcessorTimeOut,
                                   std::unique_ptr<apx::TransferTimer> coProcessorTimer);
    ~MultiProcessorDeviceDecorator() override;

    Result<std::vector<FirmwareSegment>> getFirmwareSegments() const override;
    Result<void> updateFirmwareSegment (FirmwareSegment segment, const std::vector<std::byte>& image) override;
    void userDcpReceived (std::uint32_t notificationMask) override;

private:
    // Declared after the base's inner strategy, so it goes first (joining its threads).
    apx::Esp32FirmwareUpdater updater;
};

} // namespace ada
