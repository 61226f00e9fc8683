/*
 * Builds the application's analytics controller from one set of service parameters, made once in a
 * function-local static on first use. Each controller gets its own copy of those parameters, with
 * the processor's model added as a user property.
 */
#include "app-analytics/CreateController.h"

#include <trelvane/Project.h>

namespace kalmora::analytics
{

namespace
{
    // The build's key for the analytics service; a placeholder until a real service is chosen.
    const char* const applicationKey = "5e0c3a9b71d24f68a0b3c6e19d7f2a4b8c05e1d3";
} // namespace

const trelvane::analytics::Controller::CountlyParameters& getCountlyParameters()
{
    static const trelvane::analytics::Controller::CountlyParameters parameters { applicationKey,
                                                                                 trelvane::getProjectName(),
                                                                                 std::nullopt };
    return parameters;
}

std::unique_ptr<trelvane::analytics::Controller> createController (trelvane::analytics::Model model) noexcept
{
    // A copy: the shared parameters stay without "cpu_model", so every later caller starts from
    // the same set.
    auto parameters = getCountlyParameters();
    parameters.userProperties.set ("cpu_model", juce::SystemStats::getCpuModel());
    return std::make_unique<trelvane::analytics::Controller> (std::move (model), parameters);
}

} // namespace kalmora::analytics
