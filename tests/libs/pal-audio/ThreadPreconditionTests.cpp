/*
 * Checks that PropertyListeners::deliver reports exactly one failure, saying "only on the
 * notification thread", when called off the notification thread, and none once the caller's own
 * thread is made the notification thread. The registered countCall listener only counts calls, and
 * failures are captured through testsupport::failuresDuring; the test is skipped when assertions
 * are compiled out.
 */
#include <pal/audio/PropertyListeners.h>
#include <testsupport/Failures.h>
#include <utils/Debug.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{

int calls = 0;

Pal::audio::Status countCall (Pal::audio::ObjectId, std::uint32_t, const Pal::audio::PropertyAddress*, void*)
{
    ++calls;
    return Pal::audio::status::ok;
}

TEST (PropertyListenersThreadRules, DeliveringOffTheNotificationThreadIsReported)
{
    if (! KALMORA_ASSERTIONS)
        GTEST_SKIP() << "assertions are off in this build";

    Pal::audio::PropertyListeners listeners;
    const Pal::audio::PropertyAddress address { 1 };
    ASSERT_EQ (listeners.add (7, address, &countCall, nullptr), Pal::audio::status::ok);

    // The spawned thread only supplies an id that differs from the test thread's; it is joined
    // after the delivery.
    std::thread other ([] {});
    listeners.setNotificationThread (other.get_id());
    const auto failures = testsupport::failuresDuring ([&] { listeners.deliver (7, std::span (&address, 1)); });
    other.join();

    EXPECT_TRUE (testsupport::isOneFailureSaying (failures, "only on the notification thread"))
        << ::testing::PrintToString (failures);

    listeners.setNotificationThread (std::this_thread::get_id());
    EXPECT_TRUE (testsupport::failuresDuring ([&] { listeners.deliver (7, std::span (&address, 1)); }).empty());
}

} // namespace
