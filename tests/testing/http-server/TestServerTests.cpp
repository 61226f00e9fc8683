/*
 * Tests the HTTP TestServer through real connections made with the JUCE web and socket classes.
 * fetch opens a WebInputStream and collects the status, length and body. exchange writes raw
 * request bytes over a socket, so chunked and 100-continue bodies can be sent exactly. The server
 * records each request's method, target, headers, body and decoded form pairs. It answers from a
 * script of replies in order and then with a default success, and it counts hanging requests that
 * a client abandons; decodeForm is also checked on its own.
 */
#include "testsupport/http/TestServer.h"

#include <juce_core/juce_core.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <future>
#include <thread>

using namespace testsupport::http;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace
{

struct Answer
{
    bool connected = false;
    int status = 0;
    juce::int64 length = 0;
    std::string body;
};

// connected needs both a successful connect and no error afterwards. The body is read only when
// connected, so a failed fetch leaves it empty while status and length are still recorded.
Answer fetch (const juce::URL& url, bool post, const juce::String& extraHeaders = {})
{
    juce::WebInputStream stream (url, post);
    stream.withExtraHeaders (extraHeaders);
    Answer answer;
    answer.connected = stream.connect (nullptr) && ! stream.isError();
    answer.status = stream.getStatusCode();
    answer.length = stream.getTotalLength();
    if (answer.connected)
        answer.body = stream.readEntireStreamAsString().toStdString();
    return answer;
}

/** Writes a raw request and reads what comes back until the server closes; reads the interim
    answer first when asked to, as a client that waits for it would. */
std::string exchange (int port, const std::string& head, const std::string& body, bool awaitContinue)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 5000))
        return "no connection";
    // The head is written first on its own, so the server can answer an Expect: 100-continue
    // request before any body arrives.
    socket.write (head.data(), (int) head.size());
    std::string received;
    char buffer[1024];
    // Like a client that gives up waiting for the interim answer and sends the body anyway.
    if (awaitContinue && socket.waitUntilReady (true, 10000) == 1)
    {
        // Reads exactly the length of the interim line, so the final answer that follows stays in
        // the socket for the loop below.
        const auto got = socket.read (buffer, (int) std::string_view ("HTTP/1.1 100 Continue\r\n\r\n").size(), true);
        received.append (buffer, (std::size_t) std::max (0, got));
    }
    socket.write (body.data(), (int) body.size());
    // A generous limit only so that a server that never closes fails the test instead of hanging it.
    while (socket.waitUntilReady (true, 10000) == 1)
    {
        // A read of 0 or less means the server closed the connection or the read failed; either
        // ends the exchange, and what has arrived so far is returned.
        const auto got = socket.read (buffer, sizeof (buffer), false);
        if (got <= 0)
            break;
        received.append (buffer, (std::size_t) got);
    }
    return received;
}

} // namespace

TEST (TestServer, RecordsMethodTargetHeadersAndDecodedFormPairsInOrder)
{
    TestServer server;
    // The value holds a UTF-8 é, a plus sign and a percent sign, which must come back byte for
    // byte after URL encoding and form decoding.
    const auto odd = juce::String (juce::CharPointer_UTF8 ("{\"k\":\"\xc3\xa9+%\"}"));
    // b_first is added before a_second, so the expected order of formPairs shows the server keeps
    // the order sent and does not sort by name. The & and = inside the first value must not split
    // it.
    const auto url = juce::URL (server.getBaseUrl() + "/x/i").withParameter ("b_first", "a b&c=d").withParameter ("a_second", odd);

    // With post set to true, the parameters go in a form body; the two custom headers are sent in
    // that order.
    const auto answer = fetch (url, true, "X-First: one\r\nX-Second: two");

    ASSERT_TRUE (answer.connected);
    EXPECT_EQ (answer.body, "{\"result\":\"Success\"}");
    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.target, "/x/i");
    EXPECT_THAT (request.formPairs,
                 ElementsAre (Pair ("b_first", "a b&c=d"), Pair ("a_second", "{\"k\":\"\xc3\xa9+%\"}")));
    // header() finds X-First even when asked in lower case, while headers keeps the names as they
    // were sent.
    EXPECT_EQ (request.header ("x-first"), "one");
    const auto first = std::find_if (request.headers.begin(), request.headers.end(),
                                     [] (const auto& header) { return header.first == "X-First"; });
    ASSERT_NE (first, request.headers.end());
    // X-Second must come directly after X-First in the recorded list, so headers are kept in
    // arrival order.
    ASSERT_NE (std::next (first), request.headers.end());
    EXPECT_EQ (std::next (first)->first, "X-Second");

    ASSERT_TRUE (fetch (juce::URL (server.getBaseUrl() + "/x/o").withParameter ("q", "1 2"), false).connected);
    const auto get = server.getRequests().back();
    EXPECT_EQ (get.method, "GET");
    // For a GET the parameters travel in the URL; path() gives /x/o without them, and queryPairs()
    // decodes them, turning the encoded space back into a space.
    EXPECT_EQ (get.path(), "/x/o");
    EXPECT_THAT (get.queryPairs(), ElementsAre (Pair ("q", "1 2")));
}

