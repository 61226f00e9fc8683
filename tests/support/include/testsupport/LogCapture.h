#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{

/** Keeps what is written to the framework's log while it lives, from any thread, and passes every
    line on to the logger it replaced (the test main's, which turns assertion lines into failures),
    which it puts back when it goes. One at a time. */
class LogCapture : public juce::Logger
{
public:
    LogCapture()
        : previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }

    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    LogCapture (const LogCapture&) = delete;
    LogCapture& operator= (const LogCapture&) = delete;

    std::vector<std::string> linesContaining (const std::string& text) const
    {
        std::lock_guard lock (mutex);
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.find (text) != std::string::npos)
                found.push_back (line);
        return found;
    }

    void clear()
    {
        std::lock_guard lock (mutex);
        lines.clear();
    }

private:
    void logMessage (const juce::String& message) override
    {
        {
            std::lock_guard lock (mutex);
            lines.push_back (message.toStdString());
        }
        if (previous != nullptr)
            PassOn::to (*previous, message);
    }

    // logMessage is protected: reach the replaced logger's through a member pointer named here.
    struct PassOn : juce::Logger
    {
        static void to (juce::Logger& logger, const juce::String& message)
        {
            (logger.*(&PassOn::logMessage)) (message);
        }
    };

    juce::Logger* const previous;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

} // namespace testsupport
