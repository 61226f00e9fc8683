/*
 * Keeps one KalmoraDevice and the Model in step in both directions. Model callbacks named
 * model...Changed write the model's new value to the held device. Device callbacks named
 * on...Changed are posted to the message thread by postDeviceEvent and write into the model
 * through callSynchronouslyIgnoringModelCallbacks, which detaches this mediator from the model
 * meanwhile so a value read from the device is not written straight back. setDevice identifies a
 * new device and, unless the model says it needs an update, copies its whole state into the model
 * and starts listening; clearDevice undoes this. Queued tasks check a weak handle made from
 * m_alive, and device events also check the identity of the device that raised them, so late tasks
 * are dropped.
 */
#include "device/mediation/DeviceMediator.h"

#include <enhance/mediation/DeviceEnhancePresetMediator.h>
#include <utils/Decibels.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace kalmora
{

namespace
{

    /** The value of a device read, waited for, or the fallback when the read failed. */
    template <typename T, typename Fallback>
    T valueOr (const ada::AsyncResult<T>& pending, Fallback&& fallback)
    {
        const auto& result = pending.get();
        // The fallback is converted to T, so a literal such as 0u or false serves as the value of
        // a failed read.
        return result.has_value() ? *result : T (std::forward<Fallback> (fallback));
    }

    juce::String textOr (const ada::AsyncResult<std::string>& pending, const juce::String& fallback)
    {
        const auto& result = pending.get();
        // A failed read gives the fallback; a successful one is decoded as UTF-8.
        return result.has_value() ? juce::String::fromUTF8 (result->c_str()) : fallback;
    }

    // Decibels as the model stores them: in float, with silence at -128.
    float toDecibels (const utils::Level& level)
    {
        return utils::gainToDecibels (level.toGain());
    }

    utils::Level fromDecibels (float decibels)
    {
        // Inverse of toDecibels, passing utils::silenceDecibels along as the silence value.
        return utils::Level::fromDecibels (decibels, utils::silenceDecibels);
    }

} // namespace

//==============================================================================
DeviceIdentity identify (const KalmoraDevice& device)
{
    // Every read is independent: a failed one leaves its field at the fallback or default instead
    // of failing the whole identity, for example an empty serial number or product id 0.
    DeviceIdentity identity;
    identity.serialNumber = textOr (device.getSerialNumber(), {});
    identity.productId = valueOr (device.getProductId(), 0u);
    {
        // A failed firmware-version read clears firmwareVersionKnown, the flag setDevice logs as
        // keeping a firmware update from being offered.
        const auto pending = device.getFirmwareVersion();
        if (const auto& result = pending.get(); result.has_value())
            identity.firmwareVersion = juce::String::fromUTF8 (result->c_str());
        else
            identity.firmwareVersionKnown = false;
    }

    {
        const auto pending = device.getDriverVersion();
        if (const auto& result = pending.get(); result.has_value())
            identity.driverVersion = juce::String::fromUTF8 (result->c_str());
    }

    {
        const auto pending = device.getFirmwareIsEncrypted();
        if (const auto& result = pending.get(); result.has_value())
            identity.firmwareIsEncrypted = *result;
        else
            identity.firmwareVersionKnown = false;
    }

    identity.isInMsdMode = valueOr (device.getMsdMode(), false);
    return identity;
}

DeviceSpecification getSpecification (const KalmoraDevice& device)
{
    // identify runs again, so each call reads the device once more; firmwareImageAvailable is left
    // for the caller to fill, as setDevice does.
    const auto identity = identify (device);

    DeviceSpecification deviceSpecification;
    deviceSpecification.serialNumber = identity.serialNumber;
    deviceSpecification.productId = identity.productId;
    deviceSpecification.firmwareVersion = identity.firmwareVersion;
    deviceSpecification.driverVersion = identity.driverVersion;
    deviceSpecification.firmwareIsEncrypted = identity.firmwareIsEncrypted;
    deviceSpecification.isInMsdMode = identity.isInMsdMode;
    deviceSpecification.firmwareVersionKnown = identity.firmwareVersionKnown;
    deviceSpecification.channelStripRoles = device.getChannelStripRoles();
    deviceSpecification.preampRoles = device.getPreampRoles();
    deviceSpecification.numMetersPerRole = getNumMetersMap (device);
    return deviceSpecification;
}

//==============================================================================
DeviceMediator::DeviceMediator (DeviceUpdateTiming timing, FirmwareImageSource firmwareImages)
    : m_timing (std::move (timing))
    , m_onDeviceUpdateTimedOut (m_timing.makeTimer())
    , m_firmwareImages (std::move (firmwareImages))
    , m_writeFirmwareAndReset (m_timing.makeTimer())
{
}

DeviceMediator::~DeviceMediator()
{
    // Teardown order: model callbacks and the meter source are cut first, then device callbacks,
    // then the two timers whose callbacks capture this, and the preset mediators before the device
    // they refer to.
    m_model.clearMeterLevelsSource (*this);
    m_model.removeListener (*this);
    removeSelfAsListenerToDevice();
    m_onDeviceUpdateTimedOut->stop();
    m_writeFirmwareAndReset->stop();
    destroyEnhancePresetMediators();
    m_device.reset();
}

void DeviceMediator::setModel (const Model& model)
{
    // The meter source is cleared on the model being replaced before the new one is stored.
    m_model.clearMeterLevelsSource (*this);
    m_model = model;
    m_model.addListener (*this);
    m_model.setMeterLevelsSource (*this);
}

void DeviceMediator::setDevice (const KalmoraDevice& device)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The preset mediators refer to the device they were made for: they go first.
    destroyEnhancePresetMediators();
    removeSelfAsListenerToDevice();
    // Reset before emplace, so the previous device is destroyed before the new one is made.
    m_device.reset();
    m_device.emplace (device);

    auto identity = identify (*m_device);
    identity.firmwareImageAvailable = hasFirmwareImageFor (identity.productId);
    if (! identity.firmwareVersionKnown)
        juce::Logger::writeToLog ("The device's firmware version or encryption could not be read: no firmware "
                                  "update is offered for it");
    // The model learns the identity first, since deviceNeedsUpdate is asked right after it.
    m_model.addDevice (identity);

    // A device that needs an update is only identified: its state is not read and nothing listens
    // to it, so no device events are posted for it.
    if (! m_model.deviceNeedsUpdate())
    {
        auto deviceSpecification = getSpecification (*m_device);
        deviceSpecification.firmwareImageAvailable = identity.firmwareImageAvailable;
        m_model.setDeviceSpecification (deviceSpecification);
        // With model callbacks off, the values read from the device are not sent back to it.
        callSynchronouslyIgnoringModelCallbacks ([this] { copyDeviceStateToModel(); });

        // Recorded before listening starts, so the first event posted already carries this
        // device's identity.
        m_listenedDeviceIdentity = m_device->getIdentity();
        m_device->addListener (*this);
        m_device->setLevelsCollected (m_meterLevelsCollected);
        m_device->addMeteringListener (*this);
    }

    // Any device arriving ends a pending update and its timeout, for example the device
    // reappearing after its reset.
    m_model.cancelDeviceUpdate();
    m_onDeviceUpdateTimedOut->stop();
}

