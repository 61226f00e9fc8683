#include "main-window/PageController.h"

#include "main-window/DeviceDisconnectedPanel.h"
#include "main-window/KalmoraOneMainPage.h"
#include "main-window/KalmoraTwoMainPage.h"
#include "main-window/UpdateInProgressPanel.h"
#include "main-window/UpdatePromptPanel.h"

#include <analytics-components/AnalyticsConsentPanel.h>
#include <settings/SettingsPanel.h>

namespace kalmora
{

PageController::PageController (Model modelToUse)
    : model (std::move (modelToUse))
    , consentModel (model.getAnalytics())
{
    // The model calls modelDeviceSpecificationChanged at once when the device is known; the
    // callback is still empty then, so registering triggers nothing.
    model.addListener (*this);
    consentModel.addListener (*this);
}

PageController::~PageController()
{
    consentModel.removeListener (*this);
    model.removeListener (*this);
}

std::unique_ptr<juce::Component> PageController::getActivePage() const
{
    if (model.isDeviceUpdateInProgress())
        return std::make_unique<UpdateInProgressPanel>();

    if (model.isSettingsPanelVisible())
        return std::make_unique<SettingsPanel> (model);

    if (consentModel.getConsent() == trelvane::analytics::Model::Consent::notAsked)
        return std::make_unique<AnalyticsConsentPanel> (consentModel);

    if (! model.hasDevice())
        return std::make_unique<DeviceDisconnectedPanel>();

    if (model.deviceNeedsUpdate())
        return std::make_unique<UpdatePromptPanel> (model);

    if (model.getTypeOfConnectedDevice() == deviceConstants::DeviceType::kalmoraOne)
        return std::make_unique<KalmoraOneMainPage> (model);

    return std::make_unique<KalmoraTwoMainPage> (model);
}

void PageController::modelKalmoraDeviceAdded()
{
    // Any other device waits until what it offers is known before its page can be built.
    if (model.deviceNeedsUpdate())
        notifyActivePageChanged();
}

void PageController::modelDeviceSpecificationChanged()
{
    notifyActivePageChanged();
}

void PageController::modelKalmoraDeviceRemoved()
{
    // A device that restarts during its firmware update keeps the update page up.
    if (! model.isDeviceUpdateInProgress())
        notifyActivePageChanged();
}

void PageController::modelDeviceUpdateStarted()
{
    notifyActivePageChanged();
}

void PageController::modelDeviceUpdateEnded()
{
    notifyActivePageChanged();
}

void PageController::modelSettingsPanelVisibilityChanged()
{
    notifyActivePageChanged();
}

void PageController::consentChanged (trelvane::analytics::Model&)
{
    // The settings page's own check box changes the consent without leaving that page.
    if (! model.isSettingsPanelVisible())
        notifyActivePageChanged();
}

void PageController::notifyActivePageChanged()
{
    // Through a copy: the callback may replace itself, or delete what owns it, while it runs.
    if (const auto callback = onActivePageChanged)
        callback();
}

} // namespace kalmora
