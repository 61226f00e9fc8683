#pragma once

#include <ada/Result.h>
#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/Emulator.h>
#include <testsupport/Limits.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <string>

namespace apxtest
{

template <typename T>
std::string errorText (const ada::Result<T>& result)
{
    return result.has_value() ? std::string ("no error") : ada::result::description (result);
}

/** The emulator's direct face with the audio layer's answers (rate, clock) settable, as the
    platform would give them through the audio device. */
class TestFace : public kalmora::emulator::DirectFace
{
public:
    explicit TestFace (kalmora::emulator::Emulator& emulator);

    std::atomic<std::uint32_t> sampleRate { 48000 };
    std::atomic<std::uint32_t> clockSource { 1 };
    std::atomic<bool> clockLocked { true };

    void setSampleRate (std::uint32_t rate) override { sampleRate = rate; }
    std::uint32_t getSampleRate() override { return sampleRate; }
    void setClockSource (std::uint32_t source) override { clockSource = source; }
    std::uint32_t getClockSource() override { return clockSource; }
    bool isClockLocked() override { return clockLocked; }
};

/** Waits a bounded time for a future; false when it never came. */
template <typename T>
bool arrives (std::future<T>& future, std::chrono::seconds limit = std::chrono::seconds (10))
{
    return future.wait_for (testsupport::scaled (limit)) == std::future_status::ready;
}

} // namespace apxtest
