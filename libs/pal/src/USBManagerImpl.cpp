/*
 * Watches libusb hot-plug events for devices with the maker's vendor id, keeps the list of open
 * USBDevice objects and drives them from two threads. The event thread pumps libusb, so hot-plug
 * callbacks and transfer completions run on it; the callbacks only take a reference on the device
 * and queue an event. The worker thread, woken through wakeUp, drains that queue, opening and
 * initialising arrived devices or shutting down and closing removed ones, then delivers pending
 * notifications for every listed device. runState goes from Starting to Running after the first
 * worker pass, and to Stopped on shutdown. Shutdown stops the worker first, shuts devices down
 * while the event thread still runs, and only then stops event handling and exits the context.
 */
#include "USBManagerImpl.h"

#include "pal/Log.h"
#include "pal/ProductRule.h"

#include <chrono>
#include <stdexcept>

namespace Pal
{

namespace
{
    std::string libusbErrorName (int code)
    {
        return libusb_error_name (code);
    }

    unsigned long long pointerValue (const void* p)
    {
        // Used only to print a device pointer with %llx in log lines.
        return static_cast<unsigned long long> (reinterpret_cast<std::uintptr_t> (p));
    }

    /** Runs one piece of the worker's work. Whatever it throws is logged with what was being done
        and for which device, and goes no further: the worker carries on with the next piece. */
    template <typename Work>
    void onWorker (const char* what, const void* usbDevice, Work&& work) noexcept
    {
        try
        {
            work();
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Unknown error on worker thread: %s (%s, device 0x%llx)", e.what(), what,
                     pointerValue (usbDevice));
        }
        catch (...)
        {
            PAL_ERR ("Unknown error on worker thread: not a standard exception (%s, device 0x%llx)", what,
                     pointerValue (usbDevice));
        }
    }
} // namespace

std::shared_ptr<USBManager> USBManager::createUsbManager (SystemDelegate* delegate, UsbTiming timing)
{
    return std::make_shared<USBManagerImpl> (delegate, timing);
}

void registerUsbTransport (UsbTiming timing)
{
    // The factory captures the timing by value, so each manager it creates for the Usb transport
    // gets the timing given at registration.
    TransportManager::setFactory (TransportType::Usb,
                                  [timing] (SystemDelegate* delegate) -> std::shared_ptr<TransportManager>
                                  { return USBManager::createUsbManager (delegate, timing); });
}

USBManagerImpl::USBManagerImpl (SystemDelegate* d, UsbTiming t)
    : USBManager (d)
    , timing (t)
{
}

USBManagerImpl::~USBManagerImpl()
{
    // shutdown returns early once runState is Stopped, so this is harmless after an explicit
    // shutdown; errors are only logged because a destructor must not throw.
    try
    {
        shutdown();
    }
    catch (const std::exception& e)
    {
        PAL_ERR ("Unknown error shutting down the USB manager: %s", e.what());
    }
    catch (...)
    {
        PAL_ERR ("Unknown error shutting down the USB manager: not a standard exception");
    }
}

// --- start and stop --------------------------------------------------------------------------------------

