// The system's own requests to end the program: quit signals reach the quit on the message thread and a
// second one ends the process; the display's loss saves first and ends with Xlib's status. What ends the
// process runs in a child made for it.
#include <application/QuitRequests.h>
#include <testsupport/MessageLoop.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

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

class QuitSignalsTest : public ::testing::TestWithParam<int>
{
};

// Sent from another thread while the loop sleeps, as a signal from outside lands on any thread.
TEST_P (QuitSignalsTest, aSignalReachesTheQuitOnTheMessageThreadOnce)
{
    int quits = 0;
    bool onMessageThread = false;
    QuitSignals signals ([&]
                         {
                             ++quits;
                             onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                         });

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

// The quit may hang (a device that never answers): the usual second request ends the process, as the
// signal's own action would have, whichever of the three it is.
TEST_P (QuitSignalsTest, aSecondSignalEndsTheProcessAtOnce)
{
    for (const auto second : QuitSignals::signalsTaken)
    {
        const auto ending = runInChild (
            [&] (int pipe)
            {
                QuitSignals signals ([] {});
                ::raise (GetParam());
                say (pipe, "first taken;");
                ::raise (second);
                say (pipe, "still running");
            });

        EXPECT_EQ (ending, (Ending { false, second, "first taken;" })) << "first " << GetParam() << ", then " << second;
    }
}

INSTANTIATE_TEST_SUITE_P (TheThree, QuitSignalsTest, ::testing::ValuesIn (QuitSignals::signalsTaken),
                          [] (const auto& test) { return std::string (sigabbrev_np (test.param)); });

bool handledBy (int signalNumber, void (*handler) (int))
{
    struct sigaction now {};
    ::sigaction (signalNumber, nullptr, &now);
    return now.sa_handler == handler;
}

void earlierHandler (int) {}

TEST (QuitSignals, leaveTheOtherSignalsAloneAndPutTheEarlierActionsBack)
{
    struct sigaction earlier {};
    earlier.sa_handler = earlierHandler;
    struct sigaction before {};
    ::sigaction (SIGHUP, &earlier, &before);
    const bool quitWasDefault = handledBy (SIGQUIT, SIG_DFL);

    {
        QuitSignals signals ([] {});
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

int earlierPipe = -1;

// Once it is gone, the handler it found (the framework's) is the one called.
TEST_F (DisplayLossTest, theEarlierHandlerIsBackOnceItIsGone)
{
    const auto ending = runInChild (
        [this] (int pipe)
        {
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

    EXPECT_EQ (ending, (Ending { true, 3, "earlier;" }));
}

} // namespace
