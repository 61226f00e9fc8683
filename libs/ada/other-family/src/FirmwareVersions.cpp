/*
 * Parses "major.minor" firmware strings and chooses how preamp toggles are encoded: firmware below
 * 2079.0 uses booleans, later firmware uses numbers. A converter pairs a to-var and a from-var
 * function for the chosen strategy. The version-based factory falls back to the enumerated
 * encoding when the string does not parse. The ardentis4thGen helpers turn thrown Exceptions from
 * ESP32 version conversion into error results.
 */
#include "ada/other-family/FirmwareVersions.h"

#include <apx/OtherFamilyValues.h>

#include <ada/Errors.h>

#include <cstdint>
#include <vector>

namespace ada
{

namespace
{
    std::vector<std::string> splitAtDots (const std::string& text)
    {
        // Starts with one empty piece so each dot opens a new one. "2079.5" gives {"2079", "5"},
        // while "" gives {""}.
        std::vector<std::string> pieces (1);
        for (const auto c : text)
        {
            if (c == '.')
                pieces.emplace_back();
            else
                pieces.back() += c;
        }
        return pieces;
    }

    std::uint16_t leadingNumber (const std::string& piece)
    {
        // getIntValue reads the leading digits and gives 0 when there are none, so "12abc" gives
        // 12 and "x" gives 0. The cast then narrows the value to 16 bits.
        return static_cast<std::uint16_t> (juce::String (piece).getIntValue());
    }

    // Firmware 2079.0 switched the preamp toggles from booleans to an enumeration.
    const FirmwareVersion& firstEnumeratedFirmware()
    {
        static const FirmwareVersion version { { "App_Upgrade" }, { 2079, 0, 0, 0 } };
        return version;
    }
} // namespace

Result<FirmwareVersion> parseFirmwareVersion (const std::string& text)
{
    const auto pieces = splitAtDots (text);
    // Exactly one dot is required, so "2079" and "1.2.3" are both rejected.
    if (pieces.size() != 2)
        return result::error ("invalid firmware version");

    // Example: "2079.3" becomes {2079, 3, 0, 0} under the same "App_Upgrade" label as the
    // threshold, so the two can be compared.
    return FirmwareVersion { { "App_Upgrade" }, { leadingNumber (pieces[0]), leadingNumber (pieces[1]), 0, 0 } };
}

Result<PreampControlStrategy> getPreampControlStrategyForFirmwareVersion (const std::string& version)
{
    const auto parsed = parseFirmwareVersion (version);
    if (! parsed.has_value())
        return std::unexpected (parsed.error());

    // 2079.0 itself is not below the threshold, so it already gets the enumerated strategy.
    return *parsed < firstEnumeratedFirmware() ? PreampControlStrategy::immediate : PreampControlStrategy::enumerated;
}

juce::var toVarImmediate (const PreampControlToggle& toggle)
{
    return toggle == PreampControlToggle::on;
}

PreampControlToggle fromVarImmediate (const juce::var& value)
{
    return static_cast<bool> (value) ? PreampControlToggle::on : PreampControlToggle::off;
}

juce::var toVarEnumerated (const PreampControlToggle& toggle)
{
    // On is written as 2 and off as 3.
    return toggle == PreampControlToggle::on ? 2 : 3;
}

PreampControlToggle fromVarEnumerated (const juce::var& value)
{
    const auto number = static_cast<int> (value);
    // Reading accepts 1 or 2 as on and anything else, including 3 and 0, as off.
    return number == 1 || number == 2 ? PreampControlToggle::on : PreampControlToggle::off;
}

PreampControlToggleConverter makePreampControlToggleConverter (PreampControlStrategy strategy)
{
    if (strategy == PreampControlStrategy::immediate)
        return { toVarImmediate, fromVarImmediate };

    return { toVarEnumerated, fromVarEnumerated };
}

PreampControlToggleConverter makePreampControlToggleConverterForFirmwareVersion (const std::string& version)
{
    // A version that fails to parse gets the enumerated converter.
    return makePreampControlToggleConverter (
        getPreampControlStrategyForFirmwareVersion (version).value_or (PreampControlStrategy::enumerated));
}

} // namespace ada

namespace ada::ardentis4thGen
{

Result<FirmwareVersion> toEsp32FirmwareVersion (const std::string& text)
{
    // Only Exception is caught and turned into an error result; other exception types propagate.
    try
    {
        return juce::toAdaFirmwareVersion (text);
    }
    catch (const Exception& e)
    {
        return result::error (e);
    }
}

Result<FirmwareVersion> readEsp32FirmwareVersion (const juce::var& espSpace)
{
    try
    {
        // Converts the whole ESP space value and keeps only its firmware version.
        return juce::VariantConverter<EspSpace>::fromVar (espSpace).firmwareVersion;
    }
    catch (const Exception& e)
    {
        return result::error (e);
    }
}

} // namespace ada::ardentis4thGen
