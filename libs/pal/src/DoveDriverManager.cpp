#include "pal/DoveDriverManager.h"

#include "pal/DoveRootDriver.h"
#include "pal/Log.h"

#include <algorithm>
#include <stdexcept>

namespace Pal
{

/*  Threads: initialise and shutdown run on the thread that makes and drops the system; the service
    watch, the loop's entry observer and every driver notification run on the loop thread (or on the
    caller's loop when initialise was called from a running one). The root drivers are created, kept and
    dropped under the manager's mutex. */

struct DoveDriverManagerOSX::CallbackGuard
{
    std::recursive_mutex mutex;
    DoveDriverManagerOSX* manager = nullptr;
    // Set on the loop thread when the manager is destroyed there: the thread then ends without it.
    bool ownerGone = false;
};

namespace
{
    /** Gives back a service handle the watch took, whatever happens to it. */
    class TakenService
    {
    public:
        TakenService (pcie::DriverServices& s, pcie::ServiceHandle h)
            : services (s)
            , handle (h)
        {
        }

        ~TakenService() { services.release (handle); }

        TakenService (const TakenService&) = delete;
        TakenService& operator= (const TakenService&) = delete;

    private:
        pcie::DriverServices& services;
        const pcie::ServiceHandle handle;
    };

    template <typename Work>
    void dropping (const char* what, Work&& work) noexcept
    {
        try
        {
            work();
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Error in the PCIe service watch: %s (%s)", e.what(), what);
        }
        catch (...)
        {
            PAL_ERR ("Error in the PCIe service watch: not a standard exception (%s)", what);
        }
    }
} // namespace

std::shared_ptr<DoveDriverManager> DoveDriverManager::createDoveDriverManager (SystemDelegate* delegate)
{
    return createDoveDriverManager (delegate, pcie::platformDriverServices());
}

std::shared_ptr<DoveDriverManager>
DoveDriverManager::createDoveDriverManager (SystemDelegate* delegate, std::shared_ptr<pcie::DriverServices> services)
{
    return std::make_shared<DoveDriverManagerOSX> (delegate, std::move (services));
}

DoveDriverManagerOSX::DoveDriverManagerOSX (SystemDelegate* d, std::shared_ptr<pcie::DriverServices> s)
    : DoveDriverManager (d)
    , services (std::move (s))
    , guard (std::make_shared<CallbackGuard>())
{
    if (services == nullptr)
        throw std::invalid_argument ("Pal::DoveDriverManagerOSX needs driver services");

    guard->manager = this;
}

DoveDriverManagerOSX::~DoveDriverManagerOSX()
{
    shutdown();

    // Destroyed on its own loop thread (the last reference went inside the loop's work): that thread
    // cannot be joined from here; it ends by itself once its loop returns.
    if (runLoopThread.joinable())
    {
        guard->ownerGone = true;
        runLoopThread.detach();
    }
}

std::function<void()> DoveDriverManagerOSX::guarded (void (DoveDriverManagerOSX::*member)())
{
    return [g = guard, member]
    {
        std::lock_guard lock (g->mutex);

        if (g->manager != nullptr)
            (g->manager->*member)();
    };
}

// --- start ---------------------------------------------------------------------------------------------

void DoveDriverManagerOSX::initialise()
{
    notificationPort = services->createNotificationPort();

    if (notificationPort == nullptr)
        throw std::runtime_error ("Unable to create IONotification port");

    arrivalIterator =
        services->addMatchingNotification (*notificationPort, pcie::ServiceEvent::firstPublish, pcie::driverClassName,
                                           guarded (&DoveDriverManagerOSX::onKextArrived));

    if (arrivalIterator != nullptr)
        removalIterator =
            services->addMatchingNotification (*notificationPort, pcie::ServiceEvent::terminate, pcie::driverClassName,
                                               guarded (&DoveDriverManagerOSX::onKextRemoved));

    if (arrivalIterator == nullptr || removalIterator == nullptr)
        throw std::runtime_error ("Unable to driver arrival notification");

    runLoopSource = notificationPort->getRunLoopSource();

    if (runLoopSource == nullptr)
        throw std::runtime_error ("Unable to get run loop source from notification port");

    std::unique_lock lock (mutex);

    if (auto* callersLoop = services->getCurrentRunLoop(); callersLoop != nullptr && callersLoop->isRunning())
    {
        // The caller runs a loop: the watch lives on it. No entry observer comes, so one pass posted
        // through the port's source finds the services already present (and goes with the port).
        callersLoop->addSource (runLoopSource);
        runLoop = callersLoop;
        notificationPort->deliver (guarded (&DoveDriverManagerOSX::onKextArrived));
        return;
    }

    runLoopThread = std::thread ([this] { threadMain(); });

    // Where no service can ever appear the first pass stops the loop: wait for the thread to end so
    // none is left behind.
    const bool keepsRunning = services->servicesCanAppear();
    condition.wait (lock,
                    [&]
                    {
                        const auto s = state.load();
                        return s == finished || (s != starting && keepsRunning);
                    });

    // Once finished the thread takes the mutex no more, so it is joined under it (the thread object is
    // read under it too).
    if (state.load() == finished)
        runLoopThread.join();
}

void DoveDriverManagerOSX::threadMain()
{
    // Held locally: when the manager is destroyed on this thread, what follows run() must not reach it.
    const auto g = guard;
    const auto threadServices = services;
    pcie::RunLoop* loop = nullptr;
    bool observing = false;

    try
    {
        loop = threadServices->getCurrentRunLoop();

        if (loop == nullptr)
            throw std::runtime_error ("Cannot get current run loop");

        if (! threadServices->addEntryObserver (*loop, guarded (&DoveDriverManagerOSX::runLoopObservation)))
            throw std::runtime_error ("Unable to create a run loop observer");

        observing = true;

        {
            std::lock_guard lock (mutex);
            runLoop = loop;
            loop->addSource (runLoopSource);
        }

        loop->run();
    }
    catch (const std::exception& e)
    {
        PAL_VRB ("PCIe run loop thread ends: %s", e.what());
    }

    if (observing)
        threadServices->removeEntryObserver (*loop);

    std::lock_guard guardLock (g->mutex);

    if (g->ownerGone)
        return;

    {
        std::lock_guard lock (mutex);

        if (loop != nullptr && runLoopSource != nullptr)
            loop->removeSource (runLoopSource);

        runLoop = nullptr;
        state = finished;
    }

    condition.notify_all();
}

// --- the watch -----------------------------------------------------------------------------------------

void DoveDriverManagerOSX::runLoopObservation()
{
    dropping ("run loop entry",
              [this]
              {
                  if (detectAddedOrRemovedKexts())
                      updateKexts();
              });

    if (! services->servicesCanAppear())
    {
        // Nothing will ever be published here: one look is all there is.
        std::lock_guard lock (mutex);

        if (runLoop != nullptr)
            runLoop->stop();
    }

    if (state.load() != running)
    {
        {
            std::lock_guard lock (mutex);
            state = running;
        }
        condition.notify_all();
    }
}

void DoveDriverManagerOSX::onKextArrived()
{
    dropping ("service published",
              [this]
              {
                  if (detectAddedOrRemovedKexts())
                      updateKexts();
              });
}

void DoveDriverManagerOSX::onKextRemoved()
{
    dropping ("service terminated",
              [this]
              {
                  if (detectAddedOrRemovedKexts())
                      updateKexts();
              });
}

void DoveDriverManagerOSX::updateKexts()
{
    for (auto& driver : getRootDrivers())
        driver->notifyDevicesofBusUpdates();
}

bool DoveDriverManagerOSX::isDriverAvailble (const DoveRootDriverOSX& driver)
{
    const auto listed = services->getMatchingServices (pcie::driverClassName);

    if (! listed)
        return false;

    bool found = false;

    for (const auto handle : *listed)
    {
        found = found || handle == driver.getService();
        services->release (handle);
    }

    return found;
}

void DoveDriverManagerOSX::retireRootDriver (DoveRootDriverOSX& driver, bool announce) noexcept
{
    dropping ("removing the devices of a root driver", [&] { driver.removeAllDevices (announce); });
    dropping ("shutting a root driver down", [&] { driver.shutdown(); });
}

bool DoveDriverManagerOSX::detectAddedOrRemovedKexts()
{
    std::lock_guard lock (mutex);
    bool changed = false;

    for (auto it = rootDrivers.begin(); it != rootDrivers.end();)
    {
        if (isDriverAvailble (**it))
        {
            ++it;
            continue;
        }

        // The application may still hold the devices: they are shut down and announced removed
        // before their root driver goes.
        const auto driver = *it;
        it = rootDrivers.erase (it);
        retireRootDriver (*driver, true);
        changed = true;
    }

    while (const auto handle = removalIterator->next())
        services->release (handle);

    while (const auto handle = arrivalIterator->next())
    {
        const TakenService taken (*services, handle);

        const bool known = std::any_of (rootDrivers.begin(), rootDrivers.end(),
                                        [handle] (const auto& d) { return d->getService() == handle; });
        if (known)
            continue;

        auto driver = std::make_shared<DoveRootDriverOSX> (delegate, services, handle, notificationPort);

        try
        {
            driver->initialise();
        }
        catch (const std::runtime_error& e)
        {
            PAL_ERR ("Unable to start the PCIe root driver of service %u: %s", static_cast<unsigned> (handle),
                     e.what());
            retireRootDriver (*driver, true);
            continue;
        }
        catch (...)
        {
            retireRootDriver (*driver, true);
            throw;
        }

        rootDrivers.push_back (std::move (driver));
        changed = true;
    }

    return changed;
}

// --- stop ----------------------------------------------------------------------------------------------

void DoveDriverManagerOSX::shutdown()
{
    {
        // Work the loop runs from now on finds no manager; work running now ends first.
        std::lock_guard guardLock (guard->mutex);
        guard->manager = nullptr;
    }

    std::unique_lock lock (mutex);

    if (! runLoopThread.joinable() && runLoop != nullptr)
    {
        // The caller's loop: it goes on without the watch.
        runLoop->removeSource (runLoopSource);
        runLoop = nullptr;
    }

    if (runLoopThread.joinable())
    {
        if (runLoop != nullptr)
            runLoop->stop();

        // On the loop thread itself the loop is stopped and the thread ends once the work in hand
        // returns; it is joined by a later shutdown or the destructor when they run elsewhere.
        if (runLoopThread.get_id() != std::this_thread::get_id())
        {
            condition.wait (lock, [this] { return state.load() == finished; });
            runLoopThread.join();
        }
    }

    auto drivers = std::move (rootDrivers);
    rootDrivers.clear();
    const auto port = notificationPort;
    lock.unlock();

    // The watch has stopped: the devices' delegates hear unmount without the manager's lock held. At
    // system shutdown the devices go unannounced, as over USB.
    for (auto& driver : drivers)
        retireRootDriver (*driver, false);

    drivers.clear();

    // Whatever the driver still delivers is dropped.
    if (port != nullptr)
        port->destroy();
}

bool DoveDriverManagerOSX::hasRunLoopThread() const
{
    std::lock_guard lock (mutex);
    return runLoopThread.joinable();
}

std::vector<std::shared_ptr<DoveRootDriverOSX>> DoveDriverManagerOSX::getRootDrivers() const
{
    std::lock_guard lock (mutex);
    return rootDrivers;
}

} // namespace Pal
