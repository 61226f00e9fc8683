// The emulated Kalmora as a real USB device: the emulator's USB face sits on the libusb shim's in-process
// bus, and this program bridges it to a FunctionFS gadget on the kernel's device controller. Standard
// requests are answered by the kernel from what the gadget declared; the vendor interface's control
// requests go to the emulator through the shim's libusb API, and the emulator's interrupt words go out on
// the gadget's interrupt endpoint. When the emulated device leaves and re-joins its bus (unplug, reset),
// the gadget is unbound and bound again, so the host sees a departure and a new enumeration.
//
// Orders come from the test over a UNIX socket, one line each, answered with "ok [value]" or "error ...":
//   plug                 attach; answered once the host has configured the device
//   unplug               detach; answered once the controller has let go
//   notify <bits>        the device raises notification bits (hexadecimal)
//   get <member> <i>     an app-space element as the device holds it
//   enumerations         how often the host configured the device

#include "FunctionFsGadget.h"

#include <kalmora-emulator/Emulator.h>
#include <kalmora-emulator/UsbFace.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <usbshim/Bus.h>

#include <libusb.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

namespace emu = kalmora::emulator;

void log (const std::string& text)
{
    std::fprintf (stderr, "gadget: %s\n", text.c_str());
}

/** Bus events of the shim, handed from the shim's event thread to the main thread. */
class Inbox
{
public:
    struct Event
    {
        bool arrived = false;
        libusb_device* device = nullptr; // referenced
    };

    Inbox()
        : wakeFile (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        if (wakeFile < 0)
            throw std::system_error (errno, std::generic_category(), "eventfd");
    }

    ~Inbox() { ::close (wakeFile); }

    void post (Event event)
    {
        {
            std::lock_guard lock (mutex);
            events.push_back (event);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFile, &one, sizeof (one));
    }

    std::deque<Event> take()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read (wakeFile, &count, sizeof (count));
        std::lock_guard lock (mutex);
        return std::exchange (events, {});
    }

    int file() const { return wakeFile; }

private:
    const int wakeFile;
    std::mutex mutex;
    std::deque<Event> events;
};

/** Writes interrupt packets to the gadget on a thread of its own, since each write waits for the host.
    Packets queued while the host has not configured the device are dropped, as a real endpoint would
    never have sent them. Owned by main; joined before the gadget goes. */
class InterruptWriter
{
public:
    ~InterruptWriter() { stop(); }

    void start (realusb::FunctionFsGadget& target)
    {
        gadget = &target;
        worker = std::thread ([this] { run(); });
    }

    void stop()
    {
        {
            std::lock_guard lock (mutex);
            stopping = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
    }

    void setEnabled (bool on)
    {
        std::lock_guard lock (mutex);
        enabled = on;
        if (! on)
            packets.clear();
    }

    void post (std::vector<std::uint8_t> packet)
    {
        {
            std::lock_guard lock (mutex);
            if (! enabled)
                return;
            packets.push_back (std::move (packet));
        }
        changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock (mutex);
        for (;;)
        {
            changed.wait (lock, [this] { return stopping || ! packets.empty(); });
            if (stopping)
                return;
            auto packet = std::move (packets.front());
            packets.pop_front();
            lock.unlock();
            if (! gadget->sendInterrupt (packet))
                log ("interrupt packet not taken by the host: " + std::string (std::strerror (errno)));
            lock.lock();
        }
    }

    realusb::FunctionFsGadget* gadget = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<std::uint8_t>> packets;
    bool enabled = false;
    bool stopping = false;
    std::thread worker;
};

/** The emulated device as the shim's libusb shows it: found by hot-plug, opened, its vendor interface's
    control requests forwarded and its interrupt endpoint kept read. Used from the main thread; the
    interrupt completions run on the shim's event thread. */
class ShimSide
{
public:
    ShimSide (Inbox& inbox, InterruptWriter& writer)
        : inbox (inbox)
        , writer (writer)
    {
        if (const int result = libusb_init (&context); result < 0)
            throw std::runtime_error (std::string ("libusb_init on the shim: ") + libusb_error_name (result));
        const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        if (const int result = libusb_hotplug_register_callback (
                context, events, LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                LIBUSB_HOTPLUG_MATCH_ANY, &ShimSide::hotplug, this, &hotplugHandle);
            result < 0)
            throw std::runtime_error (std::string ("hot-plug registration on the shim: ") + libusb_error_name (result));
        eventThread = std::thread (
            [this]
            {
                while (running)
                {
                    timeval limit { 1, 0 };
                    libusb_handle_events_timeout_completed (context, &limit, nullptr);
                }
            });
    }

