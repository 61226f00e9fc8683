/*
 * ApxDeviceDecorator wraps another strategy: it forwards device operations to it through
 * getForwardingTarget and passes the strategy hooks straight through. It answers the ESP32
 * firmware version and the loopback-mirror operations with the interface defaults instead of
 * asking the inner strategy. MultiProcessorDeviceDecorator adds a co-processor firmware segment.
 * It appends the esp32 segment to the inner list, sends updates of that segment to its updater,
 * and passes every DCP notification to the updater before the inner strategy.
 */
#include "ada/apx-device/ApxDeviceDecorator.h"

#include <apx/FirmwareSegments.h>

namespace ada
{

ApxDeviceDecorator::ApxDeviceDecorator (std::unique_ptr<ApxDeviceStrategy> innerStrategy,
                                        const ApxDevice::ChangeBroadcaster& broadcaster)
    : ForwardingDevice (broadcaster)
    , inner (std::move (innerStrategy))
{
    // Rejecting a null inner strategy here keeps every later dereference of "inner" valid.
    if (inner == nullptr)
        throw std::invalid_argument ("a decorator needs a strategy to wrap");
}

ApxDeviceDecorator::~ApxDeviceDecorator() = default;

Result<FirmwareVersion> ApxDeviceDecorator::getEsp32FirmwareVersion() const
{
    // This is answered by the interface default rather than forwarded to the inner strategy.
    return DeviceInterface<Result>::getEsp32FirmwareVersion();
}

Result<bool> ApxDeviceDecorator::getLoopbackMirrorsDirectMonitorMix() const
{
    return DeviceInterface<Result>::getLoopbackMirrorsDirectMonitorMix();
}

Result<void> ApxDeviceDecorator::setLoopbackMirrorsDirectMonitorMix (bool mirrors)
{
    return DeviceInterface<Result>::setLoopbackMirrorsDirectMonitorMix (mirrors);
}

Result<DeviceInterface<Result>*> ApxDeviceDecorator::getForwardingTarget() const
{
    // This never fails, because the constructor refuses a null inner strategy.
    return inner.get();
}

std::optional<apx::metadata::Metadata> ApxDeviceDecorator::getMetadata() const
{
    return inner->getMetadata();
}

void ApxDeviceDecorator::initialiseRoutings()
{
    inner->initialiseRoutings();
}

void ApxDeviceDecorator::userDcpReceived (std::uint32_t notificationMask)
{
    inner->userDcpReceived (notificationMask);
}

std::optional<double> ApxDeviceDecorator::getMeterReadFrequency() const
{
    return inner->getMeterReadFrequency();
}

MultiProcessorDeviceDecorator::MultiProcessorDeviceDecorator (std::unique_ptr<ApxDeviceStrategy> innerStrategy,
                                                              Pal::Device& device,
                                                              const ApxDevice::ChangeBroadcaster& broadcaster,
                                                              utils::Seconds coProcessorTimeOut)
    : ApxDeviceDecorator (std::move (innerStrategy), broadcaster)
    , updater (device, broadcaster, coProcessorTimeOut)
{
}

// This form also hands the updater its own transfer timer.
MultiProcessorDeviceDecorator::MultiProcessorDeviceDecorator (std::unique_ptr<ApxDeviceStrategy> innerStrategy,
                                                              Pal::Device& device,
                                                              const ApxDevice::ChangeBroadcaster& broadcaster,
                                                              utils::Seconds coProcessorTimeOut,
                                                              std::unique_ptr<apx::TransferTimer> coProcessorTimer)
    : ApxDeviceDecorator (std::move (innerStrategy), broadcaster)
    , updater (device, broadcaster, coProcessorTimeOut, std::move (coProcessorTimer))
{
}

MultiProcessorDeviceDecorator::~MultiProcessorDeviceDecorator() = default;

Result<std::vector<FirmwareSegment>> MultiProcessorDeviceDecorator::getFirmwareSegments() const
{
    // The segment is appended only when the inner list was read; for example [a, b] becomes [a, b,
    // esp32], and an error passes through unchanged.
    auto segments = getInner().getFirmwareSegments();
    if (segments)
        segments->push_back (apx::firmwareSegments::esp32);
    return segments;
}

Result<void> MultiProcessorDeviceDecorator::updateFirmwareSegment (FirmwareSegment segment,
                                                                   const std::vector<std::byte>& image)
{
    // The inner strategy never sees an esp32 image, and the updater's result is returned as it
    // stands.
    if (segment == apx::firmwareSegments::esp32)
        return updater.startUpdate (image);
    return getInner().updateFirmwareSegment (std::move (segment), image);
}

void MultiProcessorDeviceDecorator::userDcpReceived (std::uint32_t notificationMask)
{
    // The updater sees each mask first, then the inner strategy.
    updater.apxDfuReceived (notificationMask);
    getInner().userDcpReceived (notificationMask);
}

} // namespace ada
