/*
 * Checks how messageManager::invoke behaves when a message manager exists. When the caller is the
 * message thread itself, invoke throws instead of running the function. From another thread,
 * invoke runs the function on the message thread, waits for it to finish, and rethrows anything it
 * throws. The second test runs the message loop on the test's own thread while a worker thread
 * makes the calls, then joins the worker before checking results.
 */
#include <testsupport/MessageLoop.h>
#include <trelvane/MessageManagerInvoke.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

TEST (MessageManagerInvoke, OnTheMessageThreadItRefusesRatherThanWaitForItself)
{
    bool ran = false;

    // The message thread cannot wait for work that only it could run. So invoke must throw
    // std::logic_error here, and the flag shows the function was never started.
    EXPECT_THROW (trelvane::messageManager::invoke ([&ran] { ran = true; }), std::logic_error);
    EXPECT_FALSE (ran);
}

TEST (MessageManagerInvoke, FromAnotherThreadItRunsOnTheMessageThreadWaitsAndRethrows)
{
    int value = 0;
    bool ranOnMessageThread = false;
    int valueAfterReturn = -1;
    std::string rethrown;
    std::atomic<bool> finished { false };

    std::thread caller (
        [&]
        {
            // This call blocks the worker until the message thread has run the lambda. That is why
            // value already holds 42 when it is read just below.
            trelvane::messageManager::invoke (
                [&]
                {
                    ranOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                    value = 42;
                });
            valueAfterReturn = value;

            try
            {
                // An exception thrown on the message thread comes back out of invoke on this
                // thread with its type and message intact.
                trelvane::messageManager::invoke ([] { throw std::runtime_error ("the device went away"); });
            }
            catch (const std::runtime_error& e)
            {
                rethrown = e.what();
            }

            // finished is atomic because the loop predicate on the test thread reads it while this
            // thread writes it.
            finished = true;
        });

    // Pumping the loop here is what serves the worker's two calls; without it both invokes would
    // wait forever. done reports whether the condition was reached.
    const auto done = testsupport::runMessageLoopUntil ([&finished] { return finished.load(); }, "both calls return");
    // Joining before the checks makes the worker's plain writes visible to this thread.
    caller.join();

    ASSERT_TRUE (done);
    EXPECT_TRUE (ranOnMessageThread);
    EXPECT_EQ (valueAfterReturn, 42);
    EXPECT_EQ (rethrown, "the device went away");
}

} // namespace
