/*
 * Implements the co-processor handshake as the command handler for category 9. Handler and
 * CoProcessor share one Shared block under its mutex. Commands update the transfer status, the
 * test controls set the stall, fail, ask-beyond and extra-bits options, and nextWord decides which
 * handshake word follows. Words are raised on the emulator only after the mutex is released, both
 * from handle and from resume.
 */
#include "kalmora-emulator/co-processor/CoProcessor.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kalmora::emulator::coprocessor
{

struct CoProcessor::Shared
{
    std::mutex mutex;
    Status status;
    std::vector<std::uint8_t> announcedDigest;
    // Empty means the transfer never stalls; otherwise no next-block word is raised once this many
    // chunks have arrived.
    std::optional<std::size_t> stallAfter;
    bool failing = false;
    bool askBeyond = false;
    // Set once the extra request beyond the end has been made, so each transfer asks only one;
    // each start resets it.
    bool askedBeyond = false;
    std::uint32_t extraBits = 0;

    /** The word to raise after a start or a chunk, if any. Called with the mutex held. */
    std::optional<std::uint32_t> nextWord()
    {
        // While bytes are still due, asks for the next block, unless the stall limit has been
        // reached; in that case nothing is raised until resume.
        if (status.bytesReceived < status.announcedSize)
        {
            if (stallAfter && status.chunksReceived >= *stallAfter)
                return std::nullopt;
            return word::nextBlock;
        }

        if (askBeyond && ! askedBeyond)
        {
            askedBeyond = true;
            return word::nextBlock;
        }

        // The transfer is over, so the MD5 of the received bytes is compared with the 16 announced
        // digest bytes.
        status.receiving = false;
        const juce::MD5 digest (status.lastImage.data(), status.lastImage.size());
        const auto& raw = digest.getRawChecksumData();
        // The size check keeps the 16-byte memcmp in bounds; announcedDigest holds 16 bytes, since
        // a start needs exactly 20.
        const bool digestMatches =
            announcedDigest.size() == raw.getSize() && std::memcmp (announcedDigest.data(), raw.getData(), 16) == 0;

        // A forced failure or a mismatch raises the error word and is not counted as a completed
        // image.
        if (failing || ! digestMatches)
            return word::error;

        ++status.completedImages;
        return word::finished;
    }
};

class CoProcessor::Handler : public CommandHandler
{
public:
    Handler (Emulator& e, std::shared_ptr<Shared> s)
        : emulator (e)
        , shared (std::move (s))
    {
    }

    Reply handle (DeviceState&, const Request& request) override
    {
        std::optional<std::uint32_t> raise;
        Reply reply;
        {
            std::lock_guard lock (shared->mutex);
            auto& status = shared->status;

            if (request.index == startCommand)
            {
                // A start payload is a 4-byte size plus a 16-byte digest; anything else is refused
                // and leaves the transfer state unchanged.
                if (request.payload.size() != 20)
                {
                    ++status.protocolErrors;
                    return refuse (result::badRequest);
                }
                std::uint32_t size = 0;
                // The size is little-endian: the bytes 00 04 00 00 give 1024.
                for (std::size_t i = 0; i < 4; ++i)
                    size |= static_cast<std::uint32_t> (request.payload[i]) << (8 * i);

                // A start always resets the transfer, even one in progress; a size of zero goes
                // straight to the end check in nextWord.
                status.receiving = true;
                status.announcedSize = size;
                status.bytesReceived = 0;
                status.chunksReceived = 0;
                status.lastImage.clear();
                ++status.starts;
                shared->announcedDigest.assign (request.payload.begin() + 4, request.payload.end());
                shared->askedBeyond = false;
                raise = shared->nextWord();
            }
            else if (request.index == chunkCommand)
            {
                // Chunks are a full 1024 bytes except the last; a 2500-byte image takes 1024,
                // 1024, then 452. expected is 0 once every byte has arrived, as with the extra ask
                // beyond the end, so a chunk sent then is refused.
                const auto remaining = status.announcedSize - status.bytesReceived;
                const auto expected = std::min<std::size_t> (chunkSize, remaining);
                if (! status.receiving || request.payload.size() != expected || expected == 0)
                {
                    ++status.protocolErrors;
                    // Any bad chunk ends the transfer: the reply carries badRequest, and the error
                    // word is raised as well.
                    status.receiving = false;
                    reply = refuse (result::badRequest);
                    raise = word::error;
                }
                else
                {
                    status.lastImage.insert (status.lastImage.end(), request.payload.begin(), request.payload.end());
                    status.bytesReceived += request.payload.size();
                    ++status.chunksReceived;
                    raise = shared->nextWord();
                }
            }
            else
            {
                // An unknown index is refused with no word raised and no protocol error counted.
                return refuse (result::unknownCommand);
            }

            if (raise)
                *raise |= shared->extraBits;
        }

        // Raised after the lock_guard's block has ended, so the mutex is no longer held.
        if (raise)
            emulator.raiseNotification (*raise);
        return reply;
    }

private:
    static Reply refuse (std::int32_t code)
    {
        Reply reply;
        reply.result = code;
        return reply;
    }

    Emulator& emulator;
    std::shared_ptr<Shared> shared;
};

CoProcessor::CoProcessor (Emulator& e)
    : emulator (e)
    , shared (std::make_shared<Shared>())
{
    // Handler gets its own reference to Shared, so Shared stays alive for as long as the handler
    // does.
    emulator.setHandler (category, std::make_shared<Handler> (emulator, shared), true);
}

CoProcessor::~CoProcessor() = default;

void CoProcessor::stallAfterChunks (std::optional<std::size_t> chunks)
{
    std::lock_guard lock (shared->mutex);
    shared->stallAfter = chunks;
}

void CoProcessor::resume()
{
    std::optional<std::uint32_t> raise;
    {
        std::lock_guard lock (shared->mutex);
        // Lifts the stall for good, not just once, and asks again only while a transfer is still
        // going.
        shared->stallAfter.reset();
        if (shared->status.receiving)
            raise = shared->nextWord();
        if (raise)
            *raise |= shared->extraBits;
    }
    if (raise)
        emulator.raiseNotification (*raise);
}

void CoProcessor::failTransfers (bool fail)
{
    std::lock_guard lock (shared->mutex);
    shared->failing = fail;
}

void CoProcessor::askBeyondTheEnd (bool ask)
{
    std::lock_guard lock (shared->mutex);
    shared->askBeyond = ask;
}

void CoProcessor::setExtraBits (std::uint32_t bits)
{
    std::lock_guard lock (shared->mutex);
    shared->extraBits = bits;
}

CoProcessor::Status CoProcessor::status() const
{
    std::lock_guard lock (shared->mutex);
    // Returns a copy, lastImage included, taken under the lock.
    return shared->status;
}

} // namespace kalmora::emulator::coprocessor
