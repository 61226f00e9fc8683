#include "enhance/mediation/EnhancePresetAutoSave.h"

#include "enhance/mediation/EnhancePresetFile.h"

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
    if (const auto result = folder.createDirectory(); result.failed())
        juce::Logger::writeToLog ("Could not create the enhance preset folder " + folder.getFullPathName() + ": " +
                                  result.getErrorMessage());

    model.addListener (*this);
}

EnhancePresetAutoSave::~EnhancePresetAutoSave()
{
    model.removeListener (*this);
}

void EnhancePresetAutoSave::modelDeviceSpecificationChanged()
{
    presetModels = collectPresetModels (Model (model));

    // Listening starts after each read, so loading never writes a file.
    for (auto& presetModel : presetModels)
    {
        load (presetModel);
        presetModel.addListener (this);
    }
}

void EnhancePresetAutoSave::load (EnhancePresetModel& presetModel) const
{
    const auto file = getFile (presetModel);
    if (! file.existsAsFile())
        return;

    if (file.getSize() > largestPresetFile)
    {
        logIgnored (file, "it is " + juce::String (file.getSize()) + " bytes long");
        return;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        logIgnored (file, "it cannot be read");
        return;
    }

    if (const auto rejection = checkPresetFile (bytes, presetModel))
    {
        logIgnored (file, *rejection);
        return;
    }

    juce::MemoryInputStream stream (bytes, false);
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
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
        {
            juce::Logger::writeToLog ("Could not save enhance preset file " + file.getFullPathName() + ": " +
                                      stream.getStatus().getErrorMessage());
            return;
        }

        presetModel.writeTo (stream);
        stream.flush();

        if (stream.getStatus().failed())
        {
            juce::Logger::writeToLog ("Could not save enhance preset file " + file.getFullPathName() + ": " +
                                      stream.getStatus().getErrorMessage());
            return;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        juce::Logger::writeToLog ("Could not replace enhance preset file " + file.getFullPathName());
}

juce::File EnhancePresetAutoSave::getFile (const EnhancePresetModel& presetModel) const
{
    return folder.getChildFile (identity (presetModel) + versionOneSuffix + "." + fileExtension);
}

} // namespace kalmora::enhance