void USBManagerImpl::initialise()
{
    PAL_VRB ("++ Pal::USBManagerImpl::initialise()");
    // Stays Starting until the first worker pass ends, which lets the code below wait for devices
    // that were already plugged in.
    runState = Starting;

    if (const int result = libusb_init (&context); result < 0)
    {
        // Left null so that shutdown skips deregistration and libusb_exit for a context that was
        // never made.
        context = nullptr;
        PAL_ERR ("Failed to initialise USB context: %d", result);
        throw std::runtime_error ("Failed to initialise USB context: " + libusbErrorName (result));
    }

    if (libusb_has_capability (LIBUSB_CAP_HAS_HOTPLUG) == 0)
    {
        PAL_ERR ("System doesn't support hot plugging: %d", 0);
        throw std::runtime_error ("libusb doesn't support hot plugging: " + libusbErrorName (0));
    }

    // Both threads start before the callbacks are registered: registration with
    // LIBUSB_HOTPLUG_ENUMERATE queues arrivals for attached devices, and a worker must be there to
    // take them. The flag is set before the event thread starts so that its loop does not end at
    // once.
    workThread = std::thread ([this] { workThreadMain(); });
    eventThreadRunning = true;
    eventThread = std::thread ([this] { eventThreadMain(); });

    // Matching is by vendor id only; the product is checked later by the delegate in
    // deviceArrived.
    const int arrival = libusb_hotplug_register_callback (
        context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_ENUMERATE, makerUsbVendorId,
        LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &USBManagerImpl::onDeviceArrived, this, &arrivalCallback);
    // A throw from here on leaves both threads running; shutdown, which the destructor also runs,
    // joins them because runState is not yet Stopped.
    if (arrival != LIBUSB_SUCCESS || arrivalCallback == 0)
    {
        PAL_ERR ("Failed to register device arrival callback: %d", arrival);
        throw std::runtime_error ("Failed to register device arrival callback: " + libusbErrorName (arrival));
    }

    // No ENUMERATE flag here: removals are reported only as they happen.
    const int removal = libusb_hotplug_register_callback (
        context, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, makerUsbVendorId, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &USBManagerImpl::onDeviceRemoved, this, &removalCallback);
    if (removal != LIBUSB_SUCCESS || removalCallback == 0)
    {
        PAL_ERR ("Failed to register device removal callback: %d", removal);
        throw std::runtime_error ("Failed to register device removal callback: " + libusbErrorName (removal));
    }

    if (areDevicesConnected())
    {
        // A unit plugged in before the start: ordinary, not a fault.
        PAL_INF ("Devices are connected. Waiting until they're all initialised");
        // A pass must run even when the device left again before its arrival was queued.
        wakeUp.notify();
        waitForFirstPass();
    }
    else
    {
        // With no device there is no pass to wait for; the compare-exchange keeps a Stopped or
        // Running already set by another thread.
        int starting = Starting;
        runState.compare_exchange_strong (starting, Running);
    }

    PAL_VRB ("-- Pal::USBManagerImpl::initialise()");
}