void DeviceMediator::clearDevice()
{
    JUCE_ASSERT_MESSAGE_THREAD
    m_model.removeDevice();
    destroyEnhancePresetMediators();
    removeSelfAsListenerToDevice();
    m_device.reset();
}

const KalmoraDevice& DeviceMediator::getDevice() const
{
    // Callers are expected to check hasDevice first, as AdaMediator does.
    if (! m_device)
        throw std::logic_error ("DeviceMediator::getDevice: no device is held");

    return *m_device;
}

void DeviceMediator::callSynchronouslyIgnoringModelCallbacks (const std::function<void()>& function)
{
    // Every device event reaches the model through here.
    JUCE_ASSERT_MESSAGE_THREAD
    // Nested calls keep the callbacks off until the outermost one ends.
    struct Silence
    {
        explicit Silence (DeviceMediator& m)
            : mediator (m)
        {
            // Only the outermost Silence detaches the mediator, and only its destructor reattaches
            // it: two nested calls count 0, 1, 2, 1, 0.
            if (mediator.m_ignoringModelCallbacks++ == 0)
                mediator.m_model.removeListener (mediator);
        }

        ~Silence()
        {
            if (--mediator.m_ignoringModelCallbacks == 0)
                mediator.m_model.addListener (mediator);
        }

        DeviceMediator& mediator;
    };

    const Silence silence (*this);
    function();
}

