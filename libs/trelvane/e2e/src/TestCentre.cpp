#include "trelvane/e2e/TestCentre.h"

#include "trelvane/e2e/Connection.h"
#include "trelvane/e2e/DefaultCommandHandler.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <vector>

namespace trelvane::e2e
{
namespace
{
    const juce::String portOption { "--e2e-test-port=" };

    constexpr std::int64_t highestPort = 65535;

    // The framework's reading of an integer (white space, an optional minus, the leading digits, 0
    // without any), except that a long run of digits stays above every port instead of wrapping
    // round into one.
    std::int64_t readPortNumber (const juce::String& text)
    {
        auto character = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *character == '-';

        if (negative)
            ++character;

        std::int64_t value = 0;
        for (; juce::CharacterFunctions::isDigit (*character); ++character)
            value = std::min (value * 10 + (*character - '0'), highestPort + 1);

        return negative ? -value : value;
    }
} // namespace

std::optional<int> getPort()
{
    for (const auto& argument : juce::JUCEApplicationBase::getCommandLineParameterArray())
    {
        if (! argument.contains (portOption))
            continue;

        const auto value =
            readPortNumber (argument.startsWith (portOption) ? argument.substring (portOption.length()) : argument);

        if (value >= 0 && value <= highestPort)
            return static_cast<int> (value);
    }

    return std::nullopt;
}

/** The centre: hands each command from the driver to every handler, in registration order, and sends
    each answer back. Made, used and destroyed on the message thread by whoever called
    `TestCentre::create`; it owns its connection, not the handlers. */
class E2ETestCentre final : public TestCentre
{
public:
    E2ETestCentre (LogLevel logLevelToUse, Dependencies dependenciesToUse)
        : logLevel (logLevelToUse)
        , dependencies (std::move (dependenciesToUse))
    {
        const auto port = getPort();
        if (! port.has_value())
            return;

        addCommandHandler (defaultHandler);
        connection = Connection::create (*port, dependencies.writeTimeout);
        connection->onDataReceived = [this] (juce::MemoryBlock payload) { onDataReceived (payload); };
        connection->start();
    }

    ~E2ETestCentre() override
    {
        if (connection != nullptr)
            connection->onDataReceived = nullptr;
    }

    void addCommandHandler (CommandHandler& handler) override { handlers.emplace_back (handler); }

    void removeCommandHandler (CommandHandler& handler) override
    {
        std::erase_if (handlers, [&handler] (CommandHandler& entry) { return &entry == &handler; });
    }

    void sendEvent (const Event& event) override { send (event.toJson()); }

private:
    void onDataReceived (const juce::MemoryBlock& payload)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        const auto command = Command::fromPayload (payload.getData(), payload.getSize());
        if (! command.isValid())
            return;

        logCommand (command);

        // A copy: a handler may remove itself, or another, while it answers. One removed during the
        // round is not asked, since its owner may already have destroyed it.
        const auto asked = handlers;
        bool answered = false;

        for (CommandHandler& handler : asked)
        {
            if (! isRegistered (handler))
                continue;

            const auto response = handler.process (command);
            if (! response.has_value())
                continue;

            answered = true;
            logResponse (*response);
            send (response->withUuid (command.getUuid()).toJson());

            // The answer goes out first: the framework quits after the current message.
            if (command.getType() == "quit")
                quit();
        }

        if (! answered)
            send (Response::fail ("Unhandled message").withUuid (command.getUuid()).toJson());
    }

    bool isRegistered (const CommandHandler& handler) const
    {
        return std::any_of (handlers.begin(), handlers.end(),
                            [&handler] (const CommandHandler& entry) { return &entry == &handler; });
    }

    void quit()
    {
        if (dependencies.quit != nullptr)
            dependencies.quit();
        else
            juce::JUCEApplicationBase::quit();
    }

    void send (const juce::String& text)
    {
        if (connection == nullptr || ! connection->isConnected())
            return;

        connection->send (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    void logCommand (const Command& command) const
    {
        if (logLevel == LogLevel::silent)
            return;

        juce::Logger::writeToLog ("Received command: ");
        juce::Logger::writeToLog (command.describe());
    }

    void logResponse (const Response& response) const
    {
        if (logLevel == LogLevel::silent)
            return;

        juce::Logger::writeToLog ("Sending response: ");
        juce::Logger::writeToLog (response.describe());
    }

    const LogLevel logLevel;
    const Dependencies dependencies;
    DefaultCommandHandler defaultHandler;
    std::vector<std::reference_wrapper<CommandHandler>> handlers;
    std::shared_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (E2ETestCentre)
};

std::unique_ptr<TestCentre> TestCentre::create (LogLevel logLevel)
{
    return create (logLevel, {});
}

std::unique_ptr<TestCentre> TestCentre::create (LogLevel logLevel, Dependencies dependencies)
{
    return std::make_unique<E2ETestCentre> (logLevel, std::move (dependencies));
}

} // namespace trelvane::e2e
