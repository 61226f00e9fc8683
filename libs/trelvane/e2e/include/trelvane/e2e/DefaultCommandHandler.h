#pragma once

#include "trelvane/e2e/CommandHandler.h"

namespace trelvane::e2e
{

/** The built-in commands: clicks, key presses, screenshots and readers of the live interface.
    Message thread only. */
class DefaultCommandHandler : public CommandHandler
{
public:
    std::optional<Response> process (const Command& command) override;
};

} // namespace trelvane::e2e
