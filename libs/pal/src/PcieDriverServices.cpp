/*
 * Gives the default behaviour of the driver-service interface and a Linux implementation in which
 * the driver never appears. A NotificationPort forwards each delivered call to its run-loop source
 * and invalidates that source when the port goes, so work the source still holds or has queued no
 * longer runs. The default run-loop hooks install or clear the given loop's entry observer. On
 * Linux, matching lists nothing, iterators end at once, open fails with status::error, and
 * servicesCanAppear reports false.
 */
#include "pal/pcie/DriverServices.h"

namespace Pal::pcie
{

// --- NotificationPort ------------------------------------------------------------------------------------

NotificationPort::NotificationPort (std::shared_ptr<RunLoopSource> s)
    : source (std::move (s))
{
}

NotificationPort::~NotificationPort()
{
    // Invalidation also stops work already on a loop's queue from running.
    destroy();
}

std::shared_ptr<RunLoopSource> NotificationPort::getRunLoopSource() const
{
    return source;
}

void NotificationPort::deliver (std::function<void()> call)
{
    // A port without a source drops the call silently.
    if (source != nullptr)
        source->signal (std::move (call));
}

void NotificationPort::destroy()
{
    if (source != nullptr)
        source->invalidate();
}

// --- the seam's defaults ---------------------------------------------------------------------------------

ServiceIterator::~ServiceIterator() = default;

Connection::~Connection() = default;

DriverServices::~DriverServices() = default;

bool DriverServices::servicesCanAppear() const
{
    return true;
}

RunLoop* DriverServices::getCurrentRunLoop()
{
    return &RunLoop::forThisThread();
}

bool DriverServices::addEntryObserver (RunLoop& loop, std::function<void()> observer)
{
    // Replaces any observer the loop already had; the default never fails.
    loop.setEntryObserver (std::move (observer));
    return true;
}

void DriverServices::removeEntryObserver (RunLoop& loop)
{
    // An empty function clears the observer.
    loop.setEntryObserver ({});
}

// --- Linux -----------------------------------------------------------------------------------------------

namespace
{
    /** A watch on a platform without the driver: it never holds a service. */
    class EmptyServiceIterator final : public ServiceIterator
    {
    public:
        ServiceHandle next() override { return 0; }
    };

    /** The driver does not exist on Linux: nothing is ever listed and nothing opens. Any thread; shared
        by whoever asks for it. */
    class LinuxDriverServices final : public DriverServices
    {
    public:
        std::shared_ptr<NotificationPort> createNotificationPort() override
        {
            // The source is on no loop yet, so anything signalled waits in the source until a loop
            // adds it.
            return std::make_shared<NotificationPort> (std::make_shared<RunLoopSource>());
        }

        std::shared_ptr<ServiceIterator> addMatchingNotification (NotificationPort&, ServiceEvent, std::string_view,
                                                                  std::function<void()>) override
        {
            return std::make_shared<EmptyServiceIterator>();
        }

        std::optional<std::vector<ServiceHandle>> getMatchingServices (std::string_view) override
        {
            // An empty list rather than nullopt: the query succeeds and simply finds nothing.
            return std::vector<ServiceHandle> {};
        }

        void release (ServiceHandle) override {}

        std::shared_ptr<Connection> open (ServiceHandle, std::uint32_t, Status& result) override
        {
            // Always fails and reports status::error through the out parameter.
            result = status::error;
            return nullptr;
        }

        bool servicesCanAppear() const override { return false; }
    };
} // namespace

std::shared_ptr<DriverServices> platformDriverServices()
{
    // Each call builds a new instance.
    return std::make_shared<LinuxDriverServices>();
}

} // namespace Pal::pcie
