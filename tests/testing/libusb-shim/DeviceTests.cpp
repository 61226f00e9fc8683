/*
 * Exercises a libusb-style API against a simulated bus: each test plugs RecordingFunction objects
 * onto bus(), calls init() to get ctx, then drives the public libusb_* calls and checks both their
 * results and what the function recorded. Parameterized suites cover the error-name table, ASCII
 * string reads and one injected fault per entry point, while fixtures cover enumeration, handles
 * and control transfers. Bus knobs such as setFault, holdControl, delayControl and the hotplug
 * settings change how later calls behave, so each test sets them just before the calls they
 * target. Most tests give back every list, device and handle before asserting
 * exitContext().clean().
 */
#include <testsupport/Limits.h>

#include "ShimTestSupport.h"

#include <cstring>
#include <optional>
#include <string>

using namespace shimtest;

namespace
{

// One row of the error table: a numeric code and the exact strings libusb_error_name and
// libusb_strerror must give for it.
struct ErrorText
{
    int code;
    const char* name;
    const char* text;
};

// gtest uses this overload to label a failing parameter; printing only the code keeps the label
// short.
void PrintTo (const ErrorText& e, std::ostream* os)
{
    *os << e.code;
}

class ErrorTexts : public ::testing::TestWithParam<ErrorText>
{
};

TEST_P (ErrorTexts, matchTheLibrary)
{
    EXPECT_STREQ (libusb_error_name (GetParam().code), GetParam().name);
    EXPECT_STREQ (libusb_strerror (GetParam().code), GetParam().text);
}

// Covers 0 and each error code from -1 to -12 plus -99, then the positive transfer statuses 3 and
// 5 and the unknown -42; those last three keep their own names but strerror falls back to "Other
// error".
INSTANTIATE_TEST_SUITE_P (
    Codes, ErrorTexts,
    ::testing::Values (
        ErrorText { 0, "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED", "Success" },
        ErrorText { -1, "LIBUSB_ERROR_IO", "Input/Output Error" },
        ErrorText { -2, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter" },
        ErrorText { -3, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)" },
        ErrorText { -4, "LIBUSB_ERROR_NO_DEVICE", "No such device (it may have been disconnected)" },
        ErrorText { -5, "LIBUSB_ERROR_NOT_FOUND", "Entity not found" },
        ErrorText { -6, "LIBUSB_ERROR_BUSY", "Resource busy" },
        ErrorText { -7, "LIBUSB_ERROR_TIMEOUT", "Operation timed out" },
        ErrorText { -8, "LIBUSB_ERROR_OVERFLOW", "Overflow" }, ErrorText { -9, "LIBUSB_ERROR_PIPE", "Pipe error" },
        ErrorText { -10, "LIBUSB_ERROR_INTERRUPTED", "System call interrupted (perhaps due to signal)" },
        ErrorText { -11, "LIBUSB_ERROR_NO_MEM", "Insufficient memory" },
        ErrorText { -12, "LIBUSB_ERROR_NOT_SUPPORTED", "Operation not supported or unimplemented on this platform" },
        ErrorText { -99, "LIBUSB_ERROR_OTHER", "Other error" },
        ErrorText { 3, "LIBUSB_TRANSFER_CANCELLED", "Other error" },
        ErrorText { 5, "LIBUSB_TRANSFER_NO_DEVICE", "Other error" }, ErrorText { -42, "**UNKNOWN**", "Other error" }));

class Enumeration : public shimtest::ShimTest
{
};

// Expects list order to follow plug order, including a device plugged before init, and expects an
// unplugged device to be absent.
TEST_F (Enumeration, listsPluggedDevicesInPlugOrderWithTheirDescriptors)
{
    bus().plug (std::make_shared<RecordingFunction>());
    init();
    bus().plug (std::make_shared<RecordingFunction> (kalmoraLikeDescriptors (0x1234, 0x5678)));
    // Plugged and unplugged again before listing, so the count must stay at 2.
    auto gone = bus().plug (std::make_shared<RecordingFunction>());
    bus().unplug (gone);

    libusb_device** list = nullptr;
    ASSERT_EQ (libusb_get_device_list (ctx, &list), 2);
    // The list carries a null entry after the counted devices.
    EXPECT_EQ (list[2], nullptr);
    libusb_device_descriptor first {}, second {};
    ASSERT_EQ (libusb_get_device_descriptor (list[0], &first), 0);
    ASSERT_EQ (libusb_get_device_descriptor (list[1], &second), 0);
    EXPECT_EQ (first.idVendor, vendorId);
    EXPECT_EQ (first.idProduct, productId);
    EXPECT_EQ (first.iManufacturer, 1);
    EXPECT_EQ (first.iProduct, 2);
    EXPECT_EQ (first.bNumConfigurations, 1);
    EXPECT_EQ (first.bDescriptorType, LIBUSB_DT_DEVICE);
    EXPECT_EQ (second.idVendor, 0x1234);
    EXPECT_EQ (second.idProduct, 0x5678);
    // The second argument 1 unrefs each listed device as the list is freed, so no device reference
    // is left for the exit check.
    libusb_free_device_list (list, 1);
    EXPECT_TRUE (exitContext().clean());
}

/** Notes what the bus shows at the moment the function is told its id. */
class AttachingFunction : public RecordingFunction
{
public:
    explicit AttachingFunction (libusb_context* c)
        : ctx (c)
    {
    }

    // Runs during plug; records the id it was given, whether the bus already reports that id as
    // plugged, and how many devices ctx lists at that moment.
    void attaching (usbshim::DeviceId id) override
    {
        told = id;
        plugged = usbshim::Bus::instance().isPlugged (id);
        libusb_device** list = nullptr;
        listed = libusb_get_device_list (ctx, &list);
        libusb_free_device_list (list, 1);
    }

    // Context the hook lists devices from; set once at construction.
    libusb_context* const ctx;
    std::optional<usbshim::DeviceId> told;
    // Defaults are the opposite of the expected outcome, so a hook that never runs cannot pass the
    // test.
    bool plugged = true;
    ssize_t listed = -1;
};

// The hook sees its own id while isPlugged is still false and the list is empty; only after plug
// returns does the device show.
TEST_F (Enumeration, aFunctionLearnsItsIdBeforeAnyContextSeesIt)
{
    init();
    auto function = std::make_shared<AttachingFunction> (ctx);
    const auto id = bus().plug (function);

    ASSERT_TRUE (function->told.has_value());
    EXPECT_EQ (*function->told, id);
    EXPECT_FALSE (function->plugged);
    EXPECT_EQ (function->listed, 0);
    EXPECT_TRUE (bus().isPlugged (id));
    libusb_device** list = nullptr;
    EXPECT_EQ (libusb_get_device_list (ctx, &list), 1);
    libusb_free_device_list (list, 1);
    EXPECT_TRUE (exitContext().clean());
}

// The default function has three interfaces, where interface 1 has two alternate settings and
// interface 2 is vendor-specific.
TEST_F (Enumeration, configurationGroupsAlternateSettingsUnderTheirInterface)
{
    bus().plug (std::make_shared<RecordingFunction>());
    init();
    auto* dev = deviceAt (0);
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ (libusb_get_active_config_descriptor (dev, &config), 0);

    ASSERT_EQ (config->bNumInterfaces, 3);
    EXPECT_EQ (config->bConfigurationValue, 1);
    // 59 bytes: one 9-byte configuration descriptor, four 9-byte interface descriptors (three
    // interfaces, one with a second alt setting) and two 7-byte endpoint descriptors.
    EXPECT_EQ (config->wTotalLength, 9 + 4 * 9 + 2 * 7);
    EXPECT_EQ (config->interface[1].num_altsetting, 2);
    EXPECT_EQ (config->interface[1].altsetting[1].bAlternateSetting, 1);
    EXPECT_EQ (config->interface[1].altsetting[1].endpoint[0].bEndpointAddress, 0x01);
    const auto& vendor = config->interface[2].altsetting[0];
    EXPECT_EQ (vendor.bInterfaceNumber, vendorInterface);
    EXPECT_EQ (vendor.bInterfaceClass, 0xFF);
    EXPECT_EQ (vendor.bInterfaceSubClass, 0x01);
    ASSERT_EQ (vendor.bNumEndpoints, 1);
    EXPECT_EQ (vendor.endpoint[0].bEndpointAddress, interruptEndpoint);
    EXPECT_EQ (vendor.endpoint[0].bmAttributes & LIBUSB_TRANSFER_TYPE_MASK, LIBUSB_TRANSFER_TYPE_INTERRUPT);
    libusb_free_config_descriptor (config);

    libusb_config_descriptor* byIndex = nullptr;
    // The device has one configuration, so index 1 is NOT_FOUND while index 0 succeeds.
    EXPECT_EQ (libusb_get_config_descriptor (dev, 1, &byIndex), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ (libusb_get_config_descriptor (dev, 0, &byIndex), 0);
    libusb_free_config_descriptor (byIndex);
    // The device taken from deviceAt is unreferenced before the exit check.
    libusb_unref_device (dev);
    EXPECT_TRUE (exitContext().clean());
}

// One read: the string index, the buffer size passed in, the expected return, and the expected
// text or nullptr to skip the content check.
struct StringCase
{
    const char* what;
    std::uint8_t index;
    int bufferSize;
    int expected;
    const char* text;
};

void PrintTo (const StringCase& c, std::ostream* os)
{
    *os << c.what;
}

class Strings : public shimtest::ShimTest, public ::testing::WithParamInterface<StringCase>
{
};

TEST_P (Strings, readAsAscii)
{
    auto d = kalmoraLikeDescriptors();
    d.strings[3] = "Caf\xC3\xA9 \xE2\x82\xAC"; // a Latin-1 letter passes, the euro sign does not
    // Longer than a descriptor can hold: its one-byte length leaves 253 bytes after the header, so
    // at most 126 UTF-16 units come back.
    d.strings[4] = std::string (200, 'x');
    bus().plug (std::make_shared<RecordingFunction> (d));
    init();
    auto* dev = deviceAt (0);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ (libusb_open (dev, &handle), 0);

    unsigned char buffer[256];
    // Filling with 0x55 makes a missing terminator show up as a failed string compare.
    std::memset (buffer, 0x55, sizeof (buffer));
    const auto& c = GetParam();
    // Trace for "truncated to the buffer": a 5-byte buffer holds 4 characters plus the terminator,
    // so the call returns 4 and the buffer holds "Kalm".
    EXPECT_EQ (libusb_get_string_descriptor_ascii (handle, c.index, buffer, c.bufferSize), c.expected);
    if (c.text != nullptr)
    {
        EXPECT_STREQ (reinterpret_cast<const char*> (buffer), c.text);
    }

    libusb_close (handle);
    libusb_unref_device (dev);
}

// "non-ASCII" returns 6 for C, a, f, the 0xE9 byte, a space and '?'; index 0 is the language table
// and is refused, and index 9 has no string so the device stalls.
INSTANTIATE_TEST_SUITE_P (Cases, Strings,
                          ::testing::Values (StringCase { "product", 2, 256, 12, "Kalmora Test" },
                                             StringCase { "truncated to the buffer", 2, 5, 4, "Kalm" },
                                             StringCase { "non-ASCII", 3, 256, 6, "Caf\xE9 ?" },
                                             StringCase { "at most 126 characters", 4, 256, 126, nullptr },
                                             StringCase { "language table index", 0, 256, LIBUSB_ERROR_INVALID_PARAM,
                                                          nullptr },
                                             StringCase { "missing index stalls", 9, 256, LIBUSB_ERROR_PIPE, nullptr }),
                          [] (const auto& testCase)
                          {
                              // gtest test names accept only letters and digits, so "truncated to
                              // the buffer" becomes "truncatedtothebuffer".
                              std::string name = testCase.param.what;
                              std::erase_if (name,
                                             [] (char ch) { return ! std::isalnum (static_cast<unsigned char> (ch)); });
                              return name;
                          });

class Handles : public shimtest::ShimTest
{
};

// Two handles on one device show that an interface claim belongs to one handle at a time.
TEST_F (Handles, claimReleaseAndBusyInterface)
{
    bus().plug (std::make_shared<RecordingFunction>());
    init();
    auto* dev = deviceAt (0);
    libusb_device_handle* first = nullptr;
    libusb_device_handle* second = nullptr;
    ASSERT_EQ (libusb_open (dev, &first), 0);
    ASSERT_EQ (libusb_open (dev, &second), 0);

    // 7 is a number this device lacks, while 40 is refused outright as an invalid parameter.
    EXPECT_EQ (libusb_claim_interface (first, 7), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ (libusb_claim_interface (first, 40), LIBUSB_ERROR_INVALID_PARAM);
    // Releasing an interface that was never claimed is NOT_FOUND.
    EXPECT_EQ (libusb_release_interface (first, vendorInterface), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ (libusb_claim_interface (first, vendorInterface), 0);
    // Claiming again on the handle that already holds the interface succeeds; only another handle
    // is turned away with BUSY.
    EXPECT_EQ (libusb_claim_interface (first, vendorInterface), 0);
    EXPECT_EQ (libusb_claim_interface (second, vendorInterface), LIBUSB_ERROR_BUSY);
    EXPECT_EQ (libusb_release_interface (first, vendorInterface), 0);
    EXPECT_EQ (libusb_claim_interface (second, vendorInterface), 0);
    // Closing a handle gives up its claims.
    libusb_close (second);
    EXPECT_EQ (libusb_claim_interface (first, vendorInterface), 0);

    libusb_close (first);
    libusb_unref_device (dev);
    EXPECT_TRUE (exitContext().clean());
}

// After unplug every call through the open handle fails with NO_DEVICE and the device cannot be
// opened again, yet its descriptor is still readable and the handle and device are still released
// normally.
TEST_F (Handles, unplugEndsTheHandleButNotTheDeviceObject)
{
    auto id = bus().plug (std::make_shared<RecordingFunction>());
    init();
    auto* dev = deviceAt (0);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ (libusb_open (dev, &handle), 0);
    ASSERT_EQ (libusb_claim_interface (handle, vendorInterface), 0);

    bus().unplug (id);

    unsigned char buffer[8] {};
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 0, 0, vendorInterface, buffer, 8, 50), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ (libusb_claim_interface (handle, vendorInterface), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ (libusb_get_string_descriptor_ascii (handle, 1, buffer, 8), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ (libusb_release_interface (handle, vendorInterface), LIBUSB_ERROR_NO_DEVICE);
    libusb_device_handle* another = nullptr;
    EXPECT_EQ (libusb_open (dev, &another), LIBUSB_ERROR_NO_DEVICE);
    libusb_device_descriptor desc {};
    EXPECT_EQ (libusb_get_device_descriptor (dev, &desc), 0);
    EXPECT_EQ (desc.idProduct, productId);

    libusb_device** list = nullptr;
    // The unplugged device no longer appears in a fresh list.
    EXPECT_EQ (libusb_get_device_list (ctx, &list), 0);
    libusb_free_device_list (list, 1);

    libusb_close (handle);
    libusb_unref_device (dev);
    EXPECT_TRUE (exitContext().clean());
}

class Control : public shimtest::ShimTest
{
protected:
    // Base setup runs first; each test then has one plugged RecordingFunction, its id, a device
    // reference and one open handle.
    void SetUp() override
    {
        ShimTest::SetUp();
        function = std::make_shared<RecordingFunction>();
        id = bus().plug (function);
        init();
        dev = deviceAt (0);
        ASSERT_EQ (libusb_open (dev, &handle), 0);
    }

    // Handle and device are released before the base teardown runs.
    void TearDown() override
    {
        libusb_close (handle);
        libusb_unref_device (dev);
        ShimTest::TearDown();
    }

    std::shared_ptr<RecordingFunction> function;
    usbshim::DeviceId id {};
    libusb_device* dev = nullptr;
    libusb_device_handle* handle = nullptr;
};

TEST_F (Control, requestsReachTheFunctionWithTheirSetupAndData)
{
    // A 5-byte reply to a 24-byte request returns 5 and leaves in[5] untouched, so short replies
    // are not padded.
    function->setReply ({ 1, 2, 3, 4, 5 });
    unsigned char in[24] {};
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 0, 0, vendorInterface, in, 24, 50), 5);
    EXPECT_EQ (in[4], 5);
    EXPECT_EQ (in[5], 0);

    unsigned char out[] = { 9, 8, 7 };
    // 0x21 is a host-to-device class request to an interface, so the three bytes are delivered to
    // the function as data.
    EXPECT_EQ (libusb_control_transfer (handle, 0x21, 2, 0x10, vendorInterface, out, 3, 800), 3);
    EXPECT_EQ (function->dataReceived(), (std::vector<std::uint8_t> { 9, 8, 7 }));

    // A zero-length request may pass a null buffer.
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 1, 0, vendorInterface, nullptr, 0, 800), 0);

    const auto seen = function->requestsSeen();
    // The function records each setup packet in the order the requests arrived.
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0].bmRequestType, 0xA1);
    EXPECT_EQ (seen[0].wLength, 24);
    EXPECT_EQ (seen[1].bRequest, 2);
    EXPECT_EQ (seen[1].wValue, 0x10);
    EXPECT_EQ (seen[1].wIndex, vendorInterface);
    EXPECT_EQ (seen[2].bRequest, 1);
    EXPECT_EQ (seen[2].wLength, 0);
}

