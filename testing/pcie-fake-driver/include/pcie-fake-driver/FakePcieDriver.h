#pragma once

#include <kalmora-emulator/Emulator.h>
#include <pal/pcie/DriverServices.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/*  An in-process stand-in for the maker's PCIe kernel driver and the operating system's service list:
    services that tests publish and terminate, each one bus whose devices are emulated units. It is
    written from the driver's calls, layouts and notifications alone, apart from the host code it tests.
    Commands are answered on the caller's thread; notifications reach the host on the loop its
    notification port is on. Every call is recorded. */
namespace kalmora::pciefake
{

using Pal::pcie::ServiceHandle;
using Pal::pcie::Status;

/** One call the driver or the service list received. */
struct Call
{
    enum class Kind
    {
        createPort,
        addNotification,
        listServices,
        release,
        open,
        version,
        command,
        setPort,
        close
    };

    Kind kind = Kind::command;
    ServiceHandle service = 0;
    std::uint64_t deviceId = 0;
    std::uint16_t category = 0;
    std::uint16_t index = 0;
    std::vector<std::uint8_t> parameters;
    std::thread::id thread;
};

/** A command held until the test lets it go: the bench of "a command in flight". */
class Gate
{
public:
    /** Blocks until a held command has reached the gate. False after the time. */
    bool waitUntilReached (std::chrono::milliseconds timeout = std::chrono::seconds (10));
    /** Lets every held command, and all later ones, through. */
    void open();

    // Called by the driver on the commanding thread.
    void pass();

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool opened = false;
};

/** One bus: its configuration and devices, what it answers, and its failure knobs. */
class FakeBus
{
public:
    struct Configuration
    {
        std::uint32_t clockSourceId = 1;
        std::uint32_t sampleRate = 48000;
        std::uint32_t busState = 0;
        std::uint32_t bufferSize = 256;
        std::uint32_t minBufferSize = 32;
        std::uint32_t maxBufferSize = 2048;
    };

    /** Failures the test asks for. A rule of the same command replaces the earlier one. */
    struct Knobs
    {
        Status openStatus = Pal::pcie::status::success;
        Status versionStatus = Pal::pcie::status::success;
        std::uint32_t minimumApiVersion = 0x7000;
        std::uint64_t driverVersion = 0x0003000200010000;
        /** Attaching the notification port answers this. */
        Status setPortStatus = Pal::pcie::status::success;
        /** The device count the configuration reports instead of the real one (more than five). */
        std::optional<std::uint32_t> reportedDeviceCount;
        /** The ids reported beyond the attached devices' (to list more than five). */
        std::vector<std::uint64_t> extraDeviceIds;
        /** The configuration answered with this many bytes instead of 88. */
        std::optional<std::size_t> busConfigBytes;
    };

    explicit FakeBus (ServiceHandle service);
    ~FakeBus();

    FakeBus (const FakeBus&) = delete;
    FakeBus& operator= (const FakeBus&) = delete;

    ServiceHandle service() const { return handle; }

    // Devices
    /** Puts an emulated unit on the bus with the id (the next free one when none) and tells the host:
        flags 0x01, then 0x10. The unit's notification bits then reach the host as 0x20 with the mask
        and the id. */
    std::uint64_t attach (std::shared_ptr<kalmora::emulator::Emulator> unit, std::optional<std::uint64_t> id = {});
    /** Takes the unit off the bus and tells the host (0x01, then 0x10). */
    void detach (std::uint64_t id);
    std::shared_ptr<kalmora::emulator::Emulator> unit (std::uint64_t id) const;
    /** Puts the unit on the bus without telling the host (it learns at its next read). */
    std::uint64_t attachQuietly (std::shared_ptr<kalmora::emulator::Emulator> unit, std::optional<std::uint64_t> id = {});
    void detachQuietly (std::uint64_t id);

    // Bus changes made on the bus, told as the driver tells them: 0x08, then 0x10.
    void changeSampleRate (std::uint32_t rate);
    void changeClockSource (std::uint32_t clockSourceId);
    void changeBufferSize (std::uint32_t size);
    void changeBusState (std::uint32_t state);
    Configuration configuration() const;

