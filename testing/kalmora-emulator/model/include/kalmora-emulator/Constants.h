#pragma once

#include <cstdint>
#include <string_view>

namespace kalmora::emulator
{

/** The identity the emulated devices report; the values are ours. */
inline constexpr std::uint32_t vendorId = 0x31C7;
inline constexpr std::uint32_t kalmoraOneProductId = 0x5A01;
inline constexpr std::uint32_t kalmoraTwoProductId = 0x5A02;

enum class Model
{
    One,
    Two
};

inline constexpr std::uint32_t productIdOf (Model model)
{
    return model == Model::One ? kalmoraOneProductId : kalmoraTwoProductId;
}

/** The peak meters of a model, in the firmware's meter order; the preamps' meters come last (the Two's
    guest at 17, the One's host at 12). */
inline constexpr std::uint16_t peakCountOf (Model model)
{
    return model == Model::One ? 13 : 18;
}

/** The mixer's inputs. One: host, aux, then stereo loopback 1, loopback 2 and show-mix return. Two: host,
    guest, then stereo aux, bluetooth, loopback 1, loopback 2 and show-mix return. The app space keeps one
    level and one mute per input, so it is sized from this as well. */
inline constexpr std::uint8_t mixerInputCountOf (Model model)
{
    return model == Model::One ? 8 : 12;
}

/** The mixer's outputs: stereo mixes (three on the One, four on the Two), then the show-mix pair. */
inline constexpr std::uint8_t mixerOutputCountOf (Model model)
{
    return model == Model::One ? 8 : 10;
}

/** The USB manufacturer string, which is also the maker of the device's audio device. */
inline constexpr const char* manufacturerName = "Trelvane";

/** The USB product string, which is also the name of the device's audio device. */
inline constexpr const char* productNameOf (Model model)
{
    return model == Model::One ? "Kalmora One" : "Kalmora Two";
}

/** The size of the "App_Upgrade" segment: the larger model's firmware image with room to spare. */
inline constexpr std::uint32_t upgradeSegmentSize = 256 * 1024;

/** The length of a model's firmware image: what a unit told no image of its own takes as whole. */
inline constexpr std::uint32_t firmwareImageSizeOf (Model model)
{
    return model == Model::One ? 166'400 : 215'296;
}

/** The first text of the stand-in images a host program carries when it was built without the real
    ones. A unit refuses an image that starts with it. */
inline constexpr std::string_view placeholderImageMark { "KALMORA ZEZ FIRMWARE PLACEHOLDER" };

/** Result codes of the emulated firmware (0 = success). */
namespace result
{
    inline constexpr std::int32_t ok = 0;
    inline constexpr std::int32_t unknownCommand = 0x20;
    inline constexpr std::int32_t badRequest = 0x21;
    inline constexpr std::int32_t outOfRange = 0x22;
    /** "App_Upgrade" was given something that is no firmware image. */
    inline constexpr std::int32_t notAnImage = 0x23;
} // namespace result

} // namespace kalmora::emulator
