// The driver's end of the automation link for tests and benchmarks in this process: it listens on a
// loopback address, accepts the application's connection and writes and reads frames. Its framing is
// its own, written from the wire format, so that it checks the product's rather than sharing it.
// Used on one thread (the test's); reads never block.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace testsupport
{

class LoopbackDriver
{
public:
    static constexpr std::uint32_t magic = 0x30061990;

    /** Listens on 127.0.0.1 (or ::1) on a port of the system's choice. */
    explicit LoopbackDriver (bool ipv6 = false)
    {
        listener = ::socket (ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0)
            throw std::runtime_error ("no socket");

        sockaddr_storage storage {};
        socklen_t length = 0;
        if (ipv6)
        {
            auto& address = reinterpret_cast<sockaddr_in6&> (storage);
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            length = sizeof (sockaddr_in6);
        }
        else
        {
            auto& address = reinterpret_cast<sockaddr_in&> (storage);
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            length = sizeof (sockaddr_in);
        }

        if (::bind (listener, reinterpret_cast<sockaddr*> (&storage), length) != 0 || ::listen (listener, 4) != 0 ||
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&storage), &length) != 0)
            throw std::runtime_error ("cannot listen on the loopback address");

        port = ntohs (ipv6 ? reinterpret_cast<sockaddr_in6&> (storage).sin6_port
                           : reinterpret_cast<sockaddr_in&> (storage).sin_port);
    }

    ~LoopbackDriver()
    {
        closeLink();
        ::close (listener);
    }

    LoopbackDriver (const LoopbackDriver&) = delete;
    LoopbackDriver& operator= (const LoopbackDriver&) = delete;

    int getPort() const { return port; }

    /** Stops listening: a later connect is refused. */
    void stopListening()
    {
        ::close (listener);
        listener = -1;
    }

    /** Waits for the application to connect; false after the limit. The connect completes in the
        system without an accept, so the caller need not pump the message loop meanwhile. */
    bool accept (std::chrono::milliseconds limit = std::chrono::seconds (10))
    {
        pollfd request { listener, POLLIN, 0 };
        if (::poll (&request, 1, static_cast<int> (limit.count())) != 1)
            return false;

        link = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int noDelay = 1;
        ::setsockopt (link, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));
        return link >= 0;
    }

    /** Makes the receive buffer small, so that a driver that stops reading is felt soon. */
    void shrinkReceiveBuffer()
    {
        const int size = 4096;
        ::setsockopt (link, SOL_SOCKET, SO_RCVBUF, &size, sizeof (size));
    }

    void sendBytes (const std::string& bytes)
    {
        for (std::size_t written = 0; written < bytes.size();)
        {
            const auto sent = ::send (link, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            if (sent <= 0)
                throw std::runtime_error ("the application's end is gone");
            written += static_cast<std::size_t> (sent);
        }
    }

    static std::string header (std::uint32_t magicToWrite, std::uint32_t length)
    {
        std::string bytes;
        for (const auto value : { magicToWrite, length })
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back (static_cast<char> ((value >> shift) & 0xff));
        return bytes;
    }

    static std::string frame (const std::string& payload)
    {
        return header (magic, static_cast<std::uint32_t> (payload.size())) + payload;
    }

    static std::string command (const std::string& type, const std::string& uuid)
    {
        return R"({"type": ")" + type + R"(", "uuid": ")" + uuid + R"(", "args": {}})";
    }

    void sendFrame (const std::string& payload) { sendBytes (frame (payload)); }

    /** Takes what has arrived without waiting; a whole frame's payload when one is in. */
    std::optional<std::string> takeFrame()
    {
        readAvailable();

        if (received.size() < 8)
            return std::nullopt;

        const auto word = [this] (std::size_t offset)
        {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | static_cast<std::uint8_t> (received[offset + static_cast<std::size_t> (i)]);
            return value;
        };

        if (word (0) != magic)
            throw std::runtime_error ("an answer with a wrong magic");

        const auto length = word (4);
        if (received.size() < 8 + std::size_t { length })
            return std::nullopt;

        auto payload = received.substr (8, length);
        received.erase (0, 8 + std::size_t { length });
        return payload;
    }

    /** The application has closed its end; what it sent before is in `pendingBytes`. */
    bool closedByApplication()
    {
        readAvailable();
        return peerClosed;
    }

    /** Bytes that arrived and are not yet taken as a frame. */
    std::size_t pendingBytes() const { return received.size(); }

    /** Whether the application's bytes are waiting to be read, or arrive within the limit. */
    bool hasIncomingBytes (std::chrono::milliseconds limit = std::chrono::milliseconds (0)) const
    {
        pollfd request { link, POLLIN, 0 };
        return ::poll (&request, 1, static_cast<int> (limit.count())) == 1;
    }

    void closeLink()
    {
        if (link >= 0)
            ::close (link);
        link = -1;
    }

    int descriptor() const { return link; }

private:
    void readAvailable()
    {
        if (link < 0)
            return;

        char chunk[65536];
        for (;;)
        {
            const auto count = ::recv (link, chunk, sizeof (chunk), MSG_DONTWAIT);
            if (count > 0)
                received.append (chunk, static_cast<std::size_t> (count));
            else
            {
                if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    peerClosed = true;
                return;
            }
        }
    }

    int listener = -1;
    int link = -1;
    int port = 0;
    std::string received;
    bool peerClosed = false;
};

} // namespace testsupport
