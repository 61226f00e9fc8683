/*
 * Leaves one kind of resource or misuse behind on a libusb context over the shim and checks the
 * counts in the exit report that libusb_exit produces. Each Leak row pairs a leave function with
 * its expected counts. The test plugs a recording function, initialises the context, takes the
 * first device with one reference, runs the row's function, drops that reference and unplugs
 * before exiting. A second test checks that repeated libusb_init(nullptr) calls share one default
 * context that lives until the matching number of exits.
 */
#include "ShimTestSupport.h"

using namespace shimtest;

namespace
{

// One case: its name, the action that leaves something behind, and the counts the exit report must
// show, compared field by field with ExitReport.
struct Leak
{
    const char* what;
    // Leaves one thing behind on the context; gets the plugged device's first list entry.
    void (*leave) (libusb_context*, libusb_device*);
    std::size_t deviceReferences;
    std::size_t handles;
    std::size_t transfers;
    std::size_t inFlight;
    std::size_t configs;
    std::size_t misuse;
};

// Lets gtest name a failing case by its what string instead of dumping the struct's bytes.
void PrintTo (const Leak& l, std::ostream* os)
{
    *os << l.what;
}

class ExitReports : public shimtest::ShimTest, public ::testing::WithParamInterface<Leak>
{
};

TEST_P (ExitReports, countWhatTheContextStillHolds)
{
    // The device has to be on the bus for deviceAt(0) to find it.
    auto id = bus().plug (std::make_shared<RecordingFunction>());
    init();
    auto* dev = deviceAt (0);
    const auto& leak = GetParam();
    leak.leave (ctx, dev);
    // Drops the reference deviceAt took, so a row that adds none ends with zero leaked references;
    // for unrefWithoutReference this is the second unref.
    libusb_unref_device (dev);
    bus().unplug (id);

    // The sequence rises by one per exit, so reading it first proves the report came from this
    // exit and not from an earlier test's.
    const auto before = usbshim::lastExitReport().sequence;
    const auto report = exitContext();
    EXPECT_EQ (report.sequence, before + 1);
    EXPECT_EQ (report.leakedDeviceReferences, leak.deviceReferences);
    EXPECT_EQ (report.openHandles, leak.handles);
    EXPECT_EQ (report.unfreedTransfers, leak.transfers);
    EXPECT_EQ (report.transfersInFlight, leak.inFlight);
    EXPECT_EQ (report.unfreedConfigDescriptors, leak.configs);
    EXPECT_EQ (report.misuse.size(), leak.misuse);
    // inFlight is left out of the sum; the only row with a transfer in flight also leaves a handle
    // and a transfer, so that case is unclean either way.
    const bool expectClean = leak.deviceReferences + leak.handles + leak.transfers + leak.configs + leak.misuse == 0;
    EXPECT_EQ (report.clean(), expectClean) << report.describe();
}

// Opens the device and claims the vendor interface; failures are nonfatal expectations, so the
// handle is returned even then.
libusb_device_handle* openClaimed (libusb_device* dev)
{
    libusb_device_handle* handle = nullptr;
    EXPECT_EQ (libusb_open (dev, &handle), 0);
    EXPECT_EQ (libusb_claim_interface (handle, vendorInterface), 0);
    return handle;
}

// Namespace-scope buffer, so transfers still in flight after a leave function returns never point
// into a finished stack frame.
unsigned char interruptBuffer[8];

// Allocates with no isochronous packets and submits an 8-byte interrupt transfer on the function's
// endpoint, with no callback and no timeout.
libusb_transfer* submitted (libusb_device_handle* handle)
{
    auto* t = libusb_alloc_transfer (0);
    libusb_fill_interrupt_transfer (t, handle, interruptEndpoint, interruptBuffer, 8, nullptr, nullptr, 0);
    EXPECT_EQ (libusb_submit_transfer (t), 0);
    return t;
}

// One pass of event handling, with up to a second's wait, so a cancelled or released transfer can
// complete before it is freed.
void handleOnce (libusb_context* ctx)
{
    timeval tv { 1, 0 };
    libusb_handle_events_timeout (ctx, &tv);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ExitReports,
    ::testing::Values (
        Leak { "cleanUse",
               [] (libusb_context* ctx, libusb_device* dev)
               {
                   auto* handle = openClaimed (dev);
                   auto* transfer = submitted (handle);
                   // Cancelling, then handling events, lets the transfer finish before
                   // libusb_free_transfer; freeing it while still submitted is counted as misuse
                   // (see transferFreedInFlight).
                   libusb_cancel_transfer (transfer);
                   handleOnce (ctx);
                   libusb_free_transfer (transfer);
                   libusb_config_descriptor* config = nullptr;
                   libusb_get_active_config_descriptor (dev, &config);
                   libusb_free_config_descriptor (config);
                   libusb_release_interface (handle, vendorInterface);
                   libusb_close (handle);
               },
               0, 0, 0, 0, 0, 0 },
        Leak { "deviceReference", [] (libusb_context*, libusb_device* dev) { libusb_ref_device (dev); }, 1, 0, 0, 0, 0,
               0 },
        Leak { "deviceListNotUnreferenced",
               [] (libusb_context* ctx, libusb_device*)
               {
                   libusb_device** list = nullptr;
                   libusb_get_device_list (ctx, &list);
                   // Freeing the list with unref 0 keeps the list's own references, giving one
                   // leaked device reference.
                   libusb_free_device_list (list, 0);
               },
               1, 0, 0, 0, 0, 0 },
        Leak { "openHandle", [] (libusb_context*, libusb_device* dev) { openClaimed (dev); }, 0, 1, 0, 0, 0, 0 },
        Leak { "idleTransfer", [] (libusb_context*, libusb_device*) { libusb_alloc_transfer (0); }, 0, 0, 1, 0, 0, 0 },
        Leak { "transferInFlightOnOpenHandle",
               [] (libusb_context*, libusb_device* dev) { submitted (openClaimed (dev)); }, 0, 1, 1, 1, 0, 0 },
        Leak { "configDescriptor",
               [] (libusb_context*, libusb_device* dev)
               {
                   libusb_config_descriptor* config = nullptr;
                   // Never freed, so the report counts one config descriptor.
                   libusb_get_active_config_descriptor (dev, &config);
               },
               0, 0, 0, 0, 1, 0 },
        Leak { "interfaceReleasedWithTransferInFlight",
               [] (libusb_context* ctx, libusb_device* dev)
               {
                   auto* handle = openClaimed (dev);
                   auto* transfer = submitted (handle);
                   // Releasing the interface while its transfer is pending counts as one misuse
                   // even though everything is freed and closed afterwards.
                   libusb_release_interface (handle, vendorInterface);
                   handleOnce (ctx);
                   libusb_free_transfer (transfer);
                   libusb_close (handle);
               },
               0, 0, 0, 0, 0, 1 },
        Leak { "transferFreedInFlight",
               [] (libusb_context*, libusb_device* dev)
               {
                   auto* handle = openClaimed (dev);
                   libusb_free_transfer (submitted (handle));
                   libusb_close (handle);
               },
               0, 0, 0, 0, 0, 1 },
        Leak { "unrefWithoutReference",
               // The fixture's own unref follows this one.
               [] (libusb_context*, libusb_device* dev) { libusb_unref_device (dev); }, 0, 0, 0, 0, 0, 1 }),
    [] (const auto& testCase) { return std::string (testCase.param.what); });

class DefaultContext : public shimtest::ShimTest
{
};

TEST_F (DefaultContext, isSharedUntilItsLastExit)
{
    // Both inits share one default context: after the first exit the live count is unchanged, and
    // only the second exit drops it by one.
    ASSERT_EQ (libusb_init (nullptr), 0);
    ASSERT_EQ (libusb_init (nullptr), 0);
    // Measured after both inits, so the comparison does not depend on contexts left from other
    // tests.
    const auto contexts = bus().liveContexts();
    libusb_exit (nullptr);
    EXPECT_EQ (bus().liveContexts(), contexts);
    libusb_exit (nullptr);
    EXPECT_EQ (bus().liveContexts(), contexts - 1);
}

} // namespace
