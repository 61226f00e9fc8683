// Preloaded into a program (LD_PRELOAD) to stand for a name server that never answers one name:
// a lookup of KALMORA_HELD_LOOKUP_HOST never returns, and each one that starts writes a line to the
// FIFO KALMORA_HELD_LOOKUP_FIFO, so that a test knows the lookup is held. Every other name goes to the
// system's resolver.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace
{
using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);

void tellHeld (const char* node)
{
    const char* fifo = std::getenv ("KALMORA_HELD_LOOKUP_FIFO");
    if (fifo == nullptr)
        return;

    // Without a reader nobody is waiting for the news.
    const int out = ::open (fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (out < 0)
        return;

    const auto length = std::strlen (node);
    [[maybe_unused]] auto written = ::write (out, node, length);
    written = ::write (out, "\n", 1);
    ::close (out);
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) int getaddrinfo (const char* node, const char* service,
                                                                     const addrinfo* hints, addrinfo** result)
{
    const char* held = std::getenv ("KALMORA_HELD_LOOKUP_HOST");

    if (node != nullptr && held != nullptr && std::strcmp (node, held) == 0)
    {
        tellHeld (node);

        // The program ends around this thread, or waits for it for ever.
        for (;;)
            ::pause();
    }

    static const auto next = reinterpret_cast<Lookup> (::dlsym (RTLD_NEXT, "getaddrinfo"));
    return next (node, service, hints, result);
}
