#pragma once

#include "kalmora-emulator/other-family/ProductIds.h"
#include "kalmora-emulator/other-family/Unit.h"

#include <cstdint>

namespace kalmora::emulator::otherfamily
{

/** The third generation's firmware: a 29-byte app space, its own message values, no published metadata. */
namespace thirdgen
{
    /** "eDEV_APX_USER_MESSAGE_TYPE" as this firmware numbers it. */
    namespace message
    {
        inline constexpr std::uint32_t none = 0;
        inline constexpr std::uint32_t volume = 1;
        inline constexpr std::uint32_t switchState = 2;
        inline constexpr std::uint32_t switchControl = 3;
        inline constexpr std::uint32_t audioControl = 4;
        inline constexpr std::uint32_t syncMode = 5;
        inline constexpr std::uint32_t flashControl = 6;
        inline constexpr std::uint32_t inputSource = 7;
        inline constexpr std::uint32_t inputControl = 8;
        inline constexpr std::uint32_t directLedControl = 9;
        inline constexpr std::uint32_t monitoringControl = 10;
        inline constexpr std::uint32_t meterColours = 11;
        inline constexpr std::uint32_t control = 12;
        inline constexpr std::uint32_t preampGain = 13;
        inline constexpr std::uint32_t end = 14;
    } // namespace message

    /** Phantom power, instrument and air switches. */
    inline constexpr std::uint32_t switchesChanged = 0x800000;
    inline constexpr std::uint32_t directMonitorChanged = 0x1000000;

    inline constexpr std::uint32_t imageSize = 29;
    /** Router pins of the two analogue inputs and outputs. */
    inline constexpr std::uint32_t firstAnaloguePin = 128;

    appspace::MemberTable memberTable();
    /** "Ardentis Duo 3rd Gen" for its id, an unnamed unit of the same layout for any other. Four peak
        meters, router buffer 0 holding the two inputs routed to the two outputs. */
    ModelDescription model (std::uint32_t productId = ardentisDuo3rdGenProductId);
} // namespace thirdgen

} // namespace kalmora::emulator::otherfamily
