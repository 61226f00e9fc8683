#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace probe
{

struct FoundKalmora
{
    std::uint32_t productId = 0;
    std::string productName;
};

/** Creates the device library's default discovery (nothing registered by hand) and waits up to
    `wait` for a Kalmora to be announced. */
std::optional<FoundKalmora> findKalmora (std::chrono::milliseconds wait);

} // namespace probe
