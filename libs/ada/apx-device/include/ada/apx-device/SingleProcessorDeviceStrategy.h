#pragma once

#include "ada/apx-device/ApxDeviceStrategy.h"

#include <pal/Device.h>

namespace ada
{

/** The firmware-segment behaviour of devices with one processor: every non-volatile segment the
    device lists can be written whole. */
class SingleProcessorDeviceStrategy : public ApxDeviceStrategy
{
public:
    SingleProcessorDeviceStrategy (Pal::Device& device, const ApxDevice::ChangeBroadcaster& broadcaster);

    /** The device's segment names, in index order. */
    Result<std::vector<FirmwareSegment>> getFirmwareSegments() const override;

    /** Erases and programs the named segment; resets the device after "App_Upgrade" whether the
        write succeeded or not; then raises onFirmwareUpdateSucceeded or onFirmwareUpdateFailed.
        Answers the write's result. */
    Result<void> updateFirmwareSegment (FirmwareSegment segment, const std::vector<std::byte>& image) override;

protected:
    Pal::Device& getDevice() const noexcept { return device; }

private:
    Pal::Device& device;
};

} // namespace ada
