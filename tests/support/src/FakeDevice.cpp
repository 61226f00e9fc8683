#include "testsupport/FakeDevice.h"

#include <stdexcept>

namespace testsupport
{

void Gate::close()
{
    const std::scoped_lock lock (mutex);
    closed = true;
}

void Gate::open()
{
    {
        const std::scoped_lock lock (mutex);
        closed = false;
    }
    changed.notify_all();
}

void Gate::pass()
{
    std::unique_lock lock (mutex);
    ++waiting;
    changed.notify_all();
    changed.wait (lock, [this] { return ! closed; });
    --waiting;
}

bool Gate::waitUntilOccupied (std::chrono::milliseconds timeout) const
{
    std::unique_lock lock (mutex);
    return changed.wait_for (lock, timeout, [this] { return waiting > 0; });
}

//==============================================================================
FakeDevice::FakeDevice() = default;

FakeDevice::~FakeDevice()
{
    // An operation held at the gate would keep the sequencer from joining.
    gate.open();
}

void FakeDevice::waitUntilIdle() const
{
    sequencer.push ([] {}).wait();
}

std::thread::id FakeDevice::getThreadId() const
{
    return sequencer.push ([] { return std::this_thread::get_id(); }).get();
}

FakeDevice::State& FakeDevice::logged (const char* operation) const
{
    state.operationLog.emplace_back (operation);
    state.lastOperationThread = std::this_thread::get_id();
    return state;
}

namespace
{
    template <typename Map, typename Key, typename Value>
    Value valueOr (const Map& map, const Key& key, Value fallback)
    {
        const auto found = map.find (key);
        return found != map.end() ? found->second : fallback;
    }
} // namespace

ada::Result<unsigned int> FakeDevice::getProductId() const
{
    return logged ("getProductId").productId;
}

ada::Result<std::string> FakeDevice::getProductName() const
{
    return logged ("getProductName").productName;
}

ada::Result<std::string> FakeDevice::getSerialNumber() const
{
    return logged ("getSerialNumber").serialNumber;
}

ada::Result<std::string> FakeDevice::getFirmwareVersion() const
{
    return logged ("getFirmwareVersion").firmwareVersion;
}

ada::Result<std::string> FakeDevice::getDriverVersion() const
{
    logged ("getDriverVersion");
    throw std::runtime_error ("driver version read failed");
}

ada::Result<void> FakeDevice::setSampleRate (utils::Hertz sampleRate)
{
    logged ("setSampleRate").sampleRate = sampleRate;
    return {};
}

ada::Result<utils::Hertz> FakeDevice::getSampleRate() const
{
    return logged ("getSampleRate").sampleRate;
}

ada::Result<void> FakeDevice::setDynamicsParametersForChannel (int channel, int processorIndex,
                                                               ada::DynamicsParameters parameters)
{
    logged ("setDynamicsParametersForChannel").dynamics.insert_or_assign ({ channel, processorIndex }, parameters);
    return {};
}

ada::Result<ada::DynamicsParameters> FakeDevice::getDynamicsParametersForChannel (int channel, int processorIndex) const
{
    return valueOr (logged ("getDynamicsParametersForChannel").dynamics, std::pair { channel, processorIndex },
                    ada::DynamicsParameters {});
}

ada::Result<void> FakeDevice::setFilterParametersForChannel (int channel, int filterIndex,
                                                             ada::FilterParameters parameters)
{
    logged ("setFilterParametersForChannel").filters.insert_or_assign ({ channel, filterIndex }, parameters);
    return {};
}

ada::Result<ada::FilterParameters> FakeDevice::getFilterParametersForChannel (int channel, int filterIndex) const
{
    return valueOr (logged ("getFilterParametersForChannel").filters, std::pair { channel, filterIndex },
                    ada::FilterParameters {});
}

ada::Result<void> FakeDevice::setMixerLevel (ada::MixId mix, ada::ChannelId channel, const utils::Level& level)
{
    logged ("setMixerLevel").mixerLevels.insert_or_assign ({ mix.index, channel.index() }, level);
    return {};
}

ada::Result<utils::Level> FakeDevice::getMixerLevel (ada::MixId mix, ada::ChannelId channel) const
{
    return valueOr (logged ("getMixerLevel").mixerLevels, std::pair { mix.index, channel.index() },
                    utils::Level (1.0f));
}

ada::Result<void> FakeDevice::setMixerMute (ada::MixId mix, ada::ChannelId channel, bool muted)
{
    logged ("setMixerMute").mixerMutes.insert_or_assign ({ mix.index, channel.index() }, muted);
    return {};
}

ada::Result<bool> FakeDevice::getMixerMute (ada::MixId mix, ada::ChannelId channel) const
{
    return valueOr (logged ("getMixerMute").mixerMutes, std::pair { mix.index, channel.index() }, false);
}

ada::Result<std::vector<ada::MeterLevel>> FakeDevice::getMeterLevels() const
{
    return logged ("getMeterLevels").meterLevels;
}

ada::Result<void> FakeDevice::startAutoGainForChannel (int)
{
    logged ("startAutoGainForChannel");
    gate.pass();
    return {};
}

ada::Result<void> FakeDevice::setPreampMuteForChannel (int channel, bool muted)
{
    logged ("setPreampMuteForChannel").preampMutes.insert_or_assign (channel, muted);
    return {};
}

ada::Result<bool> FakeDevice::getPreampMuteForChannel (int channel) const
{
    return valueOr (logged ("getPreampMuteForChannel").preampMutes, channel, false);
}

ada::Result<void> FakeDevice::setPreampGainForChannel (int channel, const utils::Level& gain)
{
    logged ("setPreampGainForChannel").preampGains.insert_or_assign (channel, gain);
    return {};
}

ada::Result<utils::Level> FakeDevice::getPreampGainForChannel (int channel) const
{
    return valueOr (logged ("getPreampGainForChannel").preampGains, channel, utils::Level (1.0f));
}

ada::Result<void> FakeDevice::setDspForChannel (int channel, bool enabled)
{
    logged ("setDspForChannel").dspEnabled.insert_or_assign (channel, enabled);
    return {};
}

ada::Result<bool> FakeDevice::getDspForChannel (int channel) const
{
    return valueOr (logged ("getDspForChannel").dspEnabled, channel, false);
}

ada::Result<void> FakeDevice::setDspPresetIndexForChannel (int channel, int presetIndex)
{
    logged ("setDspPresetIndexForChannel").dspPresetIndices.insert_or_assign (channel, presetIndex);
    return {};
}

ada::Result<int> FakeDevice::getDspPresetIndexForChannel (int channel) const
{
    return valueOr (logged ("getDspPresetIndexForChannel").dspPresetIndices, channel, 0);
}

ada::Result<void> FakeDevice::setRoutings (const std::vector<ada::Routing>& routings)
{
    logged ("setRoutings").routings = routings;
    return {};
}

ada::Result<std::vector<ada::Routing>> FakeDevice::getRoutings() const
{
    return logged ("getRoutings").routings;
}

ada::Result<void> FakeDevice::updateFirmwareSegment (ada::FirmwareSegment segment, const std::vector<std::byte>& image)
{
    logged ("updateFirmwareSegment").firmwareImages.emplace_back (std::move (segment), image);
    return {};
}

ada::Result<void> FakeDevice::reset()
{
    ++logged ("reset").resetCount;
    return {};
}

ada::Result<void> FakeDevice::restoreFactoryDefaults()
{
    logged ("restoreFactoryDefaults");
    return ada::result::error ("factory defaults refused");
}

ada::Result<void> FakeDevice::setPhantomPowerForChannel (int channel, bool enabled)
{
    logged ("setPhantomPowerForChannel").phantomPower.insert_or_assign (channel, enabled);
    return {};
}

ada::Result<bool> FakeDevice::getPhantomPowerForChannel (int channel) const
{
    return valueOr (logged ("getPhantomPowerForChannel").phantomPower, channel, false);
}

ada::Result<void> FakeDevice::setHeadphoneMute (bool muted)
{
    logged ("setHeadphoneMute").headphoneMute = muted;
    return {};
}

ada::Result<bool> FakeDevice::getHeadphoneMute() const
{
    return logged ("getHeadphoneMute").headphoneMute;
}

ada::Result<void> FakeDevice::setEnvironmentVariable (const std::string& name, const std::string& value)
{
    logged ("setEnvironmentVariable").environment.insert_or_assign (name, value);
    return {};
}

ada::Result<std::optional<std::string>> FakeDevice::getEnvironmentVariable (const std::string& name) const
{
    const auto& environment = logged ("getEnvironmentVariable").environment;
    const auto found = environment.find (name);

    if (found == environment.end())
        return std::optional<std::string> {};

    return std::optional<std::string> { found->second };
}

ada::Result<ada::EnvironmentVariables> FakeDevice::getEnvironmentVariables() const
{
    return logged ("getEnvironmentVariables").environment;
}

ada::Result<void> FakeDevice::setPhantomPowerPersist (bool persist)
{
    logged ("setPhantomPowerPersist").phantomPowerPersist = persist;
    return {};
}

ada::Result<bool> FakeDevice::getPhantomPowerPersist() const
{
    return logged ("getPhantomPowerPersist").phantomPowerPersist;
}

ada::Result<void> FakeDevice::setGainHaloColour (ada::GainHaloState, ada::GainHaloColour)
{
    logged ("setGainHaloColour");
    return {};
}

ada::Result<ada::GainHaloColour> FakeDevice::getGainHaloColour (ada::GainHaloState) const
{
    logged ("getGainHaloColour");
    return ada::GainHaloColour {};
}

} // namespace testsupport
