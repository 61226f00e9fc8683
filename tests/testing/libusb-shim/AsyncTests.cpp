/*
 * Tests the libusb shim's asynchronous side: interrupt transfers fed by packets posted on the
 * usbshim bus, cancellation, timeouts, unplug, event handling and hotplug callbacks. Transfers
 * plugs one RecordingFunction, initialises the context, opens the device, claims the vendor
 * interface and fills one interrupt transfer with an 8-byte buffer whose callback records into
 * Completions. finish then frees things in reverse before exitContext reports what was left.
 * Callbacks run only on a thread handling events, an EventThread or the test thread itself, and
 * the tests compare thread ids to show which; Hotplug records each callback's device, event,
 * thread and product id under a mutex.
 */
#include <testsupport/Limits.h>

#include "ShimTestSupport.h"

#include <chrono>
#include <condition_variable>

using namespace shimtest;
using namespace std::chrono_literals;

namespace
{

/** What one transfer callback saw. */
struct Completion
{
    libusb_transfer_status status;
    int actualLength;
    std::vector<std::uint8_t> data;
    std::thread::id thread;
};

/** Collects completions; a bounded wait fails the test when one never comes. */
class Completions
{
public:
    static void LIBUSB_CALL callback (libusb_transfer* t)
    {
        // Runs on whichever thread handles events; everything it touches in self is taken under
        // the mutex.
        auto& self = *static_cast<Completions*> (t->user_data);
        std::lock_guard lock (self.mutex);
        // Copies just actual_length bytes, a negative length clamped to 0, since the same buffer
        // receives the next packet when the transfer is resubmitted.
        self.seen.push_back ({ t->status, t->actual_length,
                               std::vector<std::uint8_t> (t->buffer, t->buffer + std::max (0, t->actual_length)),
                               std::this_thread::get_id() });
        // With resubmit on, each completed transfer is sent again at once, keeping one in flight;
        // a failed resubmission is flagged so a waiter stops waiting for a completion that cannot
        // come.
        if (self.resubmit && t->status == LIBUSB_TRANSFER_COMPLETED && libusb_submit_transfer (t) != 0)
            self.resubmitFailed = true; // unplugged meanwhile: nothing is in flight either
        self.changed.notify_all();
    }

    std::optional<Completion> waitForStatus (libusb_transfer_status status)
    {
        std::unique_lock lock (mutex);
        // Ends when the latest completion has the status or a resubmission failed; seen is then
        // non-empty, since the flag is set only after a push, and its last entry is returned.
        // Empty after the scaled 10 s.
        if (! changed.wait_for (lock, testsupport::scaled (10s),
                                [&] { return resubmitFailed || (! seen.empty() && seen.back().status == status); }))
            return std::nullopt;
        return seen.back();
    }

    // Atomic because the test thread may set it while the event thread reads it; resubmitFailed is
    // guarded by the mutex instead.
    std::atomic<bool> resubmit { false };
    bool resubmitFailed = false;

    std::optional<Completion> waitFor (std::size_t count)
    {
        std::unique_lock lock (mutex);
        // count counts from 1: waitFor (1) returns the first completion and waitFor (2) the
        // second, not just the latest.
        if (! changed.wait_for (lock, testsupport::scaled (10s), [&] { return seen.size() >= count; }))
            return std::nullopt;
        return seen[count - 1];
    }

    std::size_t size()
    {
        std::lock_guard lock (mutex);
        return seen.size();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Completion> seen;
};

class Transfers : public shimtest::ShimTest
{
protected:
    void SetUp() override
    {
        ShimTest::SetUp();
        id = bus().plug (std::make_shared<RecordingFunction>());
        init();
        dev = deviceAt (0);
        ASSERT_EQ (libusb_open (dev, &handle), 0);
        ASSERT_EQ (libusb_claim_interface (handle, vendorInterface), 0);
        transfer = libusb_alloc_transfer (0);
        // Filled once, with no timeout (0) and the fixture's buffer, and reused by most tests.
        libusb_fill_interrupt_transfer (transfer, handle, interruptEndpoint, buffer, sizeof (buffer),
                                        &Completions::callback, &completions, 0);
    }

    /** Frees everything and asserts that the exit found nothing left. */
    void finish()
    {
        // The event thread stops first so no callback runs while the transfer, interface, handle
        // and device are released in turn; exitContext then checks nothing was left behind.
        events.reset();
        libusb_free_transfer (transfer);
        libusb_release_interface (handle, vendorInterface);
        libusb_close (handle);
        libusb_unref_device (dev);
        const auto report = exitContext();
        EXPECT_TRUE (report.clean()) << report.describe();
    }