    ~ShimSide()
    {
        close();
        libusb_hotplug_deregister_callback (context, hotplugHandle);
        running = false;
        libusb_interrupt_event_handler (context);
        eventThread.join();
        libusb_exit (context);
    }

    /** Opens the arrived device and starts reading its interrupt endpoint; its identity for the gadget. */
    realusb::GadgetIdentity open (libusb_device* device)
    {
        close();
        libusb_device_descriptor descriptor {};
        check (libusb_get_device_descriptor (device, &descriptor), "device descriptor");
        check (libusb_open (device, &handle), "open");

        realusb::GadgetIdentity identity;
        identity.vendorId = descriptor.idVendor;
        identity.productId = descriptor.idProduct;
        identity.bcdDevice = descriptor.bcdDevice;
        identity.deviceClass = descriptor.bDeviceClass;
        identity.deviceSubClass = descriptor.bDeviceSubClass;
        identity.deviceProtocol = descriptor.bDeviceProtocol;
        identity.manufacturer = text (descriptor.iManufacturer);
        identity.product = text (descriptor.iProduct);
        identity.serialNumber = text (descriptor.iSerialNumber);

        libusb_config_descriptor* config = nullptr;
        check (libusb_get_active_config_descriptor (device, &config), "configuration descriptor");
        std::optional<std::uint8_t> found;
        for (int i = 0; i < config->bNumInterfaces; ++i)
        {
            const auto& setting = config->interface[i].altsetting[0];
            if (setting.bInterfaceClass == identity.interfaceClass &&
                setting.bInterfaceSubClass == identity.interfaceSubClass && setting.bNumEndpoints == 1)
            {
                found = setting.bInterfaceNumber;
                endpoint = setting.endpoint[0].bEndpointAddress;
                identity.interruptMaxPacket = setting.endpoint[0].wMaxPacketSize;
            }
        }
        libusb_free_config_descriptor (config);
        if (! found)
            throw std::runtime_error ("the emulated device has no vendor interface");
        vendorInterface = *found;
        check (libusb_claim_interface (handle, vendorInterface), "claim");

        auto* transfer = libusb_alloc_transfer (0);
        libusb_fill_interrupt_transfer (transfer, handle, endpoint, interruptBuffer.data(),
                                        static_cast<int> (interruptBuffer.size()), &ShimSide::interruptDone, this, 0);
        {
            std::lock_guard lock (transferMutex);
            interruptTransfer = transfer;
        }
        if (const int result = libusb_submit_transfer (transfer); result < 0)
        {
            releaseTransfer (transfer);
            throw std::runtime_error (std::string ("interrupt transfer on the shim: ") + libusb_error_name (result));
        }
        return identity;
    }

    /** Waits for the interrupt transfer to end (the device left, or it is cancelled) and closes. */
    void close()
    {
        if (handle == nullptr)
            return;
        {
            std::unique_lock lock (transferMutex);
            if (interruptTransfer != nullptr)
                libusb_cancel_transfer (interruptTransfer);
            transferDone.wait (lock, [this] { return interruptTransfer == nullptr; });
        }
        libusb_release_interface (handle, vendorInterface);
        libusb_close (handle);
        handle = nullptr;
    }

    /** A vendor-interface request for the emulated device: the gadget's interface 0 is its vendor interface. */
    int control (const usb_ctrlrequest& setup, std::span<std::uint8_t> data)
    {
        if (handle == nullptr)
            return LIBUSB_ERROR_NO_DEVICE;
        const std::uint16_t index = (setup.bRequestType & USB_RECIP_MASK) == USB_RECIP_INTERFACE
                                        ? std::uint16_t (vendorInterface)
                                        : std::uint16_t (setup.wIndex);
        return libusb_control_transfer (handle, setup.bRequestType, setup.bRequest, setup.wValue, index, data.data(),
                                        static_cast<std::uint16_t> (data.size()), 2000);
    }

private:
    static int LIBUSB_CALL hotplug (libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self)
    {
        auto& side = *static_cast<ShimSide*> (self);
        side.inbox.post ({ event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device (device) });
        return 0;
    }

    static void LIBUSB_CALL interruptDone (libusb_transfer* transfer)
    {
        auto& side = *static_cast<ShimSide*> (transfer->user_data);
        if (transfer->status == LIBUSB_TRANSFER_COMPLETED)
        {
            side.writer.post (std::vector<std::uint8_t> (transfer->buffer, transfer->buffer + transfer->actual_length));
            if (libusb_submit_transfer (transfer) == 0)
                return;
        }
        side.releaseTransfer (transfer);
    }

