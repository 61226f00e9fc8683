/*
 * Tests AsyncActionDispatcher and SyncActionDispatcher by having listeners write "<name><number>"
 * into one shared log, so both who heard an action and the order show in a single vector. The
 * async dispatcher delivers only once the message loop runs, newest listener first and each
 * listener once. Copies share one listener list, but each delivers only what it sent. An action
 * whose sending copy is destroyed first reaches nobody. Listeners that remove, add or replace the
 * whole list during delivery are covered. The sync dispatcher delivers before dispatch returns.
 */
#include <testsupport/MessageLoop.h>
#include <trelvane/ActionDispatcher.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Carries the number that listeners put into the log, so each entry shows which action was heard.
struct NumberedAction : juce::Message
{
    explicit NumberedAction (int n)
        : number (n)
    {
    }

    int number;
};

std::unique_ptr<juce::Message> action (int number)
{
    return std::make_unique<NumberedAction> (number);
}

/** Writes "<name><number>" for every numbered action it hears, and runs onAction after that. */
struct RecordingListener : trelvane::AsyncActionDispatcher::Listener
{
    RecordingListener (std::string listenerName, std::vector<std::string>& sharedLog)
        : name (std::move (listenerName))
        , log (sharedLog)
    {
    }

    void handleAction (const juce::Message& message) override
    {
        // Messages of other types log nothing, but onAction below still runs for them.
        if (const auto* numbered = dynamic_cast<const NumberedAction*> (&message))
            log.push_back (name + std::to_string (numbered->number));

        if (onAction)
            onAction();
    }

    std::string name;
    std::vector<std::string>& log;
    // Set by tests to change the dispatcher from inside a delivery; an empty function is skipped.
    std::function<void()> onAction;
};

class ActionDispatcher : public ::testing::Test
{
protected:
    // Messages are delivered in the order they were posted: once a call posted now has run, every
    // action dispatched before it has been delivered.
    void deliverDispatchedActions()
    {
        // The flag is shared rather than a local, so a callback that runs after a timed-out wait
        // still writes to live memory.
        auto delivered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        ASSERT_TRUE (
            testsupport::runMessageLoopUntil ([delivered] { return *delivered; }, "the actions are delivered"));
    }

    std::vector<std::string> log;
    // log is declared first, so it is built before, and destroyed after, the listeners that hold a
    // reference to it.
    RecordingListener first { "first", log };
    RecordingListener second { "second", log };
    RecordingListener third { "third", log };
};

TEST_F (ActionDispatcher, WithNoListenersAnActionIsDeliveredToNobody)
{
    const trelvane::AsyncActionDispatcher dispatcher;

    dispatcher.dispatch (action (1));
    deliverDispatchedActions();

    EXPECT_TRUE (log.empty());
}

TEST_F (ActionDispatcher, ListenersHearLaterNewestFirstAndOnceEach)
{
    const trelvane::AsyncActionDispatcher dispatcher;
    dispatcher.addListener (&first);
    dispatcher.addListener (&second);
    // Adding first again is ignored and first keeps its old place: the log shows "second1" then
    // "first1", not first as newest.
    dispatcher.addListener (&first);

    dispatcher.dispatch (action (1));
    // Nothing may be logged until the message loop runs.
    EXPECT_TRUE (log.empty()) << "delivered before dispatch returned";

    deliverDispatchedActions();
    EXPECT_EQ (log, (std::vector<std::string> { "second1", "first1" }));
}

TEST_F (ActionDispatcher, CopiesShareTheirListenersButEachDeliversWhatItSent)
{
    const trelvane::AsyncActionDispatcher original;
    original.addListener (&first);

    // copy and assigned share original's list, so adding second through assigned makes all three
    // deliver to second, then first.
    const trelvane::AsyncActionDispatcher copy (original);
    trelvane::AsyncActionDispatcher assigned;
    assigned = original;
    assigned.addListener (&second);

    copy.dispatch (action (1));
    assigned.dispatch (action (2));
    original.dispatch (action (3));
    deliverDispatchedActions();

    // Each action reaches both listeners, newest first, and the actions arrive in the order 1, 2,
    // 3 in which they were sent.
    EXPECT_EQ (log, (std::vector<std::string> { "second1", "first1", "second2", "first2", "second3", "first3" }));
}

