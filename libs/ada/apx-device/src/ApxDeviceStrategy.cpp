/*
 * The base strategy does nothing until a subclass overrides it: it has no metadata, sets up no
 * routings, ignores notifications and sample-rate changes, and reports no meter frequency, so
 * ApxDevice never polls its meters.
 */
#include "ada/apx-device/ApxDeviceStrategy.h"

#include "ada/apx-device/ApxDeviceStrategyFactory.h"

namespace ada
{

ApxDeviceStrategy::ApxDeviceStrategy (ApxDevice::ChangeBroadcaster changeBroadcaster)
    : broadcaster (changeBroadcaster)
{
}

ApxDeviceStrategy::~ApxDeviceStrategy() = default;

std::optional<apx::metadata::Metadata> ApxDeviceStrategy::getMetadata() const
{
    return std::nullopt;
}

void ApxDeviceStrategy::initialiseRoutings() {}

void ApxDeviceStrategy::userDcpReceived (std::uint32_t) {}

void ApxDeviceStrategy::sampleRateChanged() {}

std::optional<double> ApxDeviceStrategy::getMeterReadFrequency() const
{
    return std::nullopt;
}

ApxDeviceStrategyFactory::~ApxDeviceStrategyFactory() = default;

} // namespace ada
