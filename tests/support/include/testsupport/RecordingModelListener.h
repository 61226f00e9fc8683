#pragma once

#include <model/Model.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport
{

/** Records every model callback as text, such as "modelPreampGainLevelChanged(1)", in the order
    they came; `onCall` runs inside each callback, after it was recorded. Registers itself on the
    given handle, which must outlive it, and removes itself when destroyed. Message thread. */
class RecordingModelListener : public kalmora::Model::Listener
{
public:
    explicit RecordingModelListener (const kalmora::Model& handle, std::string listenerName = {});
    ~RecordingModelListener() override;

    RecordingModelListener (const RecordingModelListener&) = delete;
    RecordingModelListener& operator= (const RecordingModelListener&) = delete;

    /** A shared journal makes the order across listeners visible: each entry is prefixed by the
        listener's name and a colon. */
    void recordInto (std::vector<std::string>& journal) { sharedJournal = &journal; }

    void stopListening();

    std::vector<std::string> calls;
    std::function<void (const std::string&)> onCall;

    void modelKalmoraDeviceAdded() override { record ("modelKalmoraDeviceAdded()"); }
    void modelDeviceSpecificationChanged() override { record ("modelDeviceSpecificationChanged()"); }
    void modelKalmoraDeviceRemoved() override { record ("modelKalmoraDeviceRemoved()"); }
    void modelDeviceUpdateStarted() override { record ("modelDeviceUpdateStarted()"); }
    void modelDeviceUpdateEnded() override { record ("modelDeviceUpdateEnded()"); }
    void modelColourSchemeChanged() override { record ("modelColourSchemeChanged()"); }
    void modelSettingsPanelVisibilityChanged() override { record ("modelSettingsPanelVisibilityChanged()"); }
    void modelAutoGainTargetChanged() override { record ("modelAutoGainTargetChanged()"); }
    void modelMixerGainLevelChanged (kalmora::MixerChannelRole role) override { record ("modelMixerGainLevelChanged", role); }
    void modelMixerMuteChanged (kalmora::MixerChannelRole role) override { record ("modelMixerMuteChanged", role); }
    void modelPreampGainLevelChanged (kalmora::PreampRole role) override { record ("modelPreampGainLevelChanged", role); }
    void modelAutoGainStateChanged (kalmora::PreampRole role) override { record ("modelAutoGainStateChanged", role); }
    void modelPreampEnhanceChanged (kalmora::PreampRole role) override { record ("modelPreampEnhanceChanged", role); }
    void modelEnhancePresetChanged (kalmora::PreampRole role) override { record ("modelEnhancePresetChanged", role); }
    void modelPreampMuteChanged (kalmora::PreampRole role) override { record ("modelPreampMuteChanged", role); }
    void modelPhantomPowerChanged (kalmora::PreampRole role) override { record ("modelPhantomPowerChanged", role); }
    void modelEnhanceEditPanelVisibilityChanged (kalmora::PreampRole role) override
    {
        record ("modelEnhanceEditPanelVisibilityChanged", role);
    }
    void modelSpeakersMutedChanged() override { record ("modelSpeakersMutedChanged()"); }
    void modelHeadphonesMutedChanged() override { record ("modelHeadphonesMutedChanged()"); }
    void modelMeterClipIndicatorsCleared() override { record ("modelMeterClipIndicatorsCleared()"); }
    void modelLanguageChanged() override { record ("modelLanguageChanged()"); }

private:
    void record (const std::string& call);
    void record (const std::string& callback, int role) { record (callback + "(" + std::to_string (role) + ")"); }

    const kalmora::Model& model;
    std::string name;
    std::vector<std::string>* sharedJournal = nullptr;
    bool listening = true;
};

/** What the connected model's device offers, as the device mediator reports it. */
kalmora::DeviceSpecification specificationFor (std::uint32_t productId);

} // namespace testsupport
