#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kalmora::emulator
{

/** Holds replies back until released, so tests can act while a command is in flight. */
class ReplyGate
{
public:
    /** Lets every held and later reply through. */
    void release();
    /** True once a reply waits at the gate; false when none came within the time. */
    bool waitUntilHeld (std::chrono::milliseconds timeout);
    /** Called by the emulator: marks a reply as held and blocks until released. */
    void hold();

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool held = false;
    bool released = false;
};

/** A fault for the commands it matches (an empty category or index matches any). Several faults may
    match one command; each one is used up after `times` matches (0 = never used up). */
struct Fault
{
    std::optional<std::uint16_t> category;
    std::optional<std::uint16_t> index;
    int times = 1;

    /** Refuse the command with this result code: it is not run and the reply carries no data. */
    std::optional<std::int32_t> result;
    /** Cut the reply's data to this many bytes. */
    std::optional<std::size_t> truncateTo;
    /** Append this many bytes to the reply's data. */
    std::size_t extraBytes = 0;
    /** Overwrite the reply's data from this offset (growing it when needed). */
    std::size_t patchOffset = 0;
    std::vector<std::uint8_t> patchBytes;
    /** Answer with a sequence number other than the right one. */
    bool wrongSequence = false;
    /** Hold the reply at this gate, after the command ran and outside the emulator's lock. */
    std::shared_ptr<ReplyGate> gate;
    std::chrono::milliseconds delay { 0 };

    static Fault failWith (std::uint16_t category, std::uint16_t index, std::int32_t result);
    static Fault shortReply (std::uint16_t category, std::uint16_t index, std::size_t length);
    static Fault longReply (std::uint16_t category, std::uint16_t index, std::size_t extraBytes);
    static Fault wrongSequenceNumber (std::uint16_t category, std::uint16_t index);
    static Fault slowReply (std::uint16_t category, std::uint16_t index, std::shared_ptr<ReplyGate> gate);
    static Fault delayedReply (std::uint16_t category, std::uint16_t index, std::chrono::milliseconds delay);
    static Fault patchReply (std::uint16_t category, std::uint16_t index, std::size_t offset,
                             std::vector<std::uint8_t> bytes);

    /** Never used up. */
    Fault& always()
    {
        times = 0;
        return *this;
    }

    bool matches (std::uint16_t category, std::uint16_t index) const;
};

} // namespace kalmora::emulator
