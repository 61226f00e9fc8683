// The system's own requests to end the program: quit signals reach the quit on the message thread, the
// rest of a request joins it and a request once it has hung ends the process; the display's loss saves
// first and ends with Xlib's status. What ends the process runs in a child made for it.
#include <application/QuitRequests.h>
#include <testsupport/MessageLoop.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using kalmora::DisplayLoss;
using kalmora::QuitSignals;

/** How a child made by runInChild ended. */
struct Ending
{
    bool exited = false;
    int status = -1; // the exit status, or the signal that ended it
    std::string written;

    bool operator== (const Ending&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Ending& e)
{
    return out << (e.exited ? "exited " : "killed by ") << e.status << ", wrote '" << e.written << "'";
}

/** Runs the body in a child forked from this thread (the message thread), which gets a pipe to write
    to; the child ends with status 0 if the body returns. */
Ending runInChild (const std::function<void (int pipe)>& body)
{
    int ends[2] {};
    if (::pipe (ends) != 0)
        return {};

    const auto child = ::fork();
    if (child == 0)
    {
        ::close (ends[0]);
        body (ends[1]);
        ::_exit (0);
    }

    ::close (ends[1]);
    Ending ending;
    char buffer[64];
    for (ssize_t n; (n = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
        ending.written.append (buffer, static_cast<std::size_t> (n));
    ::close (ends[0]);

    int status = 0;
    ::waitpid (child, &status, 0);
    ending.exited = WIFEXITED (status);
    ending.status = ending.exited ? WEXITSTATUS (status) : WIFSIGNALED (status) ? WTERMSIG (status) : -1;
    return ending;
}

void say (int pipe, const char* text)
{
    [[maybe_unused]] const auto written = ::write (pipe, text, std::strlen (text));
}

/** Nothing ignored, whatever this test program was started with. */
const std::vector<int> noneIgnored;

class QuitSignalsTest : public ::testing::TestWithParam<int>
{
};

// Sent from another thread while the loop sleeps, as a signal from outside lands on any thread.
TEST_P (QuitSignalsTest, aSignalReachesTheQuitOnTheMessageThreadOnce)
{
    int quits = 0;
    bool onMessageThread = false;
    QuitSignals signals (
        [&]
        {
            ++quits;
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        },
        noneIgnored);

    std::thread sender ([] { ::kill (::getpid(), GetParam()); });
    sender.join();

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return quits > 0; }, "the quit"));
    EXPECT_TRUE (onMessageThread);

    // Whatever the loop does next, nothing asks again.
    bool posted = false;
    juce::MessageManager::callAsync ([&] { posted = true; });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return posted; }, "a later message"));
    EXPECT_EQ (quits, 1);
}

INSTANTIATE_TEST_SUITE_P (TheThree, QuitSignalsTest, ::testing::ValuesIn (QuitSignals::signalsTaken),
                          [] (const auto& test) { return std::string (sigabbrev_np (test.param)); });

std::string nameOf (int signalNumber)
{
    return sigabbrev_np (signalNumber);
}

/** Every pair of the three: a shutdown sends SIGTERM then SIGHUP, a closed terminal SIGHUP twice,
    an impatient user Ctrl-C twice. */
std::vector<std::pair<int, int>> everyPair()
{
    std::vector<std::pair<int, int>> pairs;
    for (const auto first : QuitSignals::signalsTaken)
        for (const auto second : QuitSignals::signalsTaken)
            pairs.emplace_back (first, second);
    return pairs;
}

// Linux sends a request as several signals: the rest of it, within the quit's bound, joins the quit
// under way, from the same thread or another, and asks for nothing more.
TEST (QuitSignals, moreSignalsWithinTheBoundJoinTheQuitUnderWay)
{
    for (const auto& [first, second] : everyPair())
    {
        SCOPED_TRACE (nameOf (first) + " then " + nameOf (second));

        int quits = 0;
        QuitSignals signals ([&] { ++quits; }, noneIgnored);

        ::raise (first);
        ::raise (second);
        std::thread ([second] { ::kill (::getpid(), second); }).join();

        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return quits > 0; }, "the quit"));
        bool posted = false;
        juce::MessageManager::callAsync ([&] { posted = true; });
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return posted; }, "a later message"));
        EXPECT_EQ (quits, 1);
    }
}

