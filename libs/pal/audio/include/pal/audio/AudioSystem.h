#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

/** The operating system's audio device interface, property-shaped: objects (the system, devices,
    streams) answer properties named by four-character codes, and listeners hear about changes on
    the system's notification thread. A macOS adapter maps this one-to-one; Linux has an ALSA one. */
namespace Pal::audio
{

using ObjectId = std::uint32_t;
using Status = std::int32_t;
using FourCharCode = std::uint32_t;

/** 'abcd' without the multi-character literal: the first character is the most significant byte. */
constexpr FourCharCode fourCharCode (const char (&text)[5]) noexcept
{
    return (FourCharCode (static_cast<unsigned char> (text[0])) << 24) |
           (FourCharCode (static_cast<unsigned char> (text[1])) << 16) |
           (FourCharCode (static_cast<unsigned char> (text[2])) << 8) |
           FourCharCode (static_cast<unsigned char> (text[3]));
}

/** The status's four bytes, most significant first, taken as characters; a zero byte ends the text. */
std::string codeText (Status status);

namespace status
{
    constexpr Status ok = 0;
    constexpr Status notRunning = Status (fourCharCode ("stop"));
    constexpr Status unspecified = Status (fourCharCode ("what"));
    constexpr Status unknownProperty = Status (fourCharCode ("who?"));
    constexpr Status badPropertySize = Status (fourCharCode ("!siz"));
    constexpr Status illegalOperation = Status (fourCharCode ("nope"));
    constexpr Status badObject = Status (fourCharCode ("!obj"));
    constexpr Status badDevice = Status (fourCharCode ("!dev"));
    constexpr Status badStream = Status (fourCharCode ("!str"));
    constexpr Status unsupportedOperation = Status (fourCharCode ("unop"));
    constexpr Status unsupportedFormat = Status (fourCharCode ("!dat"));
} // namespace status

constexpr ObjectId systemObject = 1;

namespace selector
{
    constexpr FourCharCode devices = fourCharCode ("dev#");
    constexpr FourCharCode name = fourCharCode ("lnam");
    constexpr FourCharCode manufacturer = fourCharCode ("lmak");
    constexpr FourCharCode nominalSampleRate = fourCharCode ("nsrt");
    constexpr FourCharCode clockSource = fourCharCode ("csrc");
    constexpr FourCharCode clockSources = fourCharCode ("csc#");
    constexpr FourCharCode streams = fourCharCode ("stm#");
    constexpr FourCharCode virtualFormat = fourCharCode ("sfmt");
    constexpr FourCharCode availableVirtualFormats = fourCharCode ("sfma");
    constexpr FourCharCode wildcard = fourCharCode ("****");
} // namespace selector

namespace scope
{
    constexpr FourCharCode global = fourCharCode ("glob");
    constexpr FourCharCode wildcard = fourCharCode ("****");
} // namespace scope

namespace element
{
    constexpr std::uint32_t main = 0;
    constexpr std::uint32_t wildcard = 0xFFFFFFFFu;
} // namespace element

struct PropertyAddress
{
    FourCharCode selector = 0;
    FourCharCode scope = scope::global;
    std::uint32_t element = element::main;

    friend bool operator== (const PropertyAddress&, const PropertyAddress&) = default;
};

/** True when a listener registered at `listening` hears a change at `changed`: each field equal,
    or a wildcard on either side. */
bool addressesMatch (const PropertyAddress& listening, const PropertyAddress& changed) noexcept;

/** A stream format record as the operating system lays it out (40 bytes). */
struct AudioStreamBasicDescription
{
    double sampleRate = 0.0;
    std::uint32_t formatId = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    friend bool operator== (const AudioStreamBasicDescription&, const AudioStreamBasicDescription&) = default;
};

struct AudioValueRange
{
    double minimum = 0.0;
    double maximum = 0.0;

    friend bool operator== (const AudioValueRange&, const AudioValueRange&) = default;
};

/** A format a stream offers; a format sample rate of 0 means "any rate within the range" (56 bytes). */
struct AudioStreamRangedDescription
{
    AudioStreamBasicDescription format;
    AudioValueRange sampleRateRange;

    friend bool operator== (const AudioStreamRangedDescription&, const AudioStreamRangedDescription&) = default;
};

static_assert (sizeof (AudioStreamBasicDescription) == 40);
static_assert (sizeof (AudioStreamRangedDescription) == 56);

namespace format
{
    constexpr FourCharCode linearPcm = fourCharCode ("lpcm");

