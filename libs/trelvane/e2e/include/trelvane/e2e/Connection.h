#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace trelvane::e2e
{

/** The link to the automation driver: a thread that connects to the driver's port on this machine
    (127.0.0.1, then ::1), reads frames and posts each payload to the message thread, and the writer of
    the answers, which runs on the message thread.

    Always shared (`create`); made, started, written to and destroyed on the message thread, normally by
    the centre that owns it. Posted payloads hold only a weak reference, so those that arrive while it
    goes are dropped. The reader and a failed write only shut the link down; the socket is closed by the
    destructor alone, once the reader has stopped, so a late write never reaches a reused descriptor. */
class Connection : public juce::Thread, public std::enable_shared_from_this<Connection>
{
public:
    static constexpr std::chrono::milliseconds connectTimeout { 3000 };

    /** A write that makes no progress for this long ends the link: a driver that stops reading must
        not freeze the window. */
    static constexpr std::chrono::milliseconds defaultWriteTimeout { 10'000 };

    static std::shared_ptr<Connection> create (int port, std::chrono::milliseconds writeTimeout = defaultWriteTimeout);

    ~Connection() override;

    /** The receiver of each complete payload, on the message thread, in the order received. Set it
        before `start`. */
    std::function<void (juce::MemoryBlock)> onDataReceived;

    /** Starts the reader thread, which connects first. */
    void start();

    /** Writes one frame; message thread. Waits while the driver is slow to read, ending the link after
        the write time-out without progress or on an error. Nothing happens once the link is down. */
    void send (const juce::MemoryBlock& payload);

    /** Connected and not yet shut down. */
    bool isConnected() const noexcept;

    /** Shuts the link down; the driver sees it close. */
    void closeSocket();

private:
    Connection (int port, std::chrono::milliseconds writeTimeout);

    void run() override;
    bool connectToDriver();
    bool connectTo (const juce::String& address);
    bool receive (juce::MemoryBlock& buffer, std::size_t from, std::size_t to);
    void notifyData (juce::MemoryBlock payload);
    void shutDownLink();

    const int port;
    const std::chrono::milliseconds writeTimeout;

    // The descriptor changes only on the reader thread while connecting and is closed by the
    // destructor; the lock lets the destructor shut down whatever the reader holds.
    std::mutex socketLock;
    int socket = -1;
    std::atomic<bool> connected { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Connection)
};

} // namespace trelvane::e2e
