/*
 * Holds a fixed-size table of routes that is read from or written to a device router buffer, one
 * 32-bit word per route. Adding never grows the table: a route replaces the one with the same
 * destination pin, or else takes the first free slot.
 */
#include "apx/Router.h"

#include <algorithm>

namespace apx::router
{

std::string Route::toString() const
{
    return "Route {" + std::to_string (sourcePin()) + " -> " + std::to_string (destinationPin()) + "}";
}

Router::Router (std::vector<Route> r)
    : routes (std::move (r))
{
}

// Rvalue-qualified so additions can be chained on a temporary. Routes are applied in order, so a
// later route to the same destination wins.
Router Router::add (const std::vector<Route>& routesToAdd) &&
{
    for (const auto& route : routesToAdd)
        add (route);
    return std::move (*this);
}

void Router::add (Route route)
{
    const auto sameDestination = [&] (const Route& r) { return r.destinationPin() == route.destinationPin(); };
    const auto isFree = [] (const Route& r) { return r.destinationPin() == 0; };

    // A route whose destination is already present replaces that entry; otherwise it fills the
    // first entry whose destination pin is 0, and with no free entry it is dropped. Example: from
    // {3 -> 5, 0 -> 0}, adding 4 -> 5 gives {4 -> 5, 0 -> 0}, and adding 4 -> 6 gives {3 -> 5, 4
    // -> 6}.
    if (auto it = std::find_if (routes.begin(), routes.end(), sameDestination); it != routes.end())
        *it = route;
    else if (auto freeEntry = std::find_if (routes.begin(), routes.end(), isFree); freeEntry != routes.end())
        *freeEntry = route;
}

Router getRouter (Pal::Device& device, Pal::Device::DCP_ROUTER_BUFFER buffer)
{
    const auto count = device.numRoutes (buffer);
    std::vector<std::uint32_t> words (count, 0);
    // The whole buffer is read from entry 0, one word per route.
    device.getRouter (buffer, 0, words.data(), count);

    std::vector<Route> routes;
    routes.reserve (count);
    for (const auto word : words)
        routes.emplace_back (word);
    return Router (std::move (routes));
}

void setRouter (Pal::Device& device, Pal::Device::DCP_ROUTER_BUFFER buffer, const Router& router)
{
    std::vector<std::uint32_t> words;
    words.reserve (router.size());
    for (const auto& route : router.getRoutes())
        words.push_back (route);
    // The whole table is written back starting at entry 0.
    device.setRouter (buffer, 0, words.data(), static_cast<std::uint32_t> (words.size()));
}

} // namespace apx::router
