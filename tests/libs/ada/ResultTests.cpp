/*
 * Checks ada::Result and ada::AsyncResult. The error helpers must keep an exception's dynamic type
 * and its text, and a success must describe itself as "Ok". An AsyncResult built from a future
 * must hand back one lasting stored Result on every get, whether the caller is a copy, another
 * thread or a temporary. The holds helper rethrows a stored error and reports whether a handler
 * for the asked-for type catches it, so a test can ask for a type without knowing how the error
 * stores it. Work runs through a utils::TaskSequencer or plain promises, and promise gates hold
 * the queue so a result can be seen while it is still pending.
 */
#include <ada/Result.h>
#include <utils/TaskSequencer.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{

// A subclass of ada::Exception, used to show that building an error from an object keeps the
// derived type instead of cutting it down to the base.
class UninitialisedValueForTest : public ada::Exception
{
public:
    UninitialisedValueForTest()
        : ada::Exception ("uninitialised")
    {
    }
};

// A catch clause also matches base classes, so holds<ada::Exception> is true for any subclass too.
// Any other thrown type falls into catch (...) and gives false.
template <typename Expected>
bool holds (const ada::Error& error)
{
    try
    {
        error.throwException();
    }
    catch (const Expected&)
    {
        return true;
    }
    catch (...)
    {
    }
    return false;
}

TEST (AdaResult, NotImplementedCarriesTheOperationNameAndItsType)
{
    // error<NotImplemented> gives a result that is ready at once, with no task behind it.
    ada::AsyncResult<int> result = ada::result::error<ada::NotImplemented> ("getProductId");
    ASSERT_TRUE (result.isReady());
    const auto& r = result.get();
    ASSERT_FALSE (r.has_value());
    EXPECT_TRUE (holds<ada::NotImplemented> (r.error()));
    // The description is the text passed in, here the operation's name.
    EXPECT_EQ (ada::result::description (r), "getProductId");
}

TEST (AdaResult, DeviceDisconnectedHasItsFixedText)
{
    ada::AsyncResult<void> result = ada::result::error<ada::DeviceDisconnected>();
    EXPECT_TRUE (holds<ada::DeviceDisconnected> (result.get().error()));
    EXPECT_EQ (ada::result::description (result.get()), "device disconnected");
}

TEST (AdaResult, ErrorFromTextIsAPlainExceptionAndFromAnObjectKeepsTheSubclass)
{
    // From text alone the error is a base ada::Exception, so asking for the test subclass gives
    // false.
    const ada::Result<int> plain = ada::result::error ("Invalid sample rate");
    EXPECT_TRUE (holds<ada::Exception> (plain.error()));
    EXPECT_FALSE (holds<UninitialisedValueForTest> (plain.error()));
    EXPECT_EQ (ada::result::description (plain), "Invalid sample rate");

    const ada::Result<int> sub = ada::result::error (UninitialisedValueForTest());
    EXPECT_TRUE (holds<UninitialisedValueForTest> (sub.error()));
}

TEST (AdaResult, DescriptionIsOkForSuccess)
{
    EXPECT_EQ (ada::result::description (ada::Result<void> {}), "Ok");
    EXPECT_EQ (ada::result::description (ada::Result<int> { 3 }), "Ok");
}

TEST (AdaResult, ATaskThatThrowsKeepsTheRealExceptionTypeAndASecondGetDoesNotWait)
{
    utils::TaskSequencer sequencer;
    // The task throws instead of returning a Result. The error must come back as that
    // std::runtime_error, not wrapped in ada::Exception, and its what() text becomes the
    // description.
    ada::AsyncResult<int> result (sequencer.push ([]() -> ada::Result<int> { throw std::runtime_error ("usb gone"); }));

    const auto& first = result.get();
    ASSERT_FALSE (first.has_value());
    EXPECT_TRUE (holds<std::runtime_error> (first.error()));
    EXPECT_FALSE (holds<ada::Exception> (first.error()));
    EXPECT_EQ (ada::result::description (first), "usb gone");

    EXPECT_TRUE (result.isReady());
    // Equal addresses show that the second get returns the same stored Result object rather than
    // building a new one.
    EXPECT_EQ (&result.get(), &result.get()) << "the ready error is kept";
}

