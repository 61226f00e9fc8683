/*
 * Keeps one preamp's edits of one built-in preset and that preamp's device channel in step. The
 * constructor asks the channel which DSP preset it runs; when that is this preset,
 * readParametersFromDevice copies the device's compressor, bands and high-pass into the preset
 * model, and only then does the mediator start listening, so those writes are not sent back. After
 * that, each edit sends just the changed setting, and a new auto gain target re-sends the
 * compressor while the channel runs this preset. The free functions read single settings by
 * waiting on the device, or send a whole preset without waiting, and every band write first passes
 * bandLevelCanBeSent.
 */
#include "enhance/mediation/DeviceEnhancePresetMediator.h"

#include <utils/Decibels.h>

#include <stdexcept>
#include <string>
#include <variant>

namespace kalmora
{

namespace
{
    // The channel's slots: dynamics slot 0 is the compressor, filter 0 the high-pass, and band b
    // lives in filter 2 + b, so treble (2) is filter 4.
    constexpr int compressorIndex = 0;
    constexpr int firstBandFilterIndex = 2;
    constexpr int highPassFilterIndex = 0;

    int filterIndexOf (enhance::EqBand band)
    {
        return firstBandFilterIndex + static_cast<int> (band);
    }

    /** False, with the reason logged, for a band level no equaliser control can make: whatever put it
        in the preset, the device must not run it (a gain of 0 silences the channel). */
    bool bandLevelCanBeSent (const EnhancePresetModel& preset, enhance::EqBand band)
    {
        const auto level = preset.getEqBandLevel (band);
        if (enhance::isEqBandLevelInRange (level))
            return true;

        juce::Logger::writeToLog ("Band " + juce::String (static_cast<int> (band)) + " of " +
                                  preset.getPreampRole().getName() + preset.getName() + " not sent: its level " +
                                  juce::String (level.toGain()) + " lies outside the equaliser's " +
                                  juce::String (enhance::minimumEqBandDecibels) + " to " +
                                  juce::String (enhance::maximumEqBandDecibels) + " dB");
        return false;
    }

