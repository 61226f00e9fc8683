#pragma once

#include <ada/DeviceTypes.h>
#include <ada/Result.h>

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace ada
{

/** A version text of exactly two dot-separated pieces, "major.minor", as segment "App_Upgrade". Each piece is
    read as its leading integer (none gives 0) cut to 16 bits; any other number of pieces is the error
    "invalid firmware version". */
Result<FirmwareVersion> parseFirmwareVersion (const std::string& text);

/** How the fourth generation encodes its preamp toggles ("phantom-power", "instrument"): firmware before 2079.0
    takes booleans, later firmware an enumeration. */
enum class PreampControlStrategy
{
    immediate = 0,
    enumerated = 1
};

/** The encoding for a firmware version text; the parse error is returned unchanged. */
Result<PreampControlStrategy> getPreampControlStrategyForFirmwareVersion (const std::string& version);

enum class PreampControlToggle
{
    off = 0,
    on = 1
};

/** Turns a preamp toggle into the value the firmware stores and back. */
struct PreampControlToggleConverter
{
    std::function<juce::var (const PreampControlToggle&)> toVar;
    std::function<PreampControlToggle (const juce::var&)> fromVar;
};

/** Booleans: on is true, any non-zero value reads as on. */
juce::var toVarImmediate (const PreampControlToggle& toggle);
PreampControlToggle fromVarImmediate (const juce::var& value);

/** Integers: on is 2 and off 3; 1 and 2 read as on. */
juce::var toVarEnumerated (const PreampControlToggle& toggle);
PreampControlToggle fromVarEnumerated (const juce::var& value);

/** The immediate pair for PreampControlStrategy::immediate, the enumerated pair otherwise. */
PreampControlToggleConverter makePreampControlToggleConverter (PreampControlStrategy strategy);

/** The converter a fourth-generation device of this firmware version text needs. A text that does not parse gets
    the enumerated pair: current firmware is the likelier guess. */
PreampControlToggleConverter makePreampControlToggleConverterForFirmwareVersion (const std::string& version);

} // namespace ada

namespace ada::ardentis4thGen
{

/** juce::toAdaFirmwareVersion without the throw: a text of five or more parts is the error
    "Invalid firmware segment access" instead of an exception leaving the caller. */
Result<FirmwareVersion> toEsp32FirmwareVersion (const std::string& text);

/** The co-processor's firmware version from the generic value of "espSpace", without throwing: a value that is
    not an object, or has no "firmwareVersion" list, gives an empty segment name and all parts 0; five or more
    parts give "Invalid firmware segment access". */
Result<FirmwareVersion> readEsp32FirmwareVersion (const juce::var& espSpace);

} // namespace ada::ardentis4thGen
