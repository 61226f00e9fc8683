#include "trelvane/e2e/Connection.h"

#include "trelvane/e2e/Frame.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trelvane::e2e
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // How often a pending connect looks whether the thread is asked to stop.
    constexpr std::chrono::milliseconds connectSlice { 50 };

    // A buffer that held a frame larger than this is let go rather than kept for the session.
    constexpr std::size_t keptBufferSize = 64 * 1024;

    int toPollTimeout (Clock::duration duration)
    {
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds> (duration).count();
        return static_cast<int> (std::clamp<decltype (milliseconds)> (milliseconds, 0, 60'000));
    }

    // The driver listens on this machine: by number, so that no name resolution can point elsewhere.
    struct LoopbackAddress
    {
        sockaddr_storage storage {};
        socklen_t length = 0;
    };

    LoopbackAddress loopbackIPv4 (int port)
    {
        LoopbackAddress address;
        auto& ipv4 = reinterpret_cast<sockaddr_in&> (address.storage);
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons (static_cast<std::uint16_t> (port));
        ipv4.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.length = sizeof (sockaddr_in);
        return address;
    }

    LoopbackAddress loopbackIPv6 (int port)
    {
        LoopbackAddress address;
        auto& ipv6 = reinterpret_cast<sockaddr_in6&> (address.storage);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons (static_cast<std::uint16_t> (port));
        ipv6.sin6_addr = in6addr_loopback;
        address.length = sizeof (sockaddr_in6);
        return address;
    }
} // namespace

std::shared_ptr<Connection> Connection::create (int port, std::chrono::milliseconds writeTimeout)
{
    return std::shared_ptr<Connection> (new Connection (port, writeTimeout));
}

Connection::Connection (int portToUse, std::chrono::milliseconds writeTimeoutToUse)
    : juce::Thread ("Test fixture connection")
    , port (portToUse)
    , writeTimeout (writeTimeoutToUse)
{
}

Connection::~Connection()
{
    signalThreadShouldExit();
    // Wakes a blocked read; a pending connect sees the request within a slice.
    shutDownLink();
    // The reader ends promptly once shut down; it is waited for, since a killed thread would leave
    // the socket and its buffer in an unknown state.
    stopThread (-1);

    if (socket >= 0)
        ::close (socket);
}

void Connection::start()
{
    startThread();
}

bool Connection::isConnected() const noexcept
{
    return connected.load();
}

void Connection::closeSocket()
{
    shutDownLink();
}

void Connection::shutDownLink()
{
    const std::scoped_lock lock (socketLock);
    connected = false;

    if (socket >= 0)
        ::shutdown (socket, SHUT_RDWR);
}

void Connection::run()
{
    if (! connectToDriver())
        return;

    // Every end of the reader shuts the link down, so the driver never waits on a link nobody reads.
    const juce::ScopeGuard shutDownAtEnd { [this] { shutDownLink(); } };

    try
    {
        juce::MemoryBlock buffer;
        std::size_t held = 0;

        while (! threadShouldExit())
        {
            const auto step = nextFrame ({ static_cast<const std::byte*> (buffer.getData()), held });

            if (step.kind == FrameStep::Kind::malformed)
                return;

            if (step.kind == FrameStep::Kind::incomplete)
            {
                if (buffer.getSize() < step.size)
                    buffer.setSize (step.size);

                if (! receive (buffer, held, step.size))
                    return;

                held = step.size;
                continue;
            }

            notifyData (juce::MemoryBlock (step.payload.data(), step.payload.size()));
            held = 0;

            if (buffer.getSize() > keptBufferSize)
                buffer.reset();
        }
    }
    catch (const std::exception& exception)
    {
        juce::Logger::writeToLog ("Automation link: reading a frame failed: " + juce::String (exception.what()));
    }
}

bool Connection::connectToDriver()
{
    const auto deadline = Clock::now() + connectTimeout;

    for (const auto& address : { loopbackIPv4 (port), loopbackIPv6 (port) })
    {
        const int candidate = ::socket (address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (candidate < 0)
            continue;

        {
            const std::scoped_lock lock (socketLock);
            if (threadShouldExit())
            {
                ::close (candidate);
                return false;
            }
            socket = candidate;
        }

        bool linked = ::connect (candidate, reinterpret_cast<const sockaddr*> (&address.storage), address.length) == 0;

        if (! linked && errno == EINPROGRESS)
        {
            while (! threadShouldExit() && Clock::now() < deadline)
            {
                pollfd request { candidate, POLLOUT, 0 };
                const auto slice = std::min<Clock::duration> (connectSlice, deadline - Clock::now());
                const auto ready = ::poll (&request, 1, toPollTimeout (slice));

                if (ready < 0 && errno != EINTR)
                    break;

                if (ready > 0)
                {
                    int error = 0;
                    socklen_t length = sizeof (error);
                    linked = ::getsockopt (candidate, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                    break;
                }
            }
        }

        const std::scoped_lock lock (socketLock);

        if (linked && ! threadShouldExit())
        {
            // Reads block on the reader thread; writes say themselves that they must not block.
            ::fcntl (candidate, F_SETFL, ::fcntl (candidate, F_GETFL) & ~O_NONBLOCK);
            // Frames are small and answered one at a time: no waiting to coalesce them.
            const int noDelay = 1;
            ::setsockopt (candidate, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));
            connected = true;
            return true;
        }

        ::close (candidate);
        socket = -1;

        if (threadShouldExit() || Clock::now() >= deadline)
            return false;
    }

    return false;
}

bool Connection::receive (juce::MemoryBlock& buffer, std::size_t from, std::size_t to)
{
    auto* bytes = static_cast<char*> (buffer.getData());

    while (from < to)
    {
        const auto received = ::recv (socket, bytes + from, to - from, 0);

        if (received > 0)
            from += static_cast<std::size_t> (received);
        else if (received == 0 || errno != EINTR)
            return false;
    }

    return true;
}

void Connection::notifyData (juce::MemoryBlock payload)
{
    juce::MessageManager::callAsync (
        [weakConnection = weak_from_this(), payload = std::move (payload)]() mutable
        {
            const auto connection = weakConnection.lock();
            if (connection == nullptr || connection->onDataReceived == nullptr)
                return;

            // A copy: the receiver may replace or clear itself.
            const auto receiver = connection->onDataReceived;
            receiver (std::move (payload));
        });
}

void Connection::send (const juce::MemoryBlock& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isConnected())
        return;

    const auto block = encodeFrame (payload.getData(), payload.getSize());
    const auto* bytes = static_cast<const char*> (block.getData());
    std::size_t written = 0;
    auto lastProgress = Clock::now();

    while (written < block.getSize())
    {
        // No SIGPIPE when the driver has gone, and no blocking: a driver that stops reading would
        // otherwise freeze the message thread for good.
        const auto sent = ::send (socket, bytes + written, block.getSize() - written, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (sent > 0)
        {
            written += static_cast<std::size_t> (sent);
            lastProgress = Clock::now();
            continue;
        }

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            const auto waited = Clock::now() - lastProgress;
            if (waited >= writeTimeout)
                break;

            pollfd request { socket, POLLOUT, 0 };
            if (::poll (&request, 1, toPollTimeout (writeTimeout - waited)) < 0 && errno != EINTR)
                break;

            continue;
        }

        break;
    }

    if (written < block.getSize())
        shutDownLink();
}

} // namespace trelvane::e2e
