#pragma once

// A third-generation strategy mounted the way its factory mounts it, over a platform device behind the
// device proxy. Its events go to a device that only runs listeners (the library's test fake), so a test
// flushes that device's task thread before it reads them.

#include "Gen3TestDevice.h"

#include <ada/other-family/Ardentis3rdGenApxDeviceStrategy.h>
#include <ada/other-family/ArdentisProducts.h>
#include <apx/PalDeviceProxy.h>
#include <apx/Router.h>
#include <testsupport/FakeDevice.h>
#include <testsupport/RecordingDeviceListener.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gen3test
{

inline constexpr std::uint32_t duoId = ada::ardentisDuo3rdGenProductId;
inline constexpr std::uint32_t otherGen3Id = ada::ardentis3rdGenProductIds[1];

template <typename T>
std::string errorText (const ada::Result<T>& result)
{
    return result.has_value() ? std::string ("no error") : ada::result::description (result);
}

using Event = std::pair<std::string, std::string>;

/** Who holds what: the sink outlives the strategy that posts to it, the platform device the proxy. */
struct MountedGen3
{
    explicit MountedGen3 (std::uint32_t productId, const std::function<void (Gen3TestDevice::State&)>& beforeMount = {})
        : device (std::make_shared<Gen3TestDevice> (productId))
        , proxy (device)
    {
        if (beforeMount)
            device->withState (beforeMount);
        sink.addListener (listener);
        strategy =
            std::make_unique<ada::Ardentis3rdGenApxDeviceStrategy> (proxy, ada::ApxDevice::ChangeBroadcaster (&sink));
    }

    ~MountedGen3()
    {
        strategy.reset();
        sink.removeListener (listener);
    }

    /** The writes the device received since the last call. */
    std::vector<Gen3TestDevice::Write> takeWrites()
    {
        return device->withState ([] (Gen3TestDevice::State& s) { return std::exchange (s.writes, {}); });
    }

    void poke (std::uint32_t offset, std::uint8_t value)
    {
        device->withState ([&] (Gen3TestDevice::State& s) { s.appSpace.at (offset) = value; });
    }

    /** Every event posted so far, once the sink's task thread has run them. */
    std::vector<Event> events()
    {
        sink.waitUntilIdle();
        std::vector<Event> result;
        for (const auto& event : listener.events())
            result.emplace_back (event.callback, event.arguments);
        return result;
    }

    std::shared_ptr<Gen3TestDevice> device;
    apx::PalDeviceProxy proxy;
    testsupport::FakeDevice sink;
    testsupport::RecordingDeviceListener listener;
    std::unique_ptr<ada::Ardentis3rdGenApxDeviceStrategy> strategy;
};

/** App-space offsets of the Duo's members. */
namespace offset
{
    inline constexpr std::uint32_t enableMsd = 4;
    inline constexpr std::uint32_t enablePhantomPersist = 5;
    inline constexpr std::uint32_t enablePhantomPower = 6;
    inline constexpr std::uint32_t enableDirectMonitor = 7;
    inline constexpr std::uint32_t enableInstInput = 8;
    inline constexpr std::uint32_t enableAirInput = 9;
    inline constexpr std::uint32_t haloColours = 26;
} // namespace offset

inline constexpr std::uint32_t switchesMask = 0x800000;
inline constexpr std::uint32_t directMonitorMask = 0x1000000;

inline std::uint32_t route (std::uint16_t source, std::uint16_t destination)
{
    return apx::router::Route (source, destination);
}

} // namespace gen3test
