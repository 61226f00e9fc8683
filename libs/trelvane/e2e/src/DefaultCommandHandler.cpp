#include "trelvane/e2e/DefaultCommandHandler.h"

namespace trelvane::e2e
{

// Placeholder until the built-in commands land.
std::optional<Response> DefaultCommandHandler::process (const Command&)
{
    return std::nullopt;
}

} // namespace trelvane::e2e