void DeviceMediator::callAsyncIgnoringModelCallbacks (const std::function<void()>& function)
{
    // Unlike postDeviceEvent, the queued task checks only that the mediator is alive, not which
    // device is held.
    juce::MessageManager::callAsync (
        [alive = std::weak_ptr<DeviceMediator*> (m_alive), function]
        {
            if (const auto mediator = alive.lock())
                (*mediator)->callSynchronouslyIgnoringModelCallbacks (function);
        });
}

void DeviceMediator::copyDeviceStateToModel()
{
    // Every read below falls back on failure, so a device that answers nothing still fills the
    // model with defaults: unmuted, gain 0, enhance off, preset 0.
    if (! m_device)
        return;

    auto& device = *m_device;

    m_model.setSpeakersMuted (valueOr (device.getMainOutputMute(), false));
    m_model.setHeadphonesMuted (valueOr (device.getHeadphoneMute(), false));

    // A failed read gives 0 dB, which no target has: the default target is shown.
    m_autoGainTarget = autoGain::Target::fromLevel (valueOr (device.getAutoGainTargetLevel(), utils::Level (1.0f)));
    m_model.setAutoGainTarget (m_autoGainTarget);

    // Mixer values are taken from the device's mixer as they are, with no fallback.
    for (const auto& role : device.getChannelStripRoles())
    {
        m_model.setMixerGainLevel (role, device.getMixer().getMixerLevel (role));
        m_model.setMixerMute (role, device.getMixer().getMixerMute (role));
    }

    for (const auto& role : device.getPreampRoles())
    {
        const int channel = role;
        m_model.setPreampGainLevel (role, valueOr (device.getPreampGainForChannel (channel), utils::Level (0.0f)));
        m_model.setPreampMuteState (role, valueOr (device.getPreampMuteForChannel (channel), false));
        m_model.setPreampEnhanced (role, valueOr (device.getDspForChannel (channel), false));
        m_model.setEnhancePresetIndex (role, valueOr (device.getDspPresetIndexForChannel (channel), 0));
        m_model.setPhantomPowerEnabled (role, valueOr (device.getPhantomPowerForChannel (channel), false));

        // An auto-gain already running on the device is mirrored as started.
        if (valueOr (device.isAutoGainInProgressForChannel (channel), false))
            m_model.startAutoGain (role);
    }

    // New mediators are made before the old ones go; if making them throws, the old ones stay.
    auto replacements = createEnhancePresetMediators (m_model, device);
    destroyEnhancePresetMediators();
    m_enhancePresetMediators = std::move (replacements);
}

// Adds a gain in decibels to every preamp's level in the model, for example a +6 dB change moves a
// preamp at 30 dB to 36 dB.
void DeviceMediator::applyGainToPreamps (const utils::Level& gain)
{
    const auto added = toDecibels (gain);

    for (const auto& role : m_model.getPreampRoles())
        m_model.setPreampGainLevel (role, fromDecibels (toDecibels (m_model.getPreampGainLevel (role)) + added));
}

bool DeviceMediator::wasAutoGainSuccessful (int channel) const
{
    if (! m_device)
        return false;

    const auto pending = m_device->getAutoGainResultForChannel (channel);
    const auto& result = pending.get();
    // A failed read counts as failure.
    return result.has_value() && *result == ada::AutoGainResult::success;
}