TEST_F (Control, stallAndOverlongAnswersBecomeErrors)
{
    unsigned char in[4] {};
    // A reply carrying LIBUSB_ERROR_PIPE stalls the request and the caller sees the same code.
    function->setReply ({}, LIBUSB_ERROR_PIPE);
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, in, 4, 800), LIBUSB_ERROR_PIPE);

    function->setReply ({ 1, 2, 3, 4 });
    // Claiming 6 bytes against a 4-byte buffer turns the transfer into LIBUSB_ERROR_OVERFLOW.
    function->replyLengthOverride = 6;
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, in, 4, 800), LIBUSB_ERROR_OVERFLOW);
}

TEST_F (Control, faultCanTargetOneRequestForSomeCalls)
{
    // The fault applies only to request 2 and only twice: request 3 passes, two request-2 calls
    // fail, the third succeeds, and failed calls never reach the function, so it sees 2 requests.
    bus().setFault (id, usbshim::Call::control, { .error = LIBUSB_ERROR_IO, .times = 2, .request = 2 });
    unsigned char data[4] {};
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, data, 4, 800), 0);
    EXPECT_EQ (libusb_control_transfer (handle, 0x21, 2, 0, vendorInterface, data, 4, 800), LIBUSB_ERROR_IO);
    EXPECT_EQ (libusb_control_transfer (handle, 0x21, 2, 0, vendorInterface, data, 4, 800), LIBUSB_ERROR_IO);
    EXPECT_EQ (libusb_control_transfer (handle, 0x21, 2, 0, vendorInterface, data, 4, 800), 4);
    EXPECT_EQ (function->requestsSeen().size(), 2u);
}

