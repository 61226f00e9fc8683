/*
 * Lets tests observe listener calls from another thread. Each call is appended under a mutex, and
 * waiters on a condition variable are woken, so a test can block until a number of calls has
 * arrived and then inspect a copy of them.
 */
#pragma once

#include <testsupport/Limits.h>

#include "pal/audio/AudioSystem.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Records the calls of a property listener, with the thread they came on.
struct ListenerProbe
{
    struct Heard
    {
        Pal::audio::ObjectId objectId = 0;
        std::vector<Pal::audio::PropertyAddress> addresses;
        std::thread::id thread;
    };

    // The client data must be the probe itself. The address array is copied into the record, and
    // waiters are notified after the lock is released.
    static Pal::audio::Status proc (Pal::audio::ObjectId objectId, std::uint32_t numberAddresses,
                                    const Pal::audio::PropertyAddress* addresses, void* clientData)
    {
        auto& probe = *static_cast<ListenerProbe*> (clientData);
        {
            const std::lock_guard lock (probe.mutex);
            probe.heard.push_back (
                { objectId, { addresses, addresses + numberAddresses }, std::this_thread::get_id() });
        }
        probe.changed.notify_all();
        return 0;
    }

    // Returns a copy, so callers can inspect it while more calls arrive.
    std::vector<Heard> calls() const
    {
        const std::lock_guard lock (mutex);
        return heard;
    }

    /** False when fewer than `count` calls came within the time. */
    bool waitForCalls (std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds (5)) const
    {
        std::unique_lock lock (mutex);
        // The timeout goes through testsupport::scaled. The predicate also covers calls that
        // arrived before the wait and any spurious wakeups.
        return changed.wait_for (lock, testsupport::scaled (timeout), [&] { return heard.size() >= count; });
    }

    // These are mutable so the const calls and waitForCalls can lock and wait.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Heard> heard;
};
