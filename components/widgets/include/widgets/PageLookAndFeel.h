#pragma once

#include <base-components/AnalyticsConsentComponentLookAndFeelMethods.h>
#include <base-components/AutoGainInProgressLookAndFeelMethods.h>
#include <base-components/ChannelStripComponentLookAndFeelMethods.h>
#include <base-components/MainWindowFooterLookAndFeelMethods.h>
#include <base-components/WindowBackgroundLookAndFeelMethods.h>

namespace kalmora
{

/** Painter mixin of the product look and feel: the window background and the values the pages' layouts ask for.
    Holds no state; every value comes from the widget being drawn and its colours. */
class PageLookAndFeel : public AutoGainInProgressLookAndFeelMethods,
                        public MainWindowFooterLookAndFeelMethods,
                        public WindowBackgroundLookAndFeelMethods,
                        public ChannelStripComponentLookAndFeelMethods,
                        public AnalyticsConsentComponentLookAndFeelMethods
{
public:
    int getAutoGainInProgressGridNumColumns() const override;
    int getAutoGainInProgressGridNumRows() const override;
    GridArea getAutoGainProgressBarGridArea() const override;
    GridArea getAutoGainCancelButtonGridArea() const override;
    int getAutoGainCancelButtonHeight() const override;

    float getTrelvaneLogoHeight() const override;

    /** Colour id 0 over the bounds, then the noise tiled over the whole area. */
    void drawWindowBackground (juce::Graphics& g, juce::Component& background, juce::Image noise) const override;

    juce::BorderSize<int> getChannelStripSliderMargin() const override;

    juce::GridItem::Margin getAnalyticsConsentTitleMargin() const override;
    int getAnalyticsConsentCheckBoxHeight() const override;
    juce::GridItem::Margin getAnalyticsConsentCheckBoxMargin() const override;
};

} // namespace kalmora
