/*
 * Lays out the main page for the two-preamp device. The host and guest preamp panels sit side by
 * side in equal columns, with the mix panel under them across both.
 */
#include "main-window/KalmoraTwoMainPage.h"

#include "MainPageLayout.h"

namespace kalmora
{

namespace
{
    const juce::String kalmoraTwoMainPageId { "kalmoraTwoMainPage" };
}

const juce::String& KalmoraTwoMainPage::componentId = kalmoraTwoMainPageId;

KalmoraTwoMainPage::KalmoraTwoMainPage (Model model)
    : hostPanel (model, PreampRole::host)
    , guestPanel (model, PreampRole::guest)
    , mixPanel (model)
{
    setComponentID (componentId);
    hostPanel.setComponentID (mainPage::hostPreampPanelId);
    guestPanel.setComponentID (mainPage::guestPreampPanelId);
    addAndMakeVisible (hostPanel);
    addAndMakeVisible (guestPanel);
    addAndMakeVisible (mixPanel);
}

KalmoraTwoMainPage::~KalmoraTwoMainPage() = default;

void KalmoraTwoMainPage::boundsChanged (const juce::Rectangle<int>& contentBounds)
{
    auto grid = mainPage::createGrid (2);
    // Auto-placement fills the first row with host then guest, so the mix panel, spanning both
    // columns, lands in the second row. That row gets 5 of the 11 height shares the layout helper
    // sets.
    grid.items = { juce::GridItem (hostPanel), juce::GridItem (guestPanel),
                   juce::GridItem (mixPanel).withColumn ({ juce::GridItem::Span (2), {} }) };
    grid.performLayout (contentBounds);
}

} // namespace kalmora
