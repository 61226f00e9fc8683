#pragma once

#include <functional>

namespace trelvane::messageManager
{

/** Runs the function on the message thread and waits for it, without time limit; an exception the
    function throws is thrown again here. For threads other than the message thread: called on the
    message thread it would wait for itself, so it throws std::logic_error there. When no message
    manager takes the call, the function is not run: that is logged and invoke returns. */
void invoke (std::function<void()> function);

} // namespace trelvane::messageManager