TEST (TestServer, AnswersFromTheScriptInOrderThenWithTheDefault)
{
    struct Case
    {
        const char* name;
        int status;
        std::function<bool (const std::string&)> bodyHolds;
    };
    // The cases follow the order of the script below. The sixth fetch comes after the five
    // scripted replies, so it gets the default success body. The third body contains the word
    // success, but not within its first 128 bytes.
    const std::vector<Case> cases {
        { "success", 200, [] (const auto& body) { return body == "{\"result\":\"Success\"}"; } },
        { "failure", 200, [] (const auto& body) { return juce::String (body).containsIgnoreCase ("success") == false; } },
        { "success past byte 128", 200,
          [] (const auto& body)
          { return ! juce::String (body.substr (0, 128)).containsIgnoreCase ("success") && body.find ("Success") != std::string::npos; } },
        { "server error", 500, [] (const auto& body) { return body.find ("500") != std::string::npos; } },
        { "not found", 404, [] (const auto& body) { return body == "gone"; } },
        { "default", 200, [] (const auto& body) { return body == "{\"result\":\"Success\"}"; } },
    };
    TestServer server;
    // Each scripted reply is used for one request, in the order given.
    server.script ({ Reply::success(), Reply::failure(), Reply::successPastByte128(), Reply::serverError(),
                     Reply::withStatus (404, "Not Found", "gone") });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = fetch (juce::URL (server.getBaseUrl() + "/"), false);
        ASSERT_TRUE (answer.connected);
        EXPECT_EQ (answer.status, c.status);
        EXPECT_TRUE (c.bodyHolds (answer.body)) << answer.body;
    }
    // Six fetches give six recorded requests, so the default answer is recorded like the scripted
    // ones.
    EXPECT_EQ (server.getRequestCount(), cases.size());
}

TEST (TestServer, AReplyWithoutLengthEndsWithTheConnection)
{
    TestServer server;
    auto reply = Reply::withStatus (200, "OK", std::string (20000, 'z'));
    // lengthUnknown leaves the length out of the reply, so the client sees -1 as the total length
    // and reads the 20000 bytes until the server closes.
    reply.lengthUnknown = true;
    server.script ({ reply });

    const auto answer = fetch (juce::URL (server.getBaseUrl() + "/"), false);

    EXPECT_EQ (answer.length, -1);
    EXPECT_EQ (answer.body, reply.body);
}