void USBManagerImpl::waitForFirstPass()
{
    const auto deadline = std::chrono::steady_clock::now() + timing.startupTimeout;
    // Polls every millisecond until the worker's EndFirstPass leaves Starting, or shutdown sets
    // Stopped.
    while (runState.load() == Starting)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            // The devices still on the way are announced when the worker gets to them.
            PAL_ERR ("Timeout waiting for connected devices to be initialised");
            int starting = Starting;
            runState.compare_exchange_strong (starting, Running);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

bool USBManagerImpl::areDevicesConnected()
{
    libusb_device** list = nullptr;
    // A negative count is a libusb error code, not a length.
    const auto count = libusb_get_device_list (context, &list);
    if (count < 0)
    {
        PAL_ERR ("Error getting libusb device list: %ld", static_cast<long> (count));
        throw std::runtime_error ("Error getting libusb device list: " + libusbErrorName (static_cast<int> (count)));
    }

    bool found = false;
    // Stops at the first device with the vendor id; a device whose descriptor cannot be read
    // counts as not found.
    for (ssize_t i = 0; i < count && ! found; ++i)
    {
        libusb_device_descriptor descriptor {};
        found = libusb_get_device_descriptor (list[i], &descriptor) == LIBUSB_SUCCESS &&
                descriptor.idVendor == makerUsbVendorId;
    }
    // The 1 drops the list's reference on each device as the list is freed.
    libusb_free_device_list (list, 1);
    return found;
}

void USBManagerImpl::shutdown()
{
    PAL_VRB ("++ Pal::USBManagerImpl::shutdown()");
    // The exchange lets only the first call do the work; it also tells the worker to stop after
    // its current step.
    if (runState.exchange (Stopped) == Stopped)
    {
        PAL_VRB ("-- Pal::USBManagerImpl::shutdown()");
        return;
    }

    // Wakes the worker so that its wait returns and it sees Stopped.
    wakeUp.notify();
    if (workThread.joinable())
        workThread.join();

    // The event thread still runs, so the devices' cancelled interrupt transfers come back. The
    // devices are shut down, and go, with the list unlocked.
    std::vector<Entry> left;
    {
        std::lock_guard lock (deviceListMutex);
        left.swap (devices);
    }
    for (auto& entry : left)
    {
        try
        {
            entry.device->shutdown();
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Error shutting down device: %s", e.what());
        }
        // Closed only after the device's own shutdown has released its interface; the unref
        // balances the reference taken when the entry was added in deviceArrived.
        libusb_close (entry.device->getUsbHandle());
        libusb_unref_device (entry.usbDevice);
        entry.usbDevice = nullptr;
    }
    left.clear();

    if (context != nullptr)
    {
        if (arrivalCallback != 0)
            libusb_hotplug_deregister_callback (context, arrivalCallback);
        if (removalCallback != 0)
            libusb_hotplug_deregister_callback (context, removalCallback);
        arrivalCallback = 0;
        removalCallback = 0;
    }

    // Clearing the flag alone would be noticed only after up to eventTimeout; interrupting the
    // handler makes the blocked libusb call return at once.
    eventThreadRunning = false;
    if (context != nullptr)
        libusb_interrupt_event_handler (context);
    if (eventThread.joinable())
        eventThread.join();

    // Events queued after the worker's last pass still hold the reference queueEvent took.
    releaseQueuedEvents();

    // Last, once every handle is closed and every device reference dropped.
    if (context != nullptr)
        libusb_exit (context);
    context = nullptr;

    PAL_VRB ("-- Pal::USBManagerImpl::shutdown()");
}

void USBManagerImpl::releaseQueuedEvents()
{
    std::deque<HotplugEvent> left;
    {
        std::lock_guard lock (queueMutex);
        left.swap (hotplugQueue);
    }
    for (const auto& event : left)
        libusb_unref_device (event.device);
}

// --- threads ---------------------------------------------------------------------------------------------

void USBManagerImpl::eventThreadMain()
{
    PAL_VRB ("++ Pal::USBManagerImpl::eventThreadMain()");
    // Split into seconds and microseconds below: 1500 ms becomes 1500000 µs, giving a timeval of 1
    // s and 500000 µs; the loop checks its flag at least that often.
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds> (timing.eventTimeout);

    while (eventThreadRunning)
    {
        try
        {
            timeval tv { static_cast<time_t> (limit.count() / 1000000),
                         static_cast<suseconds_t> (limit.count() % 1000000) };
            // Hot-plug callbacks and interrupt completions run on this thread, inside this call.
            if (const int result = libusb_handle_events_timeout_completed (context, &tv, nullptr); result != 0)
                PAL_ERR ("Error handling libusb events: %d", result);
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Unknown error while handling libusb events: %s", e.what());
        }
        catch (...)
        {
            PAL_ERR ("Unknown error while handling libusb events: not a standard exception");
        }
    }

    PAL_VRB ("-- Pal::USBManagerImpl::eventThreadMain()");
}

void USBManagerImpl::workThreadMain()
{
    PAL_VRB ("++ Pal::USBManagerImpl::workThreadMain()");
    if (runState.load() == Stopped)
        return;

    do
    {
        wakeUp.wait();
        // Checked before the pass so that the wake-up sent by shutdown runs no further pass.
        if (runState.load() == Stopped)
            break;
        workerPass();
    } while (runState.load() != Stopped);

    PAL_VRB ("-- Pal::USBManagerImpl::workThreadMain()");
}

void USBManagerImpl::workerPass()
{
    // Whatever happens in this pass, it releases a start-up that waits for it.
    struct EndFirstPass
    {
        // The destructor runs on every way out of the pass, including the early return below, so
        // Starting always becomes Running; the compare-exchange leaves Stopped alone.
        std::atomic<int>& state;
        ~EndFirstPass()
        {
            int starting = Starting;
            state.compare_exchange_strong (starting, Running);
        }
    } endFirstPass { runState };

    std::deque<HotplugEvent> batch;
    {
        std::lock_guard lock (queueMutex);
        // Taking the whole queue lets callbacks queue new events while this batch is handled
        // without queueMutex held.
        batch.swap (hotplugQueue);
    }

    for (const auto& event : batch)
    {
        // A failing event holds up neither the later ones nor the notifications.
        if (runState.load() != Stopped)
        {
            if (event.kind == HotplugEvent::Arrived)
                onWorker ("handling its arrival", event.device, [&] { deviceArrived (event.device); });
            else
                onWorker ("handling its removal", event.device, [&] { deviceRemoved (event.device); });
        }
        // Runs even when handling was skipped because of Stopped, balancing the reference from
        // queueEvent.
        libusb_unref_device (event.device);
    }

    if (runState.load() == Stopped)
        return;

    // Held across delivery so that deviceRemoved cannot take a device out while its notifications
    // are being sent; delegate callbacks therefore run with the list locked.
    std::lock_guard lock (deviceListMutex);
    for (auto& entry : devices)
    {
        onWorker ("delivering its notifications", entry.usbDevice,
                  [&]
                  {
                      // sendDeviceNotifications takes and clears the pending bits itself.
                      if (entry.device->hasNotificationsPending())
                          entry.device->sendDeviceNotifications();
                  });
    }
}

// --- hot-plug --------------------------------------------------------------------------------------------

int LIBUSB_CALL USBManagerImpl::onDeviceArrived (libusb_context*, libusb_device* device, libusb_hotplug_event,
                                                 void* userData)
{
    PAL_INF ("Device arrived notification from libusb");
    static_cast<USBManagerImpl*> (userData)->queueEvent (HotplugEvent::Arrived, device);
    // A non-zero return would make libusb deregister the callback.
    return 0;
}

int LIBUSB_CALL USBManagerImpl::onDeviceRemoved (libusb_context*, libusb_device* device, libusb_hotplug_event,
                                                 void* userData)
{
    PAL_INF ("Device removed notification from libusb");
    static_cast<USBManagerImpl*> (userData)->queueEvent (HotplugEvent::Removed, device);
    return 0;
}

void USBManagerImpl::queueEvent (HotplugEvent::Kind kind, libusb_device* device)
{
    // The callback's device is only valid during the callback: keep it until the worker is done.
    libusb_ref_device (device);
    {
        std::lock_guard lock (queueMutex);
        hotplugQueue.push_back ({ kind, device });
    }
    // The worker wakes for each queued event; the pass itself then drains everything queued so
    // far.
    wakeUp.notify();
}

void USBManagerImpl::onDeviceSignallingInterrupt()
{
    // Reached through USBDevice::onInterruptWord, on the event thread, when an interrupt word
    // carries notification bits; the worker then delivers them.
    wakeUp.notify();
}

void USBManagerImpl::deviceArrived (libusb_device* usbDevice)
{
    PAL_VRB ("++ Pal::USBManagerImpl::deviceArrived(0x%llx)", pointerValue (usbDevice));

    libusb_device_descriptor descriptor {};
    if (const int result = libusb_get_device_descriptor (usbDevice, &descriptor); result < 0)
    {
        PAL_ERR ("Error getting device descriptor: %d", result);
        // The event is simply dropped; workerPass still releases its device reference.
        return;
    }

    {
        // libusb may report a device present at start-up twice.
        std::lock_guard lock (deviceListMutex);
        for (const auto& entry : devices)
            if (entry.usbDevice == usbDevice)
                return;
    }

    // With no delegate every product of the vendor is taken.
    if (delegate != nullptr && ! delegate->supportsUsbDevice (descriptor.idProduct))
    {
        PAL_VRB ("0x%llx: Not supported device", pointerValue (usbDevice));
        return;
    }

    libusb_device_handle* handle = nullptr;
    if (const int result = libusb_open (usbDevice, &handle); result < 0)
    {
        // On Linux the device node belongs to root unless a udev rule grants it to the user: say so,
        // or the unit just never shows up.
        if (result == LIBUSB_ERROR_ACCESS)
            PAL_ERR ("Cannot open USB device %04x:%04x: permission denied (LIBUSB_ERROR_ACCESS); "
                     "install the udev rule that grants the logged-in user access to it",
                     descriptor.idVendor, descriptor.idProduct);
        else
            PAL_ERR ("Cannot open USB device %04x:%04x: %s", descriptor.idVendor, descriptor.idProduct,
                     libusbErrorName (result).c_str());
        return;
    }

    // The device is given this manager as its interrupt handler, so its notifications wake this
    // worker.
    auto device = std::make_shared<USBDevice> (handle, usbDevice, this, timing);

    bool added = false;
    {
        std::lock_guard lock (deviceListMutex);
        // The delegate learns of the device before it is initialised, with the list locked so that
        // a duplicate arrival cannot interleave. The entry takes its own reference because the
        // queued event's one is dropped after the pass.
        try
        {
            if (delegate != nullptr)
                delegate->deviceAdded (device);
            device->initialise();
            devices.push_back ({ device, libusb_ref_device (usbDevice) });
            added = true;
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Error initialising device: %s", e.what());
        }
    }

    // A device that failed is not in the list and took no reference, so only its shutdown, the
    // announcement and closing its handle remain.
    if (! added)
    {
        // Off its audio device and unmounted before the application lets go of what it made for
        // it, so that no audio notification reaches that; and with the list unlocked.
        onWorker ("shutting it down after its initialisation failed", usbDevice, [&] { device->shutdown(); });
        onWorker ("telling the application it failed", usbDevice,
                  [&]
                  {
                      if (delegate != nullptr)
                          delegate->deviceRemoved (device);
                  });
        libusb_close (handle);
        PAL_ERR ("Error creating device");
    }

    PAL_VRB ("-- Pal::USBManagerImpl::deviceArrived(0x%llx)", pointerValue (usbDevice));
}

void USBManagerImpl::deviceRemoved (libusb_device* usbDevice)
{
    PAL_VRB ("++ Pal::USBManagerImpl::deviceRemoved(0x%llx)", pointerValue (usbDevice));

    // Taken out under the lock, then shut down, announced and released with the list unlocked.
    std::vector<Entry> removed;
    {
        std::lock_guard lock (deviceListMutex);
        // Every entry with this pointer is taken out, not only the first.
        for (auto it = devices.begin(); it != devices.end();)
        {
            if (it->usbDevice != usbDevice)
            {
                ++it;
                continue;
            }
            removed.push_back (std::move (*it));
            it = devices.erase (it);
        }
    }

    for (auto& entry : removed)
    {
        onWorker ("shutting it down after its removal", usbDevice, [&] { entry.device->shutdown(); });
        onWorker ("telling the application it was removed", usbDevice,
                  [&]
                  {
                      if (delegate != nullptr)
                          delegate->deviceRemoved (entry.device);
                  });
        // Closed after shutdown and the announcement, so that neither runs on a closed handle.
        libusb_close (entry.device->getUsbHandle());
        libusb_unref_device (entry.usbDevice);
    }
    removed.clear();

    PAL_VRB ("-- Pal::USBManagerImpl::deviceRemoved(0x%llx)", pointerValue (usbDevice));
}

} // namespace Pal
