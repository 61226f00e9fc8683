// What the real libusb showed over a Linux kernel's USB stack (the real-USB test, tests/real-usb), held
// here so that the shim keeps behaving the same way. The departure status of a pending transfer is in
// AsyncTests (Transfers.unplugCompletes...).
#include "ShimTestSupport.h"

#include <future>

using namespace shimtest;

namespace
{

class ControllerAddresses : public ShimTest
{
};

// A gadget's controller allocates the endpoints: the function's 0x83 reaches the host as 0x81.
TEST_F (ControllerAddresses, theHostSeesTheBussAddressAndTheFunctionKeepsItsOwn)
{
    bus().setControllerEndpointAddresses (true);
    const auto id = bus().plug (std::make_shared<RecordingFunction>());
    init();
    auto* dev = deviceAt (0);
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ (libusb_get_active_config_descriptor (dev, &config), 0);
    const auto& vendor = config->interface[2].altsetting[0];
    ASSERT_EQ (vendor.bInterfaceNumber, vendorInterface);
    const auto address = vendor.endpoint[0].bEndpointAddress;
    EXPECT_EQ (address, 0x81) << "IN endpoints are numbered from 1 in declaration order";
    EXPECT_EQ (config->interface[1].altsetting[1].endpoint[0].bEndpointAddress, 0x01);
    libusb_free_config_descriptor (config);

    libusb_device_handle* handle = nullptr;
    ASSERT_EQ (libusb_open (dev, &handle), 0);
    unsigned char buffer[8] {};
    auto* transfer = libusb_alloc_transfer (0);
    libusb_fill_interrupt_transfer (transfer, handle, interruptEndpoint, buffer, 8, nullptr, nullptr, 0);
    EXPECT_EQ (libusb_submit_transfer (transfer), LIBUSB_ERROR_NOT_FOUND) << "the function's address is not on the bus";

    libusb_fill_interrupt_transfer (
        transfer, handle, address, buffer, 8, [] (libusb_transfer*) {}, nullptr, 0);
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    ASSERT_TRUE (bus().postInterruptIn (id, interruptEndpoint, { 7 }));
    EXPECT_EQ (bus().queuedInterruptPackets (id, interruptEndpoint), 0u);
    timeval tv { 5, 0 };
    ASSERT_EQ (libusb_handle_events_timeout_completed (ctx, &tv, nullptr), 0);
    EXPECT_EQ (transfer->status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ (buffer[0], 7);

    libusb_free_transfer (transfer);
    libusb_close (handle);
    libusb_unref_device (dev);
    EXPECT_TRUE (exitContext().clean());
}

class LateConfiguration : public ShimTest
{
};

// The hot-plug event can come before the kernel has configured the device.
TEST_F (LateConfiguration, neitherTheActiveConfigurationNorTheInterfacesAreThereAtFirst)
{
    bus().setConfiguredLate (true);
    bus().plug (std::make_shared<RecordingFunction>());
    init();
    auto* dev = deviceAt (0);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ (libusb_open (dev, &handle), 0);
    libusb_config_descriptor* config = nullptr;
    EXPECT_EQ (libusb_get_active_config_descriptor (dev, &config), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ (libusb_get_config_descriptor (dev, 0, &config), 0);
    EXPECT_EQ (config->bNumInterfaces, 3);
    libusb_free_config_descriptor (config);
    EXPECT_EQ (libusb_claim_interface (handle, vendorInterface), LIBUSB_ERROR_NOT_FOUND) << "no interfaces yet";
    ASSERT_EQ (libusb_get_active_config_descriptor (dev, &config), 0) << "configured by now";
    libusb_free_config_descriptor (config);
    EXPECT_EQ (libusb_claim_interface (handle, vendorInterface), 0);
    libusb_release_interface (handle, vendorInterface);
    libusb_close (handle);
    libusb_unref_device (dev);
    EXPECT_TRUE (exitContext().clean());
}

/** Answers device-to-host requests only when the test lets it, and can leave the bus after answering. */
class SlowFunction : public RecordingFunction
{
public:
    int control (const usbshim::SetupPacket& setup, std::span<std::uint8_t> data) override
    {
        entered.set_value();
        answer.get_future().wait();
        const int n = RecordingFunction::control (setup, data);
        if (leaveAfterAnswering)
            usbshim::Bus::instance().unplug (*self);
        return n;
    }

    std::promise<void> entered;
    std::promise<void> answer;
    bool leaveAfterAnswering = false;
    std::optional<usbshim::DeviceId> self;
};

struct DepartureCase
{
    const char* name;
    bool leavesItself; // after answering; otherwise it is unplugged while still answering
    int expected;      // the host's result
};

void PrintTo (const DepartureCase& c, std::ostream* os)
{
    *os << c.name;
}

class DepartureWhileAnswering : public ShimTest, public testing::WithParamInterface<DepartureCase>
{
};

// On Linux the reply has to be on the wire before the device leaves; a reply cut off by the departure
// fails the host's transfer with an I/O error.
TEST_P (DepartureWhileAnswering, theReplyArrivesOnlyIfItWasSentBeforeTheDeviceLeft)
{
    auto function = std::make_shared<SlowFunction>();
    function->setReply ({ 1, 2, 3, 4 });
    function->leaveAfterAnswering = GetParam().leavesItself;
    const auto id = bus().plug (function);
    function->self = id;
    init();
    auto* dev = deviceAt (0);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ (libusb_open (dev, &handle), 0);

    auto host = std::async (std::launch::async,
                            [&]
                            {
                                unsigned char data[4] {};
                                return libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, data, 4, 0);
                            });
    function->entered.get_future().wait();
    if (! GetParam().leavesItself)
        bus().unplug (id);
    function->answer.set_value();
    EXPECT_EQ (host.get(), GetParam().expected);

    libusb_close (handle);
    libusb_unref_device (dev);
    EXPECT_TRUE (exitContext().clean());
}

INSTANTIATE_TEST_SUITE_P (Cases, DepartureWhileAnswering,
                          testing::Values (DepartureCase { "unpluggedWhileAnswering", false, LIBUSB_ERROR_IO },
                                           DepartureCase { "leavesAfterAnswering", true, 4 }),
                          [] (const testing::TestParamInfo<DepartureCase>& p) { return std::string (p.param.name); });

} // namespace
