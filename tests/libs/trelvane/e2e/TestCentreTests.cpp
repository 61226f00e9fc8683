/*
 * Exercises the end-to-end test centre from the driver's side: a LoopbackDriver listens on a port,
 * the command line names that port, and the centre created afterwards connects, reads framed JSON
 * commands and writes framed responses. The getPort table pins down how the port option is parsed,
 * including digits, signs and range. The CentreOverLoopback fixture builds the driver and command
 * line before SetUp creates the centre, and answer() pumps the message loop until a frame arrives,
 * which is what lets commands be handled. The remaining tests cover handler order and removal,
 * malformed or oversized input, quit, SIGPIPE, destruction, a centre without a port and verbose
 * logging.
 */
#include "LoopbackDriver.h"

#include "trelvane/e2e/TestCentre.h"

#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/ScopedCommandLine.h>
#include <testsupport/ThreadCount.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using testsupport::LoopbackDriver;
using testsupport::runMessageLoopUntil;
using trelvane::e2e::Command;
using trelvane::e2e::CommandHandler;
using trelvane::e2e::Response;
using trelvane::e2e::TestCentre;

using testsupport::threadCount;

// One row of the port table: a label for the failure trace, the arguments to install, and the
// expected getPort result, where nullopt means no usable port was found.
struct PortCase
{
    const char* what;
    std::vector<std::string> arguments;
    std::optional<int> port;
};

TEST (TestCentrePort, ComesFromTheFirstArgumentThatNamesOneInRange)
{
    // The rows show the value is read as leading digits: white space is skipped, reading stops at
    // the first non-digit, and no digits at all gives 0. A range check from 0 to 65535 then
    // decides whether the argument is taken or passed over. For example, "12ab" gives 12, and
    // 4294975376 is 2^32 + 8080, so it is rejected rather than wrapped to 8080. The option's name
    // without "=" is not taken.
    const std::vector<PortCase> cases {
        { "no arguments", {}, std::nullopt },
        { "other arguments only", { "--bypass-analytics", "8080" }, std::nullopt },
        { "a port", { "--e2e-test-port=8080" }, 8080 },
        { "among others", { "--bypass-analytics", "--e2e-test-port=4242", "--bypass-updater" }, 4242 },
        { "the first valid one wins", { "--e2e-test-port=1000", "--e2e-test-port=2000" }, 1000 },
        { "out of range is passed over", { "--e2e-test-port=70000", "--e2e-test-port=9000" }, 9000 },
        { "the highest port", { "--e2e-test-port=65535" }, 65535 },
        { "one above", { "--e2e-test-port=65536" }, std::nullopt },
        { "negative", { "--e2e-test-port=-1" }, std::nullopt },
        { "minus zero", { "--e2e-test-port=-0" }, 0 },
        { "nothing after the option", { "--e2e-test-port=" }, 0 },
        { "leading digits", { "--e2e-test-port=12ab" }, 12 },
        { "no digits", { "--e2e-test-port=abc" }, 0 },
        { "white space first", { "--e2e-test-port= 77" }, 77 },
        { "a plus sign is no digit", { "--e2e-test-port=+77" }, 0 },
        { "a port that a 32-bit wrap would make valid", { "--e2e-test-port=4294975376" }, std::nullopt },
        { "inside an argument it is read whole", { "x--e2e-test-port=8080" }, 0 },
        { "inside an argument that begins with digits", { "12--e2e-test-port=8080" }, 12 },
        { "the option's name alone", { "--e2e-test-port" }, std::nullopt },
    };

    for (const auto& example : cases)
    {
        // Labels any failure with the row, since every row runs inside the same test.
        SCOPED_TRACE (example.what);
        // The command line is scoped to one iteration, so each row is read with only its own
        // arguments.
        const testsupport::ScopedCommandLine commandLine (example.arguments);
        EXPECT_EQ (trelvane::e2e::getPort(), example.port);
    }
}

