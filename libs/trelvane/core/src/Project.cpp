/*
 * Returns the project's fixed name and version as strings.
 */
#include "trelvane/Project.h"

namespace trelvane
{

juce::String getProjectName()
{
    return "Kalmora Zez";
}

juce::String getProjectVersion()
{
    return "1.6.0";
}

} // namespace trelvane
