#pragma once

#include "device/ChannelRoles.h"
#include "device/Mixer.h"

#include <ada/Device.h>

#include <juce_events/juce_events.h>

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace kalmora
{

/** The enhance filters of one preamp's channel as the device takes them: a preset reduced to
    device values. A plain value, used on any thread. */
struct FilterPreset
{
    float highPassFrequency = 1.0f;

    /** Bass, mid and treble, for filters 2, 3 and 4. */
    std::array<ada::FilterParameters, 3> bands;

    /** The device's DSP preset index of a built-in preset; none for an edited one. */
    std::optional<int> dspPresetIndex;
};

/** The built-in preset to run for a DSP preset index read from the device; none when the read
    failed. The presets live above this library, so the owner of the device hands this in. */
using FilterPresetForDeviceIndex = std::function<FilterPreset (std::optional<int> reportedIndex)>;

/** One connected Kalmora as the product sees it: the device handle, the model's facts, a meter
    poll and the model's mixer.

    Lives on the message thread: it is built, copied and destroyed there, and its owner (the arrival
    mediation for a short while, then the device mediator's copy) destroys it. The meters are read
    on the device's own task thread, at the refresh rate, so the message thread never waits for the
    device; levels reach the listeners on the message thread, and only when they differ from the
    last ones handed out. The facts and the mixer layout come from one product-id read and never
    change afterwards; a copy takes both from its source. */
class KalmoraDevice : public ada::Device
{
public:
    /** What the model fixes: its preamps, its channel strips and where each strip's meters sit in
        the device's meter list. Empty for a product id of neither model. */
    struct Info
    {
        std::set<PreampRole> preampRoles;
        std::set<MixerChannelRole> channelStripRoles;
        std::unordered_map<MixerChannelRole, std::vector<int>> channelStripMeteringIndices;
    };

    using LevelsByRole = std::unordered_map<MixerChannelRole, std::vector<utils::Level>>;

    /** Told the levels of each channel strip on the message thread: after the first poll, after
        every poll whose levels differ from the last ones told, and after the first poll that follows
        the adding of a listener or a (re)start. Readings that come faster than the message thread
        takes them are told one after another, oldest first. Silent meters cost the message thread
        nothing. */
    class MeteringListener
    {
    public:
        virtual ~MeteringListener() = default;
        virtual void onMeterLevelsUpdated (const LevelsByRole& levels) = 0;
    };

    /** Waits for one product-id read, which decides both the facts and the mixer layout; on a device
        that never stored filters, writes each preamp's current built-in preset from the given
        lookup (an empty lookup is a caller error, std::invalid_argument); then starts polling at
        the refresh rate. */
    KalmoraDevice (const ada::Device& device, const FilterPresetForDeviceIndex& presetForDeviceIndex);

    /** Takes the source's facts and mixer layout without asking the device and leaves its filters
        alone; starts with no listener and polls by itself. Message thread. */
    KalmoraDevice (const KalmoraDevice& other);

    KalmoraDevice& operator= (const KalmoraDevice&) = delete;

    /** Stops the poll (waiting for a reading under way) before anything else goes; levels still
        on their way to the message thread are dropped. */
    ~KalmoraDevice() override;

    /** Waits for the product id; a failed read is not a supported device. */
    static bool isKalmoraDevice (const ada::Device& device);

    /** Waits for the serial number; a failed read counts as empty (false). */
    bool isVirtual() const;

    const std::set<PreampRole>& getPreampRoles() const noexcept { return m_info.preampRoles; }
    const std::set<MixerChannelRole>& getChannelStripRoles() const noexcept { return m_info.channelStripRoles; }

    /** Throws std::out_of_range for a role the model has no strip for. */
    const std::vector<int>& getMeteringIndicesForChannelStripRole (MixerChannelRole role) const;

    static MixerChannelRole getCorrespondingChannelStripRole (PreampRole role) noexcept;

    static Info getInfoForPid (unsigned int productId);
    static Info getKalmoraOneInfo();
    static Info getKalmoraTwoInfo();

    Mixer& getMixer() noexcept { return m_mixer; }
    const Mixer& getMixer() const noexcept { return m_mixer; }

    /** (Re)starts the poll at the refresh rate. Message thread. */
    void startMetering();
    /** Stops the poll, waiting for a reading under way; no listener is told anything afterwards
        until the next start. Message thread. */
    void stopMetering();

    /** While on, new levels are kept for collectLevels instead of being posted to the message thread:
        meters that draw at their window's frames take them there, and a reading costs the message
        thread no wake-up of its own. Every reading is kept, so that no peak is lost, up to a second of
        them. Turning it off posts the readings that wait. Off at first. Message thread. */
    void setLevelsCollected (bool collected);
    /** Tells the listeners each reading that waits, oldest first, now (and only while metering).
        Message thread. */
    void collectLevels();

    /** A listener is stored at most once; only this object's listeners are touched. A listener
        added is told the levels of the next poll even when they have not changed. Message thread. */
    void addMeteringListener (MeteringListener& listener) const;
    void removeMeteringListener (MeteringListener& listener) const;

    /** Waits for the device's meters and sorts them by channel strip: what one poll hands out. Any
        thread but the device's own. */
    LevelsByRole readMeterLevels() const;

    /** Each strip gets the levels at its positions; a strip whose positions lie beyond the list gets
        as many zero levels instead. */
    LevelsByRole mapMeterLevelsToRoles (const std::vector<utils::Level>& levels) const;

    /** Writes the high-pass cascade of this frequency in Hz to filters 0 and 1 of the preamp's
        channel, without waiting. A frequency below the device's range still goes out: the device
        then runs those filters flat. */
    void setHighPassFrequency (PreampRole role, float frequency);

    /** Waits for filter 0 of the preamp's channel; a failed read gives the default section's 1 Hz. */
    float getHighPassFrequency (PreampRole role) const;

    /** Writes the high-pass cascade, the three bands and, for a built-in preset, the DSP preset
        index of the preamp's channel, in that order, without waiting. */
    void loadFilterParameters (const FilterPreset& preset, PreampRole role);

    /** Writes element k to filter firstFilterIndex + k of the preamp's channel, in order, without
        waiting. */
    template <typename FilterArray>
    void load (const FilterArray& filters, PreampRole role, int firstFilterIndex)
    {
        for (std::size_t k = 0; k < std::size (filters); ++k)
            setFilterParametersForChannel (role, firstFilterIndex + static_cast<int> (k), filters[k]);
    }

private:
    KalmoraDevice (const ada::Device& device, std::optional<unsigned int> productId,
                   const FilterPresetForDeviceIndex& presetForDeviceIndex);

    struct Delivery;

    void tellListeners (const LevelsByRole& levels);

    /** Each strip gets the levels at its positions; a strip whose positions lie beyond the list gets
        as many zero levels instead. */
    static LevelsByRole mapMeterLevelsToRoles (const Info& info, const std::vector<utils::Level>& levels);
    static LevelsByRole levelsOfReading (const Info& info, const ada::Result<std::vector<ada::MeterLevel>>& reading);

    Info m_info;
    mutable juce::ListenerList<MeteringListener> m_meteringListeners;
    Mixer m_mixer;

    /** Between the poll on the device's task thread and the listeners on the message thread. */
    std::shared_ptr<Delivery> m_delivery;
    ada::Device::MeterPollId m_pollId = 0;
};

std::set<PreampRole> getKalmoraOnePreampRoles();
std::set<MixerChannelRole> getKalmoraOneChannelStripRoles();
std::unordered_map<MixerChannelRole, std::vector<int>> getKalmoraOneChannelStripMeteringIndicesMap();
std::set<PreampRole> getKalmoraTwoPreampRoles();
std::set<MixerChannelRole> getKalmoraTwoChannelStripRoles();
std::unordered_map<MixerChannelRole, std::vector<int>> getKalmoraTwoChannelStripMeteringIndicesMap();

/** For each channel strip of the device, how many meters it has. */
std::unordered_map<MixerChannelRole, int> getNumMetersMap (const KalmoraDevice& device);
/** The same, from a model's facts, without a device. */
std::unordered_map<MixerChannelRole, int> getNumMetersMap (const KalmoraDevice::Info& info);

utils::Level getLevelFromMeterLevel (const ada::MeterLevel& meterLevel) noexcept;

/** The fourth-order high-pass cascade as two sections, whose q is the reciprocal of each section's
    Butterworth Q: that is what the device takes. */
std::vector<ada::FilterParameters> generateHighPassFilterParameters (float frequency);

/** Waits for filter 0 of channel 0. Only a device reporting the value uninitialised answers false;
    any other failure is logged and answers true, so that stored filters are never overwritten. */
bool filterParametersAreInitialised (const ada::Device& device);

/** For each preamp, waits for its DSP preset index and writes the preset the lookup gives for it
    (the lookup is told of a failed read). */
void reloadFilterParametersForCurrentPresets (KalmoraDevice& device,
                                              const FilterPresetForDeviceIndex& presetForDeviceIndex);

} // namespace kalmora
