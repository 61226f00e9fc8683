// The fake device the application tests stand on: it records, fails, holds and raises as told.

#include "OperationTable.h"

#include <testsupport/FakeDevice.h>
#include <testsupport/RecordingDeviceListener.h>

#include <ada/Device.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using operationtable::allOperations;
using testsupport::FakeDevice;

// Each test gets a fresh FakeDevice and an ada::Device handle built from the same shared pointer,
// so calls made through the handle can be checked through the fake's records and state.
class FakeDeviceTests : public ::testing::Test
{
protected:
    // This is declared before handle on purpose: members are initialised in declaration order, and
    // handle is built from this pointer.
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    ada::Device handle { device };

    // Keeps only the operation name of each recorded call, in recorded order, so a whole call
    // sequence can be compared with a plain list of names.
    std::vector<std::string> recordedNames()
    {
        std::vector<std::string> names;
        for (const auto& call : device->recordedCalls())
            names.push_back (call.operation);
        return names;
    }

    /** Calls the operation on the device's own thread, where its operations run. */
    operationtable::Outcome callOnDeviceThread (const operationtable::Operation& operation)
    {
        // push queues the lambda on the device's task sequencer, and .get() blocks until it has
        // run, so capturing operation by reference is sound. A throw becomes an Outcome of kind
        // "thrown", a kind outcomeOf never produces, so a test can tell a thrown exception from a
        // returned error.
        return device->getTaskSequencer()
            .push (
                [&]
                {
                    try
                    {
                        return operation.callSynchronously (*device);
                    }
                    catch (const std::exception& e)
                    {
                        return operationtable::Outcome { false, "thrown", e.what() };
                    }
                })
            .get();
    }
};

TEST_F (FakeDeviceTests, EveryForwardedOperationIsRecordedInCallOrder)
{
    std::vector<std::string> expected;
    std::vector<operationtable::Pending> pending;

    // Backwards, so that the order recorded is the order of the calls and not of the table.
    for (auto operation = allOperations().rbegin(); operation != allOperations().rend(); ++operation)
    {
        // Only forwarded operations are called, so expected holds just the names the fake should
        // record.
        if (! operation->forwarded)
            continue;

        pending.push_back (operation->callAsynchronously (handle));
        expected.push_back (operation->name);
    }

    // Every result is awaited before the records are read, so no call is still queued on the
    // device's thread when they are compared.
    for (const auto& result : pending)
        result.get();

    EXPECT_EQ (recordedNames(), expected);
    // The fake's own operationLog must hold the same sequence as its recorded calls.
    EXPECT_EQ (device->withState ([] (auto& state) { return state.operationLog; }), expected);
}

TEST_F (FakeDeviceTests, CallsAreRecordedWithCopiesOfTheirArguments)
{
    std::string name = "colour";
    std::vector<ada::Routing> routings { { ada::ChannelId (0), ada::ChannelId (3) } };

    handle.setMixerLevel (ada::MixId { 2 }, ada::ChannelId (5), utils::Level (0.25f));
    handle.setEnvironmentVariable (name, "blue");
    handle.setRoutings (routings);
    handle.getPreampGainForChannel (7);
    handle.getSerialNumber();
    handle.request (std::any (42));

    // The caller's originals change only after the calls, so the checks below, which still expect
    // "colour" and the routing 0 to 3, show that the records kept their own copies.
    name = "changed";
    routings.clear();

    const auto calls = device->recordedCalls();
    ASSERT_EQ (calls.size(), 6u);

    EXPECT_EQ (calls[0].operation, "setMixerLevel");
    EXPECT_TRUE (calls[0].hasArguments (ada::MixId { 2 }, ada::ChannelId (5), utils::Level (0.25f)));
    EXPECT_FALSE (calls[0].hasArguments (ada::MixId { 2 }, ada::ChannelId (5), utils::Level (0.5f)));

    EXPECT_EQ (calls[1].operation, "setEnvironmentVariable");
    EXPECT_TRUE (calls[1].hasArguments (std::string ("colour"), std::string ("blue")));

    EXPECT_EQ (calls[2].operation, "setRoutings");
    EXPECT_TRUE (calls[2].hasArguments (std::vector<ada::Routing> { { ada::ChannelId (0), ada::ChannelId (3) } }));

    EXPECT_EQ (calls[3].operation, "getPreampGainForChannel");
    // argumentsAs returns the recorded arguments as a tuple of the named types; 7 was passed as an
    // int.
    EXPECT_EQ (std::get<0> (calls[3].argumentsAs<int>()), 7);
    EXPECT_FALSE (calls[3].hasArguments (7u)); // the types must match too

    EXPECT_EQ (calls[4].operation, "getSerialNumber");
    // With no arguments, hasArguments matches a call that took none.
    EXPECT_TRUE (calls[4].hasArguments());

    EXPECT_EQ (calls[5].operation, "request");
    EXPECT_EQ (std::any_cast<int> (std::get<0> (calls[5].argumentsAs<std::any>())), 42);
    // The argument was recorded as a std::any, so asking for it as int throws instead of giving
    // back the 42 inside.
    EXPECT_THROW (calls[5].argumentsAs<int>(), std::bad_any_cast);
}