    // Notifications
    /** Sends a driver notification with the registered reference: argument 0 flags, 1 mask, 2 device id;
        `argumentCount` other than 3 sends that many. Nothing when no callback is registered or no port
        is attached. */
    void notify (std::uint32_t flags, std::uint32_t mask = 0, std::uint64_t deviceId = 0, std::uint32_t argumentCount = 3);
    /** The same with a reference of the test's choosing (a stale or reused slot). */
    void notifyWithReference (std::uint64_t reference, std::uint32_t flags, std::uint32_t mask = 0,
                              std::uint64_t deviceId = 0);
    /** The reference registered with (0x400, 3); none when none is registered. */
    std::optional<std::uint64_t> registeredReference() const;

    // Failures
    void configure (const std::function<void (Knobs&)>& change);
    /** Every later command (category, index), to any device or to the bus (`deviceId` none), answers the
        status; success removes the rule. */
    void failCommand (std::uint16_t category, std::uint16_t index, Status status,
                      std::optional<std::uint64_t> deviceId = {});
    /** Every later command answers success with this result code in the output scalar. */
    void answerResult (std::uint16_t category, std::uint16_t index, std::uint32_t resultCode,
                       std::optional<std::uint64_t> deviceId = {});
    /** Holds every later command (category, index) at the gate until it opens. */
    std::shared_ptr<Gate> holdCommand (std::uint16_t category, std::uint16_t index,
                                       std::optional<std::uint64_t> deviceId = {});
    void clearFailures();

    // Used by the driver's connections.
    Status version (void* output, std::size_t* outputSize);
    Status command (const std::uint64_t* scalarsIn, std::uint32_t scalarInCount, const void* structIn,
                    std::size_t structInSize, std::uint64_t* scalarsOut, std::uint32_t* scalarOutCount,
                    void* structOut, std::size_t* structOutSize);
    Status setPort (std::shared_ptr<Pal::pcie::NotificationPort> port);
    /** The service was terminated or the connection closed: notifications stop. */
    void disconnect();

private:
    struct Impl;
    const ServiceHandle handle;
    const std::unique_ptr<Impl> impl;
};

/** The service list and the driver. */
class FakePcieDriver : public Pal::pcie::DriverServices
{
public:
    struct Knobs
    {
        bool refuseNotificationPort = false;
        bool portWithoutSource = false;
        bool refuseArrivalWatch = false;
        bool refuseTerminateWatch = false;
        bool refuseListing = false;
        /** The watch's own thread can have no run loop, or no observer on it. */
        bool noRunLoop = false;
        bool refuseObserver = false;
    };

    FakePcieDriver();
    ~FakePcieDriver() override;

    /** A new service (one bus), listed and told to the arrival watches. */
    ServiceHandle publish();
    /** Unlists the service and tells the terminate watches; its connections answer errors from now on. */
    void terminate (ServiceHandle service);
    FakeBus& bus (ServiceHandle service);

    void configure (const std::function<void (Knobs&)>& change);

    std::vector<Call> calls() const;
    void clearCalls();
    /** Service handles given out and not released yet. */
    std::size_t retainedHandles() const;
    std::size_t openConnections() const;

    std::shared_ptr<Pal::pcie::NotificationPort> createNotificationPort() override;
    std::shared_ptr<Pal::pcie::ServiceIterator> addMatchingNotification (Pal::pcie::NotificationPort& port,
                                                                         Pal::pcie::ServiceEvent event,
                                                                         std::string_view className,
                                                                         std::function<void()> callback) override;
    std::optional<std::vector<ServiceHandle>> getMatchingServices (std::string_view className) override;
    void release (ServiceHandle service) override;
    std::shared_ptr<Pal::pcie::Connection> open (ServiceHandle service, std::uint32_t type, Status& status) override;
    Pal::pcie::RunLoop* getCurrentRunLoop() override;
    bool addEntryObserver (Pal::pcie::RunLoop& loop, std::function<void()> observer) override;

    /** Records a call (used by the connections). */
    void record (Call call);

private:
    struct Impl;
    const std::unique_ptr<Impl> impl;
};

} // namespace kalmora::pciefake
