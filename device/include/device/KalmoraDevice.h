#pragma once

#include "device/ChannelRoles.h"
#include "device/Mixer.h"

#include <ada/Device.h>

#include <juce_events/juce_events.h>

#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace kalmora
{

/** One connected Kalmora as the product sees it: the device handle, the model's facts, a meter
    poll and the model's mixer.

    Lives on the message thread: it is built, polled, copied and destroyed there, and its owner (the
    arrival mediation for a short while, then the device mediator's copy) destroys it. The facts and
    the mixer layout come from one product-id read and never change afterwards; a copy takes both
    from its source. */
class KalmoraDevice : public ada::Device, private juce::Timer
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

    /** Told the levels of each channel strip after every poll, on the message thread. */
    class MeteringListener
    {
    public:
        virtual ~MeteringListener() = default;
        virtual void onMeterLevelsUpdated (const LevelsByRole& levels) = 0;
    };

    /** Waits for one product-id read, which decides both the facts and the mixer layout, then starts
        polling at the refresh rate. */
    explicit KalmoraDevice (const ada::Device& device);

    /** Takes the source's facts and mixer layout without asking the device; starts with no listener
        and polls by itself. */
    KalmoraDevice (const KalmoraDevice& other);

    KalmoraDevice& operator= (const KalmoraDevice&) = delete;

    /** Stops the poll before anything else goes. */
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

    /** (Re)starts the poll at the refresh rate. */
    void startMetering();
    void stopMetering();

    /** A listener is stored at most once; only this object's listeners are touched. */
    void addMeteringListener (MeteringListener& listener) const;
    void removeMeteringListener (MeteringListener& listener) const;

    /** Waits for the device's meters and sorts them by channel strip: what one poll hands out. */
    LevelsByRole readMeterLevels() const;

    /** Each strip gets the levels at its positions; a strip whose positions lie beyond the list gets
        as many zero levels instead. */
    LevelsByRole mapMeterLevelsToRoles (const std::vector<utils::Level>& levels) const;

private:
    KalmoraDevice (const ada::Device& device, std::optional<unsigned int> productId);

    void timerCallback() override;

    Info m_info;
    mutable juce::ListenerList<MeteringListener> m_meteringListeners;
    Mixer m_mixer;
};

std::set<PreampRole> getKalmoraOnePreampRoles();
std::set<MixerChannelRole> getKalmoraOneChannelStripRoles();
std::unordered_map<MixerChannelRole, std::vector<int>> getKalmoraOneChannelStripMeteringIndicesMap();
std::set<PreampRole> getKalmoraTwoPreampRoles();
std::set<MixerChannelRole> getKalmoraTwoChannelStripRoles();
std::unordered_map<MixerChannelRole, std::vector<int>> getKalmoraTwoChannelStripMeteringIndicesMap();

/** For each channel strip of the device, how many meters it has. */
std::unordered_map<MixerChannelRole, int> getNumMetersMap (const KalmoraDevice& device);

utils::Level getLevelFromMeterLevel (const ada::MeterLevel& meterLevel) noexcept;

} // namespace kalmora
