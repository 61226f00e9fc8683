/*
 * Helpers shared by the audio systems, plus the process-wide current system. codeText turns a
 * status into its characters, addressesMatch compares property addresses with wildcards, the make
 * functions build linear PCM format descriptions, and getPropertyString reads a string property in
 * two calls, size then data. getAudioSystem lazily creates an AlsaAudioSystem under a mutex.
 * setAudioSystem swaps in another one, and ScopedAudioSystem uses it to install a system for its
 * own lifetime.
 */
#include "pal/audio/AudioSystem.h"
#include "pal/audio/AlsaAudioSystem.h"

#include <mutex>

namespace Pal::audio
{

// Reads the 32-bit code from the most significant byte down, one character per byte, and stops at
// the first zero byte, so a code whose top byte is zero gives an empty string.
std::string codeText (Status status)
{
    const auto code = std::uint32_t (status);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto byte = char ((code >> shift) & 0xFFu);
        if (byte == 0)
            break;
        text += byte;
    }
    return text;
}

bool addressesMatch (const PropertyAddress& listening, const PropertyAddress& changed) noexcept
{
    // A part matches when both are equal or when either side holds that part's wildcard; a
    // listener whose selector is the wildcard hears every changed selector.
    const auto same = [] (FourCharCode a, FourCharCode b, FourCharCode wildcard)
    { return a == b || a == wildcard || b == wildcard; };

    return same (listening.selector, changed.selector, selector::wildcard) &&
           same (listening.scope, changed.scope, scope::wildcard) &&
           same (listening.element, changed.element, element::wildcard);
}

AudioStreamBasicDescription makeLinearPcmFormat (double sampleRate, std::uint32_t channels,
                                                 std::uint32_t bitsPerChannel, std::uint32_t bytesPerSample,
                                                 bool isFloat, bool isBigEndian)
{
    AudioStreamBasicDescription description;
    description.sampleRate = sampleRate;
    description.formatId = format::linearPcm;
    description.formatFlags = isFloat ? format::isFloat : format::isSignedInteger;
    if (isBigEndian)
        description.formatFlags |= format::isBigEndian;
    // Packed only when the samples fill their container: 16 bits in 2 bytes is packed, 24 bits in
    // 4 bytes is not, and with 2 channels the latter gives 8 bytes per frame.
    if (bitsPerChannel == bytesPerSample * 8)
        description.formatFlags |= format::isPacked;
    description.bytesPerFrame = bytesPerSample * channels;
    description.framesPerPacket = 1;
    description.bytesPerPacket = description.bytesPerFrame;
    description.channelsPerFrame = channels;
    description.bitsPerChannel = bitsPerChannel;
    return description;
}

AudioStreamRangedDescription makeFixedRateFormat (const AudioStreamBasicDescription& format)
{
    return { format, { format.sampleRate, format.sampleRate } };
}

AudioStreamRangedDescription makeRateRangeFormat (AudioStreamBasicDescription format, double minimum, double maximum)
{
    // The single rate is zeroed so that the range alone gives the allowed rates.
    format.sampleRate = 0.0;
    return { format, { minimum, maximum } };
}

// Any failure returns that status with text left empty; the final resize trims the buffer to the
// size the data call reports back.
Status getPropertyString (AudioSystem& system, ObjectId objectId, const PropertyAddress& address, std::string& text)
{
    text.clear();
    std::uint32_t size = 0;
    auto result = system.getPropertyDataSize (objectId, address, size);
    if (result != status::ok)
        return result;
    std::string read (size, '\0');
    result = system.getPropertyData (objectId, address, size, read.data());
    if (result != status::ok)
        return result;
    read.resize (size);
    text = std::move (read);
    return status::ok;
}

namespace
{
    std::mutex globalMutex;
    std::shared_ptr<AudioSystem> globalSystem;
} // namespace

// The first call creates the system; every later call returns the same shared object until
// setAudioSystem replaces it.
std::shared_ptr<AudioSystem> getAudioSystem()
{
    const std::lock_guard lock (globalMutex);
    if (globalSystem == nullptr)
        globalSystem = std::make_shared<AlsaAudioSystem>();
    return globalSystem;
}

// Returns the system it replaced, which is null if none had been created yet. Passing null makes
// the next getAudioSystem create a new AlsaAudioSystem.
std::shared_ptr<AudioSystem> setAudioSystem (std::shared_ptr<AudioSystem> system)
{
    const std::lock_guard lock (globalMutex);
    std::swap (globalSystem, system);
    return system;
}

ScopedAudioSystem::ScopedAudioSystem (std::shared_ptr<AudioSystem> system)
    : previous (setAudioSystem (std::move (system)))
{
}

// Puts back whatever was current before construction, even null, so nested scopes must end in
// reverse order.
ScopedAudioSystem::~ScopedAudioSystem()
{
    setAudioSystem (std::move (previous));
}

} // namespace Pal::audio
