#pragma once

#include <ada/Device.h>
#include <utils/OneShotTimer.h>
#include <utils/TaskSequencer.h>

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kalmora
{

/** A Kalmora made in software, for automation: plugged in and out through
    ada::Ada::addVirtualDevice and removeVirtualDevice and reached through the handles discovery
    makes. It answers what the application asks of a Kalmora with fixed or stored values, makes
    meter readings that flicker one second in three, and ends an auto gain run a while after its
    latest start. Channels 0 and 1 exist; any other channel answers "Invalid channel".

    Made on any thread (the message thread, in the application); once added, the device library
    owns it and destroys it, on its discovery thread, when it is removed or when the library ends.
    Every operation, the end of a run and every listener call run on its own task thread, which
    alone touches its state. */
class VirtualDevice : public ada::Device::Implementation
{
public:
    struct Options
    {
        std::uint32_t productId = 0;

        /** The headphone mute it starts with; absent is not muted. */
        std::optional<bool> headphonesMuted;
    };

    /** Every virtual device's serial number starts with this. */
    static const juce::String serialNumberPrefix;

    /** How long after its latest start an auto gain run ends. */
    static constexpr utils::Seconds defaultAutoGainRunLength { 10.0 };

    /** The seconds field (0 to 59) of the local time now. Called on the device's task thread. */
    using SecondsOfTheMinute = std::function<int()>;

    /** The seconds field of juce::Time::getCurrentTime. */
    static int currentSecondsOfTheMinute();

    /** With the product's run length and the local clock. */
    explicit VirtualDevice (Options options);

    /** With a timer thread of its own ending the runs. */
    VirtualDevice (Options options, utils::Seconds autoGainRunLength, SecondsOfTheMinute secondsOfTheMinute);

    /** With the timer that ends the runs given; its shot may come on any thread. */
    VirtualDevice (Options options, utils::Seconds autoGainRunLength, SecondsOfTheMinute secondsOfTheMinute,
                   std::unique_ptr<utils::OneShotTimer> autoGainEnd);

    /** Stops the end-of-run timer, then its task thread: a pending end of run is never announced. */
    ~VirtualDevice() override;

    /** The prefix followed by a new UUID in 32 lower-case hexadecimal digits, fixed at construction. */
    const juce::String& getSerialNumberText() const noexcept { return m_serialNumber; }

    std::string serialNumber() const { return m_serialNumber.toStdString(); }

    const Options& getOptions() const noexcept { return m_options; }

    const utils::TaskSequencer& getTaskSequencer() const override { return m_taskSequencer; }

    ada::Result<unsigned int> getProductId() const override;
    ada::Result<std::string> getSerialNumber() const override;
    ada::Result<std::string> getFirmwareVersion() const override;
    ada::Result<std::string> getDriverVersion() const override;
    ada::Result<void> setSampleRate (utils::Hertz sampleRate) override;
    ada::Result<utils::Hertz> getSampleRate() const override;
    ada::Result<void> setMixerLevel (ada::MixId mix, ada::ChannelId channel, const utils::Level& level) override;
    ada::Result<utils::Level> getMixerLevel (ada::MixId mix, ada::ChannelId channel) const override;
    ada::Result<void> setMixerMute (ada::MixId mix, ada::ChannelId channel, bool muted) override;
    ada::Result<bool> getMixerMute (ada::MixId mix, ada::ChannelId channel) const override;
    ada::Result<std::vector<ada::MeterLevel>> getMeterLevels() const override;
    ada::Result<void> startAutoGainForChannel (int channel) override;
    ada::Result<void> cancelAutoGainForChannel (int channel) override;
    ada::Result<bool> isAutoGainInProgressForChannel (int channel) const override;
    ada::Result<ada::AutoGainResult> getAutoGainResultForChannel (int channel) const override;
    ada::Result<utils::Level> getAutoGainTargetLevel() const override;
    ada::Result<void> setPreampMuteForChannel (int channel, bool muted) override;
    ada::Result<bool> getPreampMuteForChannel (int channel) const override;
    ada::Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override;
    ada::Result<utils::Level> getPreampGainForChannel (int channel) const override;
    ada::Result<void> setDspForChannel (int channel, bool enabled) override;
    ada::Result<bool> getDspForChannel (int channel) const override;
    ada::Result<void> setDspPresetIndexForChannel (int channel, int presetIndex) override;
    ada::Result<int> getDspPresetIndexForChannel (int channel) const override;
    ada::Result<void> updateFirmwareSegment (ada::FirmwareSegment segment, const std::vector<std::byte>& image) override;
    ada::Result<bool> getFirmwareIsEncrypted() const override;
    ada::Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    ada::Result<bool> getPhantomPowerForChannel (int channel) const override;
    ada::Result<void> setMainOutputMute (bool muted) override;
    ada::Result<bool> getMainOutputMute() const override;
    ada::Result<void> setHeadphoneMute (bool muted) override;
    ada::Result<bool> getHeadphoneMute() const override;

private:
    static constexpr int numberOfChannels = 2;
    static constexpr int numberOfMeterReadings = 100;

    template <typename T>
    using PerChannel = std::array<T, numberOfChannels>;

    void announceEndOfAutoGainRun();

    Options m_options;
    juce::String m_serialNumber;
    utils::Hertz m_sampleRate = 48000;
    bool m_mainOutputMuted = false;
    bool m_headphonesMuted;
    PerChannel<bool> m_preampMuted {};
    PerChannel<utils::Level> m_preampGain { utils::Level (0.0f), utils::Level (0.0f) };
    PerChannel<bool> m_dspEnabled {};
    PerChannel<bool> m_phantomPowerEnabled {};
    std::int32_t m_autoGainChannel = 0;

    const utils::Seconds m_autoGainRunLength;
    const SecondsOfTheMinute m_secondsOfTheMinute;

    // Its own, used on the task thread only: the framework's shared generator would race with
    // the message thread.
    mutable juce::Random m_random;

    // Set first by the destructor: from then on no task restarts the timer or announces a run.
    std::atomic<bool> m_closing { false };

    // Its shot pushes onto the sequencer; released by the destructor before it.
    std::unique_ptr<utils::OneShotTimer> m_autoGainEnd;

    // Last, so that it goes first among the members: its thread is joined and queued calls
    // dropped before the members they read.
    utils::TaskSequencer m_taskSequencer;
};

} // namespace kalmora
