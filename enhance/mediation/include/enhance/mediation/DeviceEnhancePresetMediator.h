#pragma once

#include <autogain/Target.h>
#include <device/KalmoraDevice.h>
#include <enhance/EnhancePresetModel.h>
#include <enhance/Preset.h>
#include <model/Model.h>

#include <memory>
#include <optional>
#include <vector>

namespace kalmora
{

/** Keeps one preamp's edits of one built-in preset and the device's enhance settings of that preamp's
    channel in step: every edit goes to the device, a new auto gain target re-sends the compressor of
    the preset the channel runs, and the preset the channel runs is filled from the device when the
    mediator is built.

    Lives on the message thread. Owned by the device mediator, which keeps the device alive for as long
    as the mediator exists. Registered only with its own copies of the model and the preset model, so
    destroying it ends both registrations. */
class DeviceEnhancePresetMediator : public EnhancePresetModel::Listener, public Model::Listener
{
public:
    /** Waits for the channel's DSP preset index, and when it names this preset for the device's
        compressor, bands and high-pass, before listening. */
    DeviceEnhancePresetMediator (Model model, EnhancePresetModel presetModel, KalmoraDevice& device);
    ~DeviceEnhancePresetMediator() override = default;

    DeviceEnhancePresetMediator (const DeviceEnhancePresetMediator&) = delete;
    DeviceEnhancePresetMediator& operator= (const DeviceEnhancePresetMediator&) = delete;

    /** Copies what the device's channel can report into the preset; a value that cannot be read is
        left as it is. A band level outside the equaliser's range is not taken: the device is given the
        preset's level for that band instead (logged). */
    void readParametersFromDevice();

    void compressionAmountChanged (const EnhancePresetModel&) override;
    void eqBandLevelChanged (const EnhancePresetModel&, enhance::EqBand band) override;
    void rumbleReductionChanged (const EnhancePresetModel&) override;

    void modelAutoGainTargetChanged() override;

    /** The compressor for the preset's amount at the model's current auto gain target. */
    ada::DynamicsParameters buildCompressorParameters() const;

private:
    void replaceDeviceBandLevel (enhance::EqBand band, utils::Level held);

    Model model;
    EnhancePresetModel presetModel;
    KalmoraDevice& device;
};

/** One mediator per preamp and built-in preset of the connected device that has a subtree in the
    model: host Radio, Clean, Warm, Bright, then guest the same. Message thread; waits for the device. */
std::vector<std::unique_ptr<DeviceEnhancePresetMediator>> createEnhancePresetMediators (Model model,
                                                                                        KalmoraDevice& device);

/** Waits for the channel's compressor; none when the read fails. */
std::optional<enhance::CompressionAmount> readCompressionAmount (const ada::Device& device, int channel,
                                                                 autoGain::Target target);

/** Waits for the gain of band 0 to 2 (filter 2 + band), whatever it is; none when the read fails or
    that filter has no gain. A band outside 0 to 2 is a caller error (std::invalid_argument). */
std::optional<utils::Level> readEqLevel (const ada::Device& device, int channel, int band);

/** Waits for filter 0; none when the read fails or its frequency is none of the options'. */
std::optional<enhance::RumbleReduction> readRumbleReduction (const ada::Device& device, int channel);

/** Sends the whole preset to its preamp's channel, without waiting: the compressor for the target,
    the high-pass and the three bands. The device's preset index alone does not change what the channel
    runs, so this follows every change of it. A band still at the built-in preset's gain goes out in
    the built-in shape; an edited band goes out as the band's default peaking filter. A band level
    outside the equaliser's range is never sent, here or by an edit: that write is left out and logged. */
void sendEnhancePresetToDevice (const EnhancePresetModel& preset, KalmoraDevice& device, autoGain::Target target);

/** The filter a band of the preset goes out as: see sendEnhancePresetToDevice. */
ada::FilterParameters filterToSend (const EnhancePresetModel& preset, enhance::EqBand band);

/** The band's default peaking filter with the given gain: what an edit of that band sends. */
ada::FilterParameters editedBandFilter (enhance::EqBand band, utils::Level level);

} // namespace kalmora
