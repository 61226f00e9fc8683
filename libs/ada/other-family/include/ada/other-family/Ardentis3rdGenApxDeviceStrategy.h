#pragma once

#include <ada/apx-device/SingleProcessorDeviceStrategy.h>
#include <apx/AppSpace.h>
#include <apx/Metadata.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ada
{

/** One byte of the app space seen as eight switches, bit n for channel n. Every change reads the byte
    from the app space's cache and writes it back whole, so the other seven switches keep what the cache
    holds. Used on the owning strategy's thread; the app space must outlive it. */
template <typename Byte>
class AppSpaceBitField
{
public:
    AppSpaceBitField (apx::AppSpace& appSpace, juce::String memberName)
        : space (&appSpace)
        , member (std::move (memberName))
    {
    }

    /** "Invalid bitfield offset" for an offset outside the byte; otherwise the read's or the write's error. */
    Result<void> set (int offset, bool value)
    {
        if (! isValidOffset (offset))
            return result::error ("Invalid bitfield offset");
        const auto current = space->get<Byte> (member, apx::appspace::indexOfFirstElement);
        if (! current)
            return std::unexpected (current.error());
        const auto bit = static_cast<Byte> (1u << offset);
        const auto updated = static_cast<Byte> (value ? (*current | bit) : (*current & ~bit));
        return space->set<Byte> (member, updated, apx::appspace::indexOfFirstElement);
    }

    Result<bool> test (int offset) const
    {
        if (! isValidOffset (offset))
            return result::error ("Invalid bitfield offset");
        const auto current = space->get<Byte> (member, apx::appspace::indexOfFirstElement);
        if (! current)
            return std::unexpected (current.error());
        return ((*current >> offset) & 1u) != 0;
    }

private:
    static bool isValidOffset (int offset) noexcept
    {
        // Compared unsigned, so a negative offset is out of range too.
        return static_cast<unsigned> (offset) < 8u * sizeof (Byte);
    }

    apx::AppSpace* space;
    juce::String member;
};

/** A "haloColours" byte from the three components of a colour, each given as a byte: any non-zero byte is
    on, so one component never reaches another's bit. */
std::uint8_t encodeGainHaloColour (std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept;

/** The third-generation interfaces of the other family. They publish no metadata: one model's document is
    built in and every other id of the generation gets an empty one (no members, no channels), so such a
    device mounts and answers errors. Per-channel operations are bounded by the analogue inputs.

    Listener events are posted through the change broadcaster as later tasks on the device's task thread.
    Made by the strategy factory on the device's task thread and destroyed by the owning device there;
    every call runs on that thread. */
class Ardentis3rdGenApxDeviceStrategy : public SingleProcessorDeviceStrategy, public apx::AppSpace::Listener
{
public:
    /** The built-in document for the one model that has it, an empty one for the other ids. */
    Ardentis3rdGenApxDeviceStrategy (Pal::Device& device, const ApxDevice::ChangeBroadcaster& broadcaster);
    /** Reads the whole app space once (throws when that read fails) and listens to it. */
    Ardentis3rdGenApxDeviceStrategy (Pal::Device& device, apx::metadata::Metadata metadata,
                                     const ApxDevice::ChangeBroadcaster& broadcaster);
    ~Ardentis3rdGenApxDeviceStrategy() override;

    Result<unsigned int> getProductId() const override;
    Result<std::string> getProductName() const override;
    Result<std::string> getSerialNumber() const override;
    /** The firmware build number in decimal. */
    Result<std::string> getFirmwareVersion() const override;
    Result<std::vector<Channel>> getInputs() const override;
    Result<std::vector<Channel>> getOutputs() const override;
    /** Succeeds whatever the device did with the rate. */
    Result<void> setSampleRate (utils::Hertz sampleRate) override;
    Result<utils::Hertz> getSampleRate() const override;
    Result<std::vector<utils::Hertz>> getAvailableSampleRates() const override;
    /** Instrument for type 1, line for type 0; the microphone kind is refused. */
    Result<void> setInputTypeForChannel (int channel, InputType inputType) override;
    Result<InputType> getInputTypeForChannel (int channel) const override;
    Result<std::vector<InputType>> getAvailableInputTypesForChannel (int channel) const override;
    Result<void> setAirForChannel (int channel, bool enabled) override;
    Result<bool> getAirForChannel (int channel) const override;
    Result<std::vector<MeterLevel>> getMeterLevels() const override;
    /** Router buffer 0, one routing per entry; pins that name no channel give unset ids. */
    Result<std::vector<Routing>> getRoutings() const override;
    Result<void> restoreFactoryDefaults() override;
    /** One switch feeds every input: the channel is not looked at. */
    Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    Result<bool> getPhantomPowerForChannel (int channel) const override;
    Result<void> setMsdMode (bool enabled) override;
    Result<bool> getMsdMode() const override;
    /** The value's number goes to the device and comes back as it is, unchecked. */
    Result<void> setDirectMonitor (DirectMonitor directMonitor) override;
    Result<DirectMonitor> getDirectMonitor() const override;
    Result<void> setPhantomPowerPersist (bool persist) override;
    Result<bool> getPhantomPowerPersist() const override;
    /** Each component on or off, in bits 0, 1 and 2 of the state's element of "haloColours". */
    Result<void> setGainHaloColour (GainHaloState state, GainHaloColour colour) override;
    Result<GainHaloColour> getGainHaloColour (GainHaloState state) const override;

    std::optional<apx::metadata::Metadata> getMetadata() const override;
    void userDcpReceived (std::uint32_t notificationMask) override;
    /** 30 Hz on a device with peak meters, none without. */
    std::optional<double> getMeterReadFrequency() const override;

    void onAppSpaceMemberChanged (const apx::appspace::Member& member, const ValueChange& change,
                                  const apx::appspace::Index& index) override;

private:
    int getAnalogueInputCount() const;
    bool isAnalogueInput (int channel) const;

    void onPhantomPowerChanged (bool enabled);
    void onAirChanged();
    void onInstrumentChanged();
    void onDirectMonitorChanged();

    Pal::Device& device;
    apx::metadata::Metadata metadata;
    apx::AppSpace space;
    AppSpaceBitField<std::uint8_t> airSwitches;
    AppSpaceBitField<std::uint8_t> instrumentSwitches;
    std::vector<Channel> inputChannels;
    std::vector<Channel> outputChannels;
};

} // namespace ada
