/*
 * Stands in for getaddrinfo in this program. A lookup of heldHost blocks on a shared gate until a
 * test opens it, then resolves the loopback address through the next getaddrinfo in symbol order;
 * any other name, or a null one, passes straight through. The gate's mutex guards its flag and
 * counters. Its condition variable is notified on every opening, entry and return, so tests can
 * wait for lookups to arrive or finish.
 */
#include "HeldLookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace heldLookup
{

namespace
{
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool isOpen = false;
        // Both counters only grow; entered minus returned is what held() reports.
        int entered = 0;
        int returned = 0;
        /** entered when the gate last closed: each test counts its own lookups. */
        int enteredAtClose = 0;
    };

    // Never destroyed: a resolver thread that libcurl let go may still be in here when the program ends.
    Gate& gate()
    {
        static auto* const instance = new Gate;
        return *instance;
    }

    using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);

    Lookup systemLookup()
    {
        // RTLD_NEXT finds the system's definition after this one, so pass-throughs do not call
        // back into this function.
        static const auto next = reinterpret_cast<Lookup> (::dlsym (RTLD_NEXT, "getaddrinfo"));
        return next;
    }
} // namespace

void close()
{
    std::lock_guard guard (gate().lock);
    gate().isOpen = false;
    // With entered at 3 when the gate closes, awaitEntered (1) returns once entered reaches 4.
    gate().enteredAtClose = gate().entered;
}

void open()
{
    {
        std::lock_guard guard (gate().lock);
        gate().isOpen = true;
    }
    gate().changed.notify_all();
}

void awaitEntered (int count)
{
    std::unique_lock lock (gate().lock);
    gate().changed.wait (lock, [count] { return gate().entered - gate().enteredAtClose >= count; });
}

void awaitAllReturned()
{
    std::unique_lock lock (gate().lock);
    gate().changed.wait (lock, [] { return gate().returned == gate().entered; });
}

int held()
{
    std::lock_guard guard (gate().lock);
    return gate().entered - gate().returned;
}

} // namespace heldLookup

extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using namespace heldLookup;

    if (node == nullptr || std::strcmp (node, heldHost) != 0)
        return systemLookup() (node, service, hints, result);

    {
        std::unique_lock lock (gate().lock);
        ++gate().entered;
        gate().changed.notify_all();
        gate().changed.wait (lock, [] { return gate().isOpen; });
    }

    const auto answer = systemLookup() ("127.0.0.1", service, hints, result);

    {
        std::lock_guard guard (gate().lock);
        ++gate().returned;
    }

    gate().changed.notify_all();
    return answer;
}