TEST_F (Control, heldRequestWaitsForReleaseThenReachesTheFunction)
{
    // Only request 3 is held; it runs on another thread because with timeout 0 it waits without
    // limit until released.
    bus().holdControl (id, 3);
    unsigned char data[4] {};
    auto call = std::async (std::launch::async,
                            [&] { return libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, data, 4, 0); });
    // Wait until one request is parked before going on, so the checks below do not race the async
    // call.
    ASSERT_TRUE (bus().waitForHeldControl (id, 1, std::chrono::seconds (10)));
    // Other requests pass meanwhile.
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 1, 0, vendorInterface, nullptr, 0, 800), 0);
    // One request seen means the held one has not reached the function yet.
    EXPECT_EQ (function->requestsSeen().size(), 1u);

    bus().releaseControl (id);
    ASSERT_EQ (call.wait_for (testsupport::scaled (std::chrono::seconds (10))), std::future_status::ready);
    EXPECT_EQ (call.get(), 0);
    EXPECT_EQ (function->requestsSeen().size(), 2u);
}

TEST_F (Control, unplugEndsAHeldRequest)
{
    // With no request given, the request below is held; unplugging must end it with NO_DEVICE
    // before the function ever sees it.
    bus().holdControl (id);
    unsigned char data[4] {};
    auto call = std::async (std::launch::async,
                            [&] { return libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, data, 4, 0); });
    ASSERT_TRUE (bus().waitForHeldControl (id, 1, std::chrono::seconds (10)));
    bus().unplug (id);
    ASSERT_EQ (call.wait_for (testsupport::scaled (std::chrono::seconds (10))), std::future_status::ready);
    EXPECT_EQ (call.get(), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_TRUE (function->requestsSeen().empty());
}

