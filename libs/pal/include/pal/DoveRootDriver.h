#pragma once

#include "pal/DoveWireLayout.h"
#include "pal/System.h"
#include "pal/pcie/DriverServices.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Pal
{

class DoveDevice;

/** The one PCIe product id admitted whatever the application's product filter says. */
inline constexpr std::uint32_t alwaysAdmittedPcieProductId = 0x5A80;

/** The platform layer's API version; a driver that needs a newer one is refused. */
inline constexpr std::uint32_t palApiVersion = 0x7000;

/** Commands of category 0x400, to the bus itself (device id 0). */
namespace busCommand
{
    inline constexpr std::uint16_t category = 0x400;
    inline constexpr std::uint16_t open = 1;
    inline constexpr std::uint16_t close = 2;
    /** u64 callback entry, u64 reference, u64 0x40; 24 zero bytes withdraw it. */
    inline constexpr std::uint16_t registerNotification = 3;
    inline constexpr std::uint16_t readBusConfig = 4;
    inline constexpr std::uint16_t setSampleRate = 5;
    inline constexpr std::uint16_t setClockSource = 6;
    inline constexpr std::uint16_t setBufferSize = 9;
    inline constexpr std::uint16_t canSampleRate = 11;
} // namespace busCommand

/** Bits of a driver notification's flags (argument 0). */
namespace driverFlag
{
    inline constexpr std::uint32_t busAndDevicesOutdated = 0x01;
    inline constexpr std::uint32_t busAndDevicesOutdatedToo = 0x02;
    inline constexpr std::uint32_t busOutdated = 0x08;
    inline constexpr std::uint32_t updateComplete = 0x10;
    inline constexpr std::uint32_t deviceNotification = 0x20;
} // namespace driverFlag

/** One PCIe bus: its configuration and its devices. */
class DoveRootDriver : public std::enable_shared_from_this<DoveRootDriver>
{
public:
    static constexpr std::size_t maximumDevices = 5;

    explicit DoveRootDriver (SystemDelegate* delegate);
    virtual ~DoveRootDriver();

    DoveRootDriver (const DoveRootDriver&) = delete;
    DoveRootDriver& operator= (const DoveRootDriver&) = delete;

    /** Reads the bus configuration and the devices, then notifies. */
    virtual void initialise();
    virtual void shutdown();

    /** Sends one command to a device of the bus (0 = the bus itself). `responseSize` holds the capacity on
        entry and the bytes received on return. Every failure throws. */
    virtual void dcpCommand (std::uint64_t deviceId, std::uint16_t category, std::uint16_t index,
                             const void* parameters, std::size_t parameterSize, void* response,
                             std::size_t* responseSize) = 0;

    void refreshBusConfig();
    std::uint32_t getSampleRate() const;
    std::uint32_t getClockSource() const;
    std::uint32_t getBufferSize() const;
    std::uint32_t getMinBufferSize() const;
    std::uint32_t getMaxBufferSize() const;
    bool canSampleRate (std::uint32_t rate);
    void setSampleRate (std::uint32_t rate);
    void setClockSource (std::uint32_t clockSource);
    void setBufferSize (std::uint32_t size);

    /** True when a device was removed or added. A device whose product id cannot be asked for is
        skipped (the others are still admitted) and asked again at the next refresh. */
    bool refreshDevices();
    /** Whether the last refresh skipped a device it could not ask, which the next bus update retries. */
    bool hasDevicesToRetry() const noexcept { return devicesToRetry; }
    /** True when the clock source, the sample rate or the bus state word changed. */
    bool notifyDevicesofBusUpdates();
    void sendDeviceNotifications();
    void refreshDevice (std::uint64_t deviceId, std::uint32_t mask);

    /** Shuts every device down (their delegates hear unmount) and forgets them; `announce` also tells the
        system delegate each one was removed (its service is gone). Called before the root driver goes. */
    void removeAllDevices (bool announce);

    bool deviceIsAvailable (const DoveDevice& device) const;
    std::vector<std::uint64_t> getIdsOfNewDevices() const;
    /** None when the device's system information did not arrive whole. */
    std::optional<std::uint32_t> getProductIdForDevice (DoveDevice& device);
    bool shouldAddDevice (std::uint32_t productId);
    static bool isUsbDevice (std::uint32_t productId);

    /** A consistent copy of the current bus configuration. Never waits on a notification in progress. */
    tcat::tDcpPAL_BusConfigGet busConfig() const;
    std::vector<std::shared_ptr<DoveDevice>> getDevices() const;

protected:
    SystemDelegate* const delegate;

private:
    /** The device ids of a configuration, at most five. */
    static std::vector<std::uint64_t> listedIds (const tcat::tDcpPAL_BusConfigGet& config);
    /** Shuts the device down (its delegate hears unmount), then tells the system delegate it went when
        `announce`. A failure is logged, so the other devices still go. */
    void takeDown (const std::shared_ptr<DoveDevice>& device, bool announce) noexcept;

    // Written on the loop thread, read by any thread: both under configMutex only.
    mutable std::mutex configMutex;
    tcat::tDcpPAL_BusConfigGet currentConfig;
    tcat::tDcpPAL_BusConfigGet previousConfig;

    mutable std::mutex devicesMutex;
    std::vector<std::shared_ptr<DoveDevice>> devices;

    // Loop thread only.
    bool devicesToRetry = false;
};

/** A root driver over a user-client connection to one driver service. */
class DoveRootDriverOSX : public DoveRootDriver
{
public:
    static constexpr std::uint16_t noSlot = 8;
    static constexpr std::size_t notificationSlots = 8;

    /** Use make_shared: the devices hold the root driver weakly. */
    DoveRootDriverOSX (SystemDelegate* delegate, std::shared_ptr<pcie::DriverServices> services,
                       pcie::ServiceHandle service, std::shared_ptr<pcie::NotificationPort> notificationPort);
    ~DoveRootDriverOSX() override;

    void initialise() override;
    void shutdown() override;
    void dcpCommand (std::uint64_t deviceId, std::uint16_t category, std::uint16_t index, const void* parameters,
                     std::size_t parameterSize, void* response, std::size_t* responseSize) override;

    /** The driver's notification entry, registered with the driver; runs on the manager's loop thread. */
    static void driverCallback (std::uint64_t reference, pcie::Status result, const std::uint64_t* arguments,
                                std::uint32_t argumentCount);

    void setReady();
    bool isReady() const;

    pcie::ServiceHandle getService() const { return service; }
    std::uint64_t getDriverVersion() const;
    std::uint16_t getNotificationSlot() const;
    bool isConnected() const;

private:
    void handleNotification (std::uint32_t flags, std::uint32_t mask, std::uint64_t deviceId);
    std::shared_ptr<pcie::Connection> openConnection() const;

    const std::shared_ptr<pcie::DriverServices> services;
    const pcie::ServiceHandle service;
    const std::shared_ptr<pcie::NotificationPort> notificationPort;

    // The connection is swapped under its own small lock, so a command copies it and never reaches
    // one being closed.
    mutable std::mutex connectionMutex;
    std::shared_ptr<pcie::Connection> connection;

    // Guards start, shutdown and notification handling; taken before s_notificationLock.
    std::recursive_mutex mutex;
    // Read by any thread without the recursive mutex.
    std::atomic<std::uint64_t> driverVersion { 0 };
    std::atomic<std::uint16_t> notificationSlot { noSlot };
    bool busConfigOutdated = false;
    bool deviceListOutdated = false;

    mutable std::mutex readyMutex;
    std::condition_variable readyCondition;
    bool ready = false;

    // A slot holds its driver weakly: a notification looks the driver up, takes a reference and lets
    // the slot lock go before it takes the driver's own mutex, so the two are never held the other way.
    struct Slot
    {
        bool used = false;
        std::weak_ptr<DoveRootDriverOSX> driver;
        std::uint16_t generation = 0;
    };
    static std::recursive_mutex s_notificationLock;
    static std::array<Slot, notificationSlots> s_notificationRefCons;
    static std::uint16_t s_notificationRefConGenerationCount;
};

} // namespace Pal