void DeviceMediator::removeSelfAsListenerToDevice()
{
    if (! m_device)
        return;

    m_device->removeListener (*this);
    m_device->removeMeteringListener (*this);
    // Events posted from now on carry 0, which heldDevice matches only against a device whose
    // identity is 0.
    m_listenedDeviceIdentity = 0;
}

void DeviceMediator::destroyEnhancePresetMediators()
{
    // Popping one at a time destroys the mediators in reverse order of creation.
    while (! m_enhancePresetMediators.empty())
        m_enhancePresetMediators.pop_back();
}

// Returns null when nothing is held or the held device is not the one with this identity, for
// example after a replacement.
KalmoraDevice* DeviceMediator::heldDevice (std::size_t identity) noexcept
{
    if (m_device && m_device->getIdentity() == identity)
        return &*m_device;

    return nullptr;
}

//==============================================================================
void DeviceMediator::modelAutoGainTargetChanged()
{
    if (! m_device)
        return;

    const auto target = m_model.getAutoGainTarget();
    m_device->setAutoGainTargetLevel (target.getLevel());

    // The preamps follow the target: a move from -18 dB to -12 dB gives a change of 6, which
    // applyGainToPreamps adds to each preamp's gain.
    const auto change = toDecibels (target.getLevel()) - toDecibels (m_autoGainTarget.getLevel());
    applyGainToPreamps (fromDecibels (change));
    m_autoGainTarget = target;
}

void DeviceMediator::modelMixerGainLevelChanged (MixerChannelRole role)
{
    if (m_device)
        m_device->getMixer().setMixerLevel (role, m_model.getMixerGainLevel (role));
}

void DeviceMediator::modelMixerMuteChanged (MixerChannelRole role)
{
    if (m_device)
        m_device->getMixer().setMixerMute (role, m_model.getMixerMute (role));
}

void DeviceMediator::modelPreampGainLevelChanged (PreampRole role)
{
    if (m_device)
        m_device->setPreampGainForChannel (role, m_model.getPreampGainLevel (role));
}

void DeviceMediator::modelAutoGainStateChanged (PreampRole role)
{
    if (! m_device)
        return;

    // The model's state decides: in progress starts auto-gain on the device, and anything else
    // cancels it.
    if (m_model.isAutoGainInProgress (role))
        m_device->startAutoGainForChannel (role);
    else
        m_device->cancelAutoGainForChannel (role);
}

void DeviceMediator::modelPreampEnhanceChanged (PreampRole role)
{
    if (m_device)
        m_device->setDspForChannel (role, m_model.isPreampEnhanced (role));
}

void DeviceMediator::modelEnhancePresetChanged (PreampRole role)
{
    if (! m_device)
        return;

    const auto index = m_model.getEnhancePresetIndex (role);
    m_device->setDspPresetIndexForChannel (role, index);

    // The index alone leaves the channel running the former preset's processing.
    if (const auto preset = m_model.getEnhancePresetModel (role, index))
        sendEnhancePresetToDevice (*preset, *m_device, m_model.getAutoGainTarget());
}

void DeviceMediator::modelPreampMuteChanged (PreampRole role)
{
    if (m_device)
        m_device->setPreampMuteForChannel (role, m_model.isPreampMuted (role));
}

void DeviceMediator::modelPhantomPowerChanged (PreampRole role)
{
    if (m_device)
        m_device->setPhantomPowerForChannel (role, m_model.isPhantomPowerEnabled (role));
}

void DeviceMediator::modelSpeakersMutedChanged()
{
    if (m_device)
        m_device->setMainOutputMute (m_model.speakersMuted());
}

void DeviceMediator::modelHeadphonesMutedChanged()
{
    if (m_device)
        m_device->setHeadphoneMute (m_model.headphonesMuted());
}

