#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport::http
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

/** Decodes one form-encoded text ("a=1&b=x+y%21") into its pairs, in order: '+' is a blank and
    "%XX" a byte; a piece without '=' gives an empty value. */
Pairs decodeForm (std::string_view text);

/** One request as the server read it. */
struct Request
{
    std::string method;
    /** The request target as sent: path with its query. */
    std::string target;
    /** Header lines in the order received, names as sent. */
    Pairs headers;
    /** The body, chunked transfer already undone. */
    std::string body;
    /** The body's form pairs in order, decoded. */
    Pairs formPairs;

    std::string path() const;
    /** The query's pairs in order, decoded. */
    Pairs queryPairs() const;
    /** The first header of this name, compared without regard to case. */
    std::optional<std::string> header (std::string_view name) const;
    /** The first form pair of this name. */
    std::optional<std::string> formValue (std::string_view name) const;
};

/** What the server does with one request. */
struct Reply
{
    enum class Kind
    {
        answer,
        /** Never answers; the connection ends when the client gives up or the server stops. */
        hang,
        /** Closes the connection without a word. */
        drop,
    };

    Kind kind = Kind::answer;
    int status = 200;
    std::string reason = "OK";
    Pairs headers;
    std::string body;
    /** Without Content-Length: the body ends when the connection closes, so its length is unknown. */
    bool lengthUnknown = false;

    /** 200 with {"result":"Success"}. */
    static Reply success();
    /** 200 with a body that does not contain the word success. */
    static Reply failure();
    /** 200 whose body has "success" only after its first 128 bytes. */
    static Reply successPastByte128();
    /** 500 with an error page; give a body that mentions success to check that the status is read. */
    static Reply serverError (std::string body = "<html><body><h1>500 Internal Server Error</h1></body></html>");
    static Reply withStatus (int status, std::string reason, std::string body);
    static Reply hang();
    static Reply drop();
};

/** A plain HTTP/1.1 listener on 127.0.0.1 with an ephemeral port, for tests.

    It records every request and answers each from the script (in the order requests arrive), or
    with the default reply once the script is used up. Every connection is closed after its reply.
    "Expect: 100-continue" is answered, Content-Length and chunked bodies are read.

    Its listener and connections run on threads of its own; every public function may be called
    from any thread. The destructor (or stop) wakes hanging connections, stops accepting and joins
    every thread; it is owned by the test. */
class TestServer
{
public:
    TestServer();
    ~TestServer();

    TestServer (const TestServer&) = delete;
    TestServer& operator= (const TestServer&) = delete;

    int getPort() const { return port; }
    /** "http://127.0.0.1:<port>", no trailing slash. */
    std::string getBaseUrl() const;

    /** Appends replies for the coming requests. */
    void script (std::vector<Reply> replies);
    /** The reply once the script is used up (success at first). */
    void setDefaultReply (Reply reply);

    std::vector<Request> getRequests() const;
    std::size_t getRequestCount() const;

    /** Blocks until at least count requests were read, for at most the limit (the plain build's,
        scaled for this build: testsupport/Limits.h); false when the limit passed first. */
    bool waitForRequests (std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds (10)) const;

    /** Hanging connections that ended because the client closed them. */
    std::size_t getAbandonedCount() const;
    bool waitForAbandoned (std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds (10)) const;

    /** Stops accepting (later connections are refused), ends hanging connections and joins every
        thread. Safe to call more than once. */
    void stop();

private:
    void acceptLoop();
    void serve (int connection);
    void answer (int connection);
    Reply take (Request request);

    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Request> requests;
    std::deque<Reply> scripted;
    Reply defaultReply = Reply::success();
    std::size_t abandoned = 0;
    bool stopped = false;

    std::mutex threadsMutex;
    std::vector<std::thread> connections;
    std::thread acceptor;
};

/** A port on 127.0.0.1 that refuses every connection: bound but never listening, and held for the
    object's lifetime so that nothing else takes it. */
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();

    RefusingPort (const RefusingPort&) = delete;
    RefusingPort& operator= (const RefusingPort&) = delete;

    int getPort() const { return port; }
    std::string getBaseUrl() const;

private:
    int socket = -1;
    int port = 0;
};

} // namespace testsupport::http
