#include <utils/ListenerList.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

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

    void onValue (std::vector<int> values) override
    {
        journal.push_back (name + ":" + std::to_string (values.size()));
        values.push_back (99); // its own copy: the next listener must not see this
        if (action)
            action();
    }

    std::string name;
    std::vector<std::string>& journal;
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

} // namespace
