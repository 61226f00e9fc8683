#pragma once

#include <ada/DeviceTypes.h>
#include <ada/Result.h>
#include <apx/Metadata.h>
#include <apx/Router.h>
#include <pal/Device.h>
#include <utils/Level.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

/*  What strategies share: clocks from the metadata and the device, and the meter pipeline that turns
    the device's raw peaks into levels labelled with the channels of their router routes. */
namespace ada
{

Clock::Id toAdaClockId (std::uint32_t clockNumber);

/** True for the clock whose id is the device's current clock source, read once now. */
std::function<bool (const Clock&)> isClockSource (Pal::Device& device);

/** The metadata's clocks, the current source carrying its lock state. */
std::vector<Clock> getClocksFromDevice (Pal::Device& device, const apx::metadata::Metadata& metadata);

/** The current source, with its lock state; none when the metadata does not list it. */
std::optional<Clock> getClockSourceFromDevice (Pal::Device& device, const apx::metadata::Metadata& metadata);

/** 1 / (2^bits - 1): a full-scale peak reads as gain 1. A resolution of 0 or more than 32 bits is
    not a resolution: the factor is then 0 (silent meters), logged once per process. */
float getFloatConversionFactor (std::uint8_t bits);

/** n peaks from meter 0, clearing the device's held peaks. */
std::vector<std::uint32_t> getRawPeaksFromDevice (Pal::Device& device, std::uint16_t numberOfPeaks);

std::vector<utils::Level> getLevelsFromPeaks (const std::vector<std::uint32_t>& rawPeaks, float factor);

/** Per route, in table order: the first input whose router pin is the route's source and the first
    output whose pin is its destination; unset ids where none matches. */
std::vector<std::pair<ChannelId, ChannelId>> getChannelIdsFromRoutes (const apx::router::Router& router,
                                                                      const std::vector<Channel>& inputs,
                                                                      const std::vector<Channel>& outputs);

/** Level i labelled with route i; levels beyond the routes carry unset ids. */
std::vector<MeterLevel> mapMeterLevels (const std::vector<utils::Level>& levels, const apx::router::Router& router,
                                        const std::vector<Channel>& inputs, const std::vector<Channel>& outputs);

/** Peaks (cleared), levels, router buffer 0, mapping. */
std::vector<MeterLevel> getMeterLevelsFromDevice (Pal::Device& device, std::uint16_t numberOfPeaks, float factor,
                                                  const std::vector<Channel>& inputs,
                                                  const std::vector<Channel>& outputs);

/** A level's dB value rounded to a whole number, halves away from zero (-128 for silence). */
int roundedDecibels (const utils::Level& level);

/** For the writes whose outcome an operation does not answer (it succeeds whatever the device did): a
    refusal still leaves one warning naming the strategy, what was being done and to which member. */
void logRefusal (const Result<void>& outcome, std::string_view strategy, std::string_view action,
                 std::string_view member);

} // namespace ada
