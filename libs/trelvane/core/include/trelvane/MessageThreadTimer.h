#pragma once

#include "trelvane/DelayedTask.h"

#include <utils/OneShotTimer.h>

#include <functional>
#include <memory>

namespace trelvane
{

/** A one-shot timer whose shot comes on the message thread, from a DelayedTask (so whole milliseconds,
    at least one). Start, stop and destroy it on the message thread. */
class MessageThreadTimer final : public utils::OneShotTimer
{
public:
    MessageThreadTimer();
    ~MessageThreadTimer() override;

    void start (utils::Seconds delay, std::function<void()> function) override;
    void stop() override;

    /** Makes one; for owners that take a maker of timers. */
    static std::unique_ptr<utils::OneShotTimer> make();

private:
    std::function<void()> armed;
    DelayedTask task;
};

} // namespace trelvane