    constexpr std::uint32_t isFloat = 1u << 0;
    constexpr std::uint32_t isBigEndian = 1u << 1;
    constexpr std::uint32_t isSignedInteger = 1u << 2;
    constexpr std::uint32_t isPacked = 1u << 3;
    constexpr std::uint32_t isAlignedHigh = 1u << 4;
    constexpr std::uint32_t isNonInterleaved = 1u << 5;
} // namespace format

/** Interleaved linear PCM of `bytesPerSample` bytes holding `bitsPerChannel` significant bits. Signed
    integer unless `isFloat`; packed when every bit of the sample is used. */
AudioStreamBasicDescription makeLinearPcmFormat (double sampleRate, std::uint32_t channels,
                                                 std::uint32_t bitsPerChannel, std::uint32_t bytesPerSample,
                                                 bool isFloat = false, bool isBigEndian = false);

/** A format offered at exactly one rate. */
AudioStreamRangedDescription makeFixedRateFormat (const AudioStreamBasicDescription& format);

/** A format offered at any rate within [minimum, maximum]; its own rate is 0. */
AudioStreamRangedDescription makeRateRangeFormat (AudioStreamBasicDescription format, double minimum, double maximum);

/** Called on the audio system's notification thread with the changed addresses of one object that
    match the listener's address. The return value is ignored. */
using PropertyListenerProc = Status (*) (ObjectId objectId, std::uint32_t numberAddresses,
                                         const PropertyAddress* addresses, void* clientData);

/** The property interface. Every function is thread-safe and returns status::ok or a four-character
    error status.

    Data: scalars ('nsrt' double, 'csrc' u32, 'sfmt' AudioStreamBasicDescription) need a buffer of at
    least their size; lists ('dev#', 'csc#', 'stm#' u32 ids, 'sfma' AudioStreamRangedDescription)
    yield as many whole items as the buffer holds; strings ('lnam', 'lmak') are UTF-8 bytes without
    a terminator and need the whole size. ioDataSize is the buffer size in and the bytes written out.

    Listeners are identified by (object, address, proc, client); adding the same one twice keeps one.
    Once removePropertyListener returns, that listener is not called again, and a call of it already
    running on the notification thread has finished (unless the remover is that thread itself). */
class AudioSystem
{
public:
    virtual ~AudioSystem() = default;

    virtual Status getPropertyDataSize (ObjectId objectId, const PropertyAddress& address, std::uint32_t& dataSize) = 0;
    virtual Status getPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t& ioDataSize,
                                    void* outData) = 0;
    virtual Status setPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t dataSize,
                                    const void* data) = 0;

    virtual Status addPropertyListener (ObjectId objectId, const PropertyAddress& address, PropertyListenerProc proc,
                                        void* clientData) = 0;
    virtual Status removePropertyListener (ObjectId objectId, const PropertyAddress& address, PropertyListenerProc proc,
                                           void* clientData) = 0;
};

/** A string property as UTF-8 text; on failure `text` is left empty. */
Status getPropertyString (AudioSystem& system, ObjectId objectId, const PropertyAddress& address, std::string& text);

/** A fixed-size property; on failure `value` is left as it was. */
template <typename T>
Status getPropertyValue (AudioSystem& system, ObjectId objectId, const PropertyAddress& address, T& value)
{
    static_assert (std::is_trivially_copyable_v<T>);
    T read = value;
    auto size = std::uint32_t (sizeof (T));
    const auto result = system.getPropertyData (objectId, address, size, &read);
    if (result != status::ok)
        return result;
    if (size != sizeof (T))
        return status::badPropertySize;
    value = read;
    return status::ok;
}

/** A list property: its size, then its items. On failure `items` is left empty. */
template <typename T>
Status getPropertyList (AudioSystem& system, ObjectId objectId, const PropertyAddress& address, std::vector<T>& items)
{
    static_assert (std::is_trivially_copyable_v<T>);
    items.clear();
    std::uint32_t size = 0;
    auto result = system.getPropertyDataSize (objectId, address, size);
    if (result != status::ok)
        return result;
    std::vector<T> read (size / sizeof (T));
    size = std::uint32_t (read.size() * sizeof (T));
    result = system.getPropertyData (objectId, address, size, read.data());
    if (result != status::ok)
        return result;
    read.resize (size / sizeof (T));
    items = std::move (read);
    return status::ok;
}

template <typename T>
Status setPropertyValue (AudioSystem& system, ObjectId objectId, const PropertyAddress& address, const T& value)
{
    static_assert (std::is_trivially_copyable_v<T>);
    return system.setPropertyData (objectId, address, std::uint32_t (sizeof (T)), &value);
}

/** The process-wide audio system that the device layer uses. Until one is installed, the first call
    creates the platform's own (ALSA on Linux). Thread-safe. */
std::shared_ptr<AudioSystem> getAudioSystem();

/** Installs the process-wide audio system and returns the previous one; null goes back to the
    platform's own on the next getAudioSystem. */
std::shared_ptr<AudioSystem> setAudioSystem (std::shared_ptr<AudioSystem> system);

/** Installs an audio system for the lifetime of the object, then puts the previous one back. */
class ScopedAudioSystem
{
public:
    explicit ScopedAudioSystem (std::shared_ptr<AudioSystem> system);
    ~ScopedAudioSystem();

    ScopedAudioSystem (const ScopedAudioSystem&) = delete;
    ScopedAudioSystem& operator= (const ScopedAudioSystem&) = delete;

private:
    std::shared_ptr<AudioSystem> previous;
};

} // namespace Pal::audio
