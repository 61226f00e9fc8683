/*
 * These helpers are shared by strategies. They read the clocks from metadata and mark only the
 * current source with the device's lock state. They turn raw peaks into levels scaled by the peak
 * resolution, and label each meter with the input and output channels of the matching router
 * route, found by pin. They also round levels to decibels and log failed results.
 */
#include "ada/apx-device/StrategyHelpers.h"

#include <utils/Log.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ada
{

Clock::Id toAdaClockId (std::uint32_t clockNumber)
{
    // This is a plain numeric cast with no range check.
    return static_cast<Clock::Id> (clockNumber);
}

std::function<bool (const Clock&)> isClockSource (Pal::Device& device)
{
    // The current source is read once, when the predicate is made, not on each comparison.
    return [current = toAdaClockId (device.getClockSource())] (const Clock& clock) { return clock.id == current; };
}

std::vector<Clock> getClocksFromDevice (Pal::Device& device, const apx::metadata::Metadata& metadata)
{
    auto clocks = apx::metadata::getClocks (metadata);
    // The lock state is cleared on every clock, so only the current source carries one: 1 when
    // locked, 0 when not.
    for (auto& clock : clocks)
        clock.locked.reset();

    const auto current = std::find_if (clocks.begin(), clocks.end(), isClockSource (device));
    if (current != clocks.end())
        current->locked = device.isClockLocked() ? 1u : 0u;
    return clocks;
}

std::optional<Clock> getClockSourceFromDevice (Pal::Device& device, const apx::metadata::Metadata& metadata)
{
    const auto clocks = getClocksFromDevice (device, metadata);
    const auto current = std::find_if (clocks.begin(), clocks.end(), isClockSource (device));
    if (current == clocks.end())
        return std::nullopt;
    return *current;
}

float getFloatConversionFactor (std::uint8_t bits)
{
    // Resolutions of 1 to 32 bits are accepted; anything else scales every peak to 0 and logs one
    // warning per process.
    if (bits == 0 || bits > 32)
    {
        static std::atomic<bool> logged { false };
        if (! logged.exchange (true))
            utils::log::warning ("the device reports a peak resolution of " + std::to_string (bits) +
                                 " bits; its meters read as silence");
        return 0.0f;
    }
    // For 24 bits this is 1 / (2^24 − 1), so a full-scale peak of 16777215 reads 1.0; ldexp in
    // double keeps 2^32 exact.
    return static_cast<float> (1.0 / (std::ldexp (1.0, bits) - 1.0));
}

std::vector<std::uint32_t> getRawPeaksFromDevice (Pal::Device& device, std::uint16_t numberOfPeaks)
{
    std::vector<std::uint32_t> peaks (numberOfPeaks, 0);
    // Zero peaks skips the device call and returns an empty vector.
    if (numberOfPeaks > 0)
        device.getPeaks (0, peaks.data(), numberOfPeaks, true);
    return peaks;
}

std::vector<utils::Level> getLevelsFromPeaks (const std::vector<std::uint32_t>& rawPeaks, float factor)
{
    std::vector<utils::Level> levels;
    levels.reserve (rawPeaks.size());
    for (const auto peak : rawPeaks)
        levels.emplace_back (static_cast<float> (peak) * factor);
    return levels;
}

namespace
{
    ChannelId findChannelWithPin (const std::vector<Channel>& channels, std::uint16_t pin)
    {
        const auto found = std::find_if (channels.begin(), channels.end(),
                                         [pin] (const Channel& channel) { return channel.routerPin == pin; });
        // A pin with no matching channel yields a default ChannelId.
        return found != channels.end() ? found->id : ChannelId {};
    }
} // namespace

std::vector<std::pair<ChannelId, ChannelId>> getChannelIdsFromRoutes (const apx::router::Router& router,
                                                                      const std::vector<Channel>& inputs,
                                                                      const std::vector<Channel>& outputs)
{
    std::vector<std::pair<ChannelId, ChannelId>> labels;
    labels.reserve (router.size());
    for (const auto& route : router.getRoutes())
        labels.emplace_back (findChannelWithPin (inputs, route.sourcePin()),
                             findChannelWithPin (outputs, route.destinationPin()));
    return labels;
}

std::vector<MeterLevel> mapMeterLevels (const std::vector<utils::Level>& levels, const apx::router::Router& router,
                                        const std::vector<Channel>& inputs, const std::vector<Channel>& outputs)
{
    const auto labels = getChannelIdsFromRoutes (router, inputs, outputs);

    std::vector<MeterLevel> meters;
    meters.reserve (levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        MeterLevel meter;
        // Peaks beyond the number of routes keep the default source and destination.
        if (i < labels.size())
        {
            meter.source = labels[i].first;
            meter.destination = labels[i].second;
        }
        meter.level = levels[i];
        meters.push_back (meter);
    }
    return meters;
}

std::vector<MeterLevel> getMeterLevelsFromDevice (Pal::Device& device, std::uint16_t numberOfPeaks, float factor,
                                                  const std::vector<Channel>& inputs,
                                                  const std::vector<Channel>& outputs)
{
    const auto levels = getLevelsFromPeaks (getRawPeaksFromDevice (device, numberOfPeaks), factor);
    // With no channel to find a route's pins in, every label is unset whatever the router holds:
    // reading it would double the device's work at every poll for nothing.
    const auto router = inputs.empty() && outputs.empty()
                            ? apx::router::Router {}
                            : apx::router::getRouter (device, Pal::Device::DCP_ROUTER_BUFFER_0);
    return mapMeterLevels (levels, router, inputs, outputs);
}

int roundedDecibels (const utils::Level& level)
{
    // std::round sends halves away from zero, so −2.5 dB becomes −3.
    return static_cast<int> (std::round (utils::gainToDecibels (level.toGain())));
}

void logRefusal (const Result<void>& outcome, std::string_view strategy, std::string_view action,
                 std::string_view member)
{
    // Only failures are logged, for example: mixer: set "gain" failed: followed by the
    // description.
    if (! outcome)
        utils::log::warning (std::string (strategy) + ": " + std::string (action) + " \"" + std::string (member) +
                             "\" failed: " + result::description (outcome));
}

} // namespace ada