    void releaseTransfer (libusb_transfer* transfer)
    {
        libusb_free_transfer (transfer);
        {
            std::lock_guard lock (transferMutex);
            interruptTransfer = nullptr;
        }
        transferDone.notify_all();
    }

    std::string text (std::uint8_t index)
    {
        if (index == 0)
            return {};
        std::array<unsigned char, 256> buffer {};
        const int n = libusb_get_string_descriptor_ascii (handle, index, buffer.data(), int (buffer.size()));
        check (n, "string descriptor");
        return std::string (reinterpret_cast<const char*> (buffer.data()), static_cast<std::size_t> (n));
    }

    static void check (int result, const char* what)
    {
        if (result < 0)
            throw std::runtime_error (std::string ("shim ") + what + ": " + libusb_error_name (result));
    }

    Inbox& inbox;
    InterruptWriter& writer;
    libusb_context* context = nullptr;
    libusb_hotplug_callback_handle hotplugHandle = 0;
    std::atomic<bool> running { true };
    std::thread eventThread;

    libusb_device_handle* handle = nullptr;
    std::uint8_t vendorInterface = 0;
    std::uint8_t endpoint = 0;
    std::array<std::uint8_t, 8> interruptBuffer {};
    std::mutex transferMutex;
    std::condition_variable transferDone;
    libusb_transfer* interruptTransfer = nullptr;
};

struct Arguments
{
    std::string socketPath = "/run/kalmora-gadget.sock";
    emu::Model model = emu::Model::Two;
};

Arguments parse (int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--socket")
            a.socketPath = value;
        else if (key == "--model")
            a.model = value == "one" ? emu::Model::One : emu::Model::Two;
        else
            throw std::invalid_argument ("unknown option " + key);
    }
    return a;
}

