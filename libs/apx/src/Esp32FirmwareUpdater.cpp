/*
 * Sends a new image to the co-processor over vendor DCP commands. A start command carries the
 * image size and its MD5; after that the device asks for each chunk with a next-block notification
 * until it reports finished or error. Esp32FirmwareUpdateStateMachine tracks the image, chunk
 * counter and state, and calls its Delegate to send chunks and report results.
 * Esp32FirmwareUpdater is that delegate: it feeds device notifications to the machine under a
 * mutex and arms a single-shot time-out per transfer, which success or error stops.
 */
#include <apx/Esp32FirmwareUpdater.h>

#include <apx/FirmwareSegments.h>
#include <utils/Debug.h>

#include <juce_cryptography/juce_cryptography.h>
#include <utils/Log.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace apx
{

namespace
{
    constexpr std::uint16_t coProcessorCategory = 9;
    constexpr std::uint16_t startCommand = 0;
    constexpr std::uint16_t chunkCommand = 1;
} // namespace

std::optional<DfuNotification> findDfuNotification (std::uint32_t notificationMask)
{
    // When several bits are set, the order error, finished, nextBlock decides, so an error bit
    // wins over the others. A mask with none of these bits gives nullopt.
    for (const auto notification : { DfuNotification::error, DfuNotification::finished, DfuNotification::nextBlock })
        if ((notificationMask & static_cast<std::uint32_t> (notification)) != 0)
            return notification;
    return std::nullopt;
}

// State machine -----------------------------------------------------------------------------------

Esp32FirmwareUpdateStateMachine::Esp32FirmwareUpdateStateMachine (Delegate& d)
    : delegate (d)
{
}

ada::Result<void> Esp32FirmwareUpdateStateMachine::startUpdate (const std::vector<std::byte>& newImage)
{
    // Only a transfer still in the sending state blocks a new one. From any other state the image
    // is replaced and counting restarts at chunk 0.
    if (state == State::sending)
        return ada::result::error ("Invoked update while already sending firmware");

    image = newImage;
    chunkCounter = 0;
    state = State::sending;
    return {};
}

void Esp32FirmwareUpdateStateMachine::processDcpReceived (DfuNotification notification)
{
    switch (notification)
    {
    case DfuNotification::nextBlock:
        processNextBlockNotification();
        break;
    case DfuNotification::finished:
        processFinishedNotification();
        break;
    case DfuNotification::error:
        processErrorNotification (ada::Error (ada::Exception ("Received error dcp notification")));
        break;
    }
}

void Esp32FirmwareUpdateStateMachine::processNextBlockNotification()
{
    // report tells the delegate about the error but, unlike processErrorNotification, leaves the
    // state and counter as they are.
    if (state != State::sending)
        return report ("Received next block dcp notification in invalid state");

    // The device should have said finished: there is nothing left to send.
    if (currentChunkOffset() >= image.size())
        return processErrorNotification (
            ada::Error (ada::Exception ("Received next block dcp notification after the whole image was sent")));

    // The chunk spans up to chunkSize bytes from the current offset, clipped at the image end. The
    // counter advances only after sending, so the next notification gets the following chunk.
    delegate.sendNextChunk ({ getCurrentChunkBegin(), getCurrentChunkEnd() });
    ++chunkCounter;
}

void Esp32FirmwareUpdateStateMachine::processFinishedNotification()
{
    if (state != State::sending)
        return report ("Received finished notification in invalid state");

    delegate.updateSuccess();
    state = State::idle;
    chunkCounter = 0;
}

void Esp32FirmwareUpdateStateMachine::processErrorNotification (const ada::Error& error)
{
    delegate.updateError (error);
    // The image is kept; only the state and counter change.
    state = State::failed;
    chunkCounter = 0;
}

std::vector<std::byte>::const_iterator Esp32FirmwareUpdateStateMachine::getCurrentChunkBegin() const
{
    // Both ends are clamped to the image size, so the iterators never pass end().
    return image.begin() + static_cast<std::ptrdiff_t> (std::min (currentChunkOffset(), image.size()));
}

std::vector<std::byte>::const_iterator Esp32FirmwareUpdateStateMachine::getCurrentChunkEnd() const
{
    return image.begin() + static_cast<std::ptrdiff_t> (std::min (currentChunkOffset() + chunkSize, image.size()));
}

void Esp32FirmwareUpdateStateMachine::report (const char* text)
{
    delegate.updateError (ada::Error (ada::Exception (text)));
}

// Timer -------------------------------------------------------------------------------------------

SequencedTransferTimer::SequencedTransferTimer()
    : timer (sequencer)
{
}

void SequencedTransferTimer::start (utils::Seconds delay, std::function<void()> timedOut)
{
    timer.singleShotTimerStart (delay, std::move (timedOut));
}

void SequencedTransferTimer::stop()
{
    timer.stop();
}

// Updater -----------------------------------------------------------------------------------------

Esp32FirmwareUpdater::Esp32FirmwareUpdater (Pal::Device& d, ada::ChangeBroadcaster changeBroadcaster,
                                            utils::Seconds transferTimeOut)
    : Esp32FirmwareUpdater (d, changeBroadcaster, transferTimeOut, std::make_unique<SequencedTransferTimer>())
{
}

Esp32FirmwareUpdater::Esp32FirmwareUpdater (Pal::Device& d, ada::ChangeBroadcaster changeBroadcaster,
                                            utils::Seconds transferTimeOut, std::unique_ptr<TransferTimer> t)
    : device (d)
    , timeOut (transferTimeOut)
    , stateMachine (*this)
    , broadcaster (changeBroadcaster)
    , timer (std::move (t))
{
    KALMORA_ASSERT (timer != nullptr, "the updater needs a timer for its time-out");
}

Esp32FirmwareUpdater::~Esp32FirmwareUpdater()
{
    // No time-out may fire into a half-destroyed updater.
    timer->stop();
}

ada::Result<void> Esp32FirmwareUpdater::startUpdate (const std::vector<std::byte>& image)
{
    KALMORA_ASSERT (broadcaster.isOnDeviceThread(), "the updater is used on the owning device's task thread");
    std::lock_guard lock (mutex);
    try
    {
        if (auto accepted = stateMachine.startUpdate (image); ! accepted)
            return accepted;

        // Each start gets a new transfer number that the time-out callback captures, so timedOut
        // can spot a callback left over from an earlier transfer.
        const auto transfer = ++transferNumber;
        // The timer is armed before the start command goes out, so it also covers a device that
        // never answers the start.
        timer->start (timeOut, [this, transfer] { timedOut (transfer); });

        // The 20-byte payload is the image size as 4 little-endian bytes followed by the 16-byte
        // MD5 of the image. A 70000-byte image begins 0x70 0x11 0x01 0x00.
        std::array<std::uint8_t, 20> start {};
        const auto size = static_cast<std::uint32_t> (image.size());
        for (int i = 0; i < 4; ++i)
            start[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (size >> (8 * i));
        const juce::MD5 digest (image.data(), image.size());
        std::memcpy (start.data() + 4, digest.getRawChecksumData().getData(), 16);

        std::size_t noResponse = 0;
        device.vendorDcpCommand (coProcessorCategory, startCommand, start.data(), start.size(), nullptr, &noResponse);
        return {};
    }
    catch (const std::logic_error&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        utils::log::error (std::string ("co-processor update: start of an image of ") + std::to_string (image.size()) +
                           " bytes failed: " + e.what());
        return ada::result::error ("Error updating Esp32 segment");
    }
}

void Esp32FirmwareUpdater::apxDfuReceived (std::uint32_t notificationMask)
{
    KALMORA_ASSERT (broadcaster.isOnDeviceThread(), "the updater is used on the owning device's task thread");
    // Masks without a known bit are ignored, and the lock is taken only when there is something to
    // process.
    if (const auto notification = findDfuNotification (notificationMask))
    {
        std::lock_guard lock (mutex);
        stateMachine.processDcpReceived (*notification);
    }
}

Esp32FirmwareUpdateStateMachine::State Esp32FirmwareUpdater::getState() const
{
    std::lock_guard lock (mutex);
    return stateMachine.getState();
}

void Esp32FirmwareUpdater::timedOut (std::uint64_t transfer)
{
    std::lock_guard lock (mutex);
    // A time-out of an earlier transfer, or one that ended meanwhile, changes nothing.
    if (transfer != transferNumber || stateMachine.getState() != Esp32FirmwareUpdateStateMachine::State::sending)
        return;
    // Ends the transfer as failed; through updateError this also stops the timer and notifies
    // listeners.
    stateMachine.processErrorNotification (ada::Error (ada::Exception ("Firmware update timed out.")));
}

void Esp32FirmwareUpdater::sendNextChunk (const std::vector<std::byte>& chunk)
{
    std::size_t noResponse = 0;
    // This runs inside processDcpReceived, with the updater's mutex already held.
    device.vendorDcpCommand (coProcessorCategory, chunkCommand, chunk.data(), chunk.size(), nullptr, &noResponse);
}

void Esp32FirmwareUpdater::updateSuccess()
{
    // Stopping here covers both a finished transfer and every error path, time-outs included.
    timer->stop();
    broadcaster.notifyListeners (&ada::DeviceListener::onFirmwareUpdateSucceeded, firmwareSegments::esp32);
}

void Esp32FirmwareUpdater::updateError (const ada::Error& error)
{
    timer->stop();
    broadcaster.notifyListeners (&ada::DeviceListener::onFirmwareUpdateFailed, firmwareSegments::esp32, error);
}

} // namespace apx
