#pragma once

#include <ada/DeviceTypes.h>
#include <utils/Level.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/*  App-space value types of the other interface family that the typed access reads and writes, with their
    conversions to and from juce::var. */
namespace ada::ardentis4thGen
{

/** The value of "espSpace": the co-processor's firmware version. */
struct EspSpace
{
    ada::FirmwareVersion firmwareVersion;
};

/** The value of "clipSafeParams": the clip-safe attenuation. */
struct ClipSafeParameters
{
    utils::Level level { 0.0f };
};

} // namespace ada::ardentis4thGen

namespace a4gmixer
{

enum class Mute : std::int32_t
{
    off = 0,
    on = 1
};

enum class Solo : std::int32_t
{
    off = 0,
    on = 1
};

/** One mixer input's user state within one mix. */
struct ChannelParams
{
    /** -128 stands for silence. */
    float levelDb = -128.0f;
    /** -1 hard left, 0 centre, +1 hard right. */
    float pan = 0.0f;
    Mute mute = Mute::off;
    Solo solo = Solo::off;
    Mute effectiveMute = Mute::off;

    bool operator== (const ChannelParams&) const = default;
};

} // namespace a4gmixer

namespace juce
{

/** The firmware version of a "v1.2.3" style text, segment "ESP32": a "." ends a part, a NUL ends the walk,
    a "v" is skipped. A fifth part throws ada::Exception "Invalid firmware segment access". */
ada::FirmwareVersion toAdaFirmwareVersion (const std::string& text);

template <>
struct VariantConverter<ada::ardentis4thGen::EspSpace>
{
    /** Reads "firmwareVersion", a list of character codes. */
    static ada::ardentis4thGen::EspSpace fromVar (const var& v);
};

template <>
struct VariantConverter<ada::ardentis4thGen::ClipSafeParameters>
{
    /** Reads the integer "digitalGainMaxdB" as decibels; below -127, or no object, gives level 0. */
    static ada::ardentis4thGen::ClipSafeParameters fromVar (const var& v);
};

template <>
struct VariantConverter<a4gmixer::ChannelParams>
{
    static var toVar (const a4gmixer::ChannelParams& params);
    static a4gmixer::ChannelParams fromVar (const var& v);
};

} // namespace juce
