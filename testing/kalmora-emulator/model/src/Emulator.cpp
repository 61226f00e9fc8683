/*
 * Runs the emulated firmware's commands. handle() logs each request and gathers the faults that
 * match it. It then refuses the request, rejects an oversize payload, or passes it to the
 * category's handler, all under one mutex that also guards the state, handlers, faults and log.
 * Fault changes to the reply are made under that lock, while delays, gates and the reset callback
 * run after it is released, so a held reply does not block other threads. The notification and
 * reset handlers sit behind a separate mutex and are copied out before they are called.
 */
#include "kalmora-emulator/Emulator.h"

#include "SystemCommands.h"

#include <algorithm>
#include <thread>

namespace kalmora::emulator
{

Emulator::Emulator()
    : Emulator (Options {})
{
}

Emulator::Emulator (Options o)
    : options (o)
    , state (makeInitialState (o.model, o.serialNumber, o.maxTransferSize, o.firmwareVersion, o.upgradeImage))
{
    registerSystemCommands (*this);
}

Emulator::~Emulator() = default;

std::uint32_t Emulator::maxTransferSize() const
{
    std::lock_guard lock (mutex);
    return state.maxTransferSize;
}

void Emulator::setHandler (std::uint16_t category, std::shared_ptr<CommandHandler> handler, bool advertised)
{
    std::lock_guard lock (mutex);
    handlers[category] = std::move (handler);
    // Category 0 is the system category and gets no support answer. Any other category's answer is
    // set here, overwriting the entry makeInitialState made.
    if (category != 0)
        state.categories[category] = advertised;
}

void Emulator::addFault (Fault fault)
{
    std::lock_guard lock (mutex);
    faults.push_back (std::move (fault));
}

void Emulator::clearFaults()
{
    std::lock_guard lock (mutex);
    faults.clear();
}

std::vector<Request> Emulator::commands() const
{
    std::lock_guard lock (mutex);
    return { log.begin(), log.end() };
}

void Emulator::clearCommands()
{
    std::lock_guard lock (mutex);
    log.clear();
}

void Emulator::setNotificationHandler (std::function<void (std::uint32_t)> handler)
{
    std::lock_guard lock (callbackMutex);
    notificationHandler = std::move (handler);
}

void Emulator::raiseNotification (std::uint32_t bits)
{
    std::function<void (std::uint32_t)> handler;
    {
        std::lock_guard lock (callbackMutex);
        // The handler is copied under callbackMutex and called outside it, so another thread may
        // replace it while it runs.
        handler = notificationHandler;
    }
    if (handler)
        handler (bits);
}

void Emulator::setResetHandler (std::function<void()> handler)
{
    std::lock_guard lock (callbackMutex);
    resetHandler = std::move (handler);
}

Reply Emulator::handle (const Request& request)
{
    Reply reply;
    std::vector<Fault> applied;
    bool wasReset = false;

    {
        std::lock_guard lock (mutex);
        // Every request is logged, even one a fault refuses or one that is too large. Past
        // keptCommands the oldest is dropped: the 4097th push drops the first.
        log.push_back (request);
        if (log.size() > keptCommands)
            log.pop_front();

        for (auto it = faults.begin(); it != faults.end();)
        {
            if (! it->matches (request.category, request.index))
            {
                ++it;
                continue;
            }
            applied.push_back (*it);
            // A fault is copied into applied before its count drops, so even its last use applies.
            // times 0 never counts down, times 1 is erased after this match, and times 3 survives
            // two matches.
            if (it->times > 0 && --it->times == 0)
                it = faults.erase (it);
            else
                ++it;
        }

        // The first refusal in fault order wins. The command does not run, so a refused reset
        // neither resets nor calls the reset handler.
        const auto refusal = std::ranges::find_if (applied, [] (const Fault& f) { return f.result.has_value(); });
        if (refusal != applied.end())
        {
            reply.result = *refusal->result;
        }
        else if (request.payload.size() > state.maxTransferSize)
        {
            reply.result = result::badRequest;
        }
        else if (auto handler = handlers.find (request.category); handler == handlers.end())
        {
            reply.result = result::unknownCommand;
        }
        else
        {
            // A reset is detected by the handler raising resetCount, not by the command's numbers.
            const auto resets = state.resetCount;
            reply = handler->second->handle (state, request);
            wasReset = state.resetCount != resets;
            // The firmware never answers more than one transfer holds.
            if (reply.data.size() > state.maxTransferSize)
                reply = { result::badRequest, 0, {} };
        }

        // A flush starts the sequences again: its own reply carries 0. Every other reply echoes.
        reply.sequence = request.category == 0 && request.index == 0 ? 0 : request.sequence;

        // Faults apply in the order they were added, each one truncating, then padding, then
        // patching, then skewing the sequence. They also apply to a refusal's empty data. Example:
        // 10 bytes with truncateTo 4 and extraBytes 2 becomes 6 bytes, the last two filler.
        for (const auto& f : applied)
        {
            if (f.truncateTo && *f.truncateTo < reply.data.size())
                reply.data.resize (*f.truncateTo);
            reply.data.resize (reply.data.size() + f.extraBytes, 0xEE);
            if (! f.patchBytes.empty())
            {
                if (reply.data.size() < f.patchOffset + f.patchBytes.size())
                    reply.data.resize (f.patchOffset + f.patchBytes.size());
                std::ranges::copy (f.patchBytes, reply.data.begin() + static_cast<std::ptrdiff_t> (f.patchOffset));
            }
            if (f.wrongSequence)
                reply.sequence = static_cast<std::uint16_t> (reply.sequence + 0x5A5A);
        }
    }

    // The caller blocks here in fault order, after the lock is released; the command's effect on
    // the state is already visible to other threads.
    for (const auto& f : applied)
    {
        if (f.delay.count() > 0)
            std::this_thread::sleep_for (f.delay);
        if (f.gate)
            f.gate->hold();
    }

    // The reset handler runs only after every delay and gate, outside both locks, so a face can
    // re-enumerate and call back into the emulator.
    if (wasReset)
    {
        std::function<void()> handler;
        {
            std::lock_guard lock (callbackMutex);
            handler = resetHandler;
        }
        if (handler)
            handler();
    }

    return reply;
}

} // namespace kalmora::emulator
