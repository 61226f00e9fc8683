#pragma once

// A name lookup the test holds: this program defines getaddrinfo itself, so libcurl's resolver thread
// calls it. A lookup of heldHost waits until the test opens the gate, then answers the loopback
// address; every other name goes to the system's resolver.
namespace heldLookup
{

inline constexpr const char* heldHost = "held.lookup.test";

/** Lookups of heldHost wait from now on (the gate starts closed); awaitEntered counts from here. */
void close();

/** Lets every waiting and later lookup of heldHost through. */
void open();

/** Waits until this many lookups of heldHost have come in since the gate last closed. */
void awaitEntered (int count);

/** Waits until every lookup of heldHost that came in has returned. */
void awaitAllReturned();

/** Lookups of heldHost that came in but have not returned yet. */
int held();

} // namespace heldLookup
