#pragma once

#include "trelvane/e2e/Command.h"
#include "trelvane/e2e/Response.h"

#include <optional>

namespace trelvane::e2e
{

/** Answers the commands it knows. Asked on the message thread by the automation centre, which
    does not own it. */
class CommandHandler
{
public:
    virtual ~CommandHandler() = default;

    /** An answer when the handler handles the command's type; nothing otherwise. */
    virtual std::optional<Response> process (const Command& command) = 0;
};

} // namespace trelvane::e2e
