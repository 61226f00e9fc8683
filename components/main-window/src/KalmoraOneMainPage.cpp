#include "main-window/KalmoraOneMainPage.h"

#include "MainPageLayout.h"

namespace kalmora
{

namespace
{
    const juce::String kalmoraOneMainPageId { "kalmoraOneMainPage" };
    constexpr float preampPanelWidth = 405.0f;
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
    grid.items = {
        juce::GridItem (hostPanel).withWidth (preampPanelWidth).withJustifySelf (juce::GridItem::JustifySelf::center),
        juce::GridItem (mixPanel)
    };
    grid.performLayout (contentBounds);
}

} // namespace kalmora
