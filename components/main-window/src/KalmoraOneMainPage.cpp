/*
 * Lays out the main page for the single-preamp device. The host preamp panel sits above the mix
 * panel in one column. The preamp panel is then narrowed to a fixed width and centred in its cell.
 */
#include "main-window/KalmoraOneMainPage.h"

#include "MainPageLayout.h"

namespace kalmora
{

namespace
{
    const juce::String kalmoraOneMainPageId { "kalmoraOneMainPage" };
    constexpr int preampPanelWidth = 405;
} // namespace

const juce::String& KalmoraOneMainPage::componentId = kalmoraOneMainPageId;

KalmoraOneMainPage::KalmoraOneMainPage (Model model)
    : hostPanel (model, PreampRole::host)
    , mixPanel (model)
{
    setComponentID (componentId);
    hostPanel.setComponentID (mainPage::hostPreampPanelId);
    addAndMakeVisible (hostPanel);
    addAndMakeVisible (mixPanel);
}

KalmoraOneMainPage::~KalmoraOneMainPage() = default;

void KalmoraOneMainPage::boundsChanged (const juce::Rectangle<int>& contentBounds)
{
    auto grid = mainPage::createGrid (1);
    grid.items = { juce::GridItem (hostPanel), juce::GridItem (mixPanel) };
    // The grid first gives the host panel its whole cell; the lines below narrow it.
    grid.performLayout (contentBounds);
    // Centred in whole pixels: the grid would round a half-pixel offset out to 406.
    const auto cell = hostPanel.getBounds();
    // Example: a cell at x 30 and 600 wide gives x = 30 + (600 - 405) / 2 = 127 with width 405.
    // Integer division drops the half pixel.
    hostPanel.setBounds (
        cell.withX (cell.getX() + (cell.getWidth() - preampPanelWidth) / 2).withWidth (preampPanelWidth));
}

} // namespace kalmora
