/*
 * Checks Connection as a client. It links to a local port, reads framed payloads on its own thread
 * and hands each to onDataReceived on the message thread, and it writes one frame for each payload
 * sent. A LoopbackDriver in the test listens and accepts; it sends raw bytes or frames, reads
 * frames back and reports when the application has closed its end. Payloads reach the test only
 * through posted messages, so the tests pump the message loop until a condition holds. The tests
 * cover IPv4 and the IPv6 fall-back, malformed and truncated frames, the size cap, write
 * time-outs, SIGPIPE and destruction.
 */
#include "LoopbackDriver.h"

#include "trelvane/e2e/Connection.h"

#include <testsupport/MessageLoop.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using testsupport::LoopbackDriver;
using testsupport::runMessageLoopUntil;
using trelvane::e2e::Connection;

/** Runs the message loop until everything posted before now has run. */
::testing::AssertionResult runPostedMessages()
{
    // Shared so that the flag stays valid even if the wait gives up and the posted lambda runs
    // after this function has returned.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    // Messages posted earlier run first, so once this one has run, everything queued before it has
    // run too.
    return runMessageLoopUntil ([done] { return *done; }, "the messages posted earlier have run");
}

bool hasIPv6Loopback()
{
    // Reads the kernel's list of IPv6 addresses; a missing file yields no lines, so the answer is
    // false.
    std::ifstream addresses ("/proc/net/if_inet6");
    std::string line;
    while (std::getline (addresses, line))
        if (line.starts_with ("00000000000000000000000000000001"))
            return true;
    return false;
}

/** A connection linked to a driver in the test, recording what reaches the message thread. */
struct LinkedConnection
{
    // The driver is declared before the connection, so it is listening and has a port when
    // Connection::create runs.
    explicit LinkedConnection (std::chrono::milliseconds writeTimeout = Connection::defaultWriteTimeout,
                               bool ipv6 = false)
        : driver (ipv6)
        , connection (Connection::create (driver.getPort(), writeTimeout))
    {
        // Records each payload and checks that it is handed over on the message thread rather than
        // on the reader thread.
        connection->onDataReceived = [this] (juce::MemoryBlock payload)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            payloads.push_back (payload.toString().toStdString());
        };
        // Started only after the callback is set, so no payload can arrive without a handler.
        connection->start();
    }

    LoopbackDriver driver;
    // Held by shared_ptr as Connection::create returns it; posted deliveries refer to it only
    // weakly.
    std::shared_ptr<Connection> connection;
    // Payloads in the order they reached the message thread.
    std::vector<std::string> payloads;
};

TEST (Connection, LinksToTheDriverOnTheIPv4LoopbackAndPassesPayloadsInOrder)
{
    LinkedConnection linked;
    // Completes the driver's side of the link; the payloads below are sent only after this.
    ASSERT_TRUE (linked.driver.accept());
    EXPECT_EQ (linked.connection->getThreadName(), "Test fixture connection");

    // Back to back in one write; an empty payload is passed on like any other.
    linked.driver.sendBytes (LoopbackDriver::frame ("first") + LoopbackDriver::frame ("") +
                             LoopbackDriver::frame ("third"));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return linked.payloads.size() == 3; }, "three payloads"));
    EXPECT_EQ (linked.payloads, (std::vector<std::string> { "first", "", "third" }));
    // The link stays up after normal traffic.
    EXPECT_TRUE (linked.connection->isConnected());
}

