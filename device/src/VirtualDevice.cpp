/*
 * Implements the ada device calls without hardware. Ids, versions and a serial unique to each
 * instance come from options and constants. Sample rate, output mutes and preamp mutes are kept in
 * members, while several other setters only check the channel. Meter levels are random on every
 * third second of the minute. Starting auto-gain arms a one-shot timer whose expiry pushes a task
 * onto the task sequencer, and that task tells listeners the run has ended; the destructor flags
 * closing, waits out the sequencer and only then stops the timer.
 */
#include "device/VirtualDevice.h"

#include "device/FirmwareConstants.h"

#include <autogain/Target.h>

#include <memory>
#include <utility>

namespace kalmora
{

namespace
{
    // Only channels 0 and 1 exist; each per-channel call checks this before indexing its
    // per-channel members.
    bool isKnownChannel (int channel) noexcept
    {
        return channel == 0 || channel == 1;
    }

    std::unexpected<ada::Error> invalidChannel()
    {
        return ada::result::error ("Invalid channel");
    }
} // namespace

// Every serial is this prefix followed by a fresh Uuid, so each instance's serial differs.
const juce::String VirtualDevice::serialNumberPrefix { "virtual" };

int VirtualDevice::currentSecondsOfTheMinute()
{
    return juce::Time::getCurrentTime().getSeconds();
}

VirtualDevice::VirtualDevice (Options options)
    : VirtualDevice (options, defaultAutoGainRunLength, currentSecondsOfTheMinute)
{
}

// Run length and clock are passed in; the timer defaults to a thread one-shot timer.
VirtualDevice::VirtualDevice (Options options, utils::Seconds autoGainRunLength, SecondsOfTheMinute secondsOfTheMinute)
    : VirtualDevice (options, autoGainRunLength, std::move (secondsOfTheMinute),
                     std::make_unique<utils::ThreadOneShotTimer>())
{
}

VirtualDevice::VirtualDevice (Options options, utils::Seconds autoGainRunLength, SecondsOfTheMinute secondsOfTheMinute,
                              std::unique_ptr<utils::OneShotTimer> autoGainEnd)
    : m_options (options)
    , m_serialNumber (serialNumberPrefix + juce::Uuid().toString())
    , m_headphonesMuted (options.headphonesMuted.value_or (false))
    , m_autoGainRunLength (autoGainRunLength)
    , m_secondsOfTheMinute (std::move (secondsOfTheMinute))
    , m_autoGainEnd (std::move (autoGainEnd))
{
}

VirtualDevice::~VirtualDevice()
{
    // Set before the barrier, so tasks that run after it skip both the announcement and any
    // restart of the timer.
    m_closing = true;

    // A task running or queued now may still restart the timer; once this barrier has run, every
    // later task sees the flag and leaves the timer alone, so it can be stopped for good.
    if (! m_taskSequencer.isCurrentThread())
        m_taskSequencer.push ([] {}).wait();

    m_autoGainEnd->stop();
    m_autoGainEnd.reset();
}

void VirtualDevice::announceEndOfAutoGainRun()
{
    // A closing device tells no listener.
    if (m_closing)
        return;

    // Only the end of a run is ever announced, and always for the channel started last.
    notifyListeners (&ada::DeviceListener::onAutoGainInProgressChanged, m_autoGainChannel, false);
}

ada::Result<unsigned int> VirtualDevice::getProductId() const
{
    return m_options.productId;
}

ada::Result<std::string> VirtualDevice::getSerialNumber() const
{
    return serialNumber();
}

ada::Result<std::string> VirtualDevice::getFirmwareVersion() const
{
    return firmwareConstant::embeddedFirmwareVersion.toStdString();
}

ada::Result<std::string> VirtualDevice::getDriverVersion() const
{
    return std::string ("1.2.3.4");
}

ada::Result<void> VirtualDevice::setSampleRate (utils::Hertz sampleRate)
{
    m_sampleRate = sampleRate;
    return {};
}

ada::Result<utils::Hertz> VirtualDevice::getSampleRate() const
{
    return m_sampleRate;
}

ada::Result<void> VirtualDevice::setMixerLevel (ada::MixId, ada::ChannelId, const utils::Level&)
{
    return {};
}

ada::Result<utils::Level> VirtualDevice::getMixerLevel (ada::MixId, ada::ChannelId) const
{
    return utils::Level (1.0f);
}

ada::Result<void> VirtualDevice::setMixerMute (ada::MixId, ada::ChannelId, bool)
{
    return {};
}

ada::Result<bool> VirtualDevice::getMixerMute (ada::MixId, ada::ChannelId) const
{
    return false;
}

ada::Result<std::vector<ada::MeterLevel>> VirtualDevice::getMeterLevels() const
{
    // On the other seconds the default-constructed readings are returned.
    std::vector<ada::MeterLevel> readings (numberOfMeterReadings);

    // The meters move one second in three and rest at silence in between.
    if (m_secondsOfTheMinute() % 3 == 0)
    {
        for (auto& reading : readings)
        {
            const auto first = m_random.nextFloat();
            const auto second = m_random.nextFloat();
            const auto third = m_random.nextFloat();
            // Each level is 1.25 times the product of three values in [0, 1), so it falls in [0,
            // 1.25) and leans toward quiet: 0.8, 0.5 and 0.5 give 0.25.
            reading.level = utils::Level (first * 1.25f * second * third);
        }
    }

    return readings;
}

ada::Result<void> VirtualDevice::startAutoGainForChannel (int channel)
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    // Starting again, on either channel, replaces the channel whose end is announced.
    m_autoGainChannel = channel;

