/*
 * Checks the analytics parameters and factory for this application. The parameters hold a
 * 40-character lowercase hex app key, an app name equal to the project name, and no checksum salt,
 * and they are built once per process. createController is declared noexcept and returns a
 * controller that follows the Model's consent: it is suspended until consent is granted, starts a
 * session on the grant, and is suspended again on a decline.
 */
#include <app-analytics/CreateController.h>

#include <trelvane/Project.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace
{

using Consent = trelvane::analytics::Model::Consent;

TEST (CreateController, ParametersAreTheBuildsKeyAndTheProjectNameWithoutSalt)
{
    const auto& parameters = kalmora::analytics::getCountlyParameters();

    // 40 hex characters with no uppercase allowed; the key is streamed on failure so the bad value
    // shows in the output.
    EXPECT_EQ (parameters.appKey.length(), 40);
    EXPECT_TRUE (parameters.appKey.containsOnly ("0123456789abcdef")) << parameters.appKey;
    EXPECT_EQ (parameters.appName, "Kalmora Zez");
    EXPECT_EQ (parameters.appName, trelvane::getProjectName());
    EXPECT_FALSE (parameters.checksumSalt.has_value());

    // Built once for the process.
    EXPECT_EQ (&parameters, &kalmora::analytics::getCountlyParameters());
}

TEST (CreateController, IsDeclaredNotToThrow)
{
    using NotThrowing = std::unique_ptr<trelvane::analytics::Controller> (*) (trelvane::analytics::Model) noexcept;
    // Checked at compile time against the exact function type, so dropping noexcept or changing
    // the parameter type breaks the build.
    static_assert (std::is_same_v<decltype (&kalmora::analytics::createController), NotThrowing>);
}

TEST (CreateController, ControlsTheGivenConsent)
{
    // A fresh "Analytics" tree has no consent recorded, which is why the controller must start
    // suspended.
    trelvane::analytics::Model model { juce::ValueTree ("Analytics") };
    auto controller = kalmora::analytics::createController (model);
    ASSERT_NE (controller, nullptr);
    EXPECT_TRUE (controller->isSuspended()) << "no consent yet";

    model.setConsent (Consent::granted);
    EXPECT_FALSE (controller->isSuspended());
    EXPECT_TRUE (controller->isSessionRunning()) << "a grant begins the session at once";

    // Ending the session by hand leaves consent untouched, and the decline that follows still
    // suspends the controller.
    controller->endSession();
    EXPECT_FALSE (controller->isSessionRunning());

    model.setConsent (Consent::declined);
    EXPECT_TRUE (controller->isSuspended());
}

} // namespace