// A quit that has run past its bound has hung (a device or a display that never answers): the next
// request ends the process at once, as that signal's own action would have. The bound counts from the
// first request.
TEST (QuitSignals, aSignalPastTheBoundEndsTheProcessAtOnce)
{
    constexpr std::chrono::milliseconds bound { 50 };

    for (const auto& [first, second] : everyPair())
    {
        const auto ending = runInChild (
            [&] (int pipe)
            {
                QuitSignals signals ([] {}, noneIgnored, bound);
                const auto firstSent = std::chrono::steady_clock::now();
                ::raise (first);
                ::raise (second);
                say (pipe, "joined;");
                std::this_thread::sleep_until (firstSent + 2 * bound);
                ::raise (second);
                say (pipe, "still running");
            });

        EXPECT_EQ (ending, (Ending { false, second, "joined;" })) << nameOf (first) << " then " << nameOf (second);
    }
}

// The close button's quit starts the bound as a signal does: a signal soon after joins it, one after
// the bound finds it hung.
TEST (QuitSignals, theCloseButtonsQuitStartsTheBoundToo)
{
    constexpr std::chrono::milliseconds bound { 50 };

    const auto ending = runInChild (
        [&] (int pipe)
        {
            bool asked = false;
            QuitSignals signals ([&] { asked = true; }, noneIgnored, bound);
            const auto began = std::chrono::steady_clock::now();
            signals.quitBegins();
            ::raise (SIGTERM);
            // Already quitting: nothing more is asked of the loop.
            bool posted = false;
            juce::MessageManager::callAsync ([&] { posted = true; });
            if (! testsupport::runMessageLoopUntil ([&] { return posted; }, "a later message"))
                return say (pipe, "no loop");
            say (pipe, asked ? "asked again;" : "joined;");
            std::this_thread::sleep_until (began + 2 * bound);
            ::raise (SIGHUP);
            say (pipe, "still running");
        });

    EXPECT_EQ (ending, (Ending { false, SIGHUP, "joined;" }));
}

// Once the quit began, the application lets the handler go as it ends: the rest of a request that comes
// then must still join, not end the process by the signal's default action.
TEST (QuitSignals, afterAQuitBeganTheRestOfTheRequestStillJoinsOnceTheyAreGone)
{
    const auto ending = runInChild (
        [&] (int pipe)
        {
            {
                QuitSignals signals ([] {}, noneIgnored);
                ::raise (SIGTERM);
            }
            ::raise (SIGHUP);
            ::raise (SIGINT);
            say (pipe, "still running");
        });

    EXPECT_EQ (ending, (Ending { true, 0, "still running" }));
}

void earlierHandler (int) {}

bool handledBy (int signalNumber, void (*handler) (int))
{
    struct sigaction now {};
    ::sigaction (signalNumber, nullptr, &now);
    return now.sa_handler == handler;
}

// nohup starts a program with SIGHUP ignored, a non-interactive shell its background jobs with SIGINT
// ignored; the framework has put a handler of its own over SIGINT by then. Such a signal stays
// ignored, and the others still quit.
TEST (QuitSignals, aSignalIgnoredAtStartStaysIgnored)
{
    for (const auto ignored : QuitSignals::signalsTaken)
    {
        const auto ending = runInChild (
            [&] (int pipe)
            {
                // What the framework does to SIGINT before the application exists.
                struct sigaction framework {};
                framework.sa_handler = earlierHandler;
                ::sigaction (ignored, &framework, nullptr);

                const auto other = ignored == SIGTERM ? SIGHUP : SIGTERM;
                bool asked = false;
                {
                    QuitSignals signals ([&] { asked = true; }, { ignored });
                    say (pipe, handledBy (ignored, SIG_IGN) ? "ignored;" : "not ignored;");
                    ::raise (ignored);
                    say (pipe, "still running;");

                    ::raise (other);
                    say (pipe, testsupport::runMessageLoopUntil ([&] { return asked; }, "the quit") ? "quit;" : "no quit;");
                }
                say (pipe, handledBy (ignored, SIG_IGN) ? "still ignored" : "not ignored");
            });

        EXPECT_EQ (ending, (Ending { true, 0, "ignored;still running;quit;still ignored" })) << nameOf (ignored);
    }
}

