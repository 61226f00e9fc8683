/*
 * Implements the fault helpers. ReplyGate pairs two one-way flags under one mutex and condition:
 * hold() marks a reply held and waits for release(), and waitUntilHeld() lets a test wait for that
 * mark. Each Fault factory starts from a fault bound to one category and index and used once, then
 * sets a single effect.
 */
#include "kalmora-emulator/Faults.h"

namespace kalmora::emulator
{

void ReplyGate::release()
{
    {
        std::lock_guard lock (mutex);
        // released stays set, so every later hold() returns at once; the gate never closes again.
        released = true;
    }
    condition.notify_all();
}

bool ReplyGate::waitUntilHeld (std::chrono::milliseconds timeout)
{
    std::unique_lock lock (mutex);
    // held is never cleared, so once one reply has been held, every later call returns true at
    // once.
    return condition.wait_for (lock, timeout, [this] { return held; });
}

void ReplyGate::hold()
{
    std::unique_lock lock (mutex);
    held = true;
    // The notify comes before the wait so that a thread in waitUntilHeld wakes. The wait releases
    // the mutex, which lets release() take it.
    condition.notify_all();
    condition.wait (lock, [this] { return released; });
}

bool Fault::matches (std::uint16_t c, std::uint16_t i) const
{
    // An unset category or index matches anything, so a fault with both unset hits every command.
    return (! category || *category == c) && (! index || *index == i);
}

namespace
{
    Fault forCommand (std::uint16_t category, std::uint16_t index)
    {
        Fault f;
        f.category = category;
        f.index = index;
        return f;
    }
} // namespace

Fault Fault::failWith (std::uint16_t category, std::uint16_t index, std::int32_t code)
{
    auto f = forCommand (category, index);
    f.result = code;
    return f;
}

Fault Fault::shortReply (std::uint16_t category, std::uint16_t index, std::size_t length)
{
    auto f = forCommand (category, index);
    f.truncateTo = length;
    return f;
}

Fault Fault::longReply (std::uint16_t category, std::uint16_t index, std::size_t extra)
{
    auto f = forCommand (category, index);
    f.extraBytes = extra;
    return f;
}

Fault Fault::wrongSequenceNumber (std::uint16_t category, std::uint16_t index)
{
    auto f = forCommand (category, index);
    f.wrongSequence = true;
    return f;
}

Fault Fault::slowReply (std::uint16_t category, std::uint16_t index, std::shared_ptr<ReplyGate> g)
{
    auto f = forCommand (category, index);
    f.gate = std::move (g);
    return f;
}

Fault Fault::delayedReply (std::uint16_t category, std::uint16_t index, std::chrono::milliseconds d)
{
    auto f = forCommand (category, index);
    f.delay = d;
    return f;
}

Fault Fault::patchReply (std::uint16_t category, std::uint16_t index, std::size_t offset,
                         std::vector<std::uint8_t> bytes)
{
    auto f = forCommand (category, index);
    f.patchOffset = offset;
    f.patchBytes = std::move (bytes);
    return f;
}

} // namespace kalmora::emulator