/** Answers the commands of one type, and records what it was asked. */
struct TypeHandler : public CommandHandler
{
    // Answers with success unless the test gives another response.
    explicit TypeHandler (juce::String typeToAnswer, Response answerToGive = Response::ok())
        : type (std::move (typeToAnswer))
        , answer (std::move (answerToGive))
    {
    }

    // Every call is recorded before the type check, so asked also shows the commands this handler
    // declined. Returning nullopt declines; if no handler answers, the centre sends "Unhandled
    // message".
    std::optional<Response> process (const Command& command) override
    {
        asked.push_back (command.getType());
        if (onProcess)
            onProcess();
        if (command.getType() != type)
            return std::nullopt;
        return answer;
    }

    juce::String type;
    Response answer;
    std::vector<juce::String> asked;
    // Runs on each call before the type check, so a test can act in the middle of dispatch, for
    // example by removing handlers or closing the link.
    std::function<void()> onProcess;
};

/** A centre started with the driver's port on the command line, linked to the driver. */
class CentreOverLoopback : public ::testing::Test
{
protected:
    // The centre is created only here, after the command-line member names the driver's port. If
    // the driver cannot accept its connection, the fixture fails.
    void SetUp() override
    {
        // Whether the answer is on its way when the quit is asked for: it would never come while the
        // message thread waits here if it were sent only afterwards.
        dependencies.quit = [this] { quitRequests.push_back (driver.hasIncomingBytes (2s)); };
        centre = TestCentre::create (TestCentre::LogLevel::silent, dependencies);
        ASSERT_TRUE (driver.accept());
    }

    // Takes one frame per call, so successive calls return answers in the order they arrived. If
    // none arrives in time, a failure is recorded and an empty var is returned, so the caller's
    // checks fail instead of reading a missing frame.
    juce::var answer()
    {
        std::optional<std::string> frame;
        const auto arrived =
            runMessageLoopUntil ([&] { return (frame = driver.takeFrame()).has_value(); }, "an answer");
        EXPECT_TRUE (arrived);
        return frame.has_value()
                   ? juce::JSON::parse (juce::String::fromUTF8 (frame->data(), static_cast<int> (frame->size())))
                   : juce::var();
    }

    // For n from 1 to 9 this gives a full-length lower-case uuid; for example, uuid(3) ends in
    // "000000000003".
    static std::string uuid (int n) { return "00000000-0000-0000-0000-00000000000" + std::to_string (n); }

    LoopbackDriver driver;
    // This uses driver.getPort(), so driver must be declared first, because members are
    // initialised in declaration order.
    const testsupport::ScopedCommandLine commandLine { { "--e2e-test-port=" + std::to_string (driver.getPort()) } };
    TestCentre::Dependencies dependencies;
    std::vector<bool> quitRequests;
    // Held by pointer so that tests can destroy the centre while the driver stays open.
    std::unique_ptr<TestCentre> centre;
};

