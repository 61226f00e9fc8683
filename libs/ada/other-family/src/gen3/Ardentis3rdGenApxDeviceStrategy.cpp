/*
 * Device strategy for third-generation devices. For the Duo product id it parses a metadata
 * document built into the host, and other ids get an empty document. Most settings are single
 * app-space members, read and written through space at the first element. Air and instrument are
 * per-channel switch sets over their own members. The strategy listens to space for its whole
 * lifetime: device notifications reach space through userDcpReceived, and onAppSpaceMemberChanged
 * turns member changes into per-channel listener calls.
 */
#include "ada/other-family/Ardentis3rdGenApxDeviceStrategy.h"

#include "ada/other-family/ArdentisProducts.h"
#include "gen3/Gen3DuoMetadata.h"

#include <ada/apx-device/StrategyHelpers.h>
#include <apx/FirmwareSegments.h>
#include <apx/Router.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ada
{

namespace
{
    namespace member
    {
        // These names must match the member names in the built-in document exactly, including the
        // capitals of enableMSD.
        inline const juce::String enableAirInput { "enableAirInput" };
        inline const juce::String enableInstInput { "enableInstInput" };
        inline const juce::String enablePhantomPower { "enablePhantomPower" };
        inline const juce::String enablePhantomPersist { "enablePhantomPersist" };
        inline const juce::String enableMsd { "enableMSD" };
        inline const juce::String enableDirectMonitor { "enableDirectMonitor" };
        inline const juce::String haloColours { "haloColours" };
    } // namespace member

    // Returned as the meter read frequency whenever the device reports any peaks.
    constexpr double meterReadFrequency = 30.0;

    // Index used for every scalar member, which has no array shape.
    const auto& first = apx::appspace::indexOfFirstElement;

    apx::metadata::Metadata initialiseMetadata (Pal::Device& device)
    {
        // Any other product id gets a default-constructed metadata document.
        if (device.getProductId() != ardentisDuo3rdGenProductId)
            return {};
        auto parsed = apx::metadata::parseJson (gen3::duoMetadataJson, std::strlen (gen3::duoMetadataJson));
        // A parse failure throws out of the constructor, so the strategy is not built from a
        // broken document.
        if (! parsed)
            parsed.error().throwException();
        return std::move (*parsed);
    }

    GainHaloColour decodeHaloColour (std::uint8_t byte) noexcept
    {
        // Bit 0 is red, bit 1 green and bit 2 blue, and higher bits are ignored. Example: 5
        // decodes to red and blue on, green off.
        return { (byte & 1u) != 0, (byte & 2u) != 0, (byte & 4u) != 0 };
    }

    std::unexpected<Error> invalidChannelIndex()
    {
        return result::error ("Invalid channel index");
    }
} // namespace

std::uint8_t encodeGainHaloColour (std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept
{
    // Any non-zero component sets its bit, which makes this the inverse of decodeHaloColour.
    // Example: (255, 0, 1) gives 1 | 4 = 5.
    return static_cast<std::uint8_t> ((red != 0 ? 1u : 0u) | (green != 0 ? 2u : 0u) | (blue != 0 ? 4u : 0u));
}

//==============================================================================
// Construction

Ardentis3rdGenApxDeviceStrategy::Ardentis3rdGenApxDeviceStrategy (Pal::Device& d,
                                                                  const ApxDevice::ChangeBroadcaster& broadcaster)
    : Ardentis3rdGenApxDeviceStrategy (d, initialiseMetadata (d), broadcaster)
{
}

// space is built from metadata, and the switch sets are built from space. Members initialise in
// declaration order, so the class must declare them in this order.
Ardentis3rdGenApxDeviceStrategy::Ardentis3rdGenApxDeviceStrategy (Pal::Device& d, apx::metadata::Metadata m,
                                                                  const ApxDevice::ChangeBroadcaster& broadcaster)
    : SingleProcessorDeviceStrategy (d, broadcaster)
    , device (d)
    , metadata (std::move (m))
    , space (d, metadata)
    , airSwitches (space, member::enableAirInput)
    , instrumentSwitches (space, member::enableInstInput)
    , inputChannels (apx::metadata::getInputChannels (metadata))
    , outputChannels (apx::metadata::getOutputChannels (metadata))
{
    // Paired with removeListener in the destructor.
    space.addListener (*this);
}

Ardentis3rdGenApxDeviceStrategy::~Ardentis3rdGenApxDeviceStrategy()
{
    space.removeListener (*this);
}

int Ardentis3rdGenApxDeviceStrategy::getAnalogueInputCount() const
{
    // Counts analogue inputs anywhere in the list, but isAnalogueInput accepts indices 0 to
    // count-1, so analogue channels are expected to lead the list.
    return static_cast<int> (std::count_if (inputChannels.begin(), inputChannels.end(),
                                            [] (const Channel& channel)
                                            { return channel.type == Channel::Type::analogue; }));
}

bool Ardentis3rdGenApxDeviceStrategy::isAnalogueInput (int channel) const
{
    // With the built-in Duo document there are two analogue inputs: 0 and 1 pass, while -1 and 2
    // fail.
    return channel >= 0 && channel < getAnalogueInputCount();
}

//==============================================================================
// Identity and sample rates

Result<unsigned int> Ardentis3rdGenApxDeviceStrategy::getProductId() const
{
    return device.getProductId();
}

Result<std::string> Ardentis3rdGenApxDeviceStrategy::getProductName() const
{
    if (auto name = apx::metadata::getProductName (metadata))
        return std::move (*name);
    return result::error ("Unknown product name");
}

Result<std::string> Ardentis3rdGenApxDeviceStrategy::getSerialNumber() const
{
    return device.getSerialNumber();
}

Result<std::string> Ardentis3rdGenApxDeviceStrategy::getFirmwareVersion() const
{
    // The version string is just the firmware build number in decimal.
    return std::to_string (device.getFirmwareBuild());
}

Result<std::vector<Channel>> Ardentis3rdGenApxDeviceStrategy::getInputs() const
{
    return inputChannels;
}

Result<std::vector<Channel>> Ardentis3rdGenApxDeviceStrategy::getOutputs() const
{
    return outputChannels;
}

Result<void> Ardentis3rdGenApxDeviceStrategy::setSampleRate (utils::Hertz sampleRate)
{
    // Only std::runtime_error is turned into an error result; other exceptions propagate.
    try
    {
        device.setSampleRate (static_cast<std::uint32_t> (sampleRate));
    }
    catch (const std::runtime_error& e)
    {
        return result::error (std::string ("the sample rate was not changed: ") + e.what());
    }
    return {};
}

Result<utils::Hertz> Ardentis3rdGenApxDeviceStrategy::getSampleRate() const
{
    const auto rate = static_cast<utils::Hertz> (device.getSampleRate());
    // A negative rate after conversion is reported as an error instead of being returned.
    if (rate < 0)
        return result::error ("Invalid sample rate");
    return rate;
}

Result<std::vector<utils::Hertz>> Ardentis3rdGenApxDeviceStrategy::getAvailableSampleRates() const
{
    return apx::metadata::getAvailableSampleRates (metadata);
}

//==============================================================================
// Inputs

Result<void> Ardentis3rdGenApxDeviceStrategy::setInputTypeForChannel (int channel, InputType inputType)
{
    if (! isAnalogueInput (channel))
        return invalidChannelIndex();
    // Each channel has one instrument switch, so only line and instrument can be expressed.
    // Microphone is refused after the index check.
    if (inputType == InputType::microphone)
        return result::error ("Invalid input type");
    return instrumentSwitches.set (channel, inputType == InputType::instrument);
}

Result<InputType> Ardentis3rdGenApxDeviceStrategy::getInputTypeForChannel (int channel) const
{
    if (! isAnalogueInput (channel))
        return invalidChannelIndex();
    // A failed switch read passes its error through unchanged.
    const auto instrument = instrumentSwitches.test (channel);
    if (! instrument)
        return std::unexpected (instrument.error());
    return *instrument ? InputType::instrument : InputType::line;
}

Result<std::vector<InputType>> Ardentis3rdGenApxDeviceStrategy::getAvailableInputTypesForChannel (int channel) const
{
    if (! isAnalogueInput (channel))
        return invalidChannelIndex();
    return std::vector<InputType> { InputType::line, InputType::instrument };
}

Result<void> Ardentis3rdGenApxDeviceStrategy::setAirForChannel (int channel, bool enabled)
{
    if (! isAnalogueInput (channel))
        return invalidChannelIndex();
    return airSwitches.set (channel, enabled);
}

Result<bool> Ardentis3rdGenApxDeviceStrategy::getAirForChannel (int channel) const
{
    if (! isAnalogueInput (channel))
        return invalidChannelIndex();
    return airSwitches.test (channel);
}

//==============================================================================
// Meters, routing and factory reset

Result<std::vector<MeterLevel>> Ardentis3rdGenApxDeviceStrategy::getMeterLevels() const
{
    // The peak count is narrowed to 16 bits and the bit resolution to its low byte before they
    // choose the meter count and scale.
    const auto peaks = static_cast<std::uint16_t> (device.numPeaks());
    const auto factor = getFloatConversionFactor (static_cast<std::uint8_t> (device.peakBitResolution() & 0xFF));
    return getMeterLevelsFromDevice (device, peaks, factor, inputChannels, outputChannels);
}

Result<std::vector<Routing>> Ardentis3rdGenApxDeviceStrategy::getRoutings() const
{
    // Only router buffer 0 is read.
    const auto router = apx::router::getRouter (device, Pal::Device::DCP_ROUTER_BUFFER_0);
    std::vector<Routing> routings;
    for (const auto& [source, destination] : getChannelIdsFromRoutes (router, inputChannels, outputChannels))
        routings.push_back ({ source, destination });
    return routings;
}

Result<void> Ardentis3rdGenApxDeviceStrategy::restoreFactoryDefaults()
{
    // The factory reset consists of erasing the app-settings firmware segment.
    return apx::FirmwareSegment::appSettings (device).erase();
}

//==============================================================================
// Switches and colours

Result<void> Ardentis3rdGenApxDeviceStrategy::setPhantomPowerForChannel (int, bool enabled)
{
    // The channel is ignored because one member drives phantom power for all inputs, so setting
    // any channel sets every input.
    return space.set<std::uint8_t> (member::enablePhantomPower, enabled ? 1 : 0, first);
}

Result<bool> Ardentis3rdGenApxDeviceStrategy::getPhantomPowerForChannel (int) const
{
    const auto value = space.get<std::uint8_t> (member::enablePhantomPower, first);
    if (! value)
        return std::unexpected (value.error());
    return *value != 0;
}

Result<void> Ardentis3rdGenApxDeviceStrategy::setMsdMode (bool enabled)
{
    return space.set<bool> (member::enableMsd, enabled, first);
}

Result<bool> Ardentis3rdGenApxDeviceStrategy::getMsdMode() const
{
    return space.get<bool> (member::enableMsd, first);
}

Result<void> Ardentis3rdGenApxDeviceStrategy::setDirectMonitor (DirectMonitor directMonitor)
{
    // Stored as the enum's underlying number. The built-in document lists 0 as off, 1 as mono and
    // 2 as stereo.
    return space.set<std::uint8_t> (member::enableDirectMonitor, static_cast<std::uint8_t> (directMonitor), first);
}

Result<DirectMonitor> Ardentis3rdGenApxDeviceStrategy::getDirectMonitor() const
{
    const auto value = space.get<std::uint8_t> (member::enableDirectMonitor, first);
    if (! value)
        return std::unexpected (value.error());
    // The byte read is cast back to DirectMonitor as it is.
    return static_cast<DirectMonitor> (*value);
}

Result<void> Ardentis3rdGenApxDeviceStrategy::setPhantomPowerPersist (bool persist)
{
    return space.set<bool> (member::enablePhantomPersist, persist, first);
}

Result<bool> Ardentis3rdGenApxDeviceStrategy::getPhantomPowerPersist() const
{
    return space.get<bool> (member::enablePhantomPersist, first);
}

Result<void> Ardentis3rdGenApxDeviceStrategy::setGainHaloColour (GainHaloState state, GainHaloColour colour)
{
    // state.index picks the entry of the haloColours array; the built-in document gives that array
    // three entries.
    return space.set<std::uint8_t> (member::haloColours, encodeGainHaloColour (colour.red, colour.green, colour.blue),
                                    { state.index });
}

Result<GainHaloColour> Ardentis3rdGenApxDeviceStrategy::getGainHaloColour (GainHaloState state) const
{
    const auto value = space.get<std::uint8_t> (member::haloColours, { state.index });
    if (! value)
        return std::unexpected (value.error());
    return decodeHaloColour (*value);
}

//==============================================================================
// Strategy slots and change notification

std::optional<apx::metadata::Metadata> Ardentis3rdGenApxDeviceStrategy::getMetadata() const
{
    return metadata;
}

void Ardentis3rdGenApxDeviceStrategy::userDcpReceived (std::uint32_t notificationMask)
{
    // Forwards the device's notification mask to space, whose listener this strategy is.
    space.notify (notificationMask);
}

std::optional<double> Ardentis3rdGenApxDeviceStrategy::getMeterReadFrequency() const
{
    // With no peaks there are no meters to poll, so no frequency is offered.
    if (static_cast<std::uint16_t> (device.numPeaks()) == 0)
        return std::nullopt;
    return meterReadFrequency;
}

void Ardentis3rdGenApxDeviceStrategy::onAppSpaceMemberChanged (const apx::appspace::Member& changed,
                                                               const ValueChange& change, const apx::appspace::Index&)
{
    // Changes to other members produce no listener call. Phantom power passes on the change's new
    // value; the other handlers re-read state from the device.
    if (changed.name == member::enablePhantomPower)
        onPhantomPowerChanged (static_cast<bool> (change.newValue()));
    else if (changed.name == member::enableAirInput)
        onAirChanged();
    else if (changed.name == member::enableInstInput)
        onInstrumentChanged();
    else if (changed.name == member::enableDirectMonitor)
        onDirectMonitorChanged();
}

void Ardentis3rdGenApxDeviceStrategy::onPhantomPowerChanged (bool enabled)
{
    // One switch feeds every input.
    for (int channel = 0; channel < getAnalogueInputCount(); ++channel)
        notifyListeners (&DeviceListener::onPhantomPowerChanged, channel, enabled);
}

// Any air change re-reads every channel and reports each one, changed or not. Channels whose read
// fails are skipped.
void Ardentis3rdGenApxDeviceStrategy::onAirChanged()
{
    for (int channel = 0; channel < getAnalogueInputCount(); ++channel)
        if (const auto on = airSwitches.test (channel))
            notifyListeners (&DeviceListener::onAirChanged, channel, *on);
}

// Like onAirChanged, every channel is reported. The type is re-read through
// getInputTypeForChannel, so failed reads are skipped.
void Ardentis3rdGenApxDeviceStrategy::onInstrumentChanged()
{
    for (int channel = 0; channel < getAnalogueInputCount(); ++channel)
        if (const auto type = getInputTypeForChannel (channel))
            notifyListeners (&DeviceListener::onInputTypeChanged, channel, *type);
}

void Ardentis3rdGenApxDeviceStrategy::onDirectMonitorChanged()
{
    // A failed read sends nothing.
    if (const auto directMonitor = getDirectMonitor())
        notifyListeners (&DeviceListener::onDirectMonitorChanged, *directMonitor);
}

} // namespace ada
