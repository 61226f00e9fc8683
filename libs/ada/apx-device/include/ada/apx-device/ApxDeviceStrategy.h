#pragma once

#include "ada/apx-device/ApxDevice.h"

#include <ada/DeviceInterface.h>
#include <ada/DeviceListener.h>
#include <apx/Metadata.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace ada
{

/** What one product family's device operations mean. A control-protocol device holds exactly one,
    made at mount by its strategy factory, and calls it only on the device's task thread.

    Every device operation answers ada::NotImplemented, named after the operation, until a
    strategy overrides it. Listener events are never raised directly: notifyListeners queues them
    on the owning device's task thread through the change broadcaster. */
class ApxDeviceStrategy : public DeviceInterface<Result>
{
public:
    explicit ApxDeviceStrategy (ApxDevice::ChangeBroadcaster changeBroadcaster);
    ~ApxDeviceStrategy() override;

    ApxDeviceStrategy (const ApxDeviceStrategy&) = delete;
    ApxDeviceStrategy& operator= (const ApxDeviceStrategy&) = delete;

    /** The device's metadata document, when the strategy has one (needed for generic requests). */
    virtual std::optional<apx::metadata::Metadata> getMetadata() const;

    /** Called once per mount, right after the strategy is made. */
    virtual void initialiseRoutings();

    /** The device's user notification bits, on the device's task thread. */
    virtual void userDcpReceived (std::uint32_t notificationMask);

    /** The platform reported a new sample rate; the device tells the listeners afterwards. */
    virtual void sampleRateChanged();

    /** The rate, in hertz, at which the device should read the meters and raise
        onMeterLevelsChanged; none when the application polls the meters itself. */
    virtual std::optional<double> getMeterReadFrequency() const;

    /** Queues the event on the owning device's task thread; with an empty broadcaster nothing
        happens. Arguments are copied now. */
    template <typename... Parameters, typename... Arguments>
    void notifyListeners (void (DeviceListener::*callback) (Parameters...), Arguments&&... arguments) const
    {
        broadcaster.notifyListeners (callback, std::forward<Arguments> (arguments)...);
    }

    const ApxDevice::ChangeBroadcaster& getChangeBroadcaster() const noexcept { return broadcaster; }

private:
    ApxDevice::ChangeBroadcaster broadcaster;
};

} // namespace ada