//==============================================================================
void DeviceMediator::postDeviceEvent (std::function<void()> write)
{
    juce::MessageManager::callAsync (
        [alive = std::weak_ptr<DeviceMediator*> (m_alive), identity = m_listenedDeviceIdentity.load(),
         write = std::move (write)]
        {
            const auto mediator = alive.lock();

            // The device that raised the event may have gone, or another taken its place.
            if (mediator == nullptr || (*mediator)->heldDevice (identity) == nullptr)
                return;

            (*mediator)->callSynchronouslyIgnoringModelCallbacks (write);
        });
}

void DeviceMediator::onPreampMuteChanged (int channel, bool muted)
{
    // Channel indices with no preamp role are dropped.
    if (const auto role = PreampRole::fromIndex (channel))
        postDeviceEvent ([this, role = *role, muted] { m_model.setPreampMuteState (role, muted); });
}

void DeviceMediator::onPreampGainChanged (int channel, const utils::Level&)
{
    // The reported level is not kept: what the device holds when the task runs is.
    if (const auto role = PreampRole::fromIndex (channel))
        postDeviceEvent (
            [this, role = *role, channel] {
                // postDeviceEvent has already confirmed through heldDevice that m_device holds the
                // device that raised the event.
                m_model.setPreampGainLevel (role,
                                            valueOr (m_device->getPreampGainForChannel (channel), utils::Level (0.0f)));
            });
}

void DeviceMediator::onDspChanged (int channel, bool enabled)
{
    if (const auto role = PreampRole::fromIndex (channel))
        postDeviceEvent ([this, role = *role, enabled] { m_model.setPreampEnhanced (role, enabled); });
}

void DeviceMediator::onAutoGainInProgressChanged (int channel, bool running)
{
    if (const auto role = PreampRole::fromIndex (channel))
        postDeviceEvent (
            [this, role = *role, channel, running]
            {
                // A stop is reported as success or failure by reading the device's auto-gain
                // result for the channel.
                if (running)
                    m_model.startAutoGain (role);
                else
                    m_model.stopAutoGain (role, wasAutoGainSuccessful (channel) ? AutoGainExitStatus::success
                                                                                : AutoGainExitStatus::failure);
            });
}

void DeviceMediator::onPhantomPowerChanged (int channel, bool enabled)
{
    if (const auto role = PreampRole::fromIndex (channel))
        postDeviceEvent ([this, role = *role, enabled] { m_model.setPhantomPowerEnabled (role, enabled); });
}

void DeviceMediator::onMixerLevelChanged (ada::MixId, ada::ChannelId channel, const utils::Level& level)
{
    // Only bluetooth mixer input events reach the model; other channels are ignored here.
    if (isBluetoothInputIndex (channel.index()))
        postDeviceEvent ([this, level] { m_model.setMixerGainLevel (MixerChannelRole::bluetooth, level); });
}

void DeviceMediator::onMixerMuteChanged (ada::MixId, ada::ChannelId channel, bool muted)
{
    if (isBluetoothInputIndex (channel.index()))
        postDeviceEvent ([this, muted] { m_model.setMixerMute (MixerChannelRole::bluetooth, muted); });
}

//==============================================================================
void DeviceMediator::onMeterLevelsUpdated (const KalmoraDevice::LevelsByRole& levels)
{
    // The held device tells its levels on the message thread, and meter levels announce nothing this
    // mediator listens to: they go into the model at once, with no second hand-over.
    JUCE_ASSERT_MESSAGE_THREAD
    for (const auto& [role, roleLevels] : levels)
    {
        // With no device held, or none in the model, the levels are dropped.
        if (! m_device || ! m_model.hasDevice())
            return;

        m_model.setMeterLevels (role, roleLevels);
    }
}

void DeviceMediator::setMeterLevelsCollected (bool collected)
{
    // Stored so that setDevice applies the same choice to a device held later.
    m_meterLevelsCollected = collected;
    if (m_device)
        m_device->setLevelsCollected (collected);
}

void DeviceMediator::collectMeterLevels()
{
    // Without a held device the request is ignored.
    if (m_device)
        m_device->collectLevels();
}

} // namespace kalmora
