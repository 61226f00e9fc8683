#pragma once

// What the driver's spawns share: the child's environment and argument vectors, errors with errno, and
// lines written to a child's input.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kalmora::emulated::spawning
{

inline std::runtime_error systemError (const std::string& what)
{
    return std::runtime_error (what + ": " + std::strerror (errno));
}

/** This process's environment with the given values on top. */
inline std::vector<std::string> childEnvironment (const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (! overrides.contains (text.substr (0, text.find ('='))))
            entries.push_back (text);
    }
    for (const auto& [name, value] : overrides)
        entries.push_back (name + "=" + value);
    return entries;
}

/** The texts as exec takes them; valid while the texts are. */
inline std::vector<char*> pointers (std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back (text.data());
    result.push_back (nullptr);
    return result;
}

/** Writes a line and its end whole to a child's input: a socket (sent without SIGPIPE once the child
    is gone) or a terminal's master end. False once the other end is gone. */
inline bool writeLine (int descriptor, const std::string& line, bool isSocket)
{
    const auto text = line + "\n";
    std::size_t written = 0;
    while (written < text.size())
    {
        const auto n = isSocket ? ::send (descriptor, text.data() + written, text.size() - written, MSG_NOSIGNAL)
                                : ::write (descriptor, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t> (n);
    }
    return true;
}

} // namespace kalmora::emulated::spawning