TEST_F (ActionDispatcher, AnActionWhoseSendingCopyIsGoneBeforeDeliveryReachesNobody)
{
    const trelvane::AsyncActionDispatcher original;
    original.addListener (&first);

    auto sender = std::make_unique<trelvane::AsyncActionDispatcher> (original);
    sender->dispatch (action (1));
    // The sender is destroyed before the loop runs, so action 1 is dropped while action 2 from
    // original still arrives.
    sender.reset();
    original.dispatch (action (2));
    deliverDispatchedActions();

    EXPECT_EQ (log, (std::vector<std::string> { "first2" }));
}

TEST_F (ActionDispatcher, AListenerRemovedDuringDeliveryIsSkippedAndOneAddedIsNotCalledForThatAction)
{
    const trelvane::AsyncActionDispatcher dispatcher;
    dispatcher.addListener (&first);
    dispatcher.addListener (&second);
    // second hears action 1 before first because it is newer. It then removes first, so first is
    // skipped, and adds third, which is not called for action 1.
    second.onAction = [&]
    {
        dispatcher.removeListener (&first);
        dispatcher.addListener (&third);
    };

    dispatcher.dispatch (action (1));
    deliverDispatchedActions();
    EXPECT_EQ (log, (std::vector<std::string> { "second1" }));

    second.onAction = nullptr;
    dispatcher.dispatch (action (2));
    deliverDispatchedActions();
    // For action 2, third is now the newest and first is gone, giving "third2" then "second2".
    EXPECT_EQ (log, (std::vector<std::string> { "second1", "third2", "second2" }));
}

TEST_F (ActionDispatcher, AListenerMayReplaceTheListDuringDelivery)
{
    // The list being walked must outlive the walk although the dispatcher lets go of it.
    trelvane::AsyncActionDispatcher dispatcher;
    dispatcher.addListener (&first);
    dispatcher.addListener (&second);
    dispatcher.addListener (&third);
    auto replacement = std::make_shared<trelvane::AsyncActionDispatcher::Listeners>();
    replacement->add (&third);
    // Swapping in a list that holds only third while action 1 is being delivered to second.
    second.onAction = [&] { dispatcher.setListeners (replacement); };

    dispatcher.dispatch (action (1));
    deliverDispatchedActions();
    second.onAction = nullptr;
    dispatcher.dispatch (action (2));
    deliverDispatchedActions();

    // Action 1 still reaches first after the swap, because the walk finishes over the old list.
    // Action 2 uses the replacement and reaches only third.
    EXPECT_EQ (log, (std::vector<std::string> { "third1", "second1", "first1", "third2" }));
}

TEST_F (ActionDispatcher, ANullListIsRefused)
{
    trelvane::AsyncActionDispatcher dispatcher;

    // setListeners refuses a null list with std::invalid_argument.
    EXPECT_THROW (dispatcher.setListeners (nullptr), std::invalid_argument);
}

TEST_F (ActionDispatcher, TheSyncDispatcherDeliversAtOnceNewestFirst)
{
    const trelvane::SyncActionDispatcher dispatcher;
    dispatcher.addListener (&first);
    dispatcher.addListener (&second);

    dispatcher.dispatch (action (1));
    // Delivered before dispatch returned, with no message loop run, newest listener first.
    EXPECT_EQ (log, (std::vector<std::string> { "second1", "first1" }));

    // A null action logs nothing, either now or after the loop has run.
    dispatcher.dispatch (nullptr);
    deliverDispatchedActions();
    EXPECT_EQ (log.size(), 2u);
}

} // namespace