TEST (Connection, FallsBackToTheIPv6LoopbackWhenNothingListensOnIPv4)
{
    // Skipped rather than failed when the machine has no ::1, since the driver could not listen
    // there.
    if (! hasIPv6Loopback())
        GTEST_SKIP() << "this machine has no ::1";

    // The driver listens on IPv6 only, so the IPv4 attempt fails and the connection has to fall
    // back.
    LinkedConnection linked (Connection::defaultWriteTimeout, true);
    ASSERT_TRUE (linked.driver.accept());

    linked.driver.sendFrame ("over ::1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! linked.payloads.empty(); }, "a payload over ::1"));
    EXPECT_EQ (linked.payloads.front(), "over ::1");
}

TEST (Connection, EndsAtOnceWhenNobodyListens)
{
    // The port comes from a driver that is destroyed at the end of the block, so nothing listens
    // on it any more.
    int port = 0;
    {
        LoopbackDriver gone;
        port = gone.getPort();
    }

    const auto connection = Connection::create (port);
    connection->start();

    // The reader thread ends on its own after the failed connect, without a call to stop it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! connection->isThreadRunning(); }, "the reader ends"));
    EXPECT_FALSE (connection->isConnected());

    // Answers produced later are dropped.
    connection->send (juce::MemoryBlock ("late", 4));
}

TEST (Connection, WritesOneFrameForEachPayload)
{
    LinkedConnection linked;
    ASSERT_TRUE (linked.driver.accept());
    // Waits until the link is up, so the sends below go out rather than being dropped.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return linked.connection->isConnected(); }, "connected"));

    // 13 bytes, the length of the JSON text without a terminator.
    linked.connection->send (juce::MemoryBlock ("{\"answer\": 1}", 13));
    // An empty block still produces a frame, with a zero length.
    linked.connection->send (juce::MemoryBlock());

    std::vector<std::string> frames;
    ASSERT_TRUE (runMessageLoopUntil (
        [&]
        {
            // takeFrame yields frames until none is complete, so each poll drains all that have
            // arrived.
            while (auto frame = linked.driver.takeFrame())
                frames.push_back (*frame);
            return frames.size() == 2;
        },
        "two frames at the driver"));
    EXPECT_EQ (frames, (std::vector<std::string> { "{\"answer\": 1}", "" }));
}

// A wrong magic, a length above the cap, a short header or payload: the link ends and the driver sees
// it close; a frame sent after it never arrives.
TEST (Connection, AMalformedOrTruncatedFrameEndsTheLink)
{
    // Each case is a header alone or a header with a payload. The cap is 16 MiB, so both 16 MiB +
    // 1 and 0xffffffff are over it, and the header is rejected before any payload is read.
    const std::vector<std::pair<const char*, std::string>> cases {
        { "a wrong magic", LoopbackDriver::header (0x31061990, 2) + "{}" },
        { "a length one above the cap", LoopbackDriver::header (LoopbackDriver::magic, 16 * 1024 * 1024 + 1) },
        { "the largest length", LoopbackDriver::header (LoopbackDriver::magic, 0xffffffff) },
    };

    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        LinkedConnection linked;
        ASSERT_TRUE (linked.driver.accept());

        linked.driver.sendBytes (bytes);
        // The application closes its end itself on a bad header, so the driver does not have to.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return linked.driver.closedByApplication(); }, "the link closes"));
        EXPECT_FALSE (linked.connection->isConnected());

        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! linked.connection->isThreadRunning(); }, "the reader ends"));
        // Flushes anything the reader posted before it ended, so the empty check below is not
        // early.
        ASSERT_TRUE (runPostedMessages());
        EXPECT_TRUE (linked.payloads.empty());
    }

    // Truncated cases: only the first five bytes of a header, and a header claiming 10 bytes
    // followed by just the 5 of "short".
    for (const auto& truncated : { LoopbackDriver::header (LoopbackDriver::magic, 10).substr (0, 5),
                                   LoopbackDriver::header (LoopbackDriver::magic, 10) + "short" })
    {
        LinkedConnection linked;
        ASSERT_TRUE (linked.driver.accept());
        linked.driver.sendBytes (truncated);
        // Closing the driver's end gives the reader end-of-stream; without it the reader would
        // wait for the bytes still missing.
        linked.driver.closeLink();

        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! linked.connection->isThreadRunning(); }, "the reader ends"));
        EXPECT_FALSE (linked.connection->isConnected());
        ASSERT_TRUE (runPostedMessages());
        EXPECT_TRUE (linked.payloads.empty());
    }
}

TEST (Connection, TakesAPayloadOfTheCapItself)
{
    LinkedConnection linked;
    ASSERT_TRUE (linked.driver.accept());

    // Exactly 16 × 1024 × 1024 = 16,777,216 bytes, the largest length accepted; one more is
    // rejected in the test above.
    const std::string payload (16 * 1024 * 1024, 'x');
    linked.driver.sendFrame (payload);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! linked.payloads.empty(); }, "the payload at the cap"));
    EXPECT_EQ (linked.payloads.front().size(), payload.size());
    EXPECT_TRUE (linked.connection->isConnected());
}

