#include "trelvane/MessageThreadTimer.h"

#include <utility>

namespace trelvane
{

MessageThreadTimer::MessageThreadTimer()
    : task (
          [this]
          {
              // A copy runs: the function may destroy this timer or start it again.
              const auto toRun = armed;
              toRun();
          })
{
}

MessageThreadTimer::~MessageThreadTimer()
{
    task.cancel();
}

void MessageThreadTimer::start (utils::Seconds delay, std::function<void()> function)
{
    armed = std::move (function);
    task.invokeAfter (delay.count());
}

void MessageThreadTimer::stop()
{
    task.cancel();
}

std::unique_ptr<utils::OneShotTimer> MessageThreadTimer::make()
{
    return std::make_unique<MessageThreadTimer>();
}

} // namespace trelvane
