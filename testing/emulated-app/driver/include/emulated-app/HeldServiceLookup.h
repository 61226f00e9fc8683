#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace kalmora::emulated
{

/** The analytics service's name held for ever in a child's lookups (testing/held-lookup, preloaded), so
    that nothing leaves the machine and a request stays in flight, and the FIFO on which the library
    reports each lookup it holds. Made before the child starts (its news then finds a reader); used
    from one thread; the FIFO's reading end closes with it. */
class HeldServiceLookup
{
public:
    /** The name the application sends its analytics to. */
    static constexpr const char* serviceHost = "analytics.kalmora.invalid";

    /** The FIFO is made in the folder; throws std::runtime_error when it cannot be. */
    HeldServiceLookup (const std::filesystem::path& folder, std::string preloadedLibrary,
                       std::string host = serviceHost);
    ~HeldServiceLookup();

    HeldServiceLookup (const HeldServiceLookup&) = delete;
    HeldServiceLookup& operator= (const HeldServiceLookup&) = delete;

    /** The child's environment: HOME and the runtime folder, the display and an English locale, the
        preload, the name and the FIFO, AddressSanitizer told that the preload comes first, and no
        proxy (the lookup must be the service's own). */
    std::map<std::string, std::string> environment (const std::filesystem::path& home, const std::string& display) const;

    /** The first news not read yet: the name whose lookup is held now; empty when none came within
        the limit. */
    std::string awaitHeld (std::chrono::milliseconds limit);

private:
    const std::filesystem::path fifo;
    const std::string library;
    const std::string host;
    int news = -1;
    std::string pending;
};

/** Writes the analytics consent as granted into an analytics folder (made when missing), as the
    application itself writes it. */
void grantAnalyticsConsent (const std::filesystem::path& analyticsFolder);

} // namespace kalmora::emulated