int listenOn (const std::string& path)
{
    const int server = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
    ::unlink (path.c_str());
    if (server < 0 || ::bind (server, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
        ::listen (server, 4) != 0)
        throw std::system_error (errno, std::generic_category(), "listen on " + path);
    return server;
}

/** The device program: the emulator, the two sides of the bridge and the order socket. Lives on the main
    thread. */
class Bridge
{
public:
    explicit Bridge (const Arguments& arguments)
        : model (std::make_shared<emu::Emulator> (emu::Emulator::Options { arguments.model }))
        , firmware (*model)
        , face (emu::UsbFace::create (model))
        , shim (inbox, writer)
        , server (listenOn (arguments.socketPath))
    {
    }

    ~Bridge()
    {
        writer.stop();
        if (client >= 0)
            ::close (client);
        ::close (server);
    }

    void run()
    {
        log ("ready");
        for (;;)
        {
            std::vector<pollfd> files { { inbox.file(), POLLIN, 0 }, { server, POLLIN, 0 } };
            if (gadget)
                files.push_back ({ gadget->ep0(), POLLIN, 0 });
            if (client >= 0)
                files.push_back ({ client, POLLIN, 0 });
            if (::poll (files.data(), files.size(), -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                throw std::system_error (errno, std::generic_category(), "poll");
            }
            for (const auto& f : files)
            {
                if (f.revents == 0)
                    continue;
                if (f.fd == inbox.file())
                    handleBusEvents();
                else if (f.fd == server)
                    accept();
                else if (gadget && f.fd == gadget->ep0())
                    handleEp0();
                else if (f.fd == client && ! handleOrders())
                    return;
            }
        }
    }

private:
    void handleBusEvents()
    {
        for (const auto& event : inbox.take())
        {
            try
            {
                if (event.arrived)
                    arrive (event.device);
                else
                    leave();
            }
            catch (const std::exception& e)
            {
                log (std::string ("handling a bus ") + (event.arrived ? "arrival" : "departure") +
                     " failed: " + e.what());
                answerPending ("error " + std::string (e.what()));
            }
            libusb_unref_device (event.device);
        }
    }

    void arrive (libusb_device* device)
    {
        const auto identity = shim.open (device);
        if (! gadget)
        {
            gadget = std::make_unique<realusb::FunctionFsGadget> (identity);
            writer.start (*gadget);
        }
        gadget->bind();
    }

    void leave()
    {
        // The shim's device is gone: so is the gadget, and any word still queued for the old host session.
        writer.setEnabled (false);
        shim.close();
        if (gadget)
            gadget->unbind();
        if (pendingOrder == "unplug")
            answerPending ("ok");
    }

    void handleEp0()
    {
        const auto event = gadget->readEvent();
        if (! event)
            return;
        using Kind = realusb::Ep0Event::Kind;
        switch (event->kind)
        {
        case Kind::enable:
            ++enumerations;
            writer.setEnabled (true);
            if (pendingOrder == "plug")
                answerPending ("ok");
            break;
        case Kind::disable:
        case Kind::unbind:
            writer.setEnabled (false);
            break;
        case Kind::setup:
            serveSetup (event->setup);
            break;
        default:
            break;
        }
    }

    void serveSetup (const usb_ctrlrequest& setup)
    {
        std::vector<std::uint8_t> data (setup.wLength, 0);
        if ((setup.bRequestType & USB_DIR_IN) != 0)
        {
            const int n = shim.control (setup, data);
            if (n < 0)
                gadget->stallIn();
            else if (! gadget->answerIn (std::span (data).first (static_cast<std::size_t> (n))))
                log ("answer to request " + std::to_string (setup.bRequest) + " not taken: " + std::strerror (errno));
            return;
        }
        // The data has to be read before the emulator can see it, which ends the status stage: from here
        // on the request can no longer be refused.
        if (! gadget->receiveOut (data))
        {
            log ("data of request " + std::to_string (setup.bRequest) + " not received: " + std::strerror (errno));
            return;
        }
        if (const int n = shim.control (setup, data); n < 0)
            log ("request " + std::to_string (setup.bRequest) +
                 " refused after its status stage: " + libusb_error_name (n));
    }

    void accept()
    {
        const int incoming = ::accept4 (server, nullptr, nullptr, SOCK_CLOEXEC);
        if (incoming < 0)
            return;
        if (client >= 0)
            ::close (client);
        client = incoming;
        received.clear();
    }

    /** False when the program should end. */
    bool handleOrders()
    {
        char buffer[256];
        const auto n = ::read (client, buffer, sizeof (buffer));
        if (n <= 0)
        {
            ::close (client);
            client = -1;
            pendingOrder.clear();
            return true;
        }
        received.append (buffer, static_cast<std::size_t> (n));
        for (auto end = received.find ('\n'); end != std::string::npos; end = received.find ('\n'))
        {
            const auto line = received.substr (0, end);
            received.erase (0, end + 1);
            if (line == "quit")
            {
                reply ("ok");
                return false;
            }
            try
            {
                order (line);
            }
            catch (const std::exception& e)
            {
                reply ("error " + line + ": " + e.what());
            }
        }
        return true;
    }

    void order (const std::string& line)
    {
        std::istringstream in (line);
        std::string verb;
        in >> verb;
        if (verb == "plug")
        {
            if (face->isPlugged())
                return reply ("ok");
            pendingOrder = verb;
            face->plug();
        }
        else if (verb == "unplug")
        {
            if (! face->isPlugged())
                return reply ("ok");
            pendingOrder = verb;
            face->unplug();
        }
        else if (verb == "notify")
        {
            std::uint32_t bits = 0;
            in >> std::hex >> bits;
            model->raiseNotification (bits);
            reply ("ok");
        }
        else if (verb == "get")
        {
            std::string member;
            std::uint32_t index = 0;
            in >> member >> index;
            reply ("ok " + std::to_string (firmware.get (member, { index })));
        }
        else if (verb == "enumerations")
            reply ("ok " + std::to_string (enumerations));
        else
            reply ("error unknown order: " + line);
    }

    void answerPending (const std::string& text)
    {
        if (pendingOrder.empty())
            return;
        pendingOrder.clear();
        reply (text);
    }

    void reply (const std::string& text)
    {
        if (client < 0)
            return;
        const auto line = text + "\n";
        if (::write (client, line.data(), line.size()) != static_cast<ssize_t> (line.size()))
            log ("reply not sent: " + std::string (std::strerror (errno)));
    }

    const std::shared_ptr<emu::Emulator> model;
    emu::appspace::AppSpace firmware;
    const std::shared_ptr<emu::UsbFace> face;
    Inbox inbox;
    InterruptWriter writer;
    ShimSide shim;
    std::unique_ptr<realusb::FunctionFsGadget> gadget;
    const int server;
    int client = -1;
    std::string received;
    std::string pendingOrder;
    std::size_t enumerations = 0;
};

} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);
    try
    {
        Bridge bridge (parse (argc, argv));
        bridge.run();
        return 0;
    }
    catch (const std::exception& e)
    {
        log (std::string ("stopped: ") + e.what());
        return 1;
    }
}
