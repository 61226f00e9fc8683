#include "ada/apx-device/ApxDeviceDecorator.h"

#include <apx/FirmwareSegments.h>

namespace ada
{

ApxDeviceDecorator::ApxDeviceDecorator (std::unique_ptr<ApxDeviceStrategy> innerStrategy,
                                        const ApxDevice::ChangeBroadcaster& broadcaster)
    : ApxDeviceStrategy (broadcaster)
    , inner (std::move (innerStrategy))
{
    if (inner == nullptr)
        throw std::invalid_argument ("a decorator needs a strategy to wrap");
}

ApxDeviceDecorator::~ApxDeviceDecorator() = default;

// These four stay with the interface's defaults: the wrapped strategy is not asked.
#define ADA_APX_DECORATOR_KEEP_getEsp32FirmwareVersion ~, keep
#define ADA_APX_DECORATOR_KEEP_getLoopbackMirrorsDirectMonitorMix ~, keep
#define ADA_APX_DECORATOR_KEEP_setLoopbackMirrorsDirectMonitorMix ~, keep

#define ADA_APX_DECORATOR_SECOND_(first, second, ...) second
#define ADA_APX_DECORATOR_SECOND(...) ADA_APX_DECORATOR_SECOND_ (__VA_ARGS__)
#define ADA_APX_DECORATOR_KIND(name) ADA_APX_DECORATOR_SECOND (ADA_APX_DECORATOR_KEEP_##name, pass, ~)
#define ADA_APX_DECORATOR_CAT_(a, b) a##b
#define ADA_APX_DECORATOR_CAT(a, b) ADA_APX_DECORATOR_CAT_ (a, b)

#define ADA_APX_DECORATOR_BY_keep(name, ValueType, qualifier, parameters, arguments)                                   \
    Result<ValueType> ApxDeviceDecorator::name parameters qualifier                                                    \
    {                                                                                                                  \
        return ApxDeviceStrategy::name arguments;                                                                      \
    }
#define ADA_APX_DECORATOR_BY_pass(name, ValueType, qualifier, parameters, arguments)                                   \
    Result<ValueType> ApxDeviceDecorator::name parameters qualifier                                                    \
    {                                                                                                                  \
        return inner->name arguments;                                                                                  \
    }
#define ADA_APX_DECORATOR_DEFINE_forwarded(name, ...)                                                                  \
    ADA_APX_DECORATOR_CAT (ADA_APX_DECORATOR_BY_, ADA_APX_DECORATOR_KIND (name)) (name, __VA_ARGS__)
#define ADA_APX_DECORATOR_DEFINE_notForwarded(name, ...) ADA_APX_DECORATOR_BY_pass (name, __VA_ARGS__)
#define ADA_APX_DECORATOR_DEFINE(handling, ...) ADA_APX_DECORATOR_DEFINE_##handling (__VA_ARGS__)

// clang-format off
ADA_DEVICE_OPERATIONS (ADA_APX_DECORATOR_DEFINE)
// clang-format on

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

MultiProcessorDeviceDecorator::~MultiProcessorDeviceDecorator() = default;

Result<std::vector<FirmwareSegment>> MultiProcessorDeviceDecorator::getFirmwareSegments() const
{
    auto segments = getInner().getFirmwareSegments();
    if (segments)
        segments->push_back (apx::firmwareSegments::esp32);
    return segments;
}

Result<void> MultiProcessorDeviceDecorator::updateFirmwareSegment (FirmwareSegment segment,
                                                                   const std::vector<std::byte>& image)
{
    if (segment == apx::firmwareSegments::esp32)
        return updater.startUpdate (image);
    return getInner().updateFirmwareSegment (std::move (segment), image);
}

void MultiProcessorDeviceDecorator::userDcpReceived (std::uint32_t notificationMask)
{
    updater.apxDfuReceived (notificationMask);
    getInner().userDcpReceived (notificationMask);
}

} // namespace ada
