#include "LocalFeedServer.h"

#include <chrono>
#include <stdexcept>

namespace updatertest
{

namespace
{
    // Only reached when the code under test is broken: keeps such a test from hanging. It stays below
    // the client's own stall limit, so a held download ends by our release, not by the client giving up.
    constexpr auto guardLimit = std::chrono::seconds (5);

    // Content-Length is the body's size in bytes, so a 120-byte body gives "Content-Length: 120".
    std::string httpResponse (int status, const std::string& body)
    {
        // Any status other than 200 gets the reason "Error", so 404 gives "HTTP/1.1 404 Error".
        const auto reason = status == 200 ? "OK" : "Error";
        return "HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\n" + "Content-Type: application/rss+xml\r\n" +
               "Content-Length: " + std::to_string (body.size()) + "\r\n" + "Connection: close\r\n\r\n" + body;
    }
} // namespace

LocalFeedServer::LocalFeedServer (int status, std::string body)
    : response (httpResponse (status, body))
{
    // Port 0 lets the system choose a free port; the listener is bound before the thread starts,
    // so feedUrl() is usable as soon as construction ends.
    if (! listener.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("the test server cannot listen on 127.0.0.1");

    port = listener.getBoundPort();
    // Started last, because serve() uses the listener and the port, which are set above.
    thread = std::thread ([this] { serve(); });
}

LocalFeedServer::~LocalFeedServer()
{
    {
        std::lock_guard lock (mutex);
        stopping = true;
    }
    // Wakes an answer() held on the condition; its wait ends once it sees stopping.
    changed.notify_all();

    // Wakes the thread waiting for a connection; it sees `stopping` and ends.
    juce::StreamingSocket wake;
    // If this connection is accepted, serve() sees stopping and returns without answering it.
    wake.connect ("127.0.0.1", port, 1000);

    // Joined before the listener closes, because the serve thread is still using the listener
    // until it returns.
    thread.join();
    listener.close();
}

juce::URL LocalFeedServer::feedUrl() const
{
    return juce::URL ("http://127.0.0.1:" + juce::String (port) + "/kalmora-zez.release.xml");
}

void LocalFeedServer::holdResponses()
{
    std::lock_guard lock (mutex);
    holding = true;
}

void LocalFeedServer::releaseResponses()
{
    {
        std::lock_guard lock (mutex);
        holding = false;
    }
    changed.notify_all();
}

bool LocalFeedServer::waitForRequest()
{
    std::unique_lock lock (mutex);
    // Returns at once if any request has already been counted, so it means "at least one request
    // so far", not "a new request".
    return changed.wait_for (lock, guardLimit, [this] { return requests > 0; });
}

int LocalFeedServer::requestCount() const
{
    std::lock_guard lock (mutex);
    return requests;
}

int LocalFeedServer::responseCount() const
{
    std::lock_guard lock (mutex);
    return responses;
}

void LocalFeedServer::serve()
{
    for (;;)
    {
        const std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        {
            std::lock_guard lock (mutex);

            // stopping is checked after the accept, so the destructor's wake-up connection is
            // dropped without an answer; a null connection also ends the loop.
            if (stopping || connection == nullptr)
                return;
        }

        // A held answer blocks this loop, so later connections wait in the listener's queue.
        answer (*connection);
    }
}

void LocalFeedServer::answer (juce::StreamingSocket& connection)
{
    // The request ends with its blank line (a GET has no body).
    std::string request;
    char buffer[1024];

    // A request head split across several reads is joined here; anything after the blank line is
    // ignored.
    while (request.find ("\r\n\r\n") == std::string::npos)
    {
        // A 5-second wait with no readable data, or an error, drops the connection without
        // counting a request.
        if (connection.waitUntilReady (true, 5000) != 1)
            return;

        const auto received = connection.read (buffer, sizeof (buffer), false);

        if (received <= 0)
            return;

        request.append (buffer, static_cast<size_t> (received));
    }

    {
        std::unique_lock lock (mutex);
        // Counted before the hold, so waitForRequest() returns while the answer is still held.
        ++requests;
        changed.notify_all();
        // Ends on release, on stop, or after guardLimit; after a timeout the answer is sent
        // anyway.
        changed.wait_for (lock, guardLimit, [this] { return ! holding || stopping; });

        // When stopping, the client gets no answer and responses is not incremented.
        if (stopping)
            return;
    }

    connection.write (response.data(), static_cast<int> (response.size()));

    {
        std::lock_guard lock (mutex);
        ++responses;
    }
    changed.notify_all();
}

std::string feedOf (const std::string& items)
{
    // The items are inserted verbatim, so malformed items make a malformed feed.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Kalmora Zez</title>" +
           items + "</channel></rss>";
}

int closedPort()
{
    juce::StreamingSocket socket;

    if (! socket.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("cannot listen on 127.0.0.1 to find a free port");

    // Read before close(), so the port was free a moment ago and nothing is left listening on it.
    const auto port = socket.getBoundPort();
    socket.close();
    return port;
}

} // namespace updatertest
