#pragma once

#include <functional>

namespace kalmora
{

/** Posts the function to the message thread and returns at once. Any thread. */
void callFunctionOnJuceMessageThreadAsynchronously (std::function<void()> function);

} // namespace kalmora
