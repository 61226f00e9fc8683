/*
 * Declares a libusb-backed USB manager that splits hot-plug handling between two threads: static
 * libusb hot-plug callbacks turn arrivals and removals into HotplugEvent records in a
 * mutex-guarded queue, and a worker thread, woken through an event, turns them into device
 * entries. The device list and the event queue each have their own mutex, so callbacks can queue
 * events while the worker changes entries.
 */
#pragma once

#include <utils/WaitableEvent.h>
#include "pal/USBDevice.h"
#include "pal/USBManager.h"

#include <libusb.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Pal
{

struct HotplugEvent
{
    enum Kind : int
    {
        Arrived = 0,
        Removed = 1
    };

    Kind kind = Arrived;
    /** Referenced by the hot-plug callback until the worker has handled the event. */
    libusb_device* device = nullptr;
};

class USBManagerImpl : public USBManager, public USBDeviceInterruptHandler
{
public:
    enum RunState : int
    {
        Stopped = 0,
        Starting = 1,
        Running = 2
    };

    USBManagerImpl (SystemDelegate* delegate, UsbTiming timing);
    ~USBManagerImpl() override;

    void initialise() override;
    void shutdown() override;
    void onDeviceSignallingInterrupt() override;

private:
    struct Entry
    {
        std::shared_ptr<USBDevice> device;
        libusb_device* usbDevice = nullptr; // one reference held by the entry
    };

    // Static so libusb can call them as plain C callbacks; the void* carries the user data given
    // at registration, and libusb deregisters a hot-plug callback that returns nonzero.
    static int LIBUSB_CALL onDeviceArrived (libusb_context*, libusb_device*, libusb_hotplug_event, void*);
    static int LIBUSB_CALL onDeviceRemoved (libusb_context*, libusb_device*, libusb_hotplug_event, void*);
    void queueEvent (HotplugEvent::Kind kind, libusb_device* device);

    void eventThreadMain();
    void workThreadMain();
    void workerPass();
    void deviceArrived (libusb_device* device);
    void deviceRemoved (libusb_device* device);
    bool areDevicesConnected();
    void waitForFirstPass();
    void releaseQueuedEvents();

    const UsbTiming timing;
    libusb_context* context = nullptr;
    libusb_hotplug_callback_handle arrivalCallback = 0;
    libusb_hotplug_callback_handle removalCallback = 0;
    // Holds RunState values as a plain int so that std::atomic can store them.
    std::atomic<int> runState { Stopped };
    std::atomic<bool> eventThreadRunning { false };
    std::thread eventThread;
    std::thread workThread;
    utils::WaitableEvent wakeUp;

    std::mutex deviceListMutex;
    std::vector<Entry> devices;

    std::mutex queueMutex;
    std::deque<HotplugEvent> hotplugQueue;
};

} // namespace Pal
