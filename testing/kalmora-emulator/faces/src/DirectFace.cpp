/*
 * Hands each command of the platform device base straight to the emulator under one mutex,
 * imitating the USB transport's sequence numbering and result codes. The transmit counter advances
 * once per command and restarts after a flush, which is category 0, index 0. After shutdown()
 * every command returns resultShutDown before any other check.
 */
#include "kalmora-emulator/DirectFace.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kalmora::emulator
{

DirectFace::Options DirectFace::Options::fast()
{
    Options options;
    options.timing.nvmPollInterval = std::chrono::milliseconds (1);
    options.timing.eraseTimeout = std::chrono::milliseconds (250);
    return options;
}

DirectFace::DirectFace (Emulator& e)
    : DirectFace (e, Options {})
{
}

DirectFace::DirectFace (Emulator& e, Options o)
    : Pal::DeviceBase (o.timing)
    , emulator (e)
    , options (o)
{
}

std::uint32_t DirectFace::maxTransferSize()
{
    return options.maxTransferSize.value_or (emulator.maxTransferSize());
}

void DirectFace::shutdown()
{
    {
        std::lock_guard lock (mutex);
        shutDown = true;
    }
    Pal::DeviceBase::shutdown();
}

std::int32_t DirectFace::dcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                     std::size_t dataLength, void* response, std::size_t* responseLength)
{
    std::lock_guard lock (mutex);

    // Capacity is zero when either pointer is null. The length is cleared before any early return,
    // so a failed call never leaves a stale length behind.
    const std::size_t capacity = response != nullptr && responseLength != nullptr ? *responseLength : 0;
    if (responseLength != nullptr)
        *responseLength = 0;
    if (shutDown)
        return resultShutDown;

    // Callers split their transfers; anything larger is a caller error, not a device answer.
    const auto limit = maxTransferSize();
    // This check covers both the outgoing data and the response buffer size, against the possibly
    // overridden transfer size.
    if (dataLength > limit || capacity > limit)
        throw std::logic_error ("Command larger than the maximum transfer size");

    Request request;
    request.category = category;
    request.index = index;
    request.sequence = transmitSequence;
    if (dataLength > 0)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        request.payload.assign (bytes, bytes + dataLength);
    }

    // A flush is sent with the current counter, say 7, but its reply must carry 0, and the next
    // command then uses 1.
    const bool flush = category == 0 && index == 0;
    const std::uint16_t expected = flush ? 0 : transmitSequence;
    transmitSequence = flush ? 1 : static_cast<std::uint16_t> (transmitSequence + 1);

    const auto reply = emulator.handle (request);
    // The sequence is checked before the size, so a reply that is wrong in both ways reports
    // resultOutOfSequence.
    if (reply.sequence != expected)
        return resultOutOfSequence;
    if (reply.data.size() > capacity)
        return resultTooMuchData;

    if (capacity > 0)
    {
        auto* out = static_cast<std::uint8_t*> (response);
        if (! reply.data.empty())
            std::memcpy (out, reply.data.data(), reply.data.size());
        // The unused tail of the caller's buffer is zeroed, and the length reports only the real
        // reply bytes.
        std::memset (out + reply.data.size(), 0, capacity - reply.data.size());
        *responseLength = reply.data.size();
    }
    // On success the emulator's own result code is passed through unchanged.
    return reply.result;
}

} // namespace kalmora::emulator
