#pragma once

#include "pal/System.h"
#include "pal/pcie/DriverServices.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Pal
{

class DoveRootDriverOSX;

/** The PCIe transport manager: watches the driver's services and keeps one root driver per service. */
class DoveDriverManager : public TransportManager
{
public:
    /** Over this platform's driver services (on Linux: none). Nothing runs until initialise. */
    static std::shared_ptr<DoveDriverManager> createDoveDriverManager (SystemDelegate* delegate);
    static std::shared_ptr<DoveDriverManager> createDoveDriverManager (SystemDelegate* delegate,
                                                                       std::shared_ptr<pcie::DriverServices> services);

protected:
    using TransportManager::TransportManager;
};

/** Made and initialised on the thread that makes the system, which also shuts it down and drops it. The
    watch runs on its own loop thread, or on the caller's loop when initialise runs on a running one. */
class DoveDriverManagerOSX : public DoveDriverManager
{
public:
    enum RunState : int
    {
        starting = 0,
        running = 1,
        finished = 2
    };

    DoveDriverManagerOSX (SystemDelegate* delegate, std::shared_ptr<pcie::DriverServices> services);
    ~DoveDriverManagerOSX() override;

    /** Sets up the service watch and its run loop. Throws std::runtime_error. */
    void initialise() override;
    /** Stops the watch and the loop thread; the root drivers shut their devices down and go. */
    void shutdown() override;

    void updateKexts();
    /** True while the system still lists the root driver's service. */
    bool isDriverAvailble (const DoveRootDriverOSX& driver);

    RunState runState() const { return static_cast<RunState> (state.load()); }
    bool hasRunLoopThread() const;
    /** A copy of the root drivers, in order of discovery. */
    std::vector<std::shared_ptr<DoveRootDriverOSX>> getRootDrivers() const;

private:
    void onKextArrived();
    void onKextRemoved();
    void runLoopObservation();
    /** True when a root driver was removed or added. */
    bool detectAddedOrRemovedKexts();
    void threadMain();
    /** Before a root driver goes: its devices are shut down (announced removed when `announce`, as its
        service went), then its connection closes. Errors are logged; nothing throws. */
    void retireRootDriver (DoveRootDriverOSX& driver, bool announce) noexcept;

    /** What the loop's work holds instead of the manager: the manager leaves it at shutdown, and work
        that runs later finds nobody. */
    struct CallbackGuard;
    std::function<void()> guarded (void (DoveDriverManagerOSX::*member)());

    const std::shared_ptr<pcie::DriverServices> services;

    std::shared_ptr<pcie::NotificationPort> notificationPort;
    std::shared_ptr<pcie::ServiceIterator> arrivalIterator;
    std::shared_ptr<pcie::ServiceIterator> removalIterator;
    std::shared_ptr<pcie::RunLoopSource> runLoopSource;
    pcie::RunLoop* runLoop = nullptr;
    mutable std::recursive_mutex mutex;
    std::condition_variable_any condition;
    std::thread runLoopThread;
    std::atomic<int> state { starting };
    std::vector<std::shared_ptr<DoveRootDriverOSX>> rootDrivers;
    const std::shared_ptr<CallbackGuard> guard;
};

} // namespace Pal
