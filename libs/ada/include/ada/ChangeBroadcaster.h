#pragma once

#include "ada/Device.h"

#include <utility>

namespace ada
{

/** The handle through which what a device owns (its strategy, decorators, updaters) posts listener
    events without holding the device. Copies refer to the same device; an empty broadcaster posts
    nothing. Everything holding one is owned by that device and ends with or before it. */
class ChangeBroadcaster
{
public:
    ChangeBroadcaster() noexcept = default;
    explicit ChangeBroadcaster (const Device::Implementation* owningDevice) noexcept
        : device (owningDevice)
    {
    }

    /** Queues the event on the owning device's task thread, after everything queued so far; the
        arguments are copied now and nobody waits for the listeners. */
    template <typename... Parameters, typename... Arguments>
    void notifyListeners (void (DeviceListener::*callback) (Parameters...), Arguments&&... arguments) const
    {
        if (device != nullptr)
            device->notifyListeners (callback, std::forward<Arguments> (arguments)...);
    }

    bool hasDevice() const noexcept { return device != nullptr; }

    /** True on the owning device's task thread, and always for an empty broadcaster. */
    bool isOnDeviceThread() const { return device == nullptr || device->getTaskSequencer().isCurrentThread(); }

private:
    const Device::Implementation* device = nullptr;
};

} // namespace ada