    void startEvents() { events = std::make_unique<EventThread> (ctx); }

    usbshim::DeviceId id {};
    libusb_device* dev = nullptr;
    libusb_device_handle* handle = nullptr;
    libusb_transfer* transfer = nullptr;
    unsigned char buffer[8] {};
    Completions completions;
    std::unique_ptr<EventThread> events;
};

TEST_F (Transfers, completeOnTheEventThreadWithThePostedPacket)
{
    startEvents();
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    // A transfer already in flight cannot be submitted again.
    EXPECT_EQ (libusb_submit_transfer (transfer), LIBUSB_ERROR_BUSY);
    // The posted packet completes the transfer: four bytes into the eight-byte buffer.
    ASSERT_TRUE (bus().postInterruptIn (id, interruptEndpoint, { 1, 0, 0, 0 }));

    auto c = completions.waitFor (1);
    ASSERT_TRUE (c);
    EXPECT_EQ (c->status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ (c->actualLength, 4);
    EXPECT_EQ (c->data, (std::vector<std::uint8_t> { 1, 0, 0, 0 }));
    EXPECT_EQ (c->thread, events->id());
    finish();
}

TEST_F (Transfers, packetsQueueUntilATransferIsSubmittedOnePerTransfer)
{
    // With nothing in flight, posted packets queue on the endpoint.
    ASSERT_TRUE (bus().postInterruptIn (id, interruptEndpoint, { 1 }));
    ASSERT_TRUE (bus().postInterruptIn (id, interruptEndpoint, { 8 }));
    // A post to 0x84 is refused and queues nothing.
    EXPECT_FALSE (bus().postInterruptIn (id, 0x84, { 8 }));
    EXPECT_EQ (bus().queuedInterruptPackets (id, interruptEndpoint), 2u);

    // Submitting takes one queued packet at once, leaving one, but the callback waits for event
    // handling.
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    EXPECT_EQ (bus().queuedInterruptPackets (id, interruptEndpoint), 1u);
    // Nothing runs until someone handles events.
    EXPECT_EQ (completions.size(), 0u);
    timeval tv { 5, 0 };
    // Events handled on the test thread run the callback there.
    ASSERT_EQ (libusb_handle_events_timeout (ctx, &tv), 0);
    auto c = completions.waitFor (1);
    ASSERT_TRUE (c);
    EXPECT_EQ (c->data, std::vector<std::uint8_t> { 1 });
    EXPECT_EQ (c->thread, std::this_thread::get_id());

    // Each submission takes exactly one packet; the second round empties the queue.
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    ASSERT_EQ (libusb_handle_events_timeout (ctx, &tv), 0);
    c = completions.waitFor (2);
    ASSERT_TRUE (c);
    EXPECT_EQ (c->data, std::vector<std::uint8_t> { 8 });
    EXPECT_EQ (bus().queuedInterruptPackets (id, interruptEndpoint), 0u);
    finish();
}

TEST_F (Transfers, oversizedPacketOverflows)
{
    startEvents();
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    // Twelve bytes do not fit the eight-byte buffer, so the transfer ends with
    // LIBUSB_TRANSFER_OVERFLOW.
    ASSERT_TRUE (bus().postInterruptIn (id, interruptEndpoint, std::vector<std::uint8_t> (12, 7)));
    auto c = completions.waitFor (1);
    ASSERT_TRUE (c);
    EXPECT_EQ (c->status, LIBUSB_TRANSFER_OVERFLOW);
    finish();
}

TEST_F (Transfers, cancelCompletesWithCancelledOnTheEventThreadAndOnlyOnce)
{
    EXPECT_EQ (libusb_cancel_transfer (transfer), LIBUSB_ERROR_NOT_FOUND); // never submitted
    startEvents();
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    // Only the first cancel of a pending transfer succeeds; the second gets
    // LIBUSB_ERROR_NOT_FOUND.
    ASSERT_EQ (libusb_cancel_transfer (transfer), 0);
    EXPECT_EQ (libusb_cancel_transfer (transfer), LIBUSB_ERROR_NOT_FOUND);

    auto c = completions.waitFor (1);
    ASSERT_TRUE (c);
    EXPECT_EQ (c->status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ (c->thread, events->id());
    // A packet posted afterwards stays queued: nothing is in flight.
    ASSERT_TRUE (bus().postInterruptIn (id, interruptEndpoint, { 1 }));
    EXPECT_EQ (bus().queuedInterruptPackets (id, interruptEndpoint), 1u);
    finish();
}

TEST_F (Transfers, cancelAfterTheResultIsKnownIsNotFoundAndTheTransferCompletes)
{
    // With no event thread, the posted packet settles the outcome while the callback is still
    // pending; the cancel comes too late and the callback still reports COMPLETED once events run.
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    ASSERT_TRUE (bus().postInterruptIn (id, interruptEndpoint, { 1 }));
    EXPECT_EQ (libusb_cancel_transfer (transfer), LIBUSB_ERROR_NOT_FOUND);
    startEvents();
    auto c = completions.waitFor (1);
    ASSERT_TRUE (c);
    EXPECT_EQ (c->status, LIBUSB_TRANSFER_COMPLETED);
    finish();
}

TEST_F (Transfers, transferTimeoutCompletesWithTimedOut)
{
    // In milliseconds; with no packet posted the transfer ends LIBUSB_TRANSFER_TIMED_OUT on the
    // event thread.
    transfer->timeout = 10;
    startEvents();
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    auto c = completions.waitFor (1);
    ASSERT_TRUE (c);
    EXPECT_EQ (c->status, LIBUSB_TRANSFER_TIMED_OUT);
    finish();
}

// As on Linux: the pending transfer ends with a plain error, and only its resubmission says "no device".
TEST_F (Transfers, unplugCompletesPendingTransfersWithAnErrorAndRefusesResubmissionWithNoDevice)
{
    startEvents();
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    // Unplugging ends the pending transfer with a plain error on the event thread; resubmission
    // and posting fail afterwards.
    bus().unplug (id);
    auto c = completions.waitFor (1);
    ASSERT_TRUE (c);
    EXPECT_EQ (c->status, LIBUSB_TRANSFER_ERROR);
    EXPECT_EQ (c->thread, events->id());
    EXPECT_EQ (libusb_submit_transfer (transfer), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_FALSE (bus().postInterruptIn (id, interruptEndpoint, { 1 }));
    finish();
}

TEST_F (Transfers, callbackMayResubmitAndFreeTransferFlagFreesIt)
{
    struct Chain
    {
        // Counts rounds: the first completion leaves 2 and resubmits, the second leaves 1, sets
        // FREE_TRANSFER and resubmits, and the third reaches 0 and signals done; the library then
        // frees the transfer, which finish never frees.
        int remaining = 3;
        std::promise<void> done;
    } chain;
    auto* chained = libusb_alloc_transfer (0);
    unsigned char data[8] {};
    libusb_fill_interrupt_transfer (
        chained, handle, interruptEndpoint, data, 8,
        [] (libusb_transfer* t)
        {
            auto& ch = *static_cast<Chain*> (t->user_data);
            if (--ch.remaining > 0)
            {
                // The library reads the flags before the callback runs, so the last round is marked ahead.
                if (ch.remaining == 1)
                    t->flags = LIBUSB_TRANSFER_FREE_TRANSFER;
                if (libusb_submit_transfer (t) == 0)
                    return;
            }
            // Also reached when a resubmission fails, so the wait below ends either way.
            ch.done.set_value();
        },
        &chain, 0);
    startEvents();
    ASSERT_EQ (libusb_submit_transfer (chained), 0);
    // Three packets, one for each round; those not taken by a pending transfer queue until the
    // next resubmission.
    for (int i = 0; i < 3; ++i)
        bus().postInterruptIn (id, interruptEndpoint, { static_cast<std::uint8_t> (i) });
    ASSERT_EQ (chain.done.get_future().wait_for (testsupport::scaled (10s)), std::future_status::ready);
    finish();
}

TEST_F (Transfers, interruptEventHandlerWakesABlockedHandler)
{
    std::promise<void> entered;
    // The handler is given 60 s; the test passes only if the interrupt wakes it well before that,
    // returning 0.
    auto waiting = std::async (std::launch::async,
                               [&]
                               {
                                   timeval tv { 60, 0 };
                                   entered.set_value();
                                   return libusb_handle_events_timeout_completed (ctx, &tv, nullptr);
                               });
    entered.get_future().wait();
    libusb_interrupt_event_handler (ctx);
    ASSERT_EQ (waiting.wait_for (testsupport::scaled (10s)), std::future_status::ready);
    EXPECT_EQ (waiting.get(), 0);
    finish();
}

TEST_F (Transfers, handleEventsHonoursTimeoutAndCompletedFlag)
{
    timeval tv { 0, 30000 };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (libusb_handle_events_timeout (ctx, &tv), 0);
    // No transfer is pending, so the call returns only after the full 30 ms.
    EXPECT_GE (std::chrono::steady_clock::now() - start, 30ms);

    timeval bad { 0, -1 };
    // A negative microsecond count is rejected as LIBUSB_ERROR_INVALID_PARAM.
    EXPECT_EQ (libusb_handle_events_timeout (ctx, &bad), LIBUSB_ERROR_INVALID_PARAM);

    // A completed flag already set returns without running the waiting callback.
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    ASSERT_TRUE (bus().postInterruptIn (id, interruptEndpoint, { 1 }));
    int completed = 1;
    timeval longWait { 60, 0 };
    // completed is already 1, so the call returns at once despite the 60 s wait and the ready
    // callback does not run; with 0 it runs.
    EXPECT_EQ (libusb_handle_events_timeout_completed (ctx, &longWait, &completed), 0);
    EXPECT_EQ (completions.size(), 0u);
    completed = 0;
    EXPECT_EQ (libusb_handle_events_timeout_completed (ctx, &longWait, &completed), 0);
    EXPECT_EQ (completions.size(), 1u);
    finish();
}

TEST_F (Transfers, interruptPacketsAndControlTransfersFromManyThreadsWhileUnplugging)
{
    // Resubmitting from the callback keeps one transfer in flight while the posting thread feeds
    // packets.
    completions.resubmit = true;
    startEvents();
    ASSERT_EQ (libusb_submit_transfer (transfer), 0);
    std::atomic<bool> stop { false };
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back (
            [&]
            {
                unsigned char data[4] {};
                while (! stop)
                {
                    // Request 3 reading up to 4 bytes; while the function is plugged each call
                    // must return 0.
                    const int r = libusb_control_transfer (handle, 0xA1, 3, 0, vendorInterface, data, 4, 800);
                    // A reply cut off by the departure fails with an I/O error; later ones find no device.
                    if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_IO)
                        return;
                    EXPECT_EQ (r, 0);
                }
            });
    workers.emplace_back (
        [&]
        {
            while (! stop)
            {
                // Keeps fewer than 4 packets queued and stops once a post fails, which happens
                // after the unplug.
                if (bus().queuedInterruptPackets (id, interruptEndpoint) < 4 &&
                    ! bus().postInterruptIn (id, interruptEndpoint, { 1 }))
                    return;
                std::this_thread::yield();
            }
        });
    // Five completions show traffic is flowing before the unplug.
    ASSERT_TRUE (completions.waitFor (5));
    bus().unplug (id);
    // Passes when the last completion is LIBUSB_TRANSFER_ERROR or a resubmission failed.
    EXPECT_TRUE (completions.waitForStatus (LIBUSB_TRANSFER_ERROR));
    // Workers also leave on their own error paths; all are joined before finish frees the
    // transfer.
    stop = true;
    for (auto& w : workers)
        w.join();
    finish();
}

class Hotplug : public shimtest::ShimTest
{
protected:
    struct Seen
    {
        libusb_device* device;
        libusb_hotplug_event event;
        std::thread::id thread;
        std::uint16_t productId;
    };

    // Reads the product id before taking the lock, then records and wakes waiters; returning 0
    // keeps the callback registered.
    static int LIBUSB_CALL record (libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user)
    {
        auto& self = *static_cast<Hotplug*> (user);
        libusb_device_descriptor d {};
        libusb_get_device_descriptor (dev, &d);
        std::lock_guard lock (self.mutex);
        self.seen.push_back ({ dev, event, std::this_thread::get_id(), d.idProduct });
        self.changed.notify_all();
        return 0;
    }

    // Returning 1 deregisters the callback after this event.
    static int LIBUSB_CALL recordAndFinish (libusb_context* ctx, libusb_device* dev, libusb_hotplug_event event,
                                            void* user)
    {
        record (ctx, dev, event, user);
        return 1;
    }

    std::vector<Seen> waitFor (std::size_t count)
    {
        std::unique_lock lock (mutex);
        // Returns whatever was seen when the wait ends, even short of count; the tests check the
        // size themselves.
        changed.wait_for (lock, testsupport::scaled (10s), [&] { return seen.size() >= count; });
        return seen;
    }

    libusb_hotplug_callback_handle registerFor (int events, int flags, libusb_hotplug_callback_fn fn = &record)
    {
        libusb_hotplug_callback_handle h = 0;
        // Only devices with vendorId match; the fixture is the user pointer that record casts
        // back.
        EXPECT_EQ (libusb_hotplug_register_callback (ctx, events, flags, vendorId, LIBUSB_HOTPLUG_MATCH_ANY,
                                                     LIBUSB_HOTPLUG_MATCH_ANY, fn, this, &h),
                   0);
        return h;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
};

TEST_F (Hotplug, enumerateCallsArrivalOnTheRegisteringThreadForMatchingDevices)
{
    bus().plug (std::make_shared<RecordingFunction> (kalmoraLikeDescriptors (vendorId, 1)));
    bus().plug (std::make_shared<RecordingFunction> (kalmoraLikeDescriptors (0x1111, 2)));
    bus().plug (std::make_shared<RecordingFunction> (kalmoraLikeDescriptors (vendorId, 3)));
    init();

    // With LIBUSB_HOTPLUG_ENUMERATE, arrivals for already-plugged matching devices run during
    // registration on this thread, in plug order: products 1 and 3, with 0x1111 filtered out. The
    // handles come back as 1 and 2.
    EXPECT_EQ (registerFor (LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_ENUMERATE), 1);
    // A DEVICE_LEFT callback without enumeration adds nothing.
    EXPECT_EQ (registerFor (LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0), 2);
    std::lock_guard lock (mutex);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].productId, 1);
    EXPECT_EQ (seen[1].productId, 3);
    for (const auto& s : seen)
    {
        EXPECT_EQ (s.event, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        EXPECT_EQ (s.thread, std::this_thread::get_id());
    }
}

TEST_F (Hotplug, laterArrivalAndRemovalComeFromTheEventLoopWithTheSameDevice)
{
    init();
    auto arrived = registerFor (LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_ENUMERATE);
    auto left = registerFor (LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0);
    {
        // Events after registration come from this thread, which stops at the end of the block,
        // before deregistering and exiting.
        EventThread events (ctx);
        bus().plug (std::make_shared<RecordingFunction> (kalmoraLikeDescriptors (0x1111, 9))); // filtered out
        auto id = bus().plug (std::make_shared<RecordingFunction>());
        auto s = waitFor (1);
        ASSERT_EQ (s.size(), 1u);
        bus().unplug (id);
        s = waitFor (2);
        ASSERT_EQ (s.size(), 2u);
        EXPECT_EQ (s[0].event, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        EXPECT_EQ (s[1].event, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
        // The same libusb_device pointer reaches both the arrival and the removal callback.
        EXPECT_EQ (s[0].device, s[1].device);
        EXPECT_EQ (s[0].thread, events.id());
        EXPECT_EQ (s[1].thread, events.id());
    }
    libusb_hotplug_deregister_callback (ctx, arrived);
    libusb_hotplug_deregister_callback (ctx, left);
    EXPECT_TRUE (exitContext().clean());
}

TEST_F (Hotplug, deregisteredAndFinishedCallbacksAreNotCalledAgain)
{
    init();
    // This callback finishes after the arrival, so the removal is not recorded; h is deregistered
    // before any device arrives and is never called.
    registerFor (LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, &recordAndFinish);
    auto h = registerFor (LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0);
    libusb_hotplug_deregister_callback (ctx, h);

    auto id = bus().plug (std::make_shared<RecordingFunction>());
    bus().unplug (id);
    // Zero timeout: each call handles what is queued without blocking.
    timeval tv { 0, 0 };
    // The deregistration woke the loop once; then the queued events are handled.
    for (int i = 0; i < 3; ++i)
        libusb_handle_events_timeout (ctx, &tv);
    std::lock_guard lock (mutex);
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].event, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
}

TEST_F (Hotplug, deregistrationWakesABlockedHandler)
{
    init();
    auto h = registerFor (LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0);
    std::promise<void> entered;
    auto waiting = std::async (std::launch::async,
                               [&]
                               {
                                   timeval tv { 60, 0 };
                                   entered.set_value();
                                   return libusb_handle_events_timeout (ctx, &tv);
                               });
    entered.get_future().wait();
    // Deregistering from another thread must wake the handler blocked for 60 s, which then returns
    // 0.
    libusb_hotplug_deregister_callback (ctx, h);
    ASSERT_EQ (waiting.wait_for (testsupport::scaled (10s)), std::future_status::ready);
    EXPECT_EQ (waiting.get(), 0);
}

TEST_F (Hotplug, duplicateEnumerateArrivalKnobAlsoQueuesTheArrival)
{
    bus().plug (std::make_shared<RecordingFunction>());
    // With this knob, the arrival both runs during registration on this thread and is queued for
    // the event loop, so the same device is seen twice.
    bus().setDuplicateEnumerateArrival (true);
    init();
    registerFor (LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_ENUMERATE);
    EventThread events (ctx);
    auto s = waitFor (2);
    ASSERT_EQ (s.size(), 2u);
    EXPECT_EQ (s[0].device, s[1].device);
    EXPECT_EQ (s[0].thread, std::this_thread::get_id());
    EXPECT_EQ (s[1].thread, events.id());
}

} // namespace
