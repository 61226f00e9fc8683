#pragma once

#include <pal/Device.h>

#include <cstdint>
#include <string>
#include <vector>

namespace apx::router
{

/** One router entry: destination pin in bits 0-11, source pin in bits 12-23. A destination of 0 marks a
    free entry. */
class Route
{
public:
    constexpr explicit Route (std::uint32_t rawWord) noexcept
        : word (rawWord)
    {
    }

    /** Pins above 4095 lose their upper bits. */
    constexpr Route (std::uint16_t sourcePin, std::uint16_t destinationPin) noexcept
        : word ((static_cast<std::uint32_t> (sourcePin & 0xFFF) << 12) | (destinationPin & 0xFFFu))
    {
    }

    /** The route from source 0 to the destination: the destination left unrouted. */
    static constexpr Route clear (std::uint16_t destinationPin) noexcept { return Route (0, destinationPin); }

    constexpr std::uint16_t destinationPin() const noexcept { return static_cast<std::uint16_t> (word & 0xFFF); }
    constexpr std::uint16_t sourcePin() const noexcept { return static_cast<std::uint16_t> ((word >> 12) & 0xFFF); }

    constexpr operator std::uint32_t() const noexcept { return word; }
    constexpr bool operator== (const Route& other) const noexcept { return word == other.word; }

    /** "Route {source -> destination}" */
    std::string toString() const;

private:
    std::uint32_t word = 0;
};

/** The whole table of one router buffer; entry i is router slot i. */
class Router
{
public:
    Router() = default;
    explicit Router (std::vector<Route> routes);

    const std::vector<Route>& getRoutes() const noexcept { return routes; }
    std::size_t size() const noexcept { return routes.size(); }

    /** Each route replaces the entry of its destination, else takes the first free entry, else is dropped:
        the table never grows. */
    Router add (const std::vector<Route>& routesToAdd) &&;
    void add (Route route);

    bool operator== (const Router& other) const = default;

private:
    std::vector<Route> routes;
};

/** The table of a buffer: numRoutes entries read in one call. */
Router getRouter (Pal::Device& device, Pal::Device::DCP_ROUTER_BUFFER buffer);
/** Writes every entry of the table in one call. */
void setRouter (Pal::Device& device, Pal::Device::DCP_ROUTER_BUFFER buffer, const Router& router);

} // namespace apx::router