// For each table operation in turn, it is made to fail with an Exception carrying its own name,
// then the kind and message are checked, then failing is stopped. Calls go through
// callOnDeviceThread, because operations run on the device's thread.
TEST_F (FakeDeviceTests, AnyOperationAnswersTheChosenErrorUntilItStopsFailing)
{
    for (const auto& operation : allOperations())
    {
        device->failOperation (operation.name, ada::Error (ada::Exception ("refused " + operation.name)));

        const auto failed = callOnDeviceThread (operation);
        EXPECT_EQ (failed.kind, "Exception") << operation.name;
        EXPECT_EQ (failed.message, "refused " + operation.name);

        device->stopFailing (operation.name);
        // Only the chosen message must be gone; the check does not require the call to succeed.
        EXPECT_NE (callOnDeviceThread (operation).message, "refused " + operation.name) << operation.name;
    }

    // A failure reaches the caller through the handle too, and the call is still recorded.
    device->failOperation ("setHeadphoneMute", ada::Error (ada::DeviceDisconnected()));
    // outcomeOf turns the error's thrown type into a kind string, so DeviceDisconnected arrives
    // here by name.
    EXPECT_EQ (operationtable::outcomeOf (handle.setHeadphoneMute (true).get()).kind, "DeviceDisconnected");
    EXPECT_EQ (recordedNames().back(), "setHeadphoneMute");
    EXPECT_FALSE (device->withState ([] (auto& state) { return state.headphoneMute; })); // it did not run
}

TEST_F (FakeDeviceTests, NamingNoOperationIsACallerError)
{
    // "setMixerLevels" and "startAutoGain" are names the fake does not accept, and both
    // configuring calls throw std::invalid_argument for them.
    EXPECT_THROW (device->failOperation ("setMixerLevels", ada::Error (ada::Exception ("x"))), std::invalid_argument);
    EXPECT_THROW (device->holdAtGate ("startAutoGain"), std::invalid_argument);
}

TEST_F (FakeDeviceTests, AnyOperationCanBeHeldAtTheGate)
{
    // With the operation marked and the gate closed, a call to it stops at the gate on the
    // device's thread.
    device->holdAtGate ("setMixerMute");
    device->blockingGate().close();

    const auto held = handle.setMixerMute (ada::MixId { 1 }, ada::ChannelId (1), true);
    const auto after = handle.getMixerMute (ada::MixId { 1 }, ada::ChannelId (1));
    // This returns once the held call has reached the gate, so the readiness checks below do not
    // race the call's start.
    ASSERT_TRUE (device->blockingGate().waitUntilOccupied());

    // Held, it keeps the device's thread, and so everything queued after it, waiting.
    EXPECT_FALSE (held.isReady());
    EXPECT_FALSE (after.isReady());

    // Opening the gate lets setMixerMute finish, and then getMixerMute, which reads back the true
    // just written.
    device->blockingGate().open();
    EXPECT_TRUE (held.get().has_value());
    EXPECT_EQ (after.get(), true);

    // After the release, a call must complete even with the gate closed again, which shows the
    // release took effect.
    device->releaseFromGate ("setMixerMute");
    device->blockingGate().close();
    EXPECT_TRUE (handle.setMixerMute (ada::MixId { 1 }, ada::ChannelId (1), false).get().has_value());
}

TEST_F (FakeDeviceTests, RaisedEventsReachTheListenersOnTheDevicesThread)
{
    testsupport::RecordingDeviceListener listener;
    handle.addListener (listener);

    // raise delivers the callback from the device's thread; waitUntilIdle waits until that
    // delivery has happened, so events can be read without polling.
    device->raise (&ada::DeviceListener::onPreampMuteChanged, 3, true);
    device->waitUntilIdle();

    const auto events = listener.events();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].callback, "onPreampMuteChanged");
    // The recording listener renders the arguments as one comma-separated string.
    EXPECT_EQ (events[0].arguments, "3, true");
    EXPECT_EQ (events[0].thread, device->getThreadId());
    EXPECT_NE (events[0].thread, std::this_thread::get_id());

    handle.removeListener (listener);
}

} // namespace
