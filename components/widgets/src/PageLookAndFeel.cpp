/*
 * Holds fixed layout values for page widgets and draws the window background. Every size, margin
 * and grid getter returns a constant. drawWindowBackground fills the component with the inherited
 * surface colour, then tiles an optional noise image over that fill.
 */
#include "widgets/PageLookAndFeel.h"

#include <base-components/ColourIds.h>

namespace kalmora
{

int PageLookAndFeel::getAutoGainInProgressGridNumColumns() const
{
    return 11;
}

int PageLookAndFeel::getAutoGainInProgressGridNumRows() const
{
    return 6;
}

GridArea PageLookAndFeel::getAutoGainProgressBarGridArea() const
{
    return { 0, 0, 11, 3 };
}

GridArea PageLookAndFeel::getAutoGainCancelButtonGridArea() const
{
    return { 3, 3, 5, 3 };
}

int PageLookAndFeel::getAutoGainCancelButtonHeight() const
{
    return 30;
}

float PageLookAndFeel::getTrelvaneLogoHeight() const
{
    return 20.0f;
}

void PageLookAndFeel::drawWindowBackground (juce::Graphics& g, juce::Component& background, juce::Image noise) const
{
    // The colour lookup searches parent components, so the page's surface colour applies.
    g.setColour (background.findColour (colourIds::surface, true));
    g.fillRect (background.getLocalBounds());

    // Without a texture the plain fill stays.
    if (! noise.isValid())
        return;

    // The noise image is tiled from the origin at full opacity, over the plain fill drawn above.
    g.setTiledImageFill (noise, 0, 0, 1.0f);
    g.fillAll();
}

juce::BorderSize<int> PageLookAndFeel::getChannelStripSliderMargin() const
{
    // BorderSize takes top, left, bottom, right, so each channel strip slider gets 10 pixels of
    // space below it only.
    return { 0, 0, 10, 0 };
}

juce::GridItem::Margin PageLookAndFeel::getAnalyticsConsentTitleMargin() const
{
    // GridItem::Margin takes top, right, bottom, left: a 5-pixel gap under the title.
    return { 0.0f, 0.0f, 5.0f, 0.0f };
}

int PageLookAndFeel::getAnalyticsConsentCheckBoxHeight() const
{
    return 20;
}

juce::GridItem::Margin PageLookAndFeel::getAnalyticsConsentCheckBoxMargin() const
{
    return { 0.0f, 0.0f, 5.0f, 0.0f };
}

} // namespace kalmora
