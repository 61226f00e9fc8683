#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <string>
#include <thread>

namespace kalmora::emulated
{

/** Commands for the emulated application, one per line on standard input, each run on the message
    thread by the handler registered for its first word. Replies go to standard output as lines that
    start with "emulated: ", so a driver can tell them from anything else printed there. An unknown
    command is answered with "error unknown command <word>". End of input stops the reading; it does
    not quit the application.

    Made and destroyed on the message thread; the reader thread ends in the destructor, and commands
    still posted when the channel is gone are dropped. */
class CommandChannel
{
public:
    using Reply = std::function<void (const std::string& text)>;
    /** Gets the text after the command word and a way to answer, now or later (at most once). */
    using Handler = std::function<void (const std::string& arguments, Reply reply)>;

    explicit CommandChannel (std::map<std::string, Handler> handlers);
    ~CommandChannel();

    /** A line on standard output that is not the answer to a command (e.g. "painted"). */
    static void announce (const std::string& text);

private:
    void readCommands();
    void run (const std::string& line);

    const std::map<std::string, Handler> handlers;
    int wakePipe[2] { -1, -1 };
    juce::WeakReference<CommandChannel> self; // made on the message thread, copied by the reader
    std::thread reader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CommandChannel)
    JUCE_DECLARE_NON_COPYABLE (CommandChannel)
};

} // namespace kalmora::emulated
