#include "main-window/KalmoraTwoMainPage.h"

#include "PreampPanelRow.h"

namespace kalmora
{

namespace
{
    const juce::String kalmoraTwoMainPageId { "kalmoraTwoMainPage" };
}

const juce::String& KalmoraTwoMainPage::componentId = kalmoraTwoMainPageId;

KalmoraTwoMainPage::KalmoraTwoMainPage (Model modelToUse)
    : model (std::move (modelToUse))
{
    setComponentID (componentId);
    preampPanels = createPreampPanels (model, { PreampRole::host, PreampRole::guest });
    for (auto& panel : preampPanels)
        addAndMakeVisible (*panel);
}

KalmoraTwoMainPage::~KalmoraTwoMainPage() = default;

void KalmoraTwoMainPage::resized()
{
    layOutPreampPanels (preampPanels, getLocalBounds());
}

} // namespace kalmora