    // Waits on the device's pending answer; a failed read gives none rather than throwing.
    std::optional<int> readDspPresetIndex (const ada::Device& device, int channel)
    {
        const auto pending = device.getDspPresetIndexForChannel (channel);
        const auto& index = pending.get();
        if (! index.has_value())
            return std::nullopt;

        return *index;
    }
} // namespace

//==============================================================================
DeviceEnhancePresetMediator::DeviceEnhancePresetMediator (Model modelToUse, EnhancePresetModel presetModelToUse,
                                                          KalmoraDevice& deviceToUse)
    : model (std::move (modelToUse))
    , presetModel (std::move (presetModelToUse))
    , device (deviceToUse)
{
    // A failed read gives none, which never equals the index, so nothing is read then. The role
    // converts to the channel number, as in readParametersFromDevice.
    if (readDspPresetIndex (device, presetModel.getPreampRole()) == presetModel.getIndex())
        readParametersFromDevice();

    // Last, so that what was just read is not sent back.
    model.addListener (*this);
    presetModel.addListener (this);
}

void DeviceEnhancePresetMediator::readParametersFromDevice()
{
    // From the constructor this runs before the listeners are added, so its setters do not reach
    // the device.
    JUCE_ASSERT_MESSAGE_THREAD
    const int channel = presetModel.getPreampRole();

    // The amount is worked back from the compressor threshold at the current target, so the same
    // device threshold gives different amounts for different targets.
    if (const auto amount = readCompressionAmount (device, channel, model.getAutoGainTarget()))
        presetModel.setCompressionAmount (*amount);

    for (const auto band : EnhancePresetModel::getEqBands())
    {
        const auto level = readEqLevel (device, channel, static_cast<int> (band));
        if (! level.has_value())
            continue;

        // An out-of-range level is never stored; the device is overwritten with the preset's level
        // instead.
        if (enhance::isEqBandLevelInRange (*level))
            presetModel.setEqBandLevel (band, *level);
        else
            replaceDeviceBandLevel (band, *level);
    }

    if (const auto rumbleReduction = readRumbleReduction (device, channel))
        presetModel.setRumbleReduction (*rumbleReduction);
}

// Logs the held level in decibels and as a gain, then sends the preset's level for that band.
void DeviceEnhancePresetMediator::replaceDeviceBandLevel (enhance::EqBand band, utils::Level held)
{
    // The unit would go on applying a level that the preset, the view and the file never show (a gain
    // of 0 silences the channel): it is given the preset's own level for that band.
    const auto channel = presetModel.getPreampRole();
    juce::Logger::writeToLog ("Band " + juce::String (static_cast<int> (band)) + " of channel " + juce::String (channel) +
                              " held " + juce::String (utils::gainToDecibelsInDoublePrecision (held.toGain())) +
                              " dB (gain " + juce::String (held.toGain()) + "), outside the equaliser's " +
                              juce::String (enhance::minimumEqBandDecibels) + " to " +
                              juce::String (enhance::maximumEqBandDecibels) + " dB: " +
                              presetModel.getPreampRole().getName() + presetModel.getName() + "'s " +
                              juce::String (utils::gainToDecibelsInDoublePrecision (
                                  presetModel.getEqBandLevel (band).toGain())) +
                              " dB sent instead");

    // If the preset's own level is also out of range, bandLevelCanBeSent logs a second line and
    // nothing is sent.
    if (bandLevelCanBeSent (presetModel, band))
        device.setFilterParametersForChannel (channel, filterIndexOf (band), filterToSend (presetModel, band));
}

// Sent whichever preset the channel currently runs; only a target change checks the index.
void DeviceEnhancePresetMediator::compressionAmountChanged (const EnhancePresetModel&)
{
    device.setDynamicsParametersForChannel (presetModel.getPreampRole(), compressorIndex, buildCompressorParameters());
}

void DeviceEnhancePresetMediator::eqBandLevelChanged (const EnhancePresetModel&, enhance::EqBand band)
{
    if (! bandLevelCanBeSent (presetModel, band))
        return;

    // An edit always goes out as the band's default peaking filter, even when the level equals the
    // built-in gain again.
    device.setFilterParametersForChannel (presetModel.getPreampRole(), filterIndexOf (band),
                                          editedBandFilter (band, presetModel.getEqBandLevel (band)));
}

void DeviceEnhancePresetMediator::rumbleReductionChanged (const EnhancePresetModel&)
{
    device.setHighPassFrequency (presetModel.getPreampRole(), presetModel.getRumbleReduction().getFrequency());
}

// Waits on the device for the index; a failed read or another preset skips the re-send.
void DeviceEnhancePresetMediator::modelAutoGainTargetChanged()
{
    if (readDspPresetIndex (device, presetModel.getPreampRole()) != presetModel.getIndex())
        return;

    device.setDynamicsParametersForChannel (presetModel.getPreampRole(), compressorIndex, buildCompressorParameters());
}

ada::DynamicsParameters DeviceEnhancePresetMediator::buildCompressorParameters() const
{
    return presetModel.getCompressionAmount().toDynamicsParameters (model.getAutoGainTarget());
}

//==============================================================================
std::vector<std::unique_ptr<DeviceEnhancePresetMediator>> createEnhancePresetMediators (Model model,
                                                                                        KalmoraDevice& device)
{
    std::vector<std::unique_ptr<DeviceEnhancePresetMediator>> mediators;
    const auto& presets = enhance::getPresets();

    // Roles outer, presets inner, so host's four come before guest's.
    for (const auto role : model.getPreampRoles())
    {
        for (const auto& preset : presets)
        {
            // indexOf gives the first equal built-in, so two equal presets would share the first's
            // index; -1 when none matches.
            const int presetIndex = enhance::indexOf (preset).value_or (-1);
            // Each mediator gets its own model copy; building one waits on the device reads in its
            // constructor.
            if (auto presetModel = model.getEnhancePresetModel (role, presetIndex))
                mediators.push_back (
                    std::make_unique<DeviceEnhancePresetMediator> (model, std::move (*presetModel), device));
        }
    }

    return mediators;
}

//==============================================================================
std::optional<enhance::CompressionAmount> readCompressionAmount (const ada::Device& device, int channel,
                                                                 autoGain::Target target)
{
    const auto pending = device.getDynamicsParametersForChannel (channel, compressorIndex);
    const auto& parameters = pending.get();
    if (! parameters.has_value())
        return std::nullopt;

    return enhance::CompressionAmount::fromDynamicsParameters (*parameters, target);
}

std::optional<utils::Level> readEqLevel (const ada::Device& device, int channel, int band)
{
    // Only bands 0 to 2 exist; filter 2 + band would otherwise read another slot.
    if (band < 0 || band > 2)
        throw std::invalid_argument ("readEqLevel: no band " + std::to_string (band));

    const auto pending = device.getFilterParametersForChannel (channel, firstBandFilterIndex + band);
    const auto& filter = pending.get();
    if (! filter.has_value())
        return std::nullopt;

    return ada::getLevel (*filter);
}

std::optional<enhance::RumbleReduction> readRumbleReduction (const ada::Device& device, int channel)
{
    const auto pending = device.getFilterParametersForChannel (channel, highPassFilterIndex);
    const auto& filter = pending.get();
    if (! filter.has_value())
        return std::nullopt;

    // Takes the frequency from whichever filter kind came back; fromFrequency needs an exact
    // match, so a frequency not in the option table gives none.
    const auto frequency = std::visit ([] (const auto& alternative) { return alternative.frequency; }, *filter);
    return enhance::RumbleReduction::fromFrequency (frequency);
}

//==============================================================================
ada::FilterParameters editedBandFilter (enhance::EqBand band, utils::Level level)
{
    // std::get throws std::bad_variant_access if a band's default is not a peaking filter.
    auto filter = std::get<ada::filters::Peaking> (enhance::getDefaultFilterParameters (band));
    filter.gain = level;
    return filter;
}

ada::FilterParameters filterToSend (const EnhancePresetModel& preset, enhance::EqBand band)
{
    const auto level = preset.getEqBandLevel (band);
    // Empty for an index that names no built-in, such as -1; then the edited shape is sent.
    const auto builtIn = enhance::findPresetAt (preset.getIndex());

    // Exact match: a mid level equal to the built-in mid gain sends the built-in filter, shape and
    // all; any other level sends the default peaking shape.
    if (builtIn.has_value() && compare (*builtIn, band, level))
        return builtIn->bands.at (static_cast<std::size_t> (band));

    return editedBandFilter (band, level);
}

void sendEnhancePresetToDevice (const EnhancePresetModel& preset, KalmoraDevice& device, autoGain::Target target)
{
    const auto role = preset.getPreampRole();

    // Compressor, then high-pass, then bands; none of these writes is waited on.
    device.setDynamicsParametersForChannel (role, compressorIndex,
                                            preset.getCompressionAmount().toDynamicsParameters (target));
    device.setHighPassFrequency (role, preset.getRumbleReduction().getFrequency());

    // Each out-of-range band is skipped on its own; the other bands still go out.
    for (const auto band : EnhancePresetModel::getEqBands())
        if (bandLevelCanBeSent (preset, band))
            device.setFilterParametersForChannel (role, filterIndexOf (band), filterToSend (preset, band));
}

} // namespace kalmora