TEST_F (CentreOverLoopback, ACommandNoHandlerKnowsIsAnsweredUnhandled)
{
    // The uuid is sent in upper case; the check below expects it back in lower case.
    driver.sendFrame (LoopbackDriver::command ("no-such-command", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));

    const auto response = answer();
    EXPECT_EQ (response["type"].toString(), "response");
    EXPECT_EQ (response["uuid"].toString(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ (response["success"], juce::var (false));
    EXPECT_EQ (response["error"].toString(), "Unhandled message");
    // A failed answer carries no data property.
    EXPECT_FALSE (response.hasProperty ("data"));
}

// Answers come in command order, so the first answer being the valid command's shows that nothing
// before it was answered.
TEST_F (CentreOverLoopback, PayloadsThatAreNoValidCommandGetNoAnswer)
{
    // Each payload is dropped without a reply: an empty payload, text that is not JSON, JSON that
    // is not an object, bytes that are not valid UTF-8, 100000 nested brackets, and objects whose
    // type or uuid is missing, empty or refused.
    const std::vector<std::string> ignored {
        "",
        "not json",
        "[1, 2]",
        "\xff\xfe{}",
        std::string (100000, '['),
        R"({"uuid": ")" + uuid (1) + R"("})",
        R"({"type": "x"})",
        R"({"type": "x", "uuid": "00000000-0000-0000-0000-000000000000"})",
        R"({"type": "", "uuid": ")" + uuid (1) + R"("})",
    };

    std::string bytes;
    for (const auto& payload : ignored)
        bytes += LoopbackDriver::frame (payload);
    // Everything is sent in one write, so the centre has to split frames out of a single buffer.
    driver.sendBytes (bytes + LoopbackDriver::frame (LoopbackDriver::command ("unknown", uuid (2))));

    EXPECT_EQ (answer()["uuid"].toString(), juce::String (uuid (2)));
    // No further bytes are waiting at the driver, so nothing else was answered.
    EXPECT_EQ (driver.pendingBytes(), 0u);
}

TEST_F (CentreOverLoopback, TwoFramesBackToBackAreAnsweredInOrder)
{
    TypeHandler handler ("known");
    centre->addCommandHandler (handler);

    // Both frames arrive in one write and must still produce two answers in order.
    driver.sendBytes (LoopbackDriver::frame (LoopbackDriver::command ("known", uuid (1))) +
                      LoopbackDriver::frame (LoopbackDriver::command ("unknown", uuid (2))));

    const auto first = answer();
    const auto second = answer();
    EXPECT_EQ (first["uuid"].toString(), juce::String (uuid (1)));
    EXPECT_EQ (first["success"], juce::var (true));
    EXPECT_EQ (second["uuid"].toString(), juce::String (uuid (2)));
    EXPECT_EQ (second["error"].toString(), "Unhandled message");
    // The centre keeps a reference to the handler, so it is removed before the local goes out of
    // scope.
    centre->removeCommandHandler (handler);
}

// Every handler is asked, in registration order; each one that answers sends an answer.
TEST_F (CentreOverLoopback, EveryHandlerIsAskedAndEachAnswerIsSent)
{
    TypeHandler first ("shared", Response::ok().withParameter ("from", "first"));
    TypeHandler second ("shared", Response::fail ("second refuses"));
    TypeHandler removed ("shared");
    centre->addCommandHandler (first);
    centre->addCommandHandler (removed);
    // Each registration is a separate entry, so removed is added twice here.
    centre->addCommandHandler (second);
    centre->addCommandHandler (removed);
    // A single removal drops every registration of removed, since the checks below show it was
    // never asked.
    centre->removeCommandHandler (removed);

    driver.sendFrame (LoopbackDriver::command ("shared", uuid (3)));

    const auto one = answer();
    const auto two = answer();
    EXPECT_EQ (one["data"]["from"].toString(), "first");
    EXPECT_EQ (two["error"].toString(), "second refuses");
    // Both answers belong to the same command.
    EXPECT_EQ (one["uuid"], two["uuid"]);
    EXPECT_TRUE (removed.asked.empty());

    centre->removeCommandHandler (first);
    centre->removeCommandHandler (second);
}

// A handler that removes another while it answers: the one removed is not asked, for its owner may
// already have destroyed it.
TEST_F (CentreOverLoopback, AHandlerMayRemoveHandlersWhileItAnswers)
{
    // Kept on the heap so that the callback can destroy it in the middle of dispatch.
    auto later = std::make_unique<TypeHandler> ("x");
    TypeHandler remover ("x");
    // The remover removes itself and the later handler, then destroys the later one. Dispatch must
    // then skip it rather than call a destroyed object.
    remover.onProcess = [&]
    {
        centre->removeCommandHandler (remover);
        centre->removeCommandHandler (*later);
        later.reset();
    };
    centre->addCommandHandler (remover);
    centre->addCommandHandler (*later);

    driver.sendFrame (LoopbackDriver::command ("x", uuid (4)));
    // The remover's answer is still sent even though it removed itself while answering.
    EXPECT_EQ (answer()["success"], juce::var (true));
    EXPECT_EQ (later, nullptr);

    driver.sendFrame (LoopbackDriver::command ("x", uuid (5)));
    // With both handlers gone, the next command finds none.
    EXPECT_EQ (answer()["error"].toString(), "Unhandled message");
}

// The quit request comes after the answer is out: by then the driver has the answer's bytes.
TEST_F (CentreOverLoopback, QuitIsAnsweredBeforeTheApplicationIsAskedToQuit)
{
    // No handler is registered; the centre itself answers "quit" with success.
    driver.sendFrame (LoopbackDriver::command ("quit", uuid (6)));
    const auto response = answer();

    EXPECT_EQ (response["uuid"].toString(), juce::String (uuid (6)));
    EXPECT_EQ (response["success"], juce::var (true));
    // Exactly one quit request was made, and true means the answer's bytes had already reached the
    // driver when it was made.
    EXPECT_EQ (quitRequests, std::vector<bool> { true });

    // Only "quit" asks for it.
    driver.sendFrame (LoopbackDriver::command ("Quit", uuid (7)));
    // The type is matched case-sensitively, so "Quit" is not a quit command.
    EXPECT_EQ (answer()["error"].toString(), "Unhandled message");
    EXPECT_EQ (quitRequests.size(), 1u);
}

TEST_F (CentreOverLoopback, AWrongMagicEndsTheLinkAndALaterFrameGetsNoAnswer)
{
    // The header carries a magic that differs from LoopbackDriver::magic, so the valid frame sent
    // after it must never be answered.
    driver.sendBytes (LoopbackDriver::header (0x30061991, 0) +
                      LoopbackDriver::frame (LoopbackDriver::command ("unknown", uuid (8))));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return driver.closedByApplication(); }, "the link closes"));
    EXPECT_EQ (driver.pendingBytes(), 0u);
}

