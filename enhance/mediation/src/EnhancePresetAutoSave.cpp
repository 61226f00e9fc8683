/*
 * Keeps each preset of the connected device in a file in the settings folder's "Enhance" folder. A
 * change of device specification rebuilds the preset models, loads each from its file and then
 * listens to it; any later change of compression, a band or rumble reduction rewrites that
 * preset's whole file. Files the load refused are remembered in refusedFiles, so the first save
 * keeps them aside instead of writing over them.
 */
#include "enhance/mediation/EnhancePresetAutoSave.h"

#include "enhance/mediation/EnhancePresetFile.h"

#include <trelvane/SafeFile.h>
#include <trelvane/SettingsDirectory.h>

namespace kalmora::enhance
{

namespace
{
    // A preset file is a few dozen bytes; anything much larger is not one, and is not read whole.
    constexpr juce::int64 largestPresetFile = 64 * 1024;

    void logIgnored (const juce::File& file, const juce::String& why)
    {
        juce::Logger::writeToLog ("Ignoring enhance preset file " + file.getFullPathName() + ": " + why);
    }
} // namespace

const juce::String EnhancePresetAutoSave::versionOneSuffix { "_V1" };
const juce::String EnhancePresetAutoSave::fileExtension { "enhance" };

// Role and preset names are joined with no separator.
juce::String identity (const EnhancePresetModel& model)
{
    return model.getPreampRole().getName() + model.getName();
}

std::optional<EnhancePresetModel> findPresetModel (const Model& model, PreampRole role, const Preset& preset)
{
    return model.getEnhancePresetModel (role, indexOf (preset).value_or (-1));
}

std::vector<EnhancePresetModel> collectPresetModels (const Model& model)
{
    std::vector<EnhancePresetModel> models;
    for (const auto role : model.getPreampRoles())
        for (const auto& preset : getPresets())
            if (auto presetModel = findPresetModel (model, role, preset))
                models.push_back (std::move (*presetModel));

    return models;
}

//==============================================================================
EnhancePresetAutoSave::EnhancePresetAutoSave (Model modelToUse)
    : model (std::move (modelToUse))
    , folder (trelvane::getUserSettingsDirectory().getChildFile ("Enhance"))
{
    // A failure is only logged; saves into the missing folder then fail and are logged.
    if (const auto result = folder.createDirectory(); result.failed())
        juce::Logger::writeToLog ("Could not create the enhance preset folder " + folder.getFullPathName() + ": " +
                                  result.getErrorMessage());

    // What saves cut short by an earlier end of the process left behind.
    trelvane::removeStaleTemporaryFiles (folder);

    model.addListener (*this);
}

EnhancePresetAutoSave::~EnhancePresetAutoSave()
{
    model.removeListener (*this);
}

void EnhancePresetAutoSave::modelDeviceSpecificationChanged()
{
    // Replacing the list drops the old views, and with them this object's registrations on them,
    // since each view keeps its own listeners.
    presetModels = collectPresetModels (Model (model));

    // Listening starts after each read, so loading never writes a file.
    for (auto& presetModel : presetModels)
    {
        // Reading before adding the listener keeps readFrom's change notices from triggering a
        // save.
        load (presetModel);
        presetModel.addListener (this);
    }
}

void EnhancePresetAutoSave::load (EnhancePresetModel& presetModel) const
{
    const auto file = getFile (presetModel);
    // A refusal from an earlier load is dropped first, so a file that is now gone or valid is
    // saved over normally.
    refusedFiles.erase (file.getFullPathName());

    const auto contents = trelvane::readUserFile (file, largestPresetFile);
    // No file: the model keeps its current values and nothing is marked refused.
    if (contents.outcome == trelvane::UserFileContents::Outcome::absent)
        return;

    // A refused read carries its reason; otherwise the bytes are checked for structure, index and
    // values before JUCE parses them.
    auto rejection = contents.wasRefused() ? FileRejection (contents.reason) : checkPresetFile (contents.bytes, presetModel);
    if (rejection)
    {
        logIgnored (file, *rejection);
        // An empty file holds nothing to keep.
        if (contents.wasRefused() || ! contents.bytes.isEmpty())
            refusedFiles.insert (file.getFullPathName());
        return;
    }

    juce::MemoryInputStream stream (contents.bytes, false);
    // readFrom removes properties the file lacks and announces changes, but nothing listens yet.
    presetModel.readFrom (stream);
}

void EnhancePresetAutoSave::compressionAmountChanged (const EnhancePresetModel& changed)
{
    save (changed);
}

void EnhancePresetAutoSave::eqBandLevelChanged (const EnhancePresetModel& changed, EqBand)
{
    save (changed);
}

void EnhancePresetAutoSave::rumbleReductionChanged (const EnhancePresetModel& changed)
{
    save (changed);
}

void EnhancePresetAutoSave::save (const EnhancePresetModel& presetModel) const
{
    const auto file = getFile (presetModel);

    // A file the load refused is kept beside the new one, never written over.
    if (refusedFiles.count (file.getFullPathName()) > 0)
    {
        // On failure nothing is written and the path stays refused, so the next change retries the
        // keep-aside.
        juce::File keptAs;
        if (const auto kept = trelvane::keepRefusedFileAside (file, keptAs); kept.failed())
        {
            juce::Logger::writeToLog ("Could not save enhance preset file " + file.getFullPathName() + ": " +
                                      kept.getErrorMessage());
            return;
        }
        // Logged only when keptAs names a file.
        if (keptAs != juce::File())
            juce::Logger::writeToLog ("Enhance preset file " + file.getFullPathName() + " kept as " +
                                      keptAs.getFullPathName());
        // Cleared so only the first save moves the file aside.
        refusedFiles.erase (file.getFullPathName());
    }

    juce::MemoryOutputStream bytes;
    presetModel.writeTo (bytes);
    if (const auto written = trelvane::writeFileAtomically (file, bytes.getData(), bytes.getDataSize()); written.failed())
        juce::Logger::writeToLog ("Could not save enhance preset file " + file.getFullPathName() + ": " +
                                  written.getErrorMessage());
}

juce::File EnhancePresetAutoSave::getFile (const EnhancePresetModel& presetModel) const
{
    // Role and preset name, then "_V1" and ".enhance".
    return folder.getChildFile (identity (presetModel) + versionOneSuffix + "." + fileExtension);
}

} // namespace kalmora::enhance
