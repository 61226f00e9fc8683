/*
 * The strategy for a device with a single processor lists its firmware segments by NVM index and
 * writes an image to a named segment, then tells listeners whether the write succeeded.
 */
#include "ada/apx-device/SingleProcessorDeviceStrategy.h"

#include <apx/FirmwareSegments.h>

namespace ada
{

SingleProcessorDeviceStrategy::SingleProcessorDeviceStrategy (Pal::Device& d,
                                                              const ApxDevice::ChangeBroadcaster& broadcaster)
    : ApxDeviceStrategy (broadcaster)
    , device (d)
{
}

Result<std::vector<FirmwareSegment>> SingleProcessorDeviceStrategy::getFirmwareSegments() const
{
    std::vector<FirmwareSegment> segments;
    const auto count = device.numNvmSegments();
    // There is one segment per index, named in index order; a count of zero gives an empty list.
    for (std::uint32_t i = 0; i < count; ++i)
        segments.push_back (FirmwareSegment { device.getSegmentName (i) });
    return segments;
}

Result<void> SingleProcessorDeviceStrategy::updateFirmwareSegment (FirmwareSegment segment,
                                                                   const std::vector<std::byte>& image)
{
    auto written = apx::FirmwareSegment (device, segment).update (image);

    // The device boots whatever it now holds; a transport failure of the reset is the caller's.
    if (segment == apx::firmwareSegments::appUpgrade)
        device.resetDevice();

    // Listeners hear the outcome after any reset, and the write's result is returned unchanged.
    if (written)
        notifyListeners (&DeviceListener::onFirmwareUpdateSucceeded, segment);
    else
        notifyListeners (&DeviceListener::onFirmwareUpdateFailed, segment, written.error());

    return written;
}

} // namespace ada