TEST (TestServer, ReadsFixedLengthChunkedAndContinuedBodies)
{
    struct Case
    {
        const char* name;
        std::string head;
        std::string body;
        bool awaitContinue;
    };
    const std::vector<Case> cases {
        { "length", "POST /a HTTP/1.1\r\nHost: t\r\nContent-Length: 7\r\n\r\n", "k=v&w=x", false },
        { "chunked", "POST /a HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n", "3\r\nk=v\r\n4\r\n&w=x\r\n0\r\n\r\n",
          false },
        { "continue", "POST /a HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 7\r\n\r\n", "k=v&w=x",
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestServer server;

        const auto received = exchange (server.getPort(), c.head, c.body, c.awaitContinue);

        // Only the continue case has the interim line before the final 200; the other two must
        // start straight with the 200.
        EXPECT_EQ (received.starts_with ("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"), c.awaitContinue) << received;
        EXPECT_TRUE (received.ends_with ("{\"result\":\"Success\"}")) << received;
        ASSERT_TRUE (server.waitForRequests (1));
        const auto requests = server.getRequests();
        ASSERT_EQ (requests.size(), 1u);
        // All three framings decode to the same 7-byte body; the chunked one arrives as 3 bytes,
        // then 4 bytes, then the zero-length end chunk.
        EXPECT_EQ (requests[0].body, "k=v&w=x");
        EXPECT_THAT (requests[0].formPairs, ElementsAre (Pair ("k", "v"), Pair ("w", "x")));
    }
}

TEST (TestServer, DecodesFormText)
{
    struct Case
    {
        std::string text;
        Pairs pairs;
    };
    // A key with no = gets an empty value, and the empty piece between && gives no pair. A +
    // becomes a space, and a bad or cut-off percent escape is kept as written.
    const std::vector<Case> cases {
        { "", {} },
        { "a=1&b=2", { { "a", "1" }, { "b", "2" } } },
        { "a+b=c+d", { { "a b", "c d" } } },
        { "k=%7B%22x%22%3A1%7D", { { "k", "{\"x\":1}" } } },
        { "flag&&v=", { { "flag", "" }, { "v", "" } } },
        { "bad=%G1%", { { "bad", "%G1%" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeForm (c.text), c.pairs) << c.text;
}

TEST (TestServer, AHangingRequestEndsWhenTheServerStops)
{
    TestServer server;
    server.script ({ Reply::hang() });
    // The fetch runs on its own thread because the hanging reply blocks it; waitForRequests makes
    // sure the request has arrived before the server is stopped.
    auto client = std::async (std::launch::async, [&] { return fetch (juce::URL (server.getBaseUrl() + "/h"), false); });
    ASSERT_TRUE (server.waitForRequests (1));

    server.stop();

    ASSERT_EQ (client.wait_for (testsupport::scaled (30s)), std::future_status::ready);
    EXPECT_TRUE (client.get().body.empty());
    // A hang ended by stop() is not counted as abandoned, and the stopped server accepts no new
    // connection.
    EXPECT_EQ (server.getAbandonedCount(), 0u);
    EXPECT_FALSE (fetch (juce::URL (server.getBaseUrl() + "/after"), false).connected);
}

TEST (TestServer, AHangingRequestThatTheClientCancelsCountsAsAbandoned)
{
    TestServer server;
    server.script ({ Reply::hang() });
    juce::WebInputStream stream (juce::URL (server.getBaseUrl() + "/h"), false);
    auto connected = std::async (std::launch::async, [&] { return stream.connect (nullptr); });
    ASSERT_TRUE (server.waitForRequests (1));

    // Cancelling from this thread ends the blocked connect, which then returns false, and the
    // server counts the hang as abandoned.
    stream.cancel();

    ASSERT_EQ (connected.wait_for (testsupport::scaled (30s)), std::future_status::ready);
    EXPECT_FALSE (connected.get());
    EXPECT_TRUE (server.waitForAbandoned (1));
}

TEST (TestServer, TheRefusingPortRefusesAndADroppedRequestGetsNoAnswer)
{
    // RefusingPort gives an address where connections are refused.
    const RefusingPort refusing;
    EXPECT_FALSE (fetch (juce::URL (refusing.getBaseUrl() + "/"), false).connected);

    TestServer server;
    server.script ({ Reply::drop() });
    EXPECT_FALSE (fetch (juce::URL (server.getBaseUrl() + "/"), false).connected);
    // A dropped request is still recorded, even though the client never gets an answer.
    EXPECT_EQ (server.getRequestCount(), 1u);
}
