#pragma once

#include "PalTestSupport.h"

#include <pal/DoveDevice.h>
#include <pal/DoveRootDriver.h>
#include <pal/Log.h>
#include <pal/System.h>
#include <pal/pcie/RunLoop.h>

#include <kalmora-emulator/Emulator.h>
#include <pcie-fake-driver/FakePcieDriver.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

/*  The root driver and its devices over the fake driver, without the manager: a run loop on a thread of
    its own stands for the manager's loop thread, and carries the notification port's source. */
namespace pcietest
{

using namespace std::chrono_literals;
using paltest::DeviceRecorder;
using paltest::Journal;
using paltest::LogCapture;
namespace emu = kalmora::emulator;
namespace fake = kalmora::pciefake;

/** What the work threw, or nothing. */
inline std::string failureText (const std::function<void()>& work)
{
    try
    {
        work();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

/** A run loop on its own thread, with the port's source on it. Work handed to `call` runs there, in
    order after every notification delivered before it. */
class LoopThread
{
public:
    explicit LoopThread (const std::shared_ptr<Pal::pcie::NotificationPort>& port)
    {
        if (port != nullptr && port->getRunLoopSource() != nullptr)
            loop.addSource (port->getRunLoopSource());
        thread = std::thread ([this] { loop.run(); });
    }

    ~LoopThread()
    {
        loop.stop();
        thread.join();
    }

    LoopThread (const LoopThread&) = delete;
    LoopThread& operator= (const LoopThread&) = delete;

    /** Runs the work on the loop thread and waits for it; what it throws is thrown here. */
    template <typename Work>
    auto call (Work work) -> decltype (work())
    {
        using Result = decltype (work());
        auto task = std::make_shared<std::packaged_task<Result()>> (std::move (work));
        auto result = task->get_future();
        loop.perform ([task] { (*task)(); });
        if (result.wait_for (testsupport::scaled (20s)) != std::future_status::ready)
            throw std::runtime_error ("the loop thread did not finish the work in time");
        return result.get();
    }

    /** Returns once everything queued on the loop so far has run. */
    void settle()
    {
        call ([] {});
    }

    std::thread::id id() const { return thread.get_id(); }

    Pal::pcie::RunLoop loop;

private:
    std::thread thread;
};

/** The system delegate: records arrivals and removals, names each device's recorder after its id on the
    bus ("dev 2"), refuses the product ids it is told to. */
class PcieSystemRecorder : public Pal::SystemDelegate
{
public:
    explicit PcieSystemRecorder (Journal& j)
        : journal (j)
    {
    }

    ~PcieSystemRecorder() override
    {
        std::lock_guard lock (mutex);
        for (auto& [device, recorder] : recorders)
            device->setDelegate (nullptr);
    }

    bool supportsUsb() override { return usbSupported; }

    bool supportsUsbDevice (std::uint32_t productId) override
    {
        char text[48];
        std::snprintf (text, sizeof (text), "supportsUsbDevice %x", unsigned (productId));
        journal.add (text);
        std::lock_guard lock (mutex);
        return ! refuseAll && ! refused.contains (productId);
    }

    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        const auto dove = std::dynamic_pointer_cast<Pal::DoveDevice> (device);
        const auto name = "dev " + std::to_string (dove ? dove->getDeviceId() : 0);
        journal.add (name + " added");
        std::lock_guard lock (mutex);
        auto recorder = std::make_unique<DeviceRecorder> (journal, name);
        if (onMount)
            recorder->onMount = onMount;
        device->setDelegate (recorder.get());
        recorders.emplace_back (device, std::move (recorder));
        added.push_back (dove);
    }

    void deviceRemoved (std::shared_ptr<Pal::Device> device) override
    {
        const auto dove = std::dynamic_pointer_cast<Pal::DoveDevice> (device);
        journal.add ("dev " + std::to_string (dove ? dove->getDeviceId() : 0) + " removed");
    }

    void refuse (std::uint32_t productId)
    {
        std::lock_guard lock (mutex);
        refused.insert (productId);
    }

    /** Every device announced, in order, removed or not. */
    std::vector<std::shared_ptr<Pal::DoveDevice>> announced() const
    {
        std::lock_guard lock (mutex);
        return added;
    }

    std::shared_ptr<Pal::DoveDevice> announcedWithId (std::uint64_t id) const
    {
        for (const auto& d : announced())
            if (d->getDeviceId() == id)
                return d;
        return nullptr;
    }

    bool usbSupported = true;
    bool refuseAll = false;
    /** Given to each new device's recorder; runs inside its mount, on the loop thread. */
    std::function<void()> onMount;

private:
    Journal& journal;
    mutable std::mutex mutex;
    std::set<std::uint32_t> refused;
    std::vector<std::pair<std::shared_ptr<Pal::Device>, std::unique_ptr<DeviceRecorder>>> recorders;
    std::vector<std::shared_ptr<Pal::DoveDevice>> added;
};

/** One bus of the fake driver, a root driver over it, the loop thread and the log. Every root driver made
    here is shut down at the end, so the process-wide notification slots are free for the next test. */
class PcieBench : public ::testing::Test
{
protected:
    std::shared_ptr<LogCapture> log = std::make_shared<LogCapture>();
    Pal::log::ScopedSink sink { log, Pal::log::Level::verbose };
    std::shared_ptr<fake::FakePcieDriver> driver = std::make_shared<fake::FakePcieDriver>();
    const Pal::pcie::ServiceHandle service = driver->publish();
    std::shared_ptr<Pal::pcie::NotificationPort> port = driver->createNotificationPort();
    Journal journal;
    PcieSystemRecorder delegate { journal };
    LoopThread loopThread { port };
    std::shared_ptr<Pal::DoveRootDriverOSX> root;

    void TearDown() override
    {
        for (auto& r : made)
            if (r != nullptr)
                loopThread.call (
                    [&]
                    {
                        r->removeAllDevices (false);
                        r->shutdown();
                    });
        made.clear();
        root.reset();
        loopThread.settle();
    }

    fake::FakeBus& bus() { return driver->bus (service); }

    static std::shared_ptr<emu::Emulator> kalmoraTwo()
    {
        return std::make_shared<emu::Emulator> (emu::Emulator::Options { .model = emu::Model::Two });
    }

    /** A root driver over the service (this bench's bus when none), not started. */
    std::shared_ptr<Pal::DoveRootDriverOSX> makeRoot (std::optional<Pal::pcie::ServiceHandle> on = {},
                                                      Pal::SystemDelegate* systemDelegate = nullptr,
                                                      bool useBenchDelegate = true)
    {
        auto r = std::make_shared<Pal::DoveRootDriverOSX> (useBenchDelegate ? &delegate : systemDelegate, driver,
                                                           on.value_or (service), port);
        made.push_back (r);
        return r;
    }

    /** Makes this bench's root driver and starts it on the loop thread, as the manager does. */
    void start()
    {
        root = makeRoot();
        loopThread.call ([this] { root->initialise(); });
    }

    /** The commands the fake driver received, as "device:category/index", from the given call on. */
    std::vector<std::string> commands (std::size_t from = 0) const
    {
        std::vector<std::string> out;
        const auto all = driver->calls();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].kind == fake::Call::Kind::command)
                out.push_back (std::to_string (all[i].deviceId) + ":" + std::to_string (all[i].category) + "/" +
                               std::to_string (all[i].index));
        return out;
    }

    std::size_t callCount() const { return driver->calls().size(); }

    /** The pointer as the platform's log prints it. */
    static std::string pointerText (const void* p)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%p", p);
        return text;
    }

    std::vector<std::shared_ptr<Pal::DoveRootDriverOSX>> made;
};

} // namespace pcietest