// The driver stops reading: the socket's buffers fill and a write waits. It gives up after the write
// time-out without progress, ends the link and hands the message thread back.
TEST (Connection, AWriteThatMakesNoProgressEndsTheLink)
{
    // A 200 ms write time-out, so the stalled write gives up quickly.
    LinkedConnection linked (200ms);
    ASSERT_TRUE (linked.driver.accept());
    // A small receive buffer on the driver's side makes the socket fill after far fewer bytes.
    linked.driver.shrinkReceiveBuffer();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return linked.connection->isConnected(); }, "connected"));

    // 1 MiB of zeroed bytes per send.
    const juce::MemoryBlock answer (1024 * 1024, true);
    int written = 0;
    // Sends up to 256 MiB and stops as soon as a send has ended the link; each send waits on the
    // calling thread.
    for (; written < 256 && linked.connection->isConnected(); ++written)
        linked.connection->send (answer);

    EXPECT_FALSE (linked.connection->isConnected());
    // The link ended before all 256 sends went out.
    EXPECT_LT (written, 256);
}

// The driver closes its end before an answer is written. Without a write that suppresses the signal,
// SIGPIPE would end this test process.
TEST (Connection, AnswersToADriverThatHasGoneEndTheLinkQuietly)
{
    // Restores the default action, so a raised SIGPIPE would end the process and the test would
    // fail loudly.
    std::signal (SIGPIPE, SIG_DFL);

    // Twenty rounds give the writes many chances to meet the closed socket at different points.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        LinkedConnection linked;
        ASSERT_TRUE (linked.driver.accept());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return linked.connection->isConnected(); }, "connected"));

        linked.driver.closeLink();
        const juce::MemoryBlock answer (256 * 1024, true);
        // Up to 16 × 256 KiB = 4 MiB, more than the socket buffers hold, so a write meets the
        // closed end.
        for (int i = 0; i < 16 && linked.connection->isConnected(); ++i)
            linked.connection->send (answer);

        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! linked.connection->isThreadRunning(); }, "the reader ends"));
        EXPECT_FALSE (linked.connection->isConnected());
    }
}

TEST (Connection, DestroyedWhileTheReaderWaitsItClosesTheLink)
{
    // Held by pointer so the connection can be destroyed while the driver lives on.
    auto linked = std::make_unique<LinkedConnection>();
    ASSERT_TRUE (linked->driver.accept());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return linked->connection->isConnected(); }, "connected"));

    // The driver is still owned by linked; only the connection is reset below.
    LoopbackDriver& driver = linked->driver;
    // Destroys the connection while its reader is blocked waiting for data; the destructor must
    // close the socket for the driver to see it.
    linked->connection.reset();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return driver.closedByApplication(); }, "the link closes"));
}

// Payloads read before the connection went and not yet delivered are dropped: the posted messages
// hold only a weak reference.
TEST (Connection, PayloadsQueuedWhenItGoesAreDropped)
{
    LoopbackDriver driver;
    auto connection = Connection::create (driver.getPort());
    // Shared so that the callback's copy remains valid whatever the order of destruction.
    auto delivered = std::make_shared<int> (0);
    connection->onDataReceived = [delivered] (juce::MemoryBlock) { ++*delivered; };
    connection->start();
    ASSERT_TRUE (driver.accept());

    driver.sendFrame ("first");
    // The first delivery proves the link is up before the burst.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return *delivered == 1; }, "the first payload"));

    std::string burst;
    // Fifty frames in a single write, so the reader can post several deliveries before the reset
    // below.
    for (int i = 0; i < 50; ++i)
        burst += LoopbackDriver::frame ("queued");
    driver.sendBytes (burst);

    // Dropping the last strong reference leaves the posted deliveries with nothing to deliver to.
    connection.reset();
    ASSERT_TRUE (runPostedMessages());
    // Only the first payload was delivered; the queued ones found the connection gone.
    EXPECT_EQ (*delivered, 1);
}

} // namespace
