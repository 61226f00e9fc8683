#include "trelvane/Project.h"

namespace trelvane
{

juce::String getProjectName()
{
    return "Kalmora Zez";
}

} // namespace trelvane
