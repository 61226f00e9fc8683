#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The analytics consent section of the pages names this
    AnalyticsConsentComponent::LookAndFeelMethods; declared here so that the look and feel can
    implement it without the pages. */
class AnalyticsConsentComponentLookAndFeelMethods
{
public:
    virtual ~AnalyticsConsentComponentLookAndFeelMethods() = default;

    virtual juce::GridItem::Margin getAnalyticsConsentTitleMargin() const = 0;
    virtual int getAnalyticsConsentCheckBoxHeight() const = 0;
    virtual juce::GridItem::Margin getAnalyticsConsentCheckBoxMargin() const = 0;
};

} // namespace kalmora
