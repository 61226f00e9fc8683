/*
 * Makes a FIFO in the given folder and builds an environment that preloads a library and passes it
 * the held host string and the FIFO's path, so a child started with that environment can report
 * through the FIFO. The read end stays open from construction to destruction, and awaitHeld
 * returns what arrives one line at a time. Bytes after the first newline wait in pending for the
 * next call. grantAnalyticsConsent is separate: it writes an analytics settings file with consent
 * set to 1.
 */
#include "emulated-app/HeldServiceLookup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kalmora::emulated
{

HeldServiceLookup::HeldServiceLookup (const std::filesystem::path& folder, std::string preloadedLibrary, std::string heldHost)
    : fifo (folder / "lookup-held")
    , library (std::move (preloadedLibrary))
    , host (std::move (heldHost))
{
    // mkfifo fails with EEXIST when the path already exists, so each object needs a folder that
    // holds no "lookup-held" yet.
    if (::mkfifo (fifo.c_str(), 0600) != 0)
        throw std::runtime_error ("no FIFO at " + fifo.string() + ": " + std::strerror (errno));

    // Without O_NONBLOCK, opening a FIFO for reading blocks until some writer opens it; this way
    // construction returns at once.
    news = ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (news < 0)
        throw std::runtime_error ("the FIFO " + fifo.string() + " did not open: " + std::strerror (errno));
}

HeldServiceLookup::~HeldServiceLookup()
{
    if (news >= 0)
        ::close (news);
}

std::map<std::string, std::string> HeldServiceLookup::environment (const std::filesystem::path& home,
                                                                  const std::string& display) const
{
    // The preloaded library is built with the same sanitizer; AddressSanitizer would refuse to come
    // second otherwise.
    const char* asanOptions = std::getenv ("ASAN_OPTIONS");

    // Any ASAN_OPTIONS already set are kept, with the link-order check turned off after them; with
    // none set the value starts with a space. A no_proxy of "*" tells clients that honour it to
    // use no proxy for any host.
    return { { "HOME", home.string() },
             { "XDG_RUNTIME_DIR", home.string() },
             { "DISPLAY", display },
             { "LANG", "en_US.UTF-8" },
             { "LD_PRELOAD", library },
             { "KALMORA_HELD_LOOKUP_HOST", host },
             { "KALMORA_HELD_LOOKUP_FIFO", fifo.string() },
             { "ASAN_OPTIONS", std::string (asanOptions != nullptr ? asanOptions : "") + " verify_asan_link_order=0" },
             { "no_proxy", "*" },
             { "NO_PROXY", "*" } };
}

std::string HeldServiceLookup::awaitHeld (std::chrono::milliseconds limit)
{
    pollfd wait { news, POLLIN, 0 };
    const auto deadline = std::chrono::steady_clock::now() + limit;

    // A line left in pending by an earlier call is returned without polling.
    while (pending.find ('\n') == std::string::npos)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        // An empty result covers a passed limit and a failed poll alike; any partial line read so
        // far stays in pending.
        if (left.count() <= 0 || ::poll (&wait, 1, static_cast<int> (left.count())) <= 0)
            return {};
        char buffer[256];
        const auto n = ::read (news, buffer, sizeof (buffer));
        // On this non-blocking FIFO, read gives -1 with EAGAIN when no data is there and 0 once
        // every writer has closed; both end the wait.
        if (n <= 0)
            return {};
        pending.append (buffer, static_cast<std::size_t> (n));
    }

    const auto end = pending.find ('\n');
    auto line = pending.substr (0, end);
    // The newline goes with the line, so the next call starts at the following line.
    pending.erase (0, end + 1);
    return line;
}

void grantAnalyticsConsent (const std::filesystem::path& analyticsFolder)
{
    std::filesystem::create_directories (analyticsFolder);
    std::ofstream (analyticsFolder / "analytics.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Analytics>\r\n"
                                                         "  <UserPreferences userConsentsToAnalytics=\"1\"/>\r\n</Analytics>\r\n";
}

} // namespace kalmora::emulated
