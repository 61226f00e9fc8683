#pragma once

#include "ada/Device.h"
#include "ada/Result.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace Pal
{
class Device;
class System;
class SystemDelegate;
} // namespace Pal

namespace ada
{

/** The product filter: which USB product ids the application accepts. */
class DeviceSupport
{
public:
    virtual ~DeviceSupport();
    virtual bool supportsDeviceWithProductId (unsigned int productId) const = 0;

    bool supportsUsbDeviceWithProductId (unsigned int productId) const
    {
        return supportsDeviceWithProductId (productId);
    }
};

/** The entry object of the device library: owns the platform system and the connected devices,
    announces devices as they come and go, and accepts virtual devices.

    Lives on the thread that makes it (the message thread) and is destroyed by its owner. Every
    listener callback runs on the discovery thread. From a callback, addListener, removeListener,
    getConnectedDevices, removeVirtualDevice, the end of a Discovery and the end of this object act
    in place; the operations that wait for an announcement cannot get one there. Only one ada::Ada
    may exist at a time. */
class Ada : public std::enable_shared_from_this<Ada>
{
public:
    class Listener
    {
    public:
        virtual ~Listener();
        virtual void onAdaDeviceConnected (const Device& device) = 0;
        virtual void onAdaDeviceDisconnected (const Device& device);
        virtual void onUnsupportedDeviceConnected (unsigned int productId);
    };

    /** A listener that hands every connected device to a callback; registered for its lifetime. */
    class Discovery : public Listener
    {
    public:
        Discovery (const Ada& ada, std::function<void (const Device&)> callback);
        ~Discovery() override;

        void onAdaDeviceConnected (const Device& device) override;

    private:
        const Ada& ada;
        std::function<void (const Device&)> callback;
    };

    /** A device made for a platform device, and how to install its mount hook. */
    struct NewDevice
    {
        std::shared_ptr<Device::Implementation> device;
        std::function<void (std::function<void()>)> setMountHandler;
    };

    /** What the implementation creates. The defaults (the platform system with its USB transport,
        and the control-protocol device with the default strategy factory) are defined in
        kalmora::ada_strategy_factory, which a program using them links. */
    struct Dependencies
    {
        std::function<std::shared_ptr<Pal::System> (Pal::SystemDelegate*)> createSystem;
        std::function<NewDevice (std::shared_ptr<Pal::Device>)> makeDevice;

        static Dependencies defaults();
    };

    class Implementation;

    /** With the default dependencies (defined in kalmora::ada_strategy_factory). */
    static std::shared_ptr<Ada> create (std::unique_ptr<DeviceSupport> filter);

    /** Throws std::logic_error while another ada::Ada exists, and the platform's error when a
        transport cannot start. */
    explicit Ada (std::unique_ptr<DeviceSupport> filter, Dependencies dependencies = Dependencies::defaults());
    ~Ada();

    Ada (const Ada&) = delete;
    Ada& operator= (const Ada&) = delete;

    /** Returns once the listener is registered and has been told about every connected device
        and every unsupported product id seen so far. */
    void addListener (Listener& listener) const;

    /** Returns once every registration of the listener is gone; it is not called again. */
    void removeListener (Listener& listener) const;

    std::unique_ptr<Discovery> createDiscovery (std::function<void (const Device&)> callback) const;

    void addVirtualDevice (std::unique_ptr<Device::Implementation> device);
    void removeVirtualDevice (const Device& device);

    std::vector<Device> getConnectedDevices() const;

    std::optional<Device> findMatchingDevice (std::function<bool (const Device&)> predicate) const;

    template <typename Rep, typename Period>
    std::optional<Device> waitForMatchingDevice (std::function<bool (const Device&)> predicate,
                                                 std::chrono::duration<Rep, Period> timeout) const
    {
        return waitForMatchingDeviceUntil (
            std::move (predicate), std::chrono::steady_clock::now() +
                                       std::chrono::duration_cast<std::chrono::steady_clock::duration> (timeout));
    }

    /** Resets the device and waits until it has been announced as disconnected. */
    Result<void> resetDeviceAndWaitForDisconnect (const Device& device, int timeoutSeconds) const;

private:
    std::optional<Device> waitForMatchingDeviceUntil (std::function<bool (const Device&)> predicate,
                                                      std::chrono::steady_clock::time_point deadline) const;

    std::shared_ptr<Implementation> implementation;
};

/** Waits for one device to be announced as disconnected. */
class DisconnectFuture : public Ada::Listener
{
public:
    DisconnectFuture (const Ada& ada, const Device& device);

    void onAdaDeviceConnected (const Device&) override {}
    void onAdaDeviceDisconnected (const Device& device) override;

    std::future<void>& getFuture() { return future; }

private:
    const Ada& ada;
    const Device& device;
    std::promise<void> promise;
    std::future<void> future;
    bool fulfilled = false;
};

} // namespace ada
