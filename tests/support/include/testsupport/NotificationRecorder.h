#pragma once

#include <pal/Device.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace testsupport
{

/** A platform device's delegate that keeps the notification masks it is handed, for the test to take
    when it chooses. The masks arrive on whatever thread changed the device. */
class NotificationRecorder : public Pal::DeviceDelegate
{
public:
    void mount() override {}
    void unmount() override {}
    void sampleRateChanged() override {}
    void clockSourceChanged() override {}
    void clockLockChanged() override {}

    void userDcpReceived (std::uint32_t notificationMask) override
    {
        const std::lock_guard lock (mutex);
        masks.push_back (notificationMask);
    }

    /** The masks raised since the last take, in order. */
    std::vector<std::uint32_t> take()
    {
        const std::lock_guard lock (mutex);
        return std::exchange (masks, {});
    }

private:
    std::mutex mutex;
    std::vector<std::uint32_t> masks;
};

} // namespace testsupport
