/*
 * Checks how utils::ListenerList calls a member function on each registered listener.
 * NamedObserver instances write "name:size" to a shared journal, and each can run an action during
 * its own callback that removes, adds or notifies again. The tests use this to pin down call
 * order, duplicate entries, removal, isolation from throwing listeners, and what a change made
 * mid-call does to the call in progress. The table-driven test at the end gathers the mid-call
 * cases into one rule, each case traced through the journal.
 */
#include <utils/ListenerList.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

// onValue takes its vector by value, so each listener gets its own copy of the notified arguments.
struct Observer
{
    virtual ~Observer() = default;
    virtual void onValue (std::vector<int> values) = 0;
};

/** Appends its name to a shared journal; can run an extra action during the call. */
struct NamedObserver : Observer
{
    NamedObserver (std::string n, std::vector<std::string>& j)
        : name (std::move (n))
        , journal (j)
    {
    }

    // The size is logged before 99 is appended, so every entry reads ":2" only if each listener
    // saw the untouched two elements.
    void onValue (std::vector<int> values) override
    {
        journal.push_back (name + ":" + std::to_string (values.size()));
        values.push_back (99); // its own copy: the next listener must not see this
        if (action)
            action();
    }

    std::string name;
    std::vector<std::string>& journal;
    // The action is empty unless a test sets it; tests use it to change the list or notify again
    // from inside a callback.
    std::function<void()> action;
};

class ListenerListTests : public ::testing::Test
{
protected:
    std::vector<std::string> journal;
    NamedObserver a { "a", journal };
    NamedObserver b { "b", journal };
    NamedObserver c { "c", journal };
    utils::ListenerList<Observer> list;

    // Every notification carries {1, 2}, so each journal entry ends in ":2".
    void notify() { list.call (&Observer::onValue, std::vector<int> { 1, 2 }); }
};

TEST_F (ListenerListTests, CallsInRegistrationOrderWithTheSameArgumentsForEach)
{
    list.add (b);
    list.add (a);
    list.add (c);
    notify();
    EXPECT_EQ (journal, (std::vector<std::string> { "b:2", "a:2", "c:2" }));
}

// Adding a twice makes two entries, and one remove(a) drops both, taking the size from 3 to 1.
TEST_F (ListenerListTests, ADuplicateIsCalledTwiceAndOneRemovalTakesBothEntries)
{
    list.add (a);
    list.add (b);
    list.add (a);
    notify();
    EXPECT_EQ (journal, (std::vector<std::string> { "a:2", "b:2", "a:2" }));

    journal.clear();
    list.remove (a);
    EXPECT_EQ (list.size(), 1u);
    notify();
    EXPECT_EQ (journal, (std::vector<std::string> { "b:2" }));
}

TEST_F (ListenerListTests, RemovingAnUnknownListenerChangesNothing)
{
    list.add (a);
    list.add (b);
    list.remove (c);
    notify();
    EXPECT_EQ (journal, (std::vector<std::string> { "a:2", "b:2" }));
}

// One listener throws a std::exception and one throws a plain int; both are absorbed by call, and
// b and c after them still run.
TEST_F (ListenerListTests, AThrowingListenerDoesNotSilenceTheOnesAfterIt)
{
    struct Thrower : Observer
    {
        void onValue (std::vector<int>) override { throw std::runtime_error ("listener failure"); }
    } thrower;

    struct ThrowsAnything : Observer
    {
        void onValue (std::vector<int>) override { throw 42; }
    } throwsAnything;

    list.add (a);
    list.add (thrower);
    list.add (b);
    list.add (throwsAnything);
    list.add (c);
    EXPECT_NO_THROW (notify());
    EXPECT_EQ (journal, (std::vector<std::string> { "a:2", "b:2", "c:2" }));
}