// A held request and a 30-second delay both give up at the caller's 20 ms timeout, while a 5 ms
// delay with timeout 0 completes; only that last request is counted by the function.
TEST_F (Control, heldOrDelayedRequestTimesOutAfterItsOwnTimeout)
{
    unsigned char data[4] {};
    bus().holdControl (id);
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, data, 4, 20), LIBUSB_ERROR_TIMEOUT);
    bus().releaseControl (id);

    bus().delayControl (id, std::chrono::seconds (30));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, data, 4, 20), LIBUSB_ERROR_TIMEOUT);
    // Elapsed time far below the 30-second delay shows the caller's timeout ended the wait.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (20));

    bus().delayControl (id, std::chrono::milliseconds (5));
    EXPECT_EQ (libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, data, 4, 0), 0);
    EXPECT_EQ (function->requestsSeen().size(), 1u);
}

TEST_F (Control, concurrentRequestsFromSeveralThreadsAllArrive)
{
    // 4 threads times 50 requests share one handle, so 200 transfers must each return 2 and 200
    // must be recorded.
    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::vector<std::thread> callers;
    // Atomic because every thread may add to it.
    std::atomic<int> failures { 0 };
    for (int i = 0; i < threads; ++i)
        callers.emplace_back (
            [&]
            {
                for (int k = 0; k < perThread; ++k)
                {
                    unsigned char data[2] = { 1, 2 };
                    if (libusb_control_transfer (handle, 0x21, 2, 0, vendorInterface, data, 2, 800) != 2)
                        ++failures;
                }
            });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ (failures, 0);
    EXPECT_EQ (function->requestsSeen().size(), static_cast<std::size_t> (threads * perThread));
}

