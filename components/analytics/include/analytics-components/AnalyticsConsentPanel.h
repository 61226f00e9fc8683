#pragma once

#include <trelvane/analytics/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The page that asks for consent to usage analytics, shown while the question has not been
    answered. An empty page for now: its texts and buttons are filled in by their own work later.

    Lives on the message thread; built by the page controller, owned by the main window component
    until the next page replaces it. */
class AnalyticsConsentPanel : public juce::Component
{
public:
    static const juce::String& componentId;

    explicit AnalyticsConsentPanel (const trelvane::analytics::Model& consentModel);
    ~AnalyticsConsentPanel() override;

private:
    trelvane::analytics::Model consentModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyticsConsentPanel)
};

} // namespace kalmora