// a removes itself and b, then adds c. The second notify reaches only c, so c is kept from the
// first call only because it was added after that call began.
TEST_F (ListenerListTests, ChangesMadeByACallbackDoNotDisturbTheRunningCall)
{
    a.action = [this]
    {
        list.remove (a);
        list.remove (b);
        list.add (c);
    };
    list.add (a);
    list.add (b);
    notify(); // b was removed before its turn; c was added after the call began
    EXPECT_EQ (journal, (std::vector<std::string> { "a:2" }));

    journal.clear();
    notify();
    EXPECT_EQ (journal, (std::vector<std::string> { "c:2" }));
}

/** One notification during which one listener changes the list, given as steps: "-x" removes x,
    "+x" adds x, "call" notifies again from inside the callback. */
struct ChangeDuringCall
{
    const char* description;
    // Letters in the order they are added, for example "aba" adds a, b, then a again.
    std::string registered;
    // The letter whose action runs the steps.
    char actor;
    std::vector<std::string> steps;
    // The expected journal for the outer notification.
    std::vector<std::string> heard;
    // The expected list contents afterwards, as letters in iteration order.
    std::string registeredAfter;
};

TEST_F (ListenerListTests, EveryListenerRegisteredAtTheStartAndNotRemovedBeforeItsTurnIsCalledOnce)
{
    const std::vector<ChangeDuringCall> cases {
        { "a removes itself", "abc", 'a', { "-a" }, { "a:2", "b:2", "c:2" }, "bc" },
        { "b removes a, already called", "abc", 'b', { "-a" }, { "a:2", "b:2", "c:2" }, "bc" },
        { "a removes b before its turn", "abc", 'a', { "-b" }, { "a:2", "c:2" }, "ac" },
        { "the last removes everyone", "abc", 'c', { "-a", "-b", "-c" }, { "a:2", "b:2", "c:2" }, "" },
        { "a removes itself and its later entry", "aba", 'a', { "-a" }, { "a:2", "b:2" }, "b" },
        { "b moves a to the end", "abc", 'b', { "-a", "+a" }, { "a:2", "b:2", "c:2" }, "bca" },
        { "a removes and re-adds c", "abc", 'a', { "-c", "+c" }, { "a:2", "b:2" }, "abc" },
        { "a removes itself, then notifies again", "ab", 'a', { "-a", "call" }, { "a:2", "b:2", "b:2" }, "b" },
        { "a notifies again, then removes itself", "abc", 'a', { "call", "-a" },
          { "a:2", "a:2", "b:2", "c:2", "b:2", "c:2" }, "bc" },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.description);
        journal.clear();
        // The list and all actions are reset for each case, because the same fixture observers are
        // reused across the whole loop.
        list = {};
        std::map<char, NamedObserver*> byName { { 'a', &a }, { 'b', &b }, { 'c', &c } };

        for (auto* observer : { &a, &b, &c })
            observer->action = nullptr;

        for (const auto name : test.registered)
            list.add (*byName.at (name));

        bool acted = false;
        // The steps are copied into the lambda, and acted ensures they run only on the actor's
        // first callback.
        byName.at (test.actor)->action = [&, steps = test.steps]
        {
            if (std::exchange (acted, true))
                return; // once, also when it notifies again

            for (const auto& step : steps)
            {
                if (step == "call")
                    notify();
                else if (step.front() == '-')
                    list.remove (*byName.at (step[1]));
                else
                    list.add (*byName.at (step[1]));
            }
        };

        // Take "a notifies again, then removes itself": the outer call reaches a, whose nested
        // call logs a, b and c (a's action returns at once); a then removes itself, and the outer
        // call goes on to b and c, giving a, a, b, c, b, c.
        notify();
        EXPECT_EQ (journal, test.heard);

        std::string registeredAfter;
        // Iteration yields Observer pointers, and the cast back is valid because only
        // NamedObservers are registered here.
        for (auto* listener : list)
            registeredAfter += static_cast<NamedObserver*> (listener)->name;
        EXPECT_EQ (registeredAfter, test.registeredAfter);
        EXPECT_EQ (list.size(), test.registeredAfter.size());
    }
}

} // namespace
