#pragma once

#include "trelvane/e2e/CommandHandler.h"
#include "trelvane/e2e/Event.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace trelvane::e2e
{

/** The port given with "--e2e-test-port=" on the command line, when one lies in 0..65535. */
std::optional<int> getPort();

/** The automation centre: the command handlers the driver's commands are handed to. With a port
    on the command line it connects to the driver; without one it stays idle.

    Made, used and destroyed on the message thread; handlers are not owned and must remove
    themselves before they go. */
class TestCentre
{
public:
    enum class LogLevel : std::int32_t
    {
        silent = 0,
        verbose = 1,
    };

    /** What the centre asks of the world around it. */
    struct Dependencies
    {
        /** Asked once the answer to "quit" is out; the framework's quit when empty. */
        std::function<void()> quit;

        /** How long a write to the driver may make no progress before the link ends. */
        std::chrono::milliseconds writeTimeout { 10'000 };
    };

    static std::unique_ptr<TestCentre> create (LogLevel logLevel);
    static std::unique_ptr<TestCentre> create (LogLevel logLevel, Dependencies dependencies);

    virtual ~TestCentre() = default;

    virtual void addCommandHandler (CommandHandler& handler) = 0;
    virtual void removeCommandHandler (CommandHandler& handler) = 0;
    virtual void sendEvent (const Event& event) = 0;
};

} // namespace trelvane::e2e
