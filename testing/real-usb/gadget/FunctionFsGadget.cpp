/*
 * Makes this Linux machine act as a USB device for tests, through configfs and FunctionFS. The
 * constructor creates the gadget, its strings, one configuration and an ffs function linked into
 * it, then mounts FunctionFS. It writes the interface descriptors and an empty string table to ep0
 * and opens ep1 for interrupt packets. bind() and unbind() attach the gadget to the first device
 * controller found, or detach it, by writing its UDC file. Control traffic is handled by reading
 * events with readEvent() and answering a setup request with answerIn(), receiveOut() or
 * stallIn().
 */
#include "FunctionFsGadget.h"

#include <linux/usb/functionfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace realusb
{

namespace
{
    namespace fs = std::filesystem;

    const char* const configfsRoot = "/sys/kernel/config/usb_gadget";
    const char* const gadgetName = "kalmora";

    // Reads the current errno, so it must run before anything that could change errno.
    [[noreturn]] void fail (const std::string& what)
    {
        throw std::system_error (errno, std::generic_category(), what);
    }

    // The whole text must go out in one write(); a short write fails as well as an error.
    void writeFile (const std::string& path, const std::string& text)
    {
        const int file = ::open (path.c_str(), O_WRONLY);
        if (file < 0)
            fail ("open " + path);
        const auto written = ::write (file, text.data(), text.size());
        // Saved because close() may overwrite errno before fail() reads it.
        const int error = errno;
        ::close (file);
        if (written != static_cast<ssize_t> (text.size()))
        {
            errno = error;
            fail ("write " + path + " (" + text + ")");
        }
    }

    // At least four hex digits after 0x; for example 0x200 becomes "0x0200".
    std::string hex (unsigned value)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "0x%04x", value);
        return text;
    }

    // Takes whichever entry directory iteration yields first, and that order is unspecified;
    // throws if there are no controllers.
    std::string firstUdc()
    {
        for (const auto& entry : fs::directory_iterator ("/sys/class/udc"))
            return entry.path().filename().string();
        throw std::runtime_error ("no USB device controller in /sys/class/udc");
    }

    /** FunctionFS descriptors, format 2: the same interface at full and high speed. The endpoint number
        names the endpoint file; the controller chooses the address the host sees. */
    struct __attribute__ ((packed)) InterfaceSet
    {
        usb_interface_descriptor interface;
        usb_endpoint_descriptor_no_audio endpoint;
    };

    // Laid out exactly as FunctionFS reads it: the v2 header, one count for each speed flagged in
    // it, then that speed's descriptors. Packed so no padding enters the written bytes.
    struct __attribute__ ((packed)) Descriptors
    {
        usb_functionfs_descs_head_v2 header;
        __le32 fullSpeedCount;
        __le32 highSpeedCount;
        InterfaceSet fullSpeed;
        InterfaceSet highSpeed;
    };

    // One interface with a single interrupt IN endpoint numbered 1, which is why ep1 is the file
    // sendInterrupt() writes to.
    InterfaceSet interfaceSet (const GadgetIdentity& identity, std::uint8_t interval)
    {
        InterfaceSet set {};
        set.interface.bLength = sizeof (set.interface);
        set.interface.bDescriptorType = USB_DT_INTERFACE;
        set.interface.bInterfaceNumber = 0;
        set.interface.bNumEndpoints = 1;
        set.interface.bInterfaceClass = identity.interfaceClass;
        set.interface.bInterfaceSubClass = identity.interfaceSubClass;
        set.endpoint.bLength = sizeof (set.endpoint);
        set.endpoint.bDescriptorType = USB_DT_ENDPOINT;
        set.endpoint.bEndpointAddress = 1 | USB_DIR_IN;
        set.endpoint.bmAttributes = USB_ENDPOINT_XFER_INT;
        set.endpoint.wMaxPacketSize = identity.interruptMaxPacket;
        set.endpoint.bInterval = interval;
        return set;
    }

    // Header only; the value-initialized string and language counts stay zero.
    struct __attribute__ ((packed)) NoStrings
    {
        usb_functionfs_strings_head header;
    };
} // namespace

