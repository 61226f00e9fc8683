#include "analytics-components/AnalyticsConsentPanel.h"

namespace kalmora
{

namespace
{
    const juce::String analyticsConsentPanelId { "analyticsConsentPanel" };
}

const juce::String& AnalyticsConsentPanel::componentId = analyticsConsentPanelId;

AnalyticsConsentPanel::AnalyticsConsentPanel (const trelvane::analytics::Model& consentModelToUse)
    : consentModel (consentModelToUse)
{
    setComponentID (componentId);
}

AnalyticsConsentPanel::~AnalyticsConsentPanel() = default;

} // namespace kalmora