    if (! m_closing)
        m_autoGainEnd->start (m_autoGainRunLength,
                              [this] { m_taskSequencer.push ([this] { announceEndOfAutoGainRun(); }); });

    return {};
}

ada::Result<void> VirtualDevice::cancelAutoGainForChannel (int channel)
{
    // The run still ends when its time is up.
    if (! isKnownChannel (channel))
        return invalidChannel();

    return {};
}

ada::Result<bool> VirtualDevice::isAutoGainInProgressForChannel (int channel) const
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    // No run is ever reported in progress, and every result is failure.
    return false;
}

ada::Result<ada::AutoGainResult> VirtualDevice::getAutoGainResultForChannel (int channel) const
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return ada::AutoGainResult::failure;
}

ada::Result<utils::Level> VirtualDevice::getAutoGainTargetLevel() const
{
    // The default auto-gain target's level, the same on every call.
    return autoGain::Target (autoGain::Target::defaultTarget).getLevel();
}

ada::Result<void> VirtualDevice::setPreampMuteForChannel (int channel, bool muted)
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    // The channel is 0 or 1 here.
    m_preampMuted[static_cast<std::size_t> (channel)] = muted;
    return {};
}

ada::Result<bool> VirtualDevice::getPreampMuteForChannel (int channel) const
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return m_preampMuted[static_cast<std::size_t> (channel)];
}

ada::Result<void> VirtualDevice::setPreampGainForChannel (int channel, const utils::Level&)
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return {};
}

ada::Result<utils::Level> VirtualDevice::getPreampGainForChannel (int channel) const
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return m_preampGain[static_cast<std::size_t> (channel)];
}

ada::Result<void> VirtualDevice::setDspForChannel (int channel, bool)
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return {};
}

ada::Result<bool> VirtualDevice::getDspForChannel (int channel) const
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return m_dspEnabled[static_cast<std::size_t> (channel)];
}

ada::Result<void> VirtualDevice::setDspPresetIndexForChannel (int channel, int)
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return {};
}

ada::Result<int> VirtualDevice::getDspPresetIndexForChannel (int channel) const
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return 0;
}

ada::Result<void> VirtualDevice::updateFirmwareSegment (ada::FirmwareSegment, const std::vector<std::byte>&)
{
    return {};
}

ada::Result<bool> VirtualDevice::getFirmwareIsEncrypted() const
{
    return false;
}

ada::Result<void> VirtualDevice::setPhantomPowerForChannel (int channel, bool)
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return {};
}

ada::Result<bool> VirtualDevice::getPhantomPowerForChannel (int channel) const
{
    if (! isKnownChannel (channel))
        return invalidChannel();

    return m_phantomPowerEnabled[static_cast<std::size_t> (channel)];
}

ada::Result<void> VirtualDevice::setMainOutputMute (bool muted)
{
    m_mainOutputMuted = muted;
    return {};
}

ada::Result<bool> VirtualDevice::getMainOutputMute() const
{
    return m_mainOutputMuted;
}

ada::Result<void> VirtualDevice::setHeadphoneMute (bool muted)
{
    m_headphonesMuted = muted;
    return {};
}

ada::Result<bool> VirtualDevice::getHeadphoneMute() const
{
    return m_headphonesMuted;
}

} // namespace kalmora
