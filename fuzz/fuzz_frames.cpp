// Byte streams from a hostile automation driver. The input is everything the driver sends; it goes
// through the reader's framing step the way the reader takes it, and each payload becomes a command.
// The step never reads past what it was given, asks for no more than one frame (and never beyond the
// cap), says the same of a frame's every prefix, and a command that comes out valid has a type and a
// uuid.
#include <trelvane/e2e/Command.h>
#include <trelvane/e2e/Frame.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

using trelvane::e2e::FrameStep;

void require (bool condition)
{
    if (! condition)
        std::abort();
}

void takeCommand (std::span<const std::byte> payload)
{
    const auto command = trelvane::e2e::Command::fromPayload (payload.data(), payload.size());

    if (command.isValid())
    {
        require (command.getType().isNotEmpty());
        require (! command.getUuid().isNull());
        require (command.describe().isNotEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto rest = std::as_bytes (std::span (data, size));

    for (;;)
    {
        const auto step = trelvane::e2e::nextFrame (rest);

        if (step.kind == FrameStep::Kind::malformed)
            return 0;

        if (step.kind == FrameStep::Kind::incomplete)
        {
            require (step.size > rest.size());
            require (step.size <= trelvane::e2e::frame::headerSize + trelvane::e2e::frame::maximumPayloadSize);
            return 0;
        }

        require (step.size >= trelvane::e2e::frame::headerSize && step.size <= rest.size());
        require (step.payload.data() == rest.data() + trelvane::e2e::frame::headerSize);
        require (step.payload.size() == step.size - trelvane::e2e::frame::headerSize);

        // A reader that has only part of this frame is told to wait for all of it.
        for (const auto prefix : { std::size_t { 0 }, trelvane::e2e::frame::headerSize - 1, step.size - 1 })
            if (prefix < step.size)
            {
                const auto partial = trelvane::e2e::nextFrame (rest.first (prefix));
                require (partial.kind == FrameStep::Kind::incomplete);
                require (partial.size ==
                         (prefix < trelvane::e2e::frame::headerSize ? trelvane::e2e::frame::headerSize : step.size));
            }

        takeCommand (step.payload);
        rest = rest.subspan (step.size);
    }
}
