#pragma once

#include "pal/pcie/RunLoop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

/*  What the PCIe transport needs of the operating system and of the maker's PCIe kernel driver: the
    driver's services as they are published and terminated, a user-client connection to one of them,
    and the driver's notifications. The product on Linux lists no service; tests put a fake driver here. */
namespace Pal::pcie
{

/** A listed driver service; 0 is none. Handles given out are retained and must be released. */
using ServiceHandle = std::uint32_t;

/** The answer of a driver call: 0 on success. */
using Status = std::int32_t;

namespace status
{
    inline constexpr Status success = 0;
    inline constexpr Status error = static_cast<Status> (0xE00002BCu);
    inline constexpr Status badArgument = static_cast<Status> (0xE00002C2u);
    inline constexpr Status notReadable = static_cast<Status> (0xE00002CDu);
} // namespace status

/** The class the driver's services are listed under. */
inline constexpr std::string_view driverClassName = "com_trelvane_TrelvanePCIeDriver";

/** The connection type the transport opens, and the notification type its port is attached for. */
inline constexpr std::uint32_t connectionType = 0;
inline constexpr std::uint32_t notificationPortType = 0;

namespace selector
{
    /** Struct method: nothing in, 16 bytes out (u32 not interpreted, u32 minimum API version the
        driver accepts, u64 driver version). */
    inline constexpr std::uint32_t getVersion = 0;
    /** Method: scalars {device id, category, index} and the parameter bytes in; one scalar (the
        device's result code) and the response bytes out. */
    inline constexpr std::uint32_t dcpCommand = 2;
} // namespace selector

/** A driver notification's entry, as registered with the driver: the reference registered with it, a
    result, and the notification's arguments (flags, a device's notification mask, a device id). */
using AsyncCallback = void (*) (std::uint64_t reference, Status result, const std::uint64_t* arguments,
                                std::uint32_t argumentCount);

/** Where the driver's messages arrive. They reach a run loop through the port's source. */
class NotificationPort
{
public:
    /** A null source: the port has none to give. */
    explicit NotificationPort (std::shared_ptr<RunLoopSource> source);
    ~NotificationPort();

    NotificationPort (const NotificationPort&) = delete;
    NotificationPort& operator= (const NotificationPort&) = delete;

    /** Null when the port has no source. */
    std::shared_ptr<RunLoopSource> getRunLoopSource() const;
    /** Queues a call on the loop the port's source is added to. Dropped once the port is destroyed. */
    void deliver (std::function<void()> call);
    /** Drops what waits and every later delivery. */
    void destroy();

private:
    const std::shared_ptr<RunLoopSource> source;
};

enum class ServiceEvent
{
    firstPublish,
    terminate
};

/** Services of one watch, handed out one at a time. */
class ServiceIterator
{
public:
    virtual ~ServiceIterator();
    /** The next service, retained for the caller; 0 when there is none. Draining the iterator arms its
        callback for the next change. */
    virtual ServiceHandle next() = 0;
};

/** A user-client connection to one service. Calls may come from several threads at once. */
class Connection
{
public:
    virtual ~Connection();

    /** `outputSize` holds the output's capacity on entry and the bytes written on return. */
    virtual Status callStructMethod (std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                                     std::size_t* outputSize) = 0;

    /** The counts and sizes hold capacities on entry and what was written on return. */
    virtual Status callMethod (std::uint32_t selector, const std::uint64_t* scalarsIn, std::uint32_t scalarInCount,
                               const void* structIn, std::size_t structInSize, std::uint64_t* scalarsOut,
                               std::uint32_t* scalarOutCount, void* structOut, std::size_t* structOutSize) = 0;

    /** Attaches the port for the driver's notifications of that type; null detaches. */
    virtual Status setNotificationPort (std::uint32_t type, std::shared_ptr<NotificationPort> port) = 0;

    /** Closes the connection; every later call answers an error. Safe while another thread is inside a
        call, which completes or fails but never reaches a closed driver. */
    virtual void close() = 0;
};

/** The operating system's side: service watch, connections, and the run loops the watch runs on. */
class DriverServices
{
public:
    virtual ~DriverServices();

    /** Null when no port can be made. */
    virtual std::shared_ptr<NotificationPort> createNotificationPort() = 0;

    /** Watches services of the class for the event. The callback runs on the port's loop when the
        iterator holds services it did not hold when last drained. Null when the watch cannot be set. */
    virtual std::shared_ptr<ServiceIterator> addMatchingNotification (NotificationPort& port, ServiceEvent event,
                                                                      std::string_view className,
                                                                      std::function<void()> callback) = 0;

    /** The services listed now, each retained; none when the listing fails. */
    virtual std::optional<std::vector<ServiceHandle>> getMatchingServices (std::string_view className) = 0;

    virtual void release (ServiceHandle service) = 0;

    /** A connection of the type; null with the reason's status when it cannot be opened. */
    virtual std::shared_ptr<Connection> open (ServiceHandle service, std::uint32_t type, Status& status) = 0;

    /** False when no service can ever be published here (the driver does not exist on this platform):
        the watch then stops after its first pass and keeps no thread. */
    virtual bool servicesCanAppear() const;

    /** The calling thread's run loop; null when the thread can have none. The default is the thread's own. */
    virtual RunLoop* getCurrentRunLoop();
    /** Installs the loop's entry observer; false when none can be made. */
    virtual bool addEntryObserver (RunLoop& loop, std::function<void()> observer);
    virtual void removeEntryObserver (RunLoop& loop);
};

/** The services of this platform. On Linux the driver does not exist, so no service is ever listed. */
std::shared_ptr<DriverServices> platformDriverServices();

} // namespace Pal::pcie
