#pragma once

#include <ada/ChangeBroadcaster.h>
#include <ada/Device.h>
#include <ada/ForwardingDevice.h>
#include <apx/PalDeviceProxy.h>
#include <pal/Device.h>
#include <utils/TaskSequencer.h>
#include <utils/TaskSequencerTimer.h>

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ada
{

class ApxDeviceStrategy;
class ApxDeviceStrategyFactory;

/** The device behind every interface of the maker that speaks the control protocol.

    The platform layer drives its lifecycle through Pal::DeviceDelegate (mount, unmount and the
    notifications); the device handle runs every operation on the device's own task thread, where
    the device checks that it is mounted and hands the operation to the strategy its factory made
    at mount. While not mounted every such operation answers ada::DeviceDisconnected.

    Ownership: whoever creates it keeps it under a shared pointer and releases the last reference
    on a thread other than the device's task thread (the destructor joins that thread). */
class ApxDevice : public ForwardingDevice<Device::Implementation>, public Pal::DeviceDelegate
{
public:
    /** Posts listener events on this device's task thread for what the device owns. */
    using ChangeBroadcaster = ada::ChangeBroadcaster;

    /** What the device reads once per mount. */
    struct DeviceConstants
    {
        std::string serialNumber;
        std::uint32_t productId = 0;

        /** Reads the serial number, then the product id. */
        static DeviceConstants fromDevice (Pal::Device& device);
    };

    using MountHandler = std::function<void()>;

    /** As the next, with the default factory, which chooses the strategy by USB product id. Defined
        with that factory (kalmora::ada_strategy_factory), which a program using it links. */
    explicit ApxDevice (std::shared_ptr<Pal::Device> device);

    /** Starts the task thread, creates the meter timer (not started) and registers itself as the
        platform device's delegate. Nothing is mounted yet. */
    ApxDevice (std::shared_ptr<Pal::Device> device, std::unique_ptr<ApxDeviceStrategyFactory> factory);

    /** Detaches from the platform device, stops the timer and the task thread (queued tasks are
        dropped), then destroys the strategy. Must not run on the device's task thread. */
    ~ApxDevice() override;

    ApxDevice (const ApxDevice&) = delete;
    ApxDevice& operator= (const ApxDevice&) = delete;

    /** Replaces the one-shot mount handler. The next successful mount calls it once, on the task
        thread, before mount() returns, and then releases it. A handler should capture this device
        only weakly: it is stored inside the device. Call it before the platform device is
        initialised (or from the task thread). */
    void setMountHandler (MountHandler handler);

    const utils::TaskSequencer& getTaskSequencer() const override;

    /** True from the end of a successful mount until unmount() is called. */
    bool isMounted() const noexcept { return mounted.load(); }

    // Pal::DeviceDelegate

    /** Runs the mount on the task thread and waits for it. Not to be called on the task thread. */
    void mount() override;
    /** Marks the device unmounted at once and queues the strategy's destruction; never waits. */
    void unmount() override;
    void sampleRateChanged() override;
    void clockSourceChanged() override;
    void clockLockChanged() override;
    void userDcpReceived (std::uint32_t notificationMask) override;

    // Operations the device answers itself; every other one goes to the strategy.

    Result<unsigned int> getProductId() const override;
    Result<std::string> getSerialNumber() const override;
    Result<std::string> getDriverVersion() const override;
    Result<void> setSampleRate (utils::Hertz sampleRate) override;
    Result<utils::Hertz> getSampleRate() const override;
    Result<void> reset() override;
    Result<void> setEnvironmentVariable (const std::string& name, const std::string& value) override;
    Result<std::optional<std::string>> getEnvironmentVariable (const std::string& name) const override;
    Result<EnvironmentVariables> getEnvironmentVariables() const override;
    Result<std::any> request (const std::any& command) const override;

    // The handle never passes these four on, so they keep the interface's defaults.

    Result<void> setPhantomPowerPersist (bool persist) override;
    Result<bool> getPhantomPowerPersist() const override;
    Result<void> setGainHaloColour (GainHaloState state, GainHaloColour colour) override;
    Result<GainHaloColour> getGainHaloColour (GainHaloState state) const override;

private:
    /** The strategy while mounted, otherwise ada::DeviceDisconnected. */
    Result<DeviceInterface<Result>*> getForwardingTarget() const override;

    void runMountTask();
    void runMeterTask();
    void notifyClockSource();

    DeviceConstants constants;
    mutable apx::PalDeviceProxy proxy;
    std::unique_ptr<ApxDeviceStrategyFactory> factory;
    std::atomic<bool> mounted { false };
    MountHandler mountHandler;
    std::unique_ptr<ApxDeviceStrategy> strategy;
    // Set by the destructor's last task; touched only on the task thread.
    bool closing = false;
    // The sequencer and timer come last, so they are built after and stopped before everything
    // their tasks use; the destructor resets the strategy explicitly after stopping them.
    std::unique_ptr<utils::TaskSequencer> sequencer;
    std::unique_ptr<utils::TaskSequencerTimer> meterTimer;
};

/** The four 16-bit driver-version fields of the device information record as "a.b.c.d". */
std::string buildDriverVersion (std::uint16_t first, std::uint16_t second, std::uint16_t third, std::uint16_t fourth);

} // namespace ada
