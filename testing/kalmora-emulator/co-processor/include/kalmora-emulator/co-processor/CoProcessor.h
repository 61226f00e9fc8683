#pragma once

#include "kalmora-emulator/Emulator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kalmora::emulator::coprocessor
{

/** The handshake words the co-processor raises, each on its own. */
namespace word
{
    inline constexpr std::uint32_t nextBlock = 0x20000000;
    inline constexpr std::uint32_t finished = 0x40000000;
    inline constexpr std::uint32_t error = 0x80000000;
} // namespace word

inline constexpr std::uint16_t category = 9;
inline constexpr std::uint16_t startCommand = 0;
inline constexpr std::uint16_t chunkCommand = 1;
inline constexpr std::size_t chunkSize = 1024;

/** A second processor on the emulated device, updated through a handshake: the host announces the
    image ({u32 size, 16-byte MD5}), the device asks for each 1024-byte chunk with the next-block word,
    and ends with finished (whole image, digest matches) or error. Installs category 9 on the emulator,
    which must outlive it. */
class CoProcessor
{
public:
    struct Status
    {
        bool receiving = false;
        std::uint32_t announcedSize = 0;
        std::size_t bytesReceived = 0;
        std::size_t chunksReceived = 0;
        std::size_t starts = 0;
        std::size_t completedImages = 0;
        /** Commands that did not fit the handshake (a chunk while idle, a chunk of the wrong size). */
        std::size_t protocolErrors = 0;
        std::vector<std::uint8_t> lastImage;
    };

    explicit CoProcessor (Emulator& emulator);
    ~CoProcessor();

    /** Stops asking after this many chunks of a transfer: the transfer stalls. */
    void stallAfterChunks (std::optional<std::size_t> chunks);
    /** Asks for the next chunk of a stalled transfer again. */
    void resume();
    /** Ends every complete transfer with the error word, as when the image is refused. */
    void failTransfers (bool fail);
    /** Asks for one more chunk after the last one instead of saying finished. */
    void askBeyondTheEnd (bool ask);
    /** Other notification bits raised in the same word as each handshake word. */
    void setExtraBits (std::uint32_t bits);

    Status status() const;

private:
    struct Shared;
    class Handler;

    Emulator& emulator;
    std::shared_ptr<Shared> shared;
};

} // namespace kalmora::emulator::coprocessor
