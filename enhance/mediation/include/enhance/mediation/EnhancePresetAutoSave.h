#pragma once

#include <enhance/EnhancePresetModel.h>
#include <enhance/Preset.h>
#include <model/Model.h>

#include <juce_core/juce_core.h>

#include <optional>
#include <set>
#include <vector>

namespace kalmora::enhance
{

/** The preamp role's name followed by the preset's: the preset file's name without suffix. */
juce::String identity (const EnhancePresetModel& model);

/** The model of the role's subtree for the first built-in preset equal to the given one; empty when the
    tree has no such subtree. */
std::optional<EnhancePresetModel> findPresetModel (const Model& model, PreampRole role, const Preset& preset);

/** The models of every preamp of the device and every built-in preset, host first; pairs without a
    subtree are skipped. */
std::vector<EnhancePresetModel> collectPresetModels (const Model& model);

/** Loads each preset of the connected device from its file when what the device offers becomes
    known, and rewrites a preset's file after every change of it.

    Lives on the message thread; the application object owns one for the whole run. Registered only
    with its own model copy and its own preset models, so destroying it ends every registration. */
class EnhancePresetAutoSave : public Model::Listener, public EnhancePresetModel::Listener
{
public:
    static const juce::String versionOneSuffix;
    static const juce::String fileExtension;

    /** Creates the "Enhance" folder in the settings folder (a failure shows later as failed saves),
        then listens to the model, which loads at once when a device's make-up is known. */
    explicit EnhancePresetAutoSave (Model model);
    ~EnhancePresetAutoSave() override;

    EnhancePresetAutoSave (const EnhancePresetAutoSave&) = delete;
    EnhancePresetAutoSave& operator= (const EnhancePresetAutoSave&) = delete;

    void modelDeviceSpecificationChanged() override;

    void compressionAmountChanged (const EnhancePresetModel& model) override;
    void eqBandLevelChanged (const EnhancePresetModel& model, EqBand band) override;
    void rumbleReductionChanged (const EnhancePresetModel& model) override;

    /** Writes the whole tree to a temporary file that then replaces the preset's file, so an
        interrupted save leaves the previous file. A file the load refused is first kept aside as
        "<name>.unreadable". A failure is logged; the next change tries again. */
    void save (const EnhancePresetModel& model) const;
    juce::File getFile (const EnhancePresetModel& model) const;

private:
    void load (EnhancePresetModel& presetModel) const;

    Model model;
    std::vector<EnhancePresetModel> presetModels;
    juce::File folder;
    // The files the last load refused, by path: each is kept aside by the first save over it. Saving
    // is const to its callers; this is the one thing it changes.
    mutable std::set<juce::String> refusedFiles;
};

} // namespace kalmora::enhance
