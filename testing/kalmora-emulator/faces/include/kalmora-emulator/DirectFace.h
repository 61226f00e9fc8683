#pragma once

#include "kalmora-emulator/Emulator.h"

#include <pal/DeviceBase.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace kalmora::emulator
{

/** A transport for the platform device base that hands each command straight to an emulator, so the
    device base is tested without USB. It behaves as a transport must: one command at a time, sequence
    numbers checked, over-long replies refused, nothing sent after shutdown. The emulator must outlive it. */
class DirectFace : public Pal::DeviceBase
{
public:
    struct Options
    {
        /** Overrides the emulator's transfer size, to test devices that report a bad one. */
        std::optional<std::uint32_t> maxTransferSize;
        Pal::DeviceBase::Timing timing;

        /** Non-volatile memory polled every millisecond, an erase given a quarter of a second. */
        static Options fast();
    };

    // The transport's own result codes, as the USB transport uses them.
    static constexpr std::int32_t resultTooMuchData = 6;
    static constexpr std::int32_t resultOutOfSequence = 10;
    static constexpr std::int32_t resultShutDown = 11;

    explicit DirectFace (Emulator& emulator);
    DirectFace (Emulator& emulator, Options options);

    std::int32_t dcpCommand (std::uint16_t category, std::uint16_t index, const void* data, std::size_t dataLength,
                             void* response, std::size_t* responseLength) override;
    std::uint32_t maxTransferSize() override;
    void shutdown() override;

private:
    Emulator& emulator;
    const Options options;
    std::mutex mutex;
    std::uint16_t transmitSequence = 0;
    bool shutDown = false;
};

} // namespace kalmora::emulator
