#include "trelvane/SettingsDirectory.h"

#include "trelvane/Project.h"

namespace trelvane
{

juce::File getUserSettingsDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Trelvane")
        .getChildFile (getProjectName());
}

} // namespace trelvane
