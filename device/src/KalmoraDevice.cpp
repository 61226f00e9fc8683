/*
 * Wraps an ada::Device for the two Kalmora models. The product id picks an Info (preamp roles,
 * channel-strip roles and the meter indices that feed each strip) and a mixer layout. Construction
 * reloads the filters from the preset lookup when the device reports them uninitialised. Metering
 * runs as a poll on the device's task thread whose callback holds only the shared Delivery, which
 * turns each reading into levels per role, queues it, and either posts it to the message thread or
 * keeps it for collectLevels. Each device, copies included, has its own Delivery and poll, and the
 * metering calls must run on the message thread.
 */
#include "device/KalmoraDevice.h"

#include "device/DeviceConstants.h"

#include <ada/Errors.h>
#include <utils/Containers.h>
#include <utils/FilterDesign.h>
#include <utils/FrameworkListeners.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace kalmora
{

/** Between the poll and the listeners. The task thread leaves each new reading here; it is posted to
    the message thread unless the owner's listeners collect it at their own frames. The task thread's
    end also keeps the last levels handed over and whether the next poll must hand its levels over anyway. */
struct KalmoraDevice::Delivery
{
    Delivery (KalmoraDevice& ownerToTell, Info facts)
        : owner (ownerToTell)
        , info (std::move (facts))
    {
    }

    KalmoraDevice& owner;
    const Info info;
    /** Message thread only: false once the owner stopped metering, or ended. */
    bool metering = false;

    // Set by startMetering and addMeteringListener so that the next reading is handed over even
    // when it equals lastTold; take clears it with exchange, so one set flag forces exactly one
    // reading through.
    std::atomic<bool> tellNextPoll { true };
    /** The device's task thread only. */
    std::optional<LevelsByRole> lastTold;

    std::mutex lock;
    /** Under the lock: the readings not yet told, oldest first (each one, so that no peak is lost),
        whether they are collected, and whether a post that tells them is on its way. */
    std::deque<LevelsByRole> waiting;
    bool collected = false;
    bool posted = false;

    /** A second of readings: a collector that stays away longer loses the oldest. */
    static constexpr auto mostWaiting = static_cast<std::size_t> (deviceConstants::refreshRateHz);

    /** On the device's task thread, for each reading. */
    static void take (const std::shared_ptr<Delivery>& delivery, const ada::Result<std::vector<ada::MeterLevel>>& reading)
    {
        auto levels = levelsOfReading (delivery->info, reading);
        // The exchange runs first, so a forced reading always clears the flag; otherwise a reading
        // equal to the last one handed over stops here. For example, with two identical silent
        // readings in a row the second returns here and nothing is posted.
        if (! delivery->tellNextPoll.exchange (false) && delivery->lastTold == levels)
            return;
        delivery->lastTold = levels;

        bool post = false;
        {
            const std::scoped_lock held (delivery->lock);
            // At a full queue the oldest reading is dropped before the new one goes in.
            if (delivery->waiting.size() == mostWaiting)
                delivery->waiting.pop_front();
            delivery->waiting.push_back (std::move (levels));
            // A post goes out only while nobody collects and none is already pending; the exchange
            // marks it pending in the same locked step, so readings that arrive before it runs
            // ride on that one post.
            post = ! delivery->collected && ! std::exchange (delivery->posted, true);
        }
        if (post)
            postTelling (delivery);
    }

    /** Message thread. */
    static void setCollected (const std::shared_ptr<Delivery>& delivery, bool collected)
    {
        bool post = false;
        {
            const std::scoped_lock held (delivery->lock);
            delivery->collected = collected;
            // Handing collection back to posts flushes what collectors left behind; otherwise
            // those readings would wait until the next reading posts. Switching collection on
            // posts nothing and leaves the queue for collectLevels.
            post = ! collected && ! delivery->waiting.empty() && ! std::exchange (delivery->posted, true);
        }
        // Posted rather than told here: the caller may be a meter in the middle of stopping.
        if (post)
            postTelling (delivery);
    }

    /** Message thread: the waiting readings, in order, to the owner's listeners while it meters. */
    void tellWaiting()
    {
        std::deque<LevelsByRole> readings;
        {
            const std::scoped_lock held (lock);
            // Swapping empties the queue under the lock, and the listeners are then told without
            // it, so take is never blocked by a listener and readings arriving meanwhile wait for
            // the next telling.
            readings.swap (waiting);
        }
        for (const auto& levels : readings)
        {
            // A listener may stop the metering.
            if (! metering)
                return;
            owner.tellListeners (levels);
        }
    }

    static void postTelling (const std::shared_ptr<Delivery>& delivery)
    {
        // The lambda holds a weak_ptr, so a queued call does not keep the Delivery alive and does
        // nothing once every shared owner of it is gone.
        juce::MessageManager::callAsync (
            [weak = std::weak_ptr<Delivery> (delivery)]
            {
                const auto alive = weak.lock();
                if (alive == nullptr)
                    return;
                {
                    const std::scoped_lock held (alive->lock);
                    // Cleared before telling, so a reading taken while the listeners run posts
                    // again instead of being stranded.
                    alive->posted = false;
                }
                alive->tellWaiting();
            });
    }
};

namespace
{
    std::optional<unsigned int> readProductId (const ada::Device& device)
    {
        const auto pending = device.getProductId();
        const auto& productId = pending.get();
        // A failed read yields std::nullopt.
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

// Indices into the list of meter readings, one or two per strip; when a strip's largest index is
// not below the reading's length, mapMeterLevelsToRoles gives that strip zeros.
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

// Counts each strip's meter indices, for example 2 for loopback1 and 1 for host on either model.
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
    // at throws std::out_of_range if a role has no entry for its indices.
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
    // A fourth-order Butterworth high-pass built as a cascade: one HighPass per Q factor the
    // utility returns, each with the reciprocal of that factor as its q, and all at the same
    // frequency.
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
    // Only the first filter of channel 0 is probed, and its state decides for the whole device.
    const auto pending = device.getFilterParametersForChannel (0, 0);
    const auto& filter = pending.get();
    if (filter.has_value())
        return true;

    // The error is rethrown only to tell its kind. ada::UninitialisedValue means the filters must
    // be reloaded. Any other std::exception is logged and counted as initialised, so the device's
    // filters are not overwritten. Exceptions that don't derive from std::exception propagate.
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
        // A failed read becomes std::nullopt, which leaves the choice of preset to the lookup.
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

// m_info and the mixer layout both come from the same product id, so an unknown or unread id gives
// an empty Info and an empty layout, with no strips in either.
KalmoraDevice::KalmoraDevice (const ada::Device& device, std::optional<unsigned int> productId,
                              const FilterPresetForDeviceIndex& presetForDeviceIndex)
    : ada::Device (device)
    , m_info (productId.has_value() ? getInfoForPid (*productId) : Info {})
    , m_mixer (device, getMixerLayoutForProductId (productId))
    , m_delivery (std::make_shared<Delivery> (*this, m_info))
{
    // Checked before any filter is written.
    if (! presetForDeviceIndex)
        throw std::invalid_argument ("KalmoraDevice needs a preset lookup for its filters");

    // Filters are written only when the device reports them uninitialised; initialised filters are
    // kept as they are.
    if (! filterParametersAreInitialised (*this))
        reloadFilterParametersForCurrentPresets (*this, presetForDeviceIndex);

    // Metering starts here, so construction must run on the message thread.
    startMetering();
}

// The copy gets its own Delivery and poll instead of sharing the other's, so its listeners and
// queue are separate; like the other constructors it must run on the message thread.
KalmoraDevice::KalmoraDevice (const KalmoraDevice& other)
    : ada::Device (other)
    , m_info (other.m_info)
    , m_mixer (other, other.m_mixer.getLayout())
    , m_delivery (std::make_shared<Delivery> (*this, m_info))
{
    startMetering();
}

KalmoraDevice::~KalmoraDevice()
{
    // stopMetering clears both metering and the queue, so a post still queued tells nothing to
    // this device's listeners.
    stopMetering();
}

void KalmoraDevice::setHighPassFrequency (PreampRole role, float frequency)
{
    // The high-pass sections go to filter slot 0 of the preamp's channel; loadFilterParameters
    // puts the preset bands from slot 2.
    load (generateHighPassFilterParameters (frequency), role, 0);
}

float KalmoraDevice::getHighPassFrequency (PreampRole role) const
{
    const auto pending = getFilterParametersForChannel (role, 0);
    const auto& filter = pending.get();
    // A failed read reports the default HighPass frequency instead of an error.
    if (! filter.has_value())
        return ada::filters::HighPass {}.frequency;

    // Every filter alternative has a frequency field, so the filter in slot 0 is reported whatever
    // its kind.
    return std::visit ([] (const auto& alternative) { return alternative.frequency; }, *filter);
}

void KalmoraDevice::loadFilterParameters (const FilterPreset& preset, PreampRole role)
{
    setHighPassFrequency (role, preset.highPassFrequency);
    load (preset.bands, role, 2);
    // The index is written only when the preset has one; otherwise the device keeps its current
    // index.
    if (preset.dspPresetIndex.has_value())
        setDspPresetIndexForChannel (role, *preset.dspPresetIndex);
}

bool KalmoraDevice::isKalmoraDevice (const ada::Device& device)
{
    // A failed id read is looked up as 0.
    return deviceConstants::supportedPids.contains (readProductId (device).value_or (0u));
}

bool KalmoraDevice::isVirtual() const
{
    const auto pending = getSerialNumber();
    const auto& serialNumber = pending.get();
    // A device whose serial cannot be read counts as not virtual.
    if (! serialNumber.has_value())
        return false;

    return juce::String (*serialNumber).startsWith (deviceConstants::virtualDeviceSerialPrefix);
}

const std::vector<int>& KalmoraDevice::getMeteringIndicesForChannelStripRole (MixerChannelRole role) const
{
    // at throws std::out_of_range for a role this model has no strip for, and for every role when
    // the id was unknown.
    return m_info.channelStripMeteringIndices.at (role);
}

MixerChannelRole KalmoraDevice::getCorrespondingChannelStripRole (PreampRole role) noexcept
{
    // Every preamp role other than guest maps to the host strip.
    return role == PreampRole::guest ? MixerChannelRole::guest : MixerChannelRole::host;
}

KalmoraDevice::Info KalmoraDevice::getInfoForPid (unsigned int productId)
{
    if (productId == ada::kalmoraTwoProductId)
        return getKalmoraTwoInfo();

    if (productId == ada::kalmoraOneProductId)
        return getKalmoraOneInfo();

    // An unknown id gives an empty Info: no preamp roles, no strips and no metering indices.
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
    JUCE_ASSERT_MESSAGE_THREAD
    stopMetering();
    m_delivery->metering = true;
    m_delivery->tellNextPoll = true;
    // The callback captures the shared Delivery, not this, and runs take on the device's task
    // thread every 1/refreshRateHz seconds.
    m_pollId = startMeterPoll (utils::Seconds (1.0 / deviceConstants::refreshRateHz),
                               [delivery = m_delivery] (ada::Result<std::vector<ada::MeterLevel>>&& reading)
                               { Delivery::take (delivery, reading); });
}

void KalmoraDevice::stopMetering()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopMeterPoll (std::exchange (m_pollId, 0));
    m_delivery->metering = false;
    // The poll has ended: readings it left are from before, and a restart starts afresh.
    const std::scoped_lock held (m_delivery->lock);
    m_delivery->waiting.clear();
}

void KalmoraDevice::setLevelsCollected (bool collected)
{
    // With true, take stops posting and readings queue until collectLevels. With false, posts
    // resume, and one goes out at once for anything already queued.
    JUCE_ASSERT_MESSAGE_THREAD
    Delivery::setCollected (m_delivery, collected);
}

void KalmoraDevice::collectLevels()
{
    // Runs the listeners on the caller's frame, oldest reading first, and leaves the queue empty.
    JUCE_ASSERT_MESSAGE_THREAD
    m_delivery->tellWaiting();
}

void KalmoraDevice::addMeteringListener (MeteringListener& listener) const
{
    m_meteringListeners.add (&listener);
    // A new listener gets a reading even when the levels have not changed since the last one told.
    m_delivery->tellNextPoll = true;
}

void KalmoraDevice::removeMeteringListener (MeteringListener& listener) const
{
    m_meteringListeners.remove (&listener);
}

void KalmoraDevice::tellListeners (const LevelsByRole& levels)
{
    utils::callFrameworkListeners (m_meteringListeners,
                                   [&levels] (MeteringListener& listener) { listener.onMeterLevelsUpdated (levels); });
}

KalmoraDevice::LevelsByRole KalmoraDevice::readMeterLevels() const
{
    const auto pending = getMeterLevels();
    // Reads once, outside the poll, and touches neither the queue nor the listeners.
    return levelsOfReading (m_info, pending.get());
}

KalmoraDevice::LevelsByRole KalmoraDevice::levelsOfReading (const Info& info,
                                                            const ada::Result<std::vector<ada::MeterLevel>>& reading)
{
    // A failed read is an empty list: every strip then reads zero.
    std::vector<utils::Level> levels;
    if (reading.has_value())
    {
        levels.reserve (reading->size());
        std::ranges::transform (*reading, std::back_inserter (levels), getLevelFromMeterLevel);
    }

    return mapMeterLevelsToRoles (info, levels);
}

KalmoraDevice::LevelsByRole KalmoraDevice::mapMeterLevelsToRoles (const std::vector<utils::Level>& levels) const
{
    return mapMeterLevelsToRoles (m_info, levels);
}

KalmoraDevice::LevelsByRole KalmoraDevice::mapMeterLevelsToRoles (const Info& info,
                                                                  const std::vector<utils::Level>& levels)
{
    LevelsByRole result;
    for (const auto role : info.channelStripRoles)
    {
        const auto& indices = info.channelStripMeteringIndices.at (role);
        // Each strip is taken whole or not at all: if its largest index lies past the reading,
        // every one of its levels is zero. For example, the One's host strip reads index 12, so a
        // 10-level reading gives host {0} while loopback1 still gets levels 2 and 3.
        const auto largest = std::ranges::max (indices);
        if (static_cast<std::size_t> (largest) < levels.size())
            result.emplace (role, utils::vector::getValuesAtIndices (levels, indices));
        else
            result.emplace (role, std::vector<utils::Level> (indices.size(), utils::Level (0.0f)));
    }

    return result;
}

} // namespace kalmora