// Faults of the calls made before a device is in use.
struct CallFault
{
    // what names the case, call picks the entry point the fault targets, error is the code it must
    // return once.
    const char* what;
    usbshim::Call call;
    int error;
};

void PrintTo (const CallFault& c, std::ostream* os)
{
    *os << c.what;
}

class CallFaults : public shimtest::ShimTest, public ::testing::WithParamInterface<CallFault>
{
};

// attempt runs the targeted call once and returns its error or 0, tidying up whatever succeeded;
// with times = 1 the first attempt fails and the second recovers.
TEST_P (CallFaults, returnTheInjectedErrorOnceThenRecover)
{
    const auto& c = GetParam();
    auto id = bus().plug (std::make_shared<RecordingFunction>());
    // For the init case the fixture context is not created here; the attempt makes its own context
    // instead, which is why the exit check below depends on ctx.
    if (c.call != usbshim::Call::init)
        init();
    bus().setFault (c.call, { .error = c.error, .times = 1 });

    auto attempt = [&]() -> int
    {
        switch (c.call)
        {
        case usbshim::Call::init:
        {
            libusb_context* other = nullptr;
            const int r = libusb_init (&other);
            if (r == 0)
                libusb_exit (other);
            return r;
        }
        case usbshim::Call::deviceList:
        {
            libusb_device** list = nullptr;
            const auto n = libusb_get_device_list (ctx, &list);
            if (n >= 0)
                libusb_free_device_list (list, 1);
            // Success maps to 0 rather than the device count so both attempts compare against a
            // plain code.
            return n < 0 ? static_cast<int> (n) : 0;
        }
        case usbshim::Call::hotplugRegister:
        {
            libusb_hotplug_callback_handle h = 0;
            auto cb = [] (libusb_context*, libusb_device*, libusb_hotplug_event, void*) { return 0; };
            const int r =
                libusb_hotplug_register_callback (ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, vendorId,
                                                  LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, cb, nullptr, &h);
            // Deregistering right away leaves no callback behind for the second attempt or the
            // exit check.
            if (r == 0)
                libusb_hotplug_deregister_callback (ctx, h);
            return r;
        }
        // The remaining calls all need a device, handled after the switch.
        default:
            break;
        }
        auto* dev = deviceAt (0);
        int r = 0;
        if (c.call == usbshim::Call::deviceDescriptor)
        {
            libusb_device_descriptor d {};
            r = libusb_get_device_descriptor (dev, &d);
        }
        else if (c.call == usbshim::Call::configDescriptor)
        {
            libusb_config_descriptor* config = nullptr;
            r = libusb_get_active_config_descriptor (dev, &config);
            if (r == 0)
                libusb_free_config_descriptor (config);
        }
        else
        {
            libusb_device_handle* handle = nullptr;
            r = libusb_open (dev, &handle);
            if (r == 0)
            {
                unsigned char text[64];
                if (c.call == usbshim::Call::claim)
                    r = libusb_claim_interface (handle, vendorInterface);
                else if (c.call == usbshim::Call::stringDescriptor)
                    r = std::min (0, libusb_get_string_descriptor_ascii (handle, 2, text, sizeof (text)));
                else if (c.call == usbshim::Call::submit)
                {
                    unsigned char buffer[8];
                    auto* t = libusb_alloc_transfer (0);
                    libusb_fill_interrupt_transfer (t, handle, interruptEndpoint, buffer, 8, nullptr, nullptr, 0);
                    r = libusb_submit_transfer (t);
                    if (r == 0)
                    {
                        // Cancelling and then handling events for up to one second gives the
                        // cancellation a chance to be processed before the transfer is freed.
                        libusb_cancel_transfer (t);
                        timeval tv { 1, 0 };
                        libusb_handle_events_timeout (ctx, &tv);
                    }
                    libusb_free_transfer (t);
                }
                // Only a claim that succeeded is released, leaving the interface free for the next
                // attempt.
                if (c.call == usbshim::Call::claim && r == 0)
                    libusb_release_interface (handle, vendorInterface);
                libusb_close (handle);
            }
        }
        libusb_unref_device (dev);
        return r;
    };

    EXPECT_EQ (attempt(), c.error);
    EXPECT_EQ (attempt(), 0);
    // Unplugging before exit means the exit check also covers a device that left while the context
    // was alive.
    bus().unplug (id);
    if (ctx != nullptr)
    {
        // On failure the report from the last exit is printed to show what was left over.
        EXPECT_TRUE (exitContext().clean()) << usbshim::lastExitReport().describe();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Calls, CallFaults,
    ::testing::Values (CallFault { "init", usbshim::Call::init, LIBUSB_ERROR_OTHER },
                       CallFault { "deviceList", usbshim::Call::deviceList, LIBUSB_ERROR_NO_MEM },
                       CallFault { "hotplugRegister", usbshim::Call::hotplugRegister, LIBUSB_ERROR_NO_MEM },
                       CallFault { "deviceDescriptor", usbshim::Call::deviceDescriptor, LIBUSB_ERROR_IO },
                       CallFault { "configDescriptor", usbshim::Call::configDescriptor, LIBUSB_ERROR_IO },
                       CallFault { "open", usbshim::Call::open, LIBUSB_ERROR_ACCESS },
                       CallFault { "claim", usbshim::Call::claim, LIBUSB_ERROR_ACCESS },
                       CallFault { "stringDescriptor", usbshim::Call::stringDescriptor, LIBUSB_ERROR_PIPE },
                       CallFault { "submit", usbshim::Call::submit, LIBUSB_ERROR_IO }),
    [] (const auto& testCase) { return std::string (testCase.param.what); });

// Turning hotplug off makes the capability query 0 and registration NOT_SUPPORTED; clearFaults
// turns it back on and also ends the zero-handle setting, after which the next handle is 1.
TEST_F (Enumeration, hotplugCapabilityKnobs)
{
    init();
    auto cb = [] (libusb_context*, libusb_device*, libusb_hotplug_event, void*) { return 0; };
    libusb_hotplug_callback_handle h = -1;

    bus().setHotplugCapability (false);
    EXPECT_EQ (libusb_has_capability (LIBUSB_CAP_HAS_HOTPLUG), 0);
    EXPECT_EQ (
        libusb_hotplug_register_callback (ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, vendorId, -1, -1, cb, nullptr, &h),
        LIBUSB_ERROR_NOT_SUPPORTED);

    bus().clearFaults();
    EXPECT_EQ (libusb_has_capability (LIBUSB_CAP_HAS_HOTPLUG), 1);
    // Makes the next registration hand out handle 0, a value a caller could mistake for no handle.
    bus().setHotplugHandleZero (true);
    ASSERT_EQ (
        libusb_hotplug_register_callback (ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, vendorId, -1, -1, cb, nullptr, &h),
        0);
    EXPECT_EQ (h, 0);
    libusb_hotplug_deregister_callback (ctx, h);

    bus().clearFaults();
    ASSERT_EQ (
        libusb_hotplug_register_callback (ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, vendorId, -1, -1, cb, nullptr, &h),
        0);
    EXPECT_EQ (h, 1);
    // An events mask of 0 is invalid, as is a vendor id such as 0x10000 that does not fit in 16
    // bits; -1 passed elsewhere matches any id or class.
    EXPECT_EQ (libusb_hotplug_register_callback (ctx, 0, 0, vendorId, -1, -1, cb, nullptr, &h),
               LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ (
        libusb_hotplug_register_callback (ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, 0x10000, -1, -1, cb, nullptr, &h),
        LIBUSB_ERROR_INVALID_PARAM);
}

} // namespace
