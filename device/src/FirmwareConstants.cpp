/*
 * Checks that firmware versions have the form major.minor and decides whether a device's firmware
 * is older than the minimum safe version.
 */
#include "device/FirmwareConstants.h"

#include <regex>

namespace kalmora
{

bool firmwareVersionIsValid (const juce::String& version)
{
    // regex_match must cover the whole string: "2.10" passes, while "02.1", "2" and "2.1.0" fail.
    static const std::regex versionRegex { R"(^(0|[1-9]\d*)\.(0|[1-9]\d*))", std::regex::ECMAScript };
    return std::regex_match (version.toStdString(), versionRegex);
}

bool firmwareVersionIsOutdated (const juce::String& version, const juce::String& referenceVersion)
{
    static const juce::String majMinDelimiter { "." };
    const auto leadingNumber = [] (const juce::String& text)
    { return text.upToFirstOccurrenceOf (majMinDelimiter, false, false).getIntValue(); };

    // Only majors count: "2.9" against "3.0" is outdated, and "3.1" against "3.5" is not.
    return leadingNumber (version) < leadingNumber (referenceVersion);
}

bool factoryDefaultRequired (const ada::Result<juce::String>& firmwareVersion)
{
    // A failed read or a malformed version on either side means no factory default.
    return firmwareVersion.has_value() && firmwareVersionIsValid (*firmwareVersion) &&
           firmwareVersionIsValid (firmwareConstant::minimumSafeFirmwareVersion) &&
           firmwareVersionIsOutdated (*firmwareVersion, firmwareConstant::minimumSafeFirmwareVersion);
}

} // namespace kalmora
