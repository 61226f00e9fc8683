#pragma once

// The two ways a table of operations reaches an emulated Kalmora: the strategy itself, on the test's
// thread, or the application's way, through the device handle of a control-protocol device mounted
// with the default factory (testsupport/DevicePaths.h), so one table of cases runs along both paths.

#include "StrategyTestSupport.h"

#include <ada/Device.h>
#include <testsupport/DevicePaths.h>
#include <testsupport/RecordingDeviceListener.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kalmora::strategytest
{

using testsupport::EventSink;
using testsupport::Operations;
using testsupport::Path;
using testsupport::pathName;
using testsupport::SettledHandle;

/** One emulated Kalmora reached along one path, with a recording listener on its events.

    Notifications the emulator raises are collected and handed over only by deliver(), from the
    test's thread: to the strategy directly, or to the control-protocol device as the platform's
    USB worker would. */
class KalmoraOnPath
{
public:
    using Arrangement = std::function<void (EmulatedKalmora&)>;

    /** `beforeMount` prepares the emulated device before the strategy reads it. */
    KalmoraOnPath (Model model, Path path, const Arrangement& beforeMount = {})
        : kalmora (model, {}, path == Path::strategy)
    {
        if (beforeMount)
            beforeMount (kalmora);

        if (path == Path::strategy)
        {
            sink.emplace();
            strategy = kalmora.mount (ada::ApxDevice::ChangeBroadcaster (&*sink));
            sink->addListener (listener);
            return;
        }

        device = std::make_shared<ada::ApxDevice> (kalmora.face);
        kalmora.face->initialise(); // the device is the face's delegate: this mounts it
        if (! device->isMounted())
            throw std::runtime_error ("the emulated Kalmora did not mount");
        handle.emplace (device);
        settledHandle.emplace (*handle);
        handle->addListener (listener);
    }

    ~KalmoraOnPath()
    {
        if (handle)
            handle->removeListener (listener);
    }

    /** Adds a listener to the path's events; remove it before it ends. */
    void addListener (ada::DeviceListener& other)
    {
        if (handle)
            handle->addListener (other);
        else
            sink->addListener (other);
    }

    void removeListener (ada::DeviceListener& other)
    {
        if (handle)
            handle->removeListener (other);
        else
            sink->removeListener (other);
    }

    KalmoraOnPath (const KalmoraOnPath&) = delete;
    KalmoraOnPath& operator= (const KalmoraOnPath&) = delete;

    Operations& operations()
    {
        if (strategy)
            return *strategy;
        return *settledHandle;
    }

    /** Hands every notification raised so far to the path and returns once it has been read. */
    void deliver()
    {
        if (strategy)
        {
            kalmora.deliver (*strategy);
            return;
        }
        for (const auto bits : kalmora.takeNotifications())
            device->userDcpReceived (bits);
        settle();
    }

    /** Returns once everything queued on the path's task thread so far has run. */
    void settle() const
    {
        taskSequencer().push ([] {}).wait();
    }

    /** The thread listeners are called on: the device's task thread, or the sink's. */
    std::thread::id listenerThread() const
    {
        return taskSequencer().push ([] { return std::this_thread::get_id(); }).get();
    }

    /** The control-protocol device of the handle path. */
    ada::ApxDevice& apxDevice()
    {
        if (device == nullptr)
            throw std::logic_error ("the strategy path has no control-protocol device");
        return *device;
    }

    EmulatedKalmora kalmora;
    testsupport::RecordingDeviceListener listener;

private:
    const utils::TaskSequencer& taskSequencer() const
    {
        return sink ? sink->getTaskSequencer() : device->getTaskSequencer();
    }

    // Strategy path: the strategy ends before the sink its broadcaster names.
    std::optional<EventSink> sink;
    std::unique_ptr<ada::KalmoraApxDeviceStrategy> strategy;

    // Handle path: the handles end before the device, the device before the emulator.
    std::shared_ptr<ada::ApxDevice> device;
    std::optional<ada::Device> handle;
    std::optional<SettledHandle> settledHandle;
};

inline auto bothPaths()
{
    return testing::Values (Path::strategy, Path::handle);
}

} // namespace kalmora::strategytest
