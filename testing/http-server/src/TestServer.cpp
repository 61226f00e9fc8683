/*
 * Runs the test HTTP server and its helpers. The acceptor thread polls the listener beside a wake
 * pipe and gives each accepted connection its own thread. On that thread, answer reads the head
 * and body through a Reader, take records the request and picks the reply under the shared mutex,
 * and the reply is written or withheld according to its kind. stop writes one byte to the wake
 * pipe, which wakes every poll at once. It then joins the acceptor before the connection threads,
 * so that no thread is added while they are being joined.
 */
#include "testsupport/http/TestServer.h"

#include <testsupport/Limits.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace testsupport::http
{

namespace
{
    bool equalsIgnoringCase (std::string_view a, std::string_view b)
    {
        // Sizes are compared first, so std::equal never reads past b. Each char is cast to
        // unsigned char because std::tolower accepts only values representable as unsigned char.
        return a.size() == b.size()
               && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                              { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
    }

    // Leading blanks and tabs are removed, and a trailing carriage return is removed as well, so "
    // text/plain \r" gives "text/plain". Text that is all blanks gives an empty string.
    std::string trim (std::string_view text)
    {
        const auto first = text.find_first_not_of (" \t");
        if (first == std::string_view::npos)
            return {};
        const auto last = text.find_last_not_of (" \t\r");
        return std::string (text.substr (first, last - first + 1));
    }

    int hexValue (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // '+' becomes a blank and a valid %XX becomes its byte, so "x+y%21" gives "x y!". A '%'
    // without two hex digits after it, such as "%zz", is copied unchanged.
    std::string decodeComponent (std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '+')
            {
                out += ' ';
            }
            else if (text[i] == '%' && i + 2 < text.size() && hexValue (text[i + 1]) >= 0
                     && hexValue (text[i + 2]) >= 0)
            {
                out += (char) (hexValue (text[i + 1]) * 16 + hexValue (text[i + 2]));
                i += 2;
            }
            else
            {
                out += text[i];
            }
        }
        return out;
    }

    // errno is read here, so this must be called before any other call can change it.
    std::system_error socketError (const char* what)
    {
        return std::system_error (errno, std::generic_category(), what);
    }

    // Port 0 lets the kernel choose a free port at bind.
    sockaddr_in loopback (int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        return address;
    }

    // Reads back the port the kernel chose when the socket was bound to port 0.
    int boundPort (int socket)
    {
        sockaddr_in address {};
        socklen_t length = sizeof (address);
        if (::getsockname (socket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            throw socketError ("getsockname");
        return ntohs (address.sin_port);
    }

    // The socket is bound but not listening. TestServer then listens on it, while RefusingPort
    // never does.
    int bindLoopback()
    {
        const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            throw socketError ("socket");
        auto address = loopback (0);
        if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            // The error is built before close, because close may overwrite errno.
            const auto error = socketError ("bind");
            ::close (s);
            throw error;
        }
        return s;
    }

    // Loops until every byte is sent, since send may take only part of the data. MSG_NOSIGNAL
    // makes a closed peer show up as an error instead of raising SIGPIPE. EINTR is retried, and
    // any other failure or a zero result gives false.
    bool sendAll (int connection, std::string_view data)
    {
        while (! data.empty())
        {
            const auto sent = ::send (connection, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            data.remove_prefix ((std::size_t) sent);
        }
        return true;
    }

    /** Buffered reads from one connection that give up as soon as the server stops. */
    class Reader
    {
    public:
        Reader (int connectionToUse, int wakeToUse)
            : connection (connectionToUse)
            , wake (wakeToUse)
        {
        }

        /** False when the peer closed, the read failed or the server stops. */
        bool fill()
        {
            // Each call waits for data or for the wake pipe, whichever comes first. The pipe is
            // checked first, so stop wins even while the client still sends. A successful call
            // appends at most 4096 bytes.
            for (;;)
            {
                pollfd fds[] = { { connection, POLLIN, 0 }, { wake, POLLIN, 0 } };
                if (::poll (fds, 2, -1) < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                if (fds[1].revents != 0)
                    return false;
                char chunk[4096];
                const auto got = ::recv (connection, chunk, sizeof (chunk), 0);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                buffer.append (chunk, (std::size_t) got);
                return true;
            }
        }

        // Returns the text before the delimiter and consumes the delimiter too. With "5\r\nhello"
        // buffered, until ("\r\n") returns "5" and leaves "hello". Gives nullopt when the
        // connection ends first.
        std::optional<std::string> until (std::string_view end)
        {
            for (;;)
            {
                if (const auto at = buffer.find (end); at != std::string::npos)
                {
                    auto text = buffer.substr (0, at);
                    buffer.erase (0, at + end.size());
                    return text;
                }
                if (! fill())
                    return std::nullopt;
            }
        }

        // Returns exactly count bytes once enough have arrived, and leaves any extra bytes
        // buffered for the next read.
        std::optional<std::string> exactly (std::size_t count)
        {
            while (buffer.size() < count)
                if (! fill())
                    return std::nullopt;
            auto text = buffer.substr (0, count);
            buffer.erase (0, count);
            return text;
        }

    private:
        int connection;
        int wake;
        std::string buffer;
    };

    // Example: "5\r\nhello\r\n0\r\n\r\n" gives "hello". std::stoul reads the leading hex digits of
    // each size line, so "1a;x=y" means 26. A line that starts with no hex digit throws, and serve
    // catches the exception.
    std::optional<std::string> readChunked (Reader& reader)
    {
        std::string body;
        for (;;)
        {
            const auto sizeLine = reader.until ("\r\n");
            if (! sizeLine)
                return std::nullopt;
            const auto size = std::stoul (*sizeLine, nullptr, 16);
            if (size == 0)
                break;
            const auto chunk = reader.exactly (size);
            // The two bytes after each chunk are the CRLF that ends it; their content is not
            // checked.
            if (! chunk || ! reader.exactly (2))
                return std::nullopt;
            body += *chunk;
        }
        // Trailers up to the empty line.
        for (;;)
        {
            const auto line = reader.until ("\r\n");
            if (! line)
                return std::nullopt;
            if (line->empty())
                return body;
        }
    }
} // namespace

// Splits on '&' and skips empty pieces, so "a=1&&b" gives two pairs. Only the first '=' splits a
// piece, so "a=b=c" gives ("a", "b=c").
Pairs decodeForm (std::string_view text)
{
    Pairs pairs;
    while (! text.empty())
    {
        const auto end = std::min (text.find ('&'), text.size());
        const auto piece = text.substr (0, end);
        if (! piece.empty())
        {
            const auto equals = piece.find ('=');
            if (equals == std::string_view::npos)
                pairs.emplace_back (decodeComponent (piece), std::string());
            else
                pairs.emplace_back (decodeComponent (piece.substr (0, equals)),
                                    decodeComponent (piece.substr (equals + 1)));
        }
        // The last piece has no '&' after it, so this clamps to the remaining size.
        text.remove_prefix (std::min (end + 1, text.size()));
    }
    return pairs;
}

std::string Request::path() const
{
    // With no '?', find gives npos and the whole target is returned.
    return target.substr (0, target.find ('?'));
}

Pairs Request::queryPairs() const
{
    const auto question = target.find ('?');
    return question == std::string::npos ? Pairs() : decodeForm (std::string_view (target).substr (question + 1));
}

std::optional<std::string> Request::header (std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase (key, name))
            return value;
    return std::nullopt;
}

// Names are compared exactly here, unlike header, which ignores case.
std::optional<std::string> Request::formValue (std::string_view name) const
{
    for (const auto& [key, value] : formPairs)
        if (key == name)
            return value;
    return std::nullopt;
}

Reply Reply::success()
{
    return withStatus (200, "OK", "{\"result\":\"Success\"}");
}

Reply Reply::failure()
{
    return withStatus (200, "OK", "{\"result\":\"Error\"}");
}

Reply Reply::successPastByte128()
{
    // The prefix {"padding":" is 12 bytes and the padding adds 140. With the separator that
    // follows, "Success" starts at byte 164.
    return withStatus (200, "OK", "{\"padding\":\"" + std::string (140, 'x') + "\",\"result\":\"Success\"}");
}

Reply Reply::serverError (std::string body)
{
    return withStatus (500, "Internal Server Error", std::move (body));
}

Reply Reply::withStatus (int status, std::string reason, std::string body)
{
    // Every other field keeps its default: kind answer, no extra headers, and Content-Length sent.
    Reply reply;
    reply.status = status;
    reply.reason = std::move (reason);
    reply.body = std::move (body);
    return reply;
}

Reply Reply::hang()
{
    Reply reply;
    reply.kind = Kind::hang;
    return reply;
}

Reply Reply::drop()
{
    Reply reply;
    reply.kind = Kind::drop;
    return reply;
}

TestServer::TestServer()
{
    // The pipe comes first, because every Reader and the acceptor poll wakeRead.
    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        throw socketError ("pipe");
    wakeRead = pipeEnds[0];
    wakeWrite = pipeEnds[1];

    listener = bindLoopback();
    const int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
    if (::listen (listener, 64) != 0)
        throw socketError ("listen");
    port = boundPort (listener);

    // The thread starts last, once listener and the pipe are ready.
    acceptor = std::thread ([this] { acceptLoop(); });
}

TestServer::~TestServer()
{
    // stop joins every thread before the pipe ends are closed, because those threads poll
    // wakeRead.
    stop();
    ::close (wakeRead);
    ::close (wakeWrite);
}

std::string TestServer::getBaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string (port);
}

void TestServer::script (std::vector<Reply> replies)
{
    const std::lock_guard lock (mutex);
    for (auto& reply : replies)
        scripted.push_back (std::move (reply));
}

void TestServer::setDefaultReply (Reply reply)
{
    const std::lock_guard lock (mutex);
    defaultReply = std::move (reply);
}

std::vector<Request> TestServer::getRequests() const
{
    const std::lock_guard lock (mutex);
    return requests;
}

std::size_t TestServer::getRequestCount() const
{
    const std::lock_guard lock (mutex);
    return requests.size();
}

bool TestServer::waitForRequests (std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock (mutex);
    // take notifies after each request, and the predicate is checked again on each wake. The limit
    // passes through testsupport::scaled first.
    return changed.wait_for (lock, testsupport::scaled (limit), [&] { return requests.size() >= count; });
}

std::size_t TestServer::getAbandonedCount() const
{
    const std::lock_guard lock (mutex);
    return abandoned;
}

bool TestServer::waitForAbandoned (std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock (mutex);
    return changed.wait_for (lock, testsupport::scaled (limit), [&] { return abandoned >= count; });
}

void TestServer::stop()
{
    {
        const std::lock_guard lock (mutex);
        // The flag is checked under the mutex, so a second call returns here without writing or
        // joining again.
        if (stopped)
            return;
        stopped = true;
    }
    // The byte is never read, so every poll on the pipe wakes from now on.
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write (wakeWrite, &byte, 1);

    // The acceptor is joined before the listener is closed, because the acceptor polls the
    // listener.
    if (acceptor.joinable())
        acceptor.join();
    ::close (listener);
    listener = -1;

    // The acceptor has ended, so no connection thread is added any more.
    const std::lock_guard lock (threadsMutex);
    for (auto& connection : connections)
        connection.join();
    connections.clear();
}

// Runs until the wake pipe fires or poll fails for a reason other than EINTR. A failed accept is
// skipped, and the loop waits again.
void TestServer::acceptLoop()
{
    for (;;)
    {
        pollfd fds[] = { { listener, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const int connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        const std::lock_guard lock (threadsMutex);
        // Each connection gets its own thread, kept so that stop can join it.
        connections.emplace_back ([this, connection] { serve (connection); });
    }
}

Reply TestServer::take (Request request)
{
    // The request is recorded and its reply chosen under one lock. Scripted replies therefore go
    // out in the order the reads finish, and waiters see the request and the changed count
    // together.
    const std::lock_guard lock (mutex);
    requests.push_back (std::move (request));
    Reply reply = defaultReply;
    if (! scripted.empty())
    {
        reply = std::move (scripted.front());
        scripted.pop_front();
    }
    changed.notify_all();
    return reply;
}

void TestServer::serve (int connection)
{
    // A request the server cannot read must not end the test binary from this thread.
    try
    {
        answer (connection);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "Test HTTP server: dropped a connection it could not read: %s\n", e.what());
        ::close (connection);
    }
}

void TestServer::answer (int connection)
{
    Reader reader (connection, wakeRead);

    const auto finish = [&] { ::close (connection); };

    // The head ends at the first blank line. A client that closes, or a server that stops, before
    // then gives nullopt.
    const auto head = reader.until ("\r\n\r\n");
    if (! head)
        return finish();

    Request request;
    std::string_view lines (*head);
    // For "POST /form?a=1 HTTP/1.1", the method is "POST" and the target is "/form?a=1".
    const auto firstEnd = std::min (lines.find ("\r\n"), lines.size());
    const auto requestLine = lines.substr (0, firstEnd);
    lines.remove_prefix (std::min (firstEnd + 2, lines.size()));
    const auto firstBlank = requestLine.find (' ');
    const auto secondBlank = requestLine.find (' ', firstBlank + 1);
    request.method = std::string (requestLine.substr (0, firstBlank));
    request.target = std::string (requestLine.substr (firstBlank + 1, secondBlank - firstBlank - 1));

    while (! lines.empty())
    {
        const auto end = std::min (lines.find ("\r\n"), lines.size());
        const auto line = lines.substr (0, end);
        // Lines without a colon are skipped. The name is kept as sent, and the value is trimmed.
        if (const auto colon = line.find (':'); colon != std::string_view::npos)
            request.headers.emplace_back (std::string (line.substr (0, colon)), trim (line.substr (colon + 1)));
        lines.remove_prefix (std::min (end + 2, lines.size()));
    }

    // This goes out before the body is read, because such a client waits for it before it sends
    // the body.
    if (const auto expect = request.header ("Expect"); expect && equalsIgnoringCase (*expect, "100-continue"))
        if (! sendAll (connection, "HTTP/1.1 100 Continue\r\n\r\n"))
            return finish();

    // Chunked transfer is checked before Content-Length. With neither header, the body stays
    // empty.
    const auto encoding = request.header ("Transfer-Encoding");
    if (encoding && equalsIgnoringCase (*encoding, "chunked"))
    {
        const auto body = readChunked (reader);
        if (! body)
            return finish();
        request.body = *body;
    }
    else if (const auto length = request.header ("Content-Length"))
    {
        const auto body = reader.exactly (std::stoul (*length));
        if (! body)
            return finish();
        request.body = *body;
    }
    // The body is decoded as a form whatever its content type, so tests can read form pairs from
    // any body.
    request.formPairs = decodeForm (request.body);

    const auto reply = take (std::move (request));

    if (reply.kind == Reply::Kind::hang)
    {
        // Wait for the client to go or the server to stop; whatever the client still sends is ignored.
        while (reader.fill())
        {
        }
        const std::lock_guard lock (mutex);
        // A connection that ends because the server stopped does not count as abandoned.
        if (! stopped)
        {
            ++abandoned;
            changed.notify_all();
        }
        return finish();
    }

    // A drop reply skips this block and only closes the connection.
    if (reply.kind == Reply::Kind::answer)
    {
        // The framework's curl client drops the first header line of a reply, so the scripted
        // headers come after one it may lose.
        std::string text = "HTTP/1.1 " + std::to_string (reply.status) + " " + reply.reason + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : reply.headers)
            text += name + ": " + value + "\r\n";
        // Without Content-Length, the client can find the end of the body only when the connection
        // closes.
        if (! reply.lengthUnknown)
            text += "Content-Length: " + std::to_string (reply.body.size()) + "\r\n";
        text += "\r\n";
        text += reply.body;
        sendAll (connection, text);
    }
    ::shutdown (connection, SHUT_WR);
    finish();
}

// Bound but never listening, so connections to the port are refused while this object holds it.
RefusingPort::RefusingPort()
    : socket (bindLoopback())
    , port (boundPort (socket))
{
}

RefusingPort::~RefusingPort()
{
    ::close (socket);
}

std::string RefusingPort::getBaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string (port);
}

} // namespace testsupport::http
