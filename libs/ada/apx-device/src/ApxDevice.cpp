/*
 * ApxDevice serves the device interface for a platform device by running its work on one
 * task-sequencer thread and forwarding most operations to a strategy that the factory makes at
 * mount. Platform callbacks arrive through the delegate and are queued onto the sequencer, and
 * they reach the strategy only while the "mounted" flag is set. Mounting builds the strategy,
 * initialises routings, caches the device constants, clears held peaks, runs the one-shot mount
 * handler and starts meter polling. Teardown sets "closing", releases the strategy on the task
 * thread and only then stops the thread, so queued tasks never see a destroyed strategy.
 */
#include "ada/apx-device/ApxDevice.h"

#include <apx/AppEnvironment.h>
#include "ada/apx-device/ApxDeviceStrategy.h"
#include "ada/apx-device/ApxDeviceStrategyFactory.h"
#include <apx/RequestCommands.h>

#include <apx/AppSpace.h>
#include <utils/Debug.h>
#include <utils/Log.h>

#include <exception>

namespace ada
{

// Reads the two values once at mount, so the getters can answer later without asking the platform
// device again.
ApxDevice::DeviceConstants ApxDevice::DeviceConstants::fromDevice (Pal::Device& device)
{
    DeviceConstants constants;
    constants.serialNumber = device.getSerialNumber();
    constants.productId = device.getProductId();
    return constants;
}

// The meter timer is handed the sequencer, so each of its ticks runs as a task on the same thread
// as every other strategy call.
ApxDevice::ApxDevice (std::shared_ptr<Pal::Device> device, std::unique_ptr<ApxDeviceStrategyFactory> strategyFactory)
    : proxy (std::move (device))
    , factory (std::move (strategyFactory))
    , sequencer (std::make_unique<utils::TaskSequencer>())
    , meterTimer (std::make_unique<utils::TaskSequencerTimer> (*sequencer))
{
    // After this, platform callbacks such as userDcpReceived, sampleRateChanged and the clock
    // changes arrive at this device.
    proxy.setDelegate (this);
}

ApxDevice::~ApxDevice()
{
    KALMORA_ASSERT (! sequencer->isCurrentThread(), "a control-protocol device is released off its own task thread");
    // Detaching first stops new platform callbacks from queueing tasks during teardown; a throw
    // here is only logged, so the rest of teardown still runs.
    try
    {
        proxy.setDelegate (nullptr);
    }
    catch (const std::exception& e)
    {
        utils::log::warning (std::string ("could not detach from the platform device: ") + e.what());
    }

    // Stopping the timer first means no new meter polls are scheduled while the strategy is
    // released.
    meterTimer->stop();

    // The strategy goes while the task thread still exists: what it owns (a co-processor updater
    // with its own threads) may still post events onto this device while it is torn down. It goes
    // on the task thread, after every running task, and the flags keep anything queued later from
    // touching it or making another.
    if (sequencer->isCurrentThread())
    {
        // Not supported (the thread cannot join itself); keep the damage contained.
        utils::log::error ("a control-protocol device was released on its own task thread");
        closing = true;
        mounted = false;
        strategy.reset();
    }
    else
    {
        // The reset runs after every task already queued, and wait() blocks the destructor until
        // it has run.
        sequencer
            ->push (
                [this]
                {
                    closing = true;
                    mounted = false;
                    strategy.reset();
                })
            .wait();
    }

    // A meter poll of a handle that outlives this device runs on the task thread and reads the members
    // here, the sequencer's pointer too: the thread ends before any of them goes.
    sequencer->stop();
    // The timer goes before the sequencer it was built on.
    meterTimer.reset();
    sequencer.reset();
}

void ApxDevice::setMountHandler (MountHandler handler)
{
    // runMountTask calls this once, after a successful mount, and then clears it.
    mountHandler = std::move (handler);
}

const utils::TaskSequencer& ApxDevice::getTaskSequencer() const
{
    return *sequencer;
}

// Lifecycle -------------------------------------------------------------------------------------

void ApxDevice::mount()
{
    // In builds without the assertion, a call on the task thread runs the task directly, because
    // waiting on its own queue would never return.
    KALMORA_ASSERT (! sequencer->isCurrentThread(), "mount() waits for the task thread, so it runs off it");
    if (sequencer->isCurrentThread())
    {
        runMountTask();
        return;
    }
    // Blocks until the task has run; mount failures are logged inside the task rather than thrown,
    // so this call returns normally either way.
    sequencer->push ([this] { runMountTask(); }).wait();
}

void ApxDevice::runMountTask()
{
    // Once the destructor's teardown task has run, no new strategy is made.
    if (closing)
        return;

    try
    {
        auto made = factory->makeDeviceStrategy (proxy, ChangeBroadcaster (this));
        if (made == nullptr)
            throw std::runtime_error ("the strategy factory made no strategy");

        // The new strategy is in place before the previous one, if any, is destroyed.
        std::swap (strategy, made);
        made.reset();

        strategy->initialiseRoutings();
        constants = DeviceConstants::fromDevice (proxy);
        // Reading the meters clears the device's held peaks, so the first reading starts fresh.
        (void)strategy->getMeterLevels();

        // From here on the getters and queued notifications use the strategy.
        mounted = true;

        if (mountHandler)
        {
            // Copying and clearing before the call lets the handler run at most once, and a
            // handler it sets during the call is kept for the next mount.
            auto handler = mountHandler;
            mountHandler = nullptr;
            handler();
        }

        // Meters are polled only when the strategy reports a positive frequency; for example 20 Hz
        // gives a period of 1 / 20 = 0.05 s.
        if (const auto frequency = strategy->getMeterReadFrequency(); frequency && *frequency > 0.0)
            meterTimer->start (utils::Seconds (1.0 / *frequency), [this] { runMeterTask(); });
    }
    catch (const std::exception& e)
    {
        utils::log::warning (std::string ("mounting a device failed: ") + e.what());
    }
    catch (...)
    {
        utils::log::warning ("mounting a device failed");
    }
}

void ApxDevice::unmount()
{
    // The flag clears at once, so getters report a disconnect straight away; the strategy is freed
    // later on the task thread, unless a mount has set the flag again by then.
    mounted = false;
    sequencer->push (
        [this]
        {
            if (! mounted)
                strategy.reset();
        });
}

// Platform notifications ------------------------------------------------------------------------

void ApxDevice::userDcpReceived (std::uint32_t notificationMask)
{
    // The mask is captured by value; if the device is no longer mounted when the task runs, the
    // notification is dropped.
    sequencer->push (
        [this, notificationMask]
        {
            if (mounted)
                strategy->userDcpReceived (notificationMask);
        });
}

void ApxDevice::sampleRateChanged()
{
    sequencer->push (
        [this]
        {
            if (! mounted)
                return;
            strategy->sampleRateChanged();
            // The cast to a signed type makes any read above the signed range come out negative,
            // so the check below skips it along with zero.
            const auto rate = static_cast<std::int32_t> (proxy.getSampleRate());
            // A failed read is not a rate.
            if (rate > 0)
                notifyListeners (&DeviceListener::onSampleRateChanged, utils::Hertz (rate));
        });
}

void ApxDevice::clockSourceChanged()
{
    // A clock source change and a lock change both lead to the same report, the current clock with
    // its lock state.
    sequencer->push ([this] { notifyClockSource(); });
}

void ApxDevice::clockLockChanged()
{
    sequencer->push ([this] { notifyClockSource(); });
}

void ApxDevice::notifyClockSource()
{
    if (! mounted)
        return;
    // Listeners hear nothing when no current clock is found.
    if (auto clock = getClockSource())
        notifyListeners (&DeviceListener::onClockSourceChanged, std::move (*clock));
}

void ApxDevice::runMeterTask()
{
    // The timer keeps ticking after an unmount; its ticks do nothing until the device is mounted
    // again.
    if (! mounted)
        return;
    if (auto levels = strategy->getMeterLevels())
        notifyListeners (&DeviceListener::onMeterLevelsChanged, std::move (*levels));
}

// Operations the device answers itself ----------------------------------------------------------

Result<unsigned int> ApxDevice::getProductId() const
{
    // The value was cached at mount.
    if (! mounted)
        return result::error (DeviceDisconnected());
    return constants.productId;
}

Result<std::string> ApxDevice::getSerialNumber() const
{
    if (! mounted)
        return result::error (DeviceDisconnected());
    return constants.serialNumber;
}

Result<std::string> ApxDevice::getDriverVersion() const
{
    if (! mounted)
        return result::error (DeviceDisconnected());
    // This stays an error even while mounted.
    return result::error ("no driver version available");
}

Result<void> ApxDevice::setSampleRate (utils::Hertz sampleRate)
{
    if (! mounted)
        return result::error (DeviceDisconnected());
    try
    {
        // Only a std::runtime_error becomes an error result; any other exception propagates to the
        // caller.
        proxy.setSampleRate (static_cast<std::uint32_t> (sampleRate));
    }
    catch (const std::runtime_error& e)
    {
        return result::error (std::string ("the sample rate was not changed: ") + e.what());
    }
    return {};
}

Result<utils::Hertz> ApxDevice::getSampleRate() const
{
    if (! mounted)
        return result::error (DeviceDisconnected());
    const auto rate = static_cast<std::int32_t> (proxy.getSampleRate());
    // Zero passes this check and is returned as 0 Hz, while sampleRateChanged notifies only for
    // rates above zero.
    if (rate < 0)
        return result::error ("Invalid sample rate");
    return utils::Hertz (rate);
}

Result<void> ApxDevice::reset()
{
    if (! mounted)
        return result::error (DeviceDisconnected());
    // Exceptions from the platform reset are not caught here.
    proxy.resetDevice();
    return {};
}

Result<void> ApxDevice::setEnvironmentVariable (const std::string& name, const std::string& value)
{
    if (! mounted)
        return result::error (DeviceDisconnected());
    return apx::AppEnvironment (proxy).set (name, value);
}

Result<std::optional<std::string>> ApxDevice::getEnvironmentVariable (const std::string& name) const
{
    if (! mounted)
        return result::error (DeviceDisconnected());
    return apx::AppEnvironment (proxy).get (name);
}

Result<EnvironmentVariables> ApxDevice::getEnvironmentVariables() const
{
    if (! mounted)
        return result::error (DeviceDisconnected());
    auto all = apx::AppEnvironment (proxy).getAll();
    // The error is passed on unchanged.
    if (! all)
        return std::unexpected (all.error());
    return EnvironmentVariables (all->begin(), all->end());
}

Result<std::any> ApxDevice::request (const std::any& command) const
{
    if (! mounted)
        return result::error (DeviceDisconnected());

    // A strategy that keeps the base getMetadata, which returns no metadata, cannot serve
    // requests.
    const auto metadata = strategy->getMetadata();
    if (! metadata)
        return result::error ("device does not have metadata");

    // A fresh app space per request: the request may touch any member.
    apx::AppSpace appSpace (proxy, *metadata);
    return apx::CommandHandler (proxy, appSpace).handle (command);
}

// Operations that keep the interface's defaults -------------------------------------------------

Result<void> ApxDevice::setPhantomPowerPersist (bool persist)
{
    // These four call the interface defaults directly instead of forwarding to the strategy.
    return DeviceInterface<Result>::setPhantomPowerPersist (persist);
}

Result<bool> ApxDevice::getPhantomPowerPersist() const
{
    return DeviceInterface<Result>::getPhantomPowerPersist();
}

Result<void> ApxDevice::setGainHaloColour (GainHaloState state, GainHaloColour colour)
{
    return DeviceInterface<Result>::setGainHaloColour (state, colour);
}

Result<GainHaloColour> ApxDevice::getGainHaloColour (GainHaloState state) const
{
    return DeviceInterface<Result>::getGainHaloColour (state);
}

// Operations of the strategy --------------------------------------------------------------------

Result<DeviceInterface<Result>*> ApxDevice::getForwardingTarget() const
{
    // The returned pointer stays owned by the strategy member and is replaced or freed by a later
    // mount or unmount.
    KALMORA_ASSERT (sequencer->isCurrentThread(), "the strategy is used only on the device's task thread");
    if (! mounted)
        return result::error (DeviceDisconnected());
    return strategy.get();
}

std::string buildDriverVersion (std::uint16_t first, std::uint16_t second, std::uint16_t third, std::uint16_t fourth)
{
    return std::to_string (first) + "." + std::to_string (second) + "." + std::to_string (third) + "." +
           std::to_string (fourth);
}

} // namespace ada
