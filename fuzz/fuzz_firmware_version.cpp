// The other family's firmware version texts from a hostile device. The input is the text as the device
// reports it for the main firmware, and again as the co-processor's version codes. A main version
// parses exactly when it has two dot-separated pieces, and every text gives a toggle encoding; the
// co-processor's codes give a version or the one error for too many parts, never an exception.
#include <ada/other-family/FirmwareVersions.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

void require (bool condition)
{
    if (! condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);

    const auto version = ada::parseFirmwareVersion (text);
    require (version.has_value() == (std::count (text.begin(), text.end(), '.') == 1));
    require (ada::getPreampControlStrategyForFirmwareVersion (text).has_value() == version.has_value());

    const auto converter = ada::makePreampControlToggleConverterForFirmwareVersion (text);
    for (const auto toggle : { ada::PreampControlToggle::off, ada::PreampControlToggle::on })
        require (converter.fromVar (converter.toVar (toggle)) == toggle);

    (void)ada::ardentis4thGen::toEsp32FirmwareVersion (text);

    juce::Array<juce::var> codes;
    for (const auto byte : text)
        codes.add (static_cast<int> (static_cast<unsigned char> (byte)));
    auto* espSpace = new juce::DynamicObject();
    espSpace->setProperty ("firmwareVersion", codes);
    (void)ada::ardentis4thGen::readEsp32FirmwareVersion (juce::var (espSpace));
    return 0;
}