TEST (QuitSignals, leaveTheOtherSignalsAloneAndPutTheEarlierActionsBackWhenNoQuitBegan)
{
    struct sigaction earlier {};
    earlier.sa_handler = earlierHandler;
    struct sigaction before {};
    ::sigaction (SIGHUP, &earlier, &before);
    const bool quitWasDefault = handledBy (SIGQUIT, SIG_DFL);

    {
        QuitSignals signals ([] {}, noneIgnored);
        EXPECT_FALSE (handledBy (SIGHUP, earlierHandler));
        // A core dump stays what Ctrl-\ gives.
        EXPECT_EQ (handledBy (SIGQUIT, SIG_DFL), quitWasDefault);
    }

    EXPECT_TRUE (handledBy (SIGHUP, earlierHandler));
    ::sigaction (SIGHUP, &before, nullptr);
}

/** Xlib as the framework loads it, with what it takes to break a connection. */
struct Xlib
{
    Xlib()
        : library (::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
    {
        if (library == nullptr)
            return;
        openDisplay = reinterpret_cast<void* (*) (const char*)> (::dlsym (library, "XOpenDisplay"));
        connectionNumber = reinterpret_cast<int (*) (void*)> (::dlsym (library, "XConnectionNumber"));
        sync = reinterpret_cast<int (*) (void*, int)> (::dlsym (library, "XSync"));
        setIOErrorHandler = reinterpret_cast<IOErrorHandler (*) (IOErrorHandler)> (::dlsym (library, "XSetIOErrorHandler"));
    }

    /** A new connection whose socket is then shut, so that the next request finds it broken. */
    void* brokenConnection() const
    {
        auto* display = openDisplay (std::getenv ("DISPLAY"));
        if (display != nullptr)
            ::shutdown (connectionNumber (display), SHUT_RDWR);
        return display;
    }

    using IOErrorHandler = int (*) (void*);

    void* library = nullptr;
    IOErrorHandler (*setIOErrorHandler) (IOErrorHandler) = nullptr;
    void* (*openDisplay) (const char*) = nullptr;
    int (*connectionNumber) (void*) = nullptr;
    int (*sync) (void*, int) = nullptr;
};

class DisplayLossTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs a display";
        ASSERT_NE (xlib.sync, nullptr) << ::dlerror();
    }

    Xlib xlib;
};

// The save may itself reach the display (a repaint, a window's state): it finds the connection broken
// and the save is not started again.
TEST_F (DisplayLossTest, theLossSavesOnceOnTheMessageThreadAndEndsWithXlibsStatus)
{
    const auto ending = runInChild (
        [this] (int pipe)
        {
            void* display = nullptr;
            DisplayLoss loss (
                [&]
                {
                    say (pipe, "saved;");
                    xlib.sync (display, 0);
                });
            display = xlib.brokenConnection();
            if (display == nullptr)
                return say (pipe, "no display");
            xlib.sync (display, 0);
            say (pipe, "went on");
        });

    EXPECT_EQ (ending, (Ending { true, DisplayLoss::exitStatus, "saved;" }));
}

// What the save reaches belongs to the message thread: elsewhere the process only ends.
TEST_F (DisplayLossTest, aLossSeenOffTheMessageThreadEndsWithoutSaving)
{
    const auto ending = runInChild (
        [this] (int pipe)
        {
            DisplayLoss loss ([pipe] { say (pipe, "saved;"); });
            auto* display = xlib.brokenConnection();
            if (display == nullptr)
                return say (pipe, "no display");
            std::thread ([&] { xlib.sync (display, 0); }).join();
            say (pipe, "went on");
        });

    EXPECT_EQ (ending, (Ending { true, DisplayLoss::exitStatus, "" }));
}

// Once it is gone (the application object has gone, the framework is closing its display), a loss
// saves nothing and ends the process at once, not through the framework's handler and exit's static
// destructors.
TEST_F (DisplayLossTest, onceItIsGoneALossEndsTheProcessWithoutSaving)
{
    const auto ending = runInChild (
        [this] (int pipe)
        {
            static int earlierPipe = -1;
            earlierPipe = pipe;
            xlib.setIOErrorHandler ([] (void*) -> int
                                    {
                                        say (earlierPipe, "earlier;");
                                        ::_exit (3);
                                    });
            {
                DisplayLoss loss ([pipe] { say (pipe, "saved;"); });
            }
            auto* display = xlib.brokenConnection();
            if (display == nullptr)
                return say (pipe, "no display");
            xlib.sync (display, 0);
            say (pipe, "went on");
        });

    EXPECT_EQ (ending, (Ending { true, DisplayLoss::exitStatus, "" }));
}

} // namespace