TEST (AdaResult, ADroppedTaskComesBackAsABrokenPromise)
{
    auto sequencer = std::make_unique<utils::TaskSequencer>();
    std::promise<void> gate;
    sequencer->push (
        [&, g = gate.get_future().share()]
        {
            g.wait();
            // Destroys the sequencer from inside its own first task while the second task still
            // waits in the queue. The test expects that task to be dropped unrun.
            sequencer.reset();
        });
    // Pushed while the gate is still closed, so it is queued behind the blocked first task.
    ada::AsyncResult<int> result (sequencer->push ([]() -> ada::Result<int> { return 1; }));
    gate.set_value();

    const auto& r = result.get();
    ASSERT_FALSE (r.has_value());
    try
    {
        r.error().throwException();
    }
    catch (const std::future_error& e)
    {
        EXPECT_EQ (e.code(), std::future_errc::broken_promise);
        return;
    }
    catch (...)
    {
    }
    FAIL() << "expected a broken promise";
}

TEST (AdaResult, CopiesOfAPendingResultBothSeeTheValue)
{
    utils::TaskSequencer sequencer;
    std::promise<void> gate;
    // This first task holds the sequencer until the gate is set, so the next task cannot have
    // finished when isReady is checked.
    sequencer.push ([g = gate.get_future()]() mutable { g.wait(); });

    ada::AsyncResult<std::string> a (sequencer.push ([]() -> ada::Result<std::string> { return "value"; }));
    // b is copied while the result is still pending, and both copies must see the value once it
    // arrives.
    auto b = a;
    EXPECT_FALSE (a.isReady());
    gate.set_value();

    EXPECT_EQ (a.get().value(), "value");
    EXPECT_EQ (b.get().value(), "value");
}

TEST (AdaResult, TwoThreadsGettingOneFailedResultBothGetTheSameLastingError)
{
    struct Failure
    {
        const char* description;
        std::function<void (std::promise<ada::Result<int>>&)> fail;
        std::string expectedText;
    };

    const std::vector<Failure> failures {
        { "the task threw",
          [] (auto& promise) { promise.set_exception (std::make_exception_ptr (std::runtime_error ("usb gone"))); },
          "usb gone" },
        { "the task was dropped unrun", [] (auto& promise) { promise = {}; }, std::future_error (std::future_errc::broken_promise).what() },
    };

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.description);

        // Each failure is repeated 200 times so that different interleavings of the two getters
        // get a chance to occur.
        for (int round = 0; round < 200; ++round)
        {
            std::promise<ada::Result<int>> promise;
            const ada::AsyncResult<int> result (promise.get_future());
            // The count of 3 is the two getter threads plus this thread, so the failure is
            // delivered only after both getters have been released.
            std::latch start (3);
            const ada::Result<int>* seen[2] {};
            std::string text[2];

            const auto getter = [&] (int index)
            {
                start.arrive_and_wait();
                // Keeping the address lets the test check that both threads received a reference
                // to one and the same Result.
                seen[index] = &result.get();
                text[index] = ada::result::description (*seen[index]); // read at once, as callers do
            };

            std::jthread one (getter, 0), two (getter, 1);
            start.arrive_and_wait();
            failure.fail (promise);
            one.join();
            two.join();

            ASSERT_EQ (text[0], failure.expectedText) << "round " << round;
            ASSERT_EQ (text[1], failure.expectedText) << "round " << round;
            ASSERT_EQ (seen[0], seen[1]) << "round " << round;
            // A later get from this thread must return the same object the racing getters saw.
            ASSERT_EQ (&result.get(), seen[0]) << "round " << round;
        }
    }
}

} // namespace

// A temporary's answer must outlive the temporary: `const auto& r = device.op().get();` is the
// natural way to write it.
static_assert (! std::is_reference_v<decltype (std::declval<ada::AsyncResult<std::vector<int>>>().get())>);
// Called on an lvalue, get returns a reference to the stored Result, which is what lets the
// address comparisons above match.
static_assert (std::is_reference_v<decltype (std::declval<ada::AsyncResult<std::vector<int>>&>().get())>);

TEST (AdaResult, TheAnswerOfATemporaryResultLastsAsLongAsTheReferenceBoundToIt)
{
    // With std::launch::deferred the lambda runs only when the future is waited on, here inside
    // the temporary's get. The value is then held by the reference bound on this line.
    const auto& levels = ada::AsyncResult<std::vector<int>> (
                             std::async (std::launch::deferred, [] { return ada::Result<std::vector<int>> ({ 1, 2, 3 }); }))
                             .get();
    ASSERT_TRUE (levels.has_value());
    EXPECT_EQ (*levels, (std::vector { 1, 2, 3 }));
}
