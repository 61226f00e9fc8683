#pragma once

#include <ada/ChangeBroadcaster.h>
#include <ada/Result.h>
#include <pal/Device.h>
#include <utils/TaskSequencer.h>
#include <utils/TaskSequencerTimer.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace apx
{

/** The co-processor's handshake words in the device's notification word. */
enum class DfuNotification : std::uint32_t
{
    nextBlock = 0x20000000,
    finished = 0x40000000,
    error = 0x80000000
};

/** The handshake notification a device notification word carries, if any. The device's other
    notification bits may share the word, so the three bits are tested one by one, error first,
    then finished, then next block. */
std::optional<DfuNotification> findDfuNotification (std::uint32_t notificationMask);

/** The host's side of the co-processor handshake: which chunk to send, when the transfer ended. */
class Esp32FirmwareUpdateStateMachine
{
public:
    static constexpr std::size_t chunkSize = 1024;

    enum class State
    {
        idle = 0,
        sending = 1,
        failed = 2
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void sendNextChunk (const std::vector<std::byte>& chunk) = 0;
        virtual void updateSuccess() = 0;
        virtual void updateError (const ada::Error& error) = 0;
    };

    explicit Esp32FirmwareUpdateStateMachine (Delegate& delegate);

    /** Takes the image and starts sending. While a transfer runs the start is refused with
        "Invoked update while already sending firmware" and the running transfer is untouched. */
    ada::Result<void> startUpdate (const std::vector<std::byte>& image);

    void processDcpReceived (DfuNotification notification);
    void processNextBlockNotification();
    void processFinishedNotification();
    /** Reports the error, then enters failed with the counter at 0. */
    void processErrorNotification (const ada::Error& error);

    std::size_t currentChunkOffset() const noexcept { return chunkSize * chunkCounter; }
    std::vector<std::byte>::const_iterator getCurrentChunkBegin() const;
    std::vector<std::byte>::const_iterator getCurrentChunkEnd() const;

    State getState() const noexcept { return state; }
    std::uint64_t getChunkCounter() const noexcept { return chunkCounter; }

private:
    void report (const char* text);

    Delegate& delegate;
    State state = State::idle;
    std::uint64_t chunkCounter = 0;
    std::vector<std::byte> image;
};

/** What fires a transfer's time-out: one shot, a delay after it is started, on a thread other than the
    device's task thread. */
class TransferTimer
{
public:
    virtual ~TransferTimer() = default;

    /** Arms one shot; a shot still armed is dropped. */
    virtual void start (utils::Seconds delay, std::function<void()> timedOut) = 0;

    /** No shot starts after this returns; one already on its way may still come. */
    virtual void stop() = 0;
};

/** The updater's own task thread, fed by a single-shot timer. */
class SequencedTransferTimer final : public TransferTimer
{
public:
    SequencedTransferTimer();

    void start (utils::Seconds delay, std::function<void()> timedOut) override;
    void stop() override;

private:
    utils::TaskSequencer sequencer;
    utils::TaskSequencerTimer timer;
};

/** Sends a co-processor image through the handshake: announces size and MD5, sends the chunks the
    device asks for, and raises onFirmwareUpdateSucceeded or onFirmwareUpdateFailed for "ESP32".
    The whole transfer has a time-out from its start; when it passes, the transfer has failed and a
    new one can start. Used on the owning device's task thread; the time-out fires on the updater's
    own thread (the timer's). A time-out that comes after its transfer ended changes nothing. */
class Esp32FirmwareUpdater : private Esp32FirmwareUpdateStateMachine::Delegate
{
public:
    static constexpr std::chrono::seconds defaultTimeOut { 60 };

    Esp32FirmwareUpdater (Pal::Device& device, ada::ChangeBroadcaster broadcaster,
                          utils::Seconds timeOut = defaultTimeOut);
    /** As above, with the timer that fires each transfer's time-out given. */
    Esp32FirmwareUpdater (Pal::Device& device, ada::ChangeBroadcaster broadcaster, utils::Seconds timeOut,
                          std::unique_ptr<TransferTimer> timer);
    ~Esp32FirmwareUpdater() override;

    /** Success once the start command was handed to the device; the outcome comes later as an
        event. A refused start sends nothing and answers its error; a failure on the way answers
        "Error updating Esp32 segment". */
    ada::Result<void> startUpdate (const std::vector<std::byte>& image);

    /** Feeds a device notification word to the handshake; words without a handshake bit are ignored. */
    void apxDfuReceived (std::uint32_t notificationMask);

    Esp32FirmwareUpdateStateMachine::State getState() const;

private:
    void sendNextChunk (const std::vector<std::byte>& chunk) override;
    void updateSuccess() override;
    void updateError (const ada::Error& error) override;
    void timedOut (std::uint64_t transfer);

    Pal::Device& device;
    const utils::Seconds timeOut;
    // Guards the state machine: the time-out fails it from the updater's own thread.
    mutable std::mutex mutex;
    Esp32FirmwareUpdateStateMachine stateMachine;
    std::uint64_t transferNumber = 0;
    ada::ChangeBroadcaster broadcaster;
    // Last, so it goes first: no time-out runs while the rest goes.
    std::unique_ptr<TransferTimer> timer;
};

} // namespace apx