TEST_F (CentreOverLoopback, ALengthOneAboveTheCapEndsTheLinkAndTheCapItselfIsTaken)
{
    // A command padded with white space to the cap's length exactly.
    auto padded = LoopbackDriver::command ("unknown", uuid (9));
    // The body is exactly 16 MiB, which is accepted. The JSON parser ignores the trailing spaces,
    // so the uuid is still read.
    padded.resize (16 * 1024 * 1024, ' ');
    driver.sendFrame (padded);
    EXPECT_EQ (answer()["uuid"].toString(), juce::String (uuid (9)));

    // A length of one byte over the cap closes the link, and the frame that follows is never
    // answered.
    driver.sendBytes (LoopbackDriver::header (LoopbackDriver::magic, 16 * 1024 * 1024 + 1) +
                      LoopbackDriver::frame (LoopbackDriver::command ("unknown", uuid (1))));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return driver.closedByApplication(); }, "the link closes"));
    EXPECT_EQ (driver.pendingBytes(), 0u);
}

// A handler closes the driver's end before the answers are written (two handlers answer): the first
// write draws a reset, the second fails; without a write that suppresses the signal, SIGPIPE would
// end this test process.
TEST_F (CentreOverLoopback, ADriverClosingBeforeTheAnswerLeavesTheProcessRunning)
{
    // Restores the default action, which ends the process, so the test passes only if the centre's
    // writes do not raise the signal.
    std::signal (SIGPIPE, SIG_DFL);

    TypeHandler closing ("get-screenshot", Response::ok().withParameter ("image", "iVBORw0KGgo="));
    TypeHandler alsoAnswering ("get-screenshot");
    // The link is closed while the command is being handled, before any answer is written.
    closing.onProcess = [this] { driver.closeLink(); };
    centre->addCommandHandler (closing);
    centre->addCommandHandler (alsoAnswering);

    driver.sendFrame (LoopbackDriver::command ("get-screenshot", uuid (1)));
    // Reaching the second handler means dispatch went on past the closed link and the process is
    // still alive.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! alsoAnswering.asked.empty(); }, "the command is handled"));
    centre->removeCommandHandler (closing);
    centre->removeCommandHandler (alsoAnswering);
}

