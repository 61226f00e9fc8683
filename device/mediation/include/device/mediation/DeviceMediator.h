#pragma once

#include <device/DeviceConstants.h>
#include <device/DeviceIdentity.h>
#include <device/KalmoraDevice.h>
#include <device/Mixer.h>
#include <enhance/EnhancePresetModel.h>
#include <model/Model.h>
#include <trelvane/MessageThreadTimer.h>
#include <utils/OneShotTimer.h>

#include <ada/Device.h>
#include <ada/DeviceListener.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kalmora
{

class DeviceEnhancePresetMediator;

/** A copy of the firmware image this program carries for that model; empty for any other type, and
    for every type in a build that carries no real images. */
juce::MemoryBlock getBinaryFirmwareDataForDeviceType (deviceConstants::DeviceType type);

/** Where the firmware update takes its images: the program's own, unless a test brings another. */
using FirmwareImageSource = std::function<juce::MemoryBlock (deviceConstants::DeviceType)>;

/** How long the firmware update waits, and on what clock. The defaults are the product's; tests pass
    shorter waits, or a clock of their own. */
struct DeviceUpdateTiming
{
    /** From the start of an update until the update flag is cleared if the device has not come back. */
    std::chrono::milliseconds updateTimeout { std::chrono::seconds (30) };

    /** From the start of an update until the image is written and the device reset. */
    std::chrono::milliseconds firmwareWriteDelay { 1000 };

    /** Makes each of the update's two timers, whose shots must come on the message thread. */
    std::function<std::unique_ptr<utils::OneShotTimer>()> makeTimer = trelvane::MessageThreadTimer::make;
};

/** Keeps the state model and the one mirrored product device in step, both ways: the device's
    state is copied into the model when it is set, every change the user makes in the model becomes
    one device operation, and every change the device reports is written back into the model with
    this mediator's own model callbacks off, so that nothing is echoed to the device.

    Lives on the message thread and is owned (by value) by the arrival mediation, which destroys it.
    Device callbacks come on the device's task thread and only post to the message thread; a posted
    task that runs after this object has gone does nothing. */
class DeviceMediator : public Model::Listener,
                       public EnhancePresetModel::Listener,
                       public ada::DeviceListener,
                       public KalmoraDevice::MeteringListener,
                       private Model::MeterLevelsSource
{
public:
    explicit DeviceMediator (DeviceUpdateTiming timing = {},
                             FirmwareImageSource firmwareImages = getBinaryFirmwareDataForDeviceType);
    ~DeviceMediator() override;

    DeviceMediator (const DeviceMediator&) = delete;
    DeviceMediator& operator= (const DeviceMediator&) = delete;

    /** Takes its own handle on that tree and listens to it (and no longer to the former one). */
    void setModel (const Model& model);

    /** Mirrors a newly arrived device: its identity, and unless it needs an update, its
        make-up, its state and its events. Ends any device update under way. */
    void setDevice (const KalmoraDevice& device);

    /** Removes the model's device subtree and forgets the device. */
    void clearDevice();

    bool hasDevice() const noexcept { return m_device.has_value(); }

    /** The held device; asking with none held is a caller error (std::logic_error). */
    const KalmoraDevice& getDevice() const;

    /** Runs the function now with this mediator's model callbacks off. */
    void callSynchronouslyIgnoringModelCallbacks (const std::function<void()>& function);

    /** Posts the function to the message thread; it runs there with this mediator's model
        callbacks off, unless this mediator has gone by then. Any thread. */
    void callAsyncIgnoringModelCallbacks (const std::function<void()>& function);

    /** Copies the held device's state into the model (callers switch the model callbacks off). */
    void copyDeviceStateToModel();

    /** Adds the gain, in decibels, to every preamp's gain in the model, which sends each to the
        device. No limit is applied: the device keeps to its own range. */
    void applyGainToPreamps (const utils::Level& gain);

    /** Whether the held device's last auto gain run on that channel succeeded; false when the
        read fails or no device is held. */
    bool wasAutoGainSuccessful (int channel) const;

    /** Stops hearing the held device's events and meters. */
    void removeSelfAsListenerToDevice();

    /** Writes the built-in image to the held device when the model says its firmware needs it and
        there is an image for it. */
    void updateDeviceFirmware();

    //==========================================================================
    void modelDeviceUpdateStarted() override;
    void modelAutoGainTargetChanged() override;
    void modelMixerGainLevelChanged (MixerChannelRole role) override;
    void modelMixerMuteChanged (MixerChannelRole role) override;
    void modelPreampGainLevelChanged (PreampRole role) override;
    void modelAutoGainStateChanged (PreampRole role) override;
    void modelPreampEnhanceChanged (PreampRole role) override;
    void modelEnhancePresetChanged (PreampRole role) override;
    void modelPreampMuteChanged (PreampRole role) override;
    void modelPhantomPowerChanged (PreampRole role) override;
    void modelSpeakersMutedChanged() override;
    void modelHeadphonesMutedChanged() override;

    //==========================================================================
    void onSampleRateChanged (utils::Hertz) override {}
    void onPreampMuteChanged (int channel, bool muted) override;
    void onPreampGainChanged (int channel, const utils::Level& level) override;
    void onDspChanged (int channel, bool enabled) override;
    void onFirmwareUpdateFailed (ada::FirmwareSegment, ada::Error) override {}
    void onAutoGainInProgressChanged (int channel, bool running) override;
    void onPhantomPowerChanged (int channel, bool enabled) override;
    void onMixerLevelChanged (ada::MixId mix, ada::ChannelId channel, const utils::Level& level) override;
    void onMixerMuteChanged (ada::MixId mix, ada::ChannelId channel, bool muted) override;

    //==========================================================================
    void onMeterLevelsUpdated (const KalmoraDevice::LevelsByRole& levels) override;

private:
    /** The model's meters collect the held device's levels at their frames, or not. */
    void setMeterLevelsCollected (bool collected) override;
    void collectMeterLevels() override;

    /** Posts a model write for an event of the device this mediator listens to; when it runs, it
        is skipped unless that same device is still held. */
    void postDeviceEvent (std::function<void()> write);

    /** The held device, when it is the one with that identity. */
    KalmoraDevice* heldDevice (std::size_t identity) noexcept;

    void destroyEnhancePresetMediators();
    void writeFirmwareAndReset();

    /** Whether there is an image for that device, logged once when there is none. */
    bool hasFirmwareImageFor (std::uint32_t productId);

    Model m_model;
    std::optional<KalmoraDevice> m_device;
    /** What the model last asked for; a new device starts with it. */
    bool m_meterLevelsCollected = false;
    std::vector<std::unique_ptr<DeviceEnhancePresetMediator>> m_enhancePresetMediators;
    autoGain::Target m_autoGainTarget;
    DeviceUpdateTiming m_timing;
    std::unique_ptr<utils::OneShotTimer> m_onDeviceUpdateTimedOut;
    FirmwareImageSource m_firmwareImages;
    bool m_missingImageLogged = false;

    // The delayed firmware write and reset, owned so that it goes with the mediator; it acts only on
    // the device the update started on.
    std::size_t m_updatingDeviceIdentity = 0;
    std::unique_ptr<utils::OneShotTimer> m_writeFirmwareAndReset;

    // Depth of nested calls that switched this mediator's model callbacks off.
    int m_ignoringModelCallbacks = 0;

    // The identity of the device whose events this mediator hears; read on that device's task thread.
    std::atomic<std::size_t> m_listenedDeviceIdentity { 0 };

    // Posted tasks hold it weakly: they run only while this mediator exists.
    std::shared_ptr<DeviceMediator*> m_alive = std::make_shared<DeviceMediator*> (this);
};

/** Six reads of the device, each waited for; a failed read leaves the record's neutral value, and a
    failed version or encryption read marks the firmware version unknown. Image availability is left
    to the caller. */
DeviceIdentity identify (const KalmoraDevice& device);

/** The identity (read again) and what the device's model offers. */
DeviceSpecification getSpecification (const KalmoraDevice& device);

} // namespace kalmora
