#pragma once

#include "PalTestSupport.h"

#include <kalmora-emulator/UsbTestBench.h>
#include <pal/Log.h>
#include <pal/ProductRule.h>
#include <pal/System.h>
#include <pal/USBDevice.h>
#include <pal/USBManager.h>
#include <usbshim/Bus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace usbtest
{

using namespace std::chrono_literals;
using kalmora::emulator::Model;
using kalmora::emulator::UsbKalmora;
using kalmora::emulator::UsbTestBench;

inline Pal::UsbTiming patientTiming()
{
    return UsbTestBench::patientTiming();
}

/** Polls until the condition holds; false when it did not within the time. */
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + testsupport::scaled (timeout);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

using paltest::DeviceRecorder;
using paltest::Journal;
using paltest::LogCapture;

/** The system delegate: names devices "unit 0", "unit 1"... in the order they are added, attaches a
    recorder to each, and refuses the product ids it is told to. */
class SystemRecorder : public Pal::SystemDelegate
{
public:
    explicit SystemRecorder (Journal& j)
        : journal (j)
    {
    }

    ~SystemRecorder() override
    {
        std::lock_guard lock (mutex);
        for (auto& [device, recorder] : recorders)
            device->setDelegate (nullptr);
    }

    bool supportsUsbDevice (std::uint32_t productId) override
    {
        journal.add ("supportsUsbDevice " + std::to_string (productId));
        if (throwOnSupportQuery)
            throw std::out_of_range ("no such product");
        std::lock_guard lock (mutex);
        return ! refused.contains (productId);
    }

    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        journal.add ("added");
        std::lock_guard lock (mutex);
        auto recorder = std::make_unique<DeviceRecorder> (journal, "unit " + std::to_string (addedCount++));
        device->setDelegate (recorder.get());
        recorders.emplace_back (device, std::move (recorder));
        live.push_back (device);
        byArrival.push_back (device);
    }

    void deviceRemoved (std::shared_ptr<Pal::Device> device) override
    {
        // The application may let go of its own device here: the platform's must have left its
        // audio device already, or an audio notification could still reach what was let go.
        if (const auto usb = std::dynamic_pointer_cast<Pal::USBDevice> (device); usb && usb->getAudioObjectId() != 0)
            journal.add ("removed while on its audio device");
        {
            std::lock_guard lock (mutex);
            std::erase (live, device);
        }
        journal.add ("removed"); // last: a test that waits for it sees the list already changed
        if (throwOnRemoval)
            throw std::runtime_error ("removal refused");
    }

    void refuse (std::uint32_t productId)
    {
        std::lock_guard lock (mutex);
        refused.insert (productId);
    }

    /** The devices added and not removed, in arrival order. */
    std::vector<std::shared_ptr<Pal::Device>> devices() const
    {
        std::lock_guard lock (mutex);
        return live;
    }

    std::shared_ptr<Pal::Device> device (std::size_t index = 0) const
    {
        auto all = devices();
        return index < all.size() ? all[index] : nullptr;
    }

    std::shared_ptr<Pal::USBDevice> usbDevice (std::size_t index = 0) const
    {
        return std::dynamic_pointer_cast<Pal::USBDevice> (device (index));
    }

    /** The device announced as "unit <n>", removed or not. */
    std::shared_ptr<Pal::USBDevice> unit (std::size_t n) const
    {
        std::lock_guard lock (mutex);
        return n < byArrival.size() ? std::dynamic_pointer_cast<Pal::USBDevice> (byArrival[n]) : nullptr;
    }

    std::atomic<bool> throwOnSupportQuery { false };
    std::atomic<bool> throwOnRemoval { false };

private:
    Journal& journal;
    mutable std::mutex mutex;
    std::set<std::uint32_t> refused;
    std::size_t addedCount = 0;
    std::vector<std::pair<std::shared_ptr<Pal::Device>, std::unique_ptr<DeviceRecorder>>> recorders;
    std::vector<std::shared_ptr<Pal::Device>> live;
    std::vector<std::shared_ptr<Pal::Device>> byArrival;
};

/** A bench, a recording delegate and the log; the system is released and the shim's exit report
    checked at the end of every test. */
class UsbSystemTest : public ::testing::Test
{
protected:
    explicit UsbSystemTest (Pal::UsbTiming timing = patientTiming())
        : bench (timing)
    {
    }

    void TearDown() override
    {
        stopSystem();
        const auto report = usbshim::lastExitReport();
        if (exitsBefore != report.sequence)
        {
            EXPECT_TRUE (report.clean()) << report.describe();
        }
    }

    void startSystem()
    {
        exitsBefore = usbshim::lastExitReport().sequence;
        system = Pal::System::createSystem (&delegate);
    }

    void stopSystem()
    {
        // Device objects the test still holds must not keep the platform's state alive.
        system.reset();
    }

    /** The device announced as "unit <n>" (in arrival order), once mounted. */
    std::shared_ptr<Pal::USBDevice> mountedDevice (std::size_t n = 0)
    {
        EXPECT_TRUE (journal.waitFor ("unit " + std::to_string (n) + " mount"));
        return delegate.unit (n);
    }

    std::shared_ptr<LogCapture> log = std::make_shared<LogCapture>();
    Pal::log::ScopedSink logSink { log, Pal::log::Level::info };
    UsbTestBench bench;
    Journal journal;
    SystemRecorder delegate { journal };
    std::shared_ptr<Pal::System> system;
    std::uint64_t exitsBefore = 0;
};

} // namespace usbtest