TEST_F (CentreOverLoopback, DestroyedWhileTheReaderWaitsItClosesTheLink)
{
    // The reader is blocked waiting for input here; destroying the centre must still close the
    // link.
    centre.reset();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return driver.closedByApplication(); }, "the link closes"));
}

// Frames read and not yet run when the centre goes are dropped; nothing is answered after it went.
TEST_F (CentreOverLoopback, DestroyedWithFramesQueuedItAnswersNoMore)
{
    TypeHandler handler ("x");
    centre->addCommandHandler (handler);

    std::string burst;
    // Fifty identical commands arrive at once, so most are still queued when the centre is
    // destroyed.
    for (int i = 0; i < 50; ++i)
        burst += LoopbackDriver::frame (LoopbackDriver::command ("x", uuid (1)));
    driver.sendBytes (burst);
    answer();

    centre->removeCommandHandler (handler);
    centre.reset();
    // Counts the commands dispatched before destruction, including those seen after the handler
    // was removed.
    const auto askedWhenGone = handler.asked.size();

    auto drained = std::make_shared<bool> (false);
    // The posted call runs after any messages the centre queued earlier, so once it has run,
    // anything still pending has been processed. The flag is shared so the lambda never refers to
    // a dead local.
    juce::MessageManager::callAsync ([drained] { *drained = true; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return *drained && driver.closedByApplication(); }, "the link closes"));
    // No command reached the handler after the centre was gone.
    EXPECT_EQ (handler.asked.size(), askedWhenGone);

    // Each command run before it went was answered once, the first one already taken.
    std::size_t answers = 1;
    while (driver.takeFrame().has_value())
        ++answers;
    // Each command run before destruction got exactly one answer, and none arrived for the dropped
    // ones.
    EXPECT_EQ (answers, askedWhenGone);
    EXPECT_EQ (driver.pendingBytes(), 0u);
}

// Without the port option, creation starts no thread and never connects, so nothing can reach a
// handler.
TEST (TestCentre, WithoutAPortNothingConnectsAndHandlersAreNeverAsked)
{
    LoopbackDriver driver;
    const testsupport::ScopedCommandLine commandLine ({ "--bypass-analytics" });
    const auto threadsBefore = threadCount();
    const auto centre = TestCentre::create (TestCentre::LogLevel::silent);

    EXPECT_EQ (threadCount(), threadsBefore);
    // Waits only briefly, because with no port given a connection is never expected.
    EXPECT_FALSE (driver.accept (200ms));
}

// Verbose logging writes one line for each received command, its type, the response and the
// success flag.
TEST (TestCentre, VerboseLogsEachCommandAndAnswer)
{
    LoopbackDriver driver;
    const testsupport::ScopedCommandLine commandLine ({ "--e2e-test-port=" + std::to_string (driver.getPort()) });
    testsupport::LogCapture log;
    TypeHandler handler ("x");
    const auto centre = TestCentre::create (TestCentre::LogLevel::verbose);
    centre->addCommandHandler (handler);
    ASSERT_TRUE (driver.accept());

    driver.sendFrame (LoopbackDriver::command ("x", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    // The predicate consumes the answer frame while waiting for it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return driver.takeFrame().has_value(); }, "an answer"));

    EXPECT_EQ (log.linesContaining ("Received command: ").size(), 1u);
    EXPECT_EQ (log.linesContaining ("Type: x").size(), 1u);
    EXPECT_EQ (log.linesContaining ("Sending response: ").size(), 1u);
    EXPECT_EQ (log.linesContaining ("Success: true").size(), 1u);
    centre->removeCommandHandler (handler);
}

} // namespace