FunctionFsGadget::FunctionFsGadget (const GadgetIdentity& identity)
    : gadgetDir (std::string (configfsRoot) + "/" + gadgetName)
    , mountDir (std::string ("/dev/ffs-") + gadgetName)
    , udcName (firstUdc())
{
    // Each step tolerates what an earlier run left behind: create_directories skips existing
    // directories, the link is made only if missing, and a mount failing with EBUSY is accepted.
    fs::create_directories (gadgetDir);
    writeFile (gadgetDir + "/idVendor", hex (identity.vendorId));
    writeFile (gadgetDir + "/idProduct", hex (identity.productId));
    writeFile (gadgetDir + "/bcdDevice", hex (identity.bcdDevice));
    writeFile (gadgetDir + "/bcdUSB", hex (0x0200));
    writeFile (gadgetDir + "/bDeviceClass", hex (identity.deviceClass));
    writeFile (gadgetDir + "/bDeviceSubClass", hex (identity.deviceSubClass));
    writeFile (gadgetDir + "/bDeviceProtocol", hex (identity.deviceProtocol));

    const auto strings = gadgetDir + "/strings/0x409";
    fs::create_directories (strings);
    writeFile (strings + "/manufacturer", identity.manufacturer);
    writeFile (strings + "/product", identity.product);
    writeFile (strings + "/serialnumber", identity.serialNumber);

    const auto config = gadgetDir + "/configs/c.1";
    fs::create_directories (config);
    writeFile (config + "/MaxPower", "100");

    const auto function = gadgetDir + "/functions/ffs." + gadgetName;
    fs::create_directories (function);
    const auto link = config + "/ffs." + gadgetName;
    if (! fs::exists (link))
        fs::create_directory_symlink (function, link);

    fs::create_directories (mountDir);
    if (::mount (gadgetName, mountDir.c_str(), "functionfs", 0, nullptr) != 0 && errno != EBUSY)
        fail ("mount functionfs at " + mountDir);

    ep0File = ::open ((mountDir + "/ep0").c_str(), O_RDWR);
    if (ep0File < 0)
        fail ("open ep0");

    // FunctionFS must read the descriptors and then the strings on ep0 before it creates the ep1
    // file, so this order cannot change.
    Descriptors descriptors {};
    descriptors.header.magic = FUNCTIONFS_DESCRIPTORS_MAGIC_V2;
    descriptors.header.length = sizeof (descriptors);
    descriptors.header.flags = FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC;
    // Two descriptors per speed: the interface and its endpoint.
    descriptors.fullSpeedCount = 2;
    descriptors.highSpeedCount = 2;
    descriptors.fullSpeed = interfaceSet (identity, 1); // 1 ms
    descriptors.highSpeed = interfaceSet (identity, 4); // 2^(4-1) microframes: 1 ms
    if (::write (ep0File, &descriptors, sizeof (descriptors)) != sizeof (descriptors))
        fail ("write FunctionFS descriptors");

    NoStrings strings0 {};
    strings0.header.magic = FUNCTIONFS_STRINGS_MAGIC;
    strings0.header.length = sizeof (strings0);
    if (::write (ep0File, &strings0, sizeof (strings0)) != sizeof (strings0))
        fail ("write FunctionFS strings");

    // Non-blocking, so sendInterrupt() fails instead of waiting when the endpoint cannot take a
    // packet yet.
    ep1File = ::open ((mountDir + "/ep1").c_str(), O_RDWR | O_NONBLOCK);
    if (ep1File < 0)
        fail ("open ep1");
}

FunctionFsGadget::~FunctionFsGadget()
{
    // writeFile can throw, and a destructor must not let it escape, so the failure is only
    // printed.
    try
    {
        unbind();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "gadget: unbinding at exit failed: %s\n", e.what());
    }
    if (ep1File >= 0)
        ::close (ep1File);
    if (ep0File >= 0)
        ::close (ep0File);
}

// bound is set only after the write succeeds, so after a failed write a retry writes again;
// repeated calls while bound do nothing.
void FunctionFsGadget::bind()
{
    if (bound)
        return;
    writeFile (gadgetDir + "/UDC", udcName);
    bound = true;
}

void FunctionFsGadget::unbind()
{
    if (! bound)
        return;
    // Writing an empty line detaches the gadget from its controller.
    writeFile (gadgetDir + "/UDC", "\n");
    bound = false;
}

std::optional<Ep0Event> FunctionFsGadget::readEvent()
{
    usb_functionfs_event event {};
    // A short or failed read gives nullopt; an unrecognised event type still returns an Ep0Event
    // keeping its default kind, and only setup carries data.
    const auto n = ::read (ep0File, &event, sizeof (event));
    if (n != sizeof (event))
        return std::nullopt;

    Ep0Event result;
    switch (event.type)
    {
    case FUNCTIONFS_BIND:
        result.kind = Ep0Event::Kind::bind;
        break;
    case FUNCTIONFS_UNBIND:
        result.kind = Ep0Event::Kind::unbind;
        break;
    case FUNCTIONFS_ENABLE:
        result.kind = Ep0Event::Kind::enable;
        break;
    case FUNCTIONFS_DISABLE:
        result.kind = Ep0Event::Kind::disable;
        break;
    case FUNCTIONFS_SETUP:
        result.kind = Ep0Event::Kind::setup;
        result.setup = event.u.setup;
        break;
    case FUNCTIONFS_SUSPEND:
        result.kind = Ep0Event::Kind::suspend;
        break;
    case FUNCTIONFS_RESUME:
        result.kind = Ep0Event::Kind::resume;
        break;
    default:
        break;
    }
    return result;
}

// Data stage of a device-to-host request; true only if every byte was written.
bool FunctionFsGadget::answerIn (std::span<const std::uint8_t> data)
{
    return ::write (ep0File, data.data(), data.size()) == static_cast<ssize_t> (data.size());
}

// Data stage of a host-to-device request; true only if exactly the requested number of bytes was
// read.
bool FunctionFsGadget::receiveOut (std::span<std::uint8_t> data)
{
    return ::read (ep0File, data.data(), data.size()) == static_cast<ssize_t> (data.size());
}

void FunctionFsGadget::stallIn()
{
    // Reading on a pending device-to-host request is FunctionFS's way of stalling it.
    [[maybe_unused]] const auto ignored = ::read (ep0File, nullptr, 0);
}

// True only if the whole packet was written in one call; with ep1 non-blocking, a busy endpoint
// gives false at once.
bool FunctionFsGadget::sendInterrupt (std::span<const std::uint8_t> packet)
{
    return ::write (ep1File, packet.data(), packet.size()) == static_cast<ssize_t> (packet.size());
}

} // namespace realusb
