#pragma once

#include <cstdint>
#include <string>

/*  The device commands the platform layer sends itself, and the result codes of its transports. */
namespace Pal::dcp
{

/** One device command: a category and an index within it. */
struct Command
{
    std::uint16_t category = 0;
    std::uint16_t index = 0;

    friend constexpr bool operator== (const Command&, const Command&) = default;
};

namespace category
{
    inline constexpr std::uint16_t system = 0;
    inline constexpr std::uint16_t peak = 1;
    inline constexpr std::uint16_t mixer = 2;
    inline constexpr std::uint16_t router = 3;
    inline constexpr std::uint16_t nvm = 4;
    inline constexpr std::uint16_t clock = 6;
    /** The highest category whose support is asked at initialisation. */
    inline constexpr std::uint16_t lastStandard = 8;
} // namespace category

namespace command
{
    /** Starts both sequence counters again. */
    inline constexpr Command flush { category::system, 0 };
    inline constexpr Command categorySupported { category::system, 1 };
    inline constexpr Command systemInformation { category::system, 2 };
    inline constexpr Command reset { category::system, 3 };

    inline constexpr Command meterCapabilities { category::peak, 0 };
    inline constexpr Command readMeters { category::peak, 1 };

    inline constexpr Command mixerCapabilities { category::mixer, 0 };
    inline constexpr Command readMixer { category::mixer, 1 };
    inline constexpr Command writeMixer { category::mixer, 2 };

    inline constexpr Command routerCapabilities { category::router, 0 };
    inline constexpr Command readRouter { category::router, 1 };
    inline constexpr Command writeRouter { category::router, 2 };

    inline constexpr Command nvmCapabilities { category::nvm, 0 };
    inline constexpr Command segmentInformation { category::nvm, 1 };
    inline constexpr Command startErase { category::nvm, 2 };
    /** One status byte; 255 when the erase is done. */
    inline constexpr Command eraseProgress { category::nvm, 3 };
    inline constexpr Command programChunk { category::nvm, 4 };
    inline constexpr Command readChunk { category::nvm, 5 };
    inline constexpr Command checksumStep { category::nvm, 6 };

    inline constexpr Command clockLock { category::clock, 4 };
} // namespace command

/** Result codes of a command: 0 is success, these are the transport's own, anything else is the
    device's. A device may use the same numbers; they are taken as the transport's. */
namespace result
{
    inline constexpr std::int32_t success = 0;
    /** Every attempt failed: no answer, or a transfer error. */
    inline constexpr std::int32_t attemptsFailed = 1;
    inline constexpr std::int32_t opcodeMismatch = 5;
    /** The answer was longer than the caller's response buffer. */
    inline constexpr std::int32_t tooMuchData = 6;
    inline constexpr std::int32_t outOfSequence = 10;
    /** The device is shut down (unplugged); nothing was sent. */
    inline constexpr std::int32_t shutDown = 11;

    constexpr bool isTransportFailure (std::int32_t code) noexcept
    {
        return code == attemptsFailed || code == opcodeMismatch || code == tooMuchData || code == outOfSequence ||
               code == shutDown;
    }

    /** What went wrong, for messages. */
    inline std::string describe (std::int32_t code)
    {
        switch (code)
        {
        case success:
            return "success";
        case attemptsFailed:
            return "the device did not answer";
        case opcodeMismatch:
            return "the answer was for another command";
        case tooMuchData:
            return "the answer was too long";
        case outOfSequence:
            return "the answer was out of sequence";
        case shutDown:
            return "the device is shut down";
        default:
            return "device result " + std::to_string (code);
        }
    }
} // namespace result

} // namespace Pal::dcp
