/*
 * Converts device values between framework var objects and ada or a4gmixer types: firmware version
 * text, clip-safe gain and mixer channel parameters. Pan travels as an integer from -128 to 127 in
 * the var and as a float from -1 to 1 in ChannelParams.
 */
#include "apx/OtherFamilyValues.h"

#include "apx/appspace/VarNumbers.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace juce
{

namespace
{
    /** Collected characters as an unsigned 16-bit decimal; 0 when the stream extraction fails. */
    std::uint16_t partOf (const std::string& collected)
    {
        std::istringstream stream (collected);
        std::uint16_t value = 0;
        // A failed extraction, such as empty or non-numeric text or a value past 65535, gives 0.
        if (! (stream >> value))
            value = 0;
        return value;
    }
} // namespace

ada::FirmwareVersion toAdaFirmwareVersion (const std::string& text)
{
    ada::FirmwareVersion version;
    version.segment.name = "ESP32";
    std::size_t part = 0;
    std::string collected;

    // Example: "v1.2.3" followed by a zero character gives parts 1, 2 and 3. A 'v' is skipped
    // anywhere, and the last part is stored only when a zero character ends it.
    for (const auto c : text)
    {
        if (c == 'v')
            continue;

        if (c == '.' || c == '\0')
        {
            version[part] = partOf (collected);
            collected.clear();
            if (c == '\0')
                break;
            ++part;
            continue;
        }

        collected += c;
    }

    return version;
}

ada::ardentis4thGen::EspSpace VariantConverter<ada::ardentis4thGen::EspSpace>::fromVar (const var& v)
{
    const auto* codes = v.getDynamicObject() != nullptr ? v["firmwareVersion"].getArray() : nullptr;
    if (codes == nullptr)
        return {};

    std::string text;
    for (const auto& code : *codes)
        text += static_cast<char> (apx::appspace::toInt64 (code) & 0xFF);

    return { toAdaFirmwareVersion (text) };
}

ada::ardentis4thGen::ClipSafeParameters
VariantConverter<ada::ardentis4thGen::ClipSafeParameters>::fromVar (const var& v)
{
    if (v.getDynamicObject() == nullptr)
        return {};

    const auto decibels = apx::appspace::toInt64 (v["digitalGainMaxdB"]);
    // Values below -127 dB give default parameters. Otherwise the level is the linear gain
    // 10^(dB/20), so -6 dB gives about 0.501.
    if (decibels < -127)
        return {};
    return { utils::Level (std::pow (10.0f, static_cast<float> (decibels) * 0.05f)) };
}

var VariantConverter<a4gmixer::ChannelParams>::toVar (const a4gmixer::ChannelParams& params)
{
    auto object = DynamicObject::Ptr (new DynamicObject());
    object->setProperty ("levelDb", static_cast<double> (params.levelDb));
    object->setProperty ("mute", params.mute == a4gmixer::Mute::on);
    object->setProperty ("solo", params.solo == a4gmixer::Solo::on);
    object->setProperty ("effectiveMute", params.effectiveMute == a4gmixer::Mute::on);

    const auto pan =
        std::abs (params.pan) < std::numeric_limits<float>::min() ? 0.0f : (params.pan + 1.0f) * 255.0f * 0.5f - 128.0f;
    object->setProperty ("pan", static_cast<double> (pan));
    return object.get();
}

a4gmixer::ChannelParams VariantConverter<a4gmixer::ChannelParams>::fromVar (const var& v)
{
    const auto property = [&v] (const char* name, var fallback)
    {
        if (const auto* object = v.getDynamicObject(); object != nullptr && object->hasProperty (name))
            return object->getProperty (name);
        return fallback;
    };

    a4gmixer::ChannelParams params;
    // Missing properties, or a var that is not an object, take the fallbacks: -128 dB, pan value 0
    // and all switches off.
    params.levelDb = static_cast<float> (static_cast<double> (property ("levelDb", -128)));

    const auto p = static_cast<float> (apx::appspace::toInt64 (property ("pan", 0)));
    // Reverses the toVar mapping and rounds to hundredths: -128 gives -1 and 127 gives 1. A value
    // of 0 gives 0.39 hundredths, which rounds to 0.
    const auto hundredths = ((p + 128.0f) * 2.0f / 255.0f - 1.0f) * 100.0f;
    params.pan = std::round (hundredths) / 100.0f;

    params.mute = static_cast<bool> (property ("mute", false)) ? a4gmixer::Mute::on : a4gmixer::Mute::off;
    params.solo = static_cast<bool> (property ("solo", false)) ? a4gmixer::Solo::on : a4gmixer::Solo::off;
    params.effectiveMute =
        static_cast<bool> (property ("effectiveMute", false)) ? a4gmixer::Mute::on : a4gmixer::Mute::off;
    return params;
}

} // namespace juce
