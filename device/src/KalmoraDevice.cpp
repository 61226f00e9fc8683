#include "device/KalmoraDevice.h"

#include "device/DeviceConstants.h"

#include <ada/Errors.h>
#include <utils/Containers.h>
#include <utils/FilterDesign.h>

#include <algorithm>
#include <stdexcept>

namespace kalmora
{

namespace
{
    std::optional<unsigned int> readProductId (const ada::Device& device)
    {
        const auto pending = device.getProductId();
        const auto& productId = pending.get();
        if (! productId.has_value())
            return std::nullopt;

        return *productId;
    }

    // The layout must name the same strips as the facts, so an id of neither model gets none.
    MixerLayout getMixerLayoutForProductId (std::optional<unsigned int> productId)
    {
        if (! productId.has_value() || ! deviceConstants::supportedPids.contains (*productId))
            return {};

        return deviceConstants::getMixerLayoutForPid (*productId);
    }
} // namespace

std::set<PreampRole> getKalmoraOnePreampRoles()
{
    return { PreampRole::host };
}

std::set<MixerChannelRole> getKalmoraOneChannelStripRoles()
{
    return { MixerChannelRole::host, MixerChannelRole::loopback1, MixerChannelRole::loopback2, MixerChannelRole::aux,
             MixerChannelRole::showMix };
}

std::unordered_map<MixerChannelRole, std::vector<int>> getKalmoraOneChannelStripMeteringIndicesMap()
{
    return {
        { MixerChannelRole::host, { 12 } },        { MixerChannelRole::loopback1, { 2, 3 } },
        { MixerChannelRole::loopback2, { 4, 5 } }, { MixerChannelRole::aux, { 1 } },
        { MixerChannelRole::showMix, { 6, 7 } },
    };
}

std::set<PreampRole> getKalmoraTwoPreampRoles()
{
    return { PreampRole::host, PreampRole::guest };
}

std::set<MixerChannelRole> getKalmoraTwoChannelStripRoles()
{
    return { MixerChannelRole::host,      MixerChannelRole::guest, MixerChannelRole::loopback1,
             MixerChannelRole::loopback2, MixerChannelRole::aux,   MixerChannelRole::bluetooth,
             MixerChannelRole::showMix };
}

std::unordered_map<MixerChannelRole, std::vector<int>> getKalmoraTwoChannelStripMeteringIndicesMap()
{
    return {
        { MixerChannelRole::host, { 16 } },        { MixerChannelRole::guest, { 17 } },
        { MixerChannelRole::loopback1, { 6, 7 } }, { MixerChannelRole::loopback2, { 8, 9 } },
        { MixerChannelRole::aux, { 2, 3 } },       { MixerChannelRole::bluetooth, { 4, 5 } },
        { MixerChannelRole::showMix, { 10, 11 } },
    };
}

std::unordered_map<MixerChannelRole, int> getNumMetersMap (const KalmoraDevice& device)
{
    std::unordered_map<MixerChannelRole, int> result;
    for (const auto role : device.getChannelStripRoles())
        result.emplace (role, static_cast<int> (device.getMeteringIndicesForChannelStripRole (role).size()));

    return result;
}

std::unordered_map<MixerChannelRole, int> getNumMetersMap (const KalmoraDevice::Info& info)
{
    std::unordered_map<MixerChannelRole, int> result;
    for (const auto role : info.channelStripRoles)
        result.emplace (role, static_cast<int> (info.channelStripMeteringIndices.at (role).size()));

    return result;
}

utils::Level getLevelFromMeterLevel (const ada::MeterLevel& meterLevel) noexcept
{
    return meterLevel.level;
}

std::vector<ada::FilterParameters> generateHighPassFilterParameters (float frequency)
{
    constexpr int highPassOrder = 4;
    const auto order = utils::Bounded<int, utils::IsPositive>::create (highPassOrder);

    const auto qFactors = utils::calculateCascadingButterworthQFactors<float> (*order);

    std::vector<ada::FilterParameters> sections;
    for (const auto qFactor : qFactors.get())
        sections.push_back (ada::filters::HighPass { .frequency = frequency, .q = 1.0f / qFactor });

    return sections;
}

bool filterParametersAreInitialised (const ada::Device& device)
{
    const auto pending = device.getFilterParametersForChannel (0, 0);
    const auto& filter = pending.get();
    if (filter.has_value())
        return true;

    try
    {
        filter.error().throwException();
    }
    catch (const ada::UninitialisedValue&)
    {
        return false;
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("Caught exception when checking filterParametersAreInitialised: " +
                                  juce::String (e.what()));
    }

    return true;
}

void reloadFilterParametersForCurrentPresets (KalmoraDevice& device,
                                              const FilterPresetForDeviceIndex& presetForDeviceIndex)
{
    for (const auto role : device.getPreampRoles())
    {
        const auto pending = device.getDspPresetIndexForChannel (role);
        const auto& index = pending.get();
        device.loadFilterParameters (
            presetForDeviceIndex (index.has_value() ? std::optional<int> (*index) : std::nullopt), role);
    }
}

KalmoraDevice::KalmoraDevice (const ada::Device& device, const FilterPresetForDeviceIndex& presetForDeviceIndex)
    : KalmoraDevice (device, readProductId (device), presetForDeviceIndex)
{
}

KalmoraDevice::KalmoraDevice (const ada::Device& device, std::optional<unsigned int> productId,
                              const FilterPresetForDeviceIndex& presetForDeviceIndex)
    : ada::Device (device)
    , m_info (productId.has_value() ? getInfoForPid (*productId) : Info {})
    , m_mixer (device, getMixerLayoutForProductId (productId))
{
    if (! presetForDeviceIndex)
        throw std::invalid_argument ("KalmoraDevice needs a preset lookup for its filters");

    if (! filterParametersAreInitialised (*this))
        reloadFilterParametersForCurrentPresets (*this, presetForDeviceIndex);

    startMetering();
}

KalmoraDevice::KalmoraDevice (const KalmoraDevice& other)
    : ada::Device (other)
    , juce::Timer()
    , m_info (other.m_info)
    , m_mixer (other, other.m_mixer.getLayout())
{
    startMetering();
}

KalmoraDevice::~KalmoraDevice()
{
    stopTimer();
}

void KalmoraDevice::setHighPassFrequency (PreampRole role, float frequency)
{
    load (generateHighPassFilterParameters (frequency), role, 0);
}

float KalmoraDevice::getHighPassFrequency (PreampRole role) const
{
    const auto pending = getFilterParametersForChannel (role, 0);
    const auto& filter = pending.get();
    if (! filter.has_value())
        return ada::filters::HighPass {}.frequency;

    return std::visit ([] (const auto& alternative) { return alternative.frequency; }, *filter);
}

void KalmoraDevice::loadFilterParameters (const FilterPreset& preset, PreampRole role)
{
    setHighPassFrequency (role, preset.highPassFrequency);
    load (preset.bands, role, 2);
    if (preset.dspPresetIndex.has_value())
        setDspPresetIndexForChannel (role, *preset.dspPresetIndex);
}

bool KalmoraDevice::isKalmoraDevice (const ada::Device& device)
{
    return deviceConstants::supportedPids.contains (readProductId (device).value_or (0u));
}

bool KalmoraDevice::isVirtual() const
{
    const auto pending = getSerialNumber();
    const auto& serialNumber = pending.get();
    if (! serialNumber.has_value())
        return false;

    return juce::String (*serialNumber).startsWith (deviceConstants::virtualDeviceSerialPrefix);
}

const std::vector<int>& KalmoraDevice::getMeteringIndicesForChannelStripRole (MixerChannelRole role) const
{
    return m_info.channelStripMeteringIndices.at (role);
}

MixerChannelRole KalmoraDevice::getCorrespondingChannelStripRole (PreampRole role) noexcept
{
    return role == PreampRole::guest ? MixerChannelRole::guest : MixerChannelRole::host;
}

KalmoraDevice::Info KalmoraDevice::getInfoForPid (unsigned int productId)
{
    if (productId == ada::kalmoraTwoProductId)
        return getKalmoraTwoInfo();

    if (productId == ada::kalmoraOneProductId)
        return getKalmoraOneInfo();

    return {};
}

KalmoraDevice::Info KalmoraDevice::getKalmoraOneInfo()
{
    return { getKalmoraOnePreampRoles(), getKalmoraOneChannelStripRoles(),
             getKalmoraOneChannelStripMeteringIndicesMap() };
}

KalmoraDevice::Info KalmoraDevice::getKalmoraTwoInfo()
{
    return { getKalmoraTwoPreampRoles(), getKalmoraTwoChannelStripRoles(),
             getKalmoraTwoChannelStripMeteringIndicesMap() };
}

void KalmoraDevice::startMetering()
{
    startTimerHz (deviceConstants::refreshRateHz);
}

void KalmoraDevice::stopMetering()
{
    stopTimer();
}

void KalmoraDevice::addMeteringListener (MeteringListener& listener) const
{
    m_meteringListeners.add (&listener);
}

void KalmoraDevice::removeMeteringListener (MeteringListener& listener) const
{
    m_meteringListeners.remove (&listener);
}

KalmoraDevice::LevelsByRole KalmoraDevice::readMeterLevels() const
{
    const auto pending = getMeterLevels();
    const auto& readings = pending.get();

    // A failed read is an empty list: every strip then reads zero.
    std::vector<utils::Level> levels;
    if (readings.has_value())
    {
        levels.reserve (readings->size());
        std::ranges::transform (*readings, std::back_inserter (levels), getLevelFromMeterLevel);
    }

    return mapMeterLevelsToRoles (levels);
}

KalmoraDevice::LevelsByRole KalmoraDevice::mapMeterLevelsToRoles (const std::vector<utils::Level>& levels) const
{
    LevelsByRole result;
    for (const auto role : m_info.channelStripRoles)
    {
        const auto& indices = m_info.channelStripMeteringIndices.at (role);
        const auto largest = std::ranges::max (indices);
        if (static_cast<std::size_t> (largest) < levels.size())
            result.emplace (role, utils::vector::getValuesAtIndices (levels, indices));
        else
            result.emplace (role, std::vector<utils::Level> (indices.size(), utils::Level (0.0f)));
    }

    return result;
}

void KalmoraDevice::timerCallback()
{
    const auto levels = readMeterLevels();
    m_meteringListeners.call ([&levels] (MeteringListener& listener) { listener.onMeterLevelsUpdated (levels); });
}

} // namespace kalmora
