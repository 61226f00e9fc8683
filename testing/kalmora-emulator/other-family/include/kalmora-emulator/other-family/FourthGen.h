#pragma once

#include "kalmora-emulator/other-family/ProductIds.h"
#include "kalmora-emulator/other-family/Unit.h"

#include <cstdint>
#include <string>

namespace kalmora::emulator::otherfamily
{

/** The fourth generation's firmware: an app space described by the metadata it publishes, whose device
    section names the channels, their router pins, each analogue input's controls, the mixes and clocks. */
namespace fourthgen
{
    /** "eDEV_APX_USER_MESSAGE_TYPE" as this firmware numbers it; the values are ours. */
    namespace message
    {
        inline constexpr std::uint32_t none = 0;
        inline constexpr std::uint32_t flashControl = 1;
        inline constexpr std::uint32_t flashControlDeferred = 2;
        inline constexpr std::uint32_t preamp = 3;
        inline constexpr std::uint32_t autoGain = 4;
        inline constexpr std::uint32_t settings = 5;
        inline constexpr std::uint32_t airMemory = 6;
        inline constexpr std::uint32_t frontPanel = 7;
        inline constexpr std::uint32_t mixer = 8;
    } // namespace message

    /** Notification bits, inside 21-28 as on every unit of the maker. */
    namespace notification
    {
        /** Phantom power, air, instrument, clip safe, gain, link, jack sense. */
        inline constexpr std::uint32_t inputs = 1u << 21;
        inline constexpr std::uint32_t autoGain = 1u << 22;
        /** Device-wide settings: output level, power state, selected input, modes. */
        inline constexpr std::uint32_t settings = 1u << 23;
        /** Buttons and knobs. */
        inline constexpr std::uint32_t frontPanel = 1u << 24;
        inline constexpr std::uint32_t mixer = 1u << 25;
        inline constexpr std::uint32_t coProcessor = 1u << 26;
    } // namespace notification

    /** Clock ids of the "clocks" list; the host's factory reset chooses the internal one. */
    inline constexpr std::uint32_t internalClock = 41;
    inline constexpr std::uint32_t spdifClock = 42;

    /** Router pins: each kind of channel has its own block. Sources and destinations are apart. */
    namespace pin
    {
        inline constexpr std::uint32_t analogueIn = 0x080;
        inline constexpr std::uint32_t spdifIn = 0x100;
        inline constexpr std::uint32_t mixerOut = 0x300;
        inline constexpr std::uint32_t hostIn = 0x600;
        inline constexpr std::uint32_t monitorOut = 0x080;
        inline constexpr std::uint32_t headphoneOut = 0x0A0;
        inline constexpr std::uint32_t mixerIn = 0x300;
        inline constexpr std::uint32_t loopbackOut = 0x680;
    } // namespace pin

    /** The co-processor's version text the multi-processor model holds in "espSpace" from every boot. */
    inline constexpr const char* coProcessorVersion = "v1.2.3";

    /** One of the four models; any other id throws std::invalid_argument. The first model alone has
        "airPlus", the second runs firmware below 2079.0 and has an analogue input without controls, the
        third has four analogue inputs, a S/PDIF pair and a second clock, the multi-processor model has
        the co-processor side "espSpace". */
    ModelDescription model (std::uint32_t productId);

    /** A unit of the model. */
    std::unique_ptr<Unit> makeUnit (std::uint32_t productId, std::uint32_t serialNumber = 20261213);
} // namespace fourthgen

} // namespace kalmora::emulator::otherfamily
