#include "main-window/KalmoraOneMainPage.h"

#include "PreampPanelRow.h"

namespace kalmora
{

namespace
{
    const juce::String kalmoraOneMainPageId { "kalmoraOneMainPage" };
}

const juce::String& KalmoraOneMainPage::componentId = kalmoraOneMainPageId;

KalmoraOneMainPage::KalmoraOneMainPage (Model modelToUse)
    : model (std::move (modelToUse))
{
    setComponentID (componentId);
    preampPanels = createPreampPanels (model, { PreampRole::host });
    for (auto& panel : preampPanels)
        addAndMakeVisible (*panel);
}

KalmoraOneMainPage::~KalmoraOneMainPage() = default;

void KalmoraOneMainPage::resized()
{
    layOutPreampPanels (preampPanels, getLocalBounds());
}

} // namespace kalmora
