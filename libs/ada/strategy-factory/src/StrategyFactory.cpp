/*
 * Chooses the device strategy for a platform device by its USB product id: first the two Kalmora
 * ids, then each Ardentis id list in turn. Multi-processor Ardentis models get a 4th-gen strategy
 * wrapped in a decorator that also receives the device and the broadcaster. An id in no list falls
 * back to the base strategy, so the factory always returns a strategy.
 */
#include "ada/strategy-factory/DefaultApxDeviceStrategyFactory.h"

#include <ada/apx-device/ApxDeviceDecorator.h>
#include <ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h>
#include <ada/other-family/Ardentis3rdGenApxDeviceStrategy.h>
#include <ada/other-family/Ardentis4thGenApxDeviceStrategy.h>
#include <ada/other-family/ArdentisProducts.h>

#include <algorithm>

namespace ada
{

namespace
{
    // The array size is deduced, so id lists of any length work with one linear search.
    template <std::size_t size>
    bool isOneOf (const std::array<std::uint32_t, size>& ids, std::uint32_t productId)
    {
        return std::ranges::find (ids, productId) != ids.end();
    }
} // namespace

std::unique_ptr<ApxDeviceStrategy>
DefaultApxDeviceStrategyFactory::makeDeviceStrategy (Pal::Device& device,
                                                     const ApxDevice::ChangeBroadcaster& broadcaster)
{
    const auto productId = device.getProductId();
    // If an id appeared in more than one list, the first check that matches would decide.
    if (productId == kalmoraOneProductId || productId == kalmoraTwoProductId)
        return std::make_unique<KalmoraApxDeviceStrategy> (device, broadcaster);
    if (isOneOf (ardentis3rdGenProductIds, productId))
        return std::make_unique<Ardentis3rdGenApxDeviceStrategy> (device, broadcaster);
    if (isOneOf (ardentis4thGenProductIds, productId))
        return std::make_unique<Ardentis4thGenApxDeviceStrategy> (device, broadcaster);
    if (isOneOf (ardentis4thGenMultiProcessorProductIds, productId))
        return std::make_unique<MultiProcessorDeviceDecorator> (
            std::make_unique<Ardentis4thGenApxDeviceStrategy> (device, broadcaster), device, broadcaster);
    // The base strategy receives only the broadcaster, not the device.
    return std::make_unique<ApxDeviceStrategy> (broadcaster);
}

} // namespace ada
