#include "main-window/KalmoraOneMainPage.h"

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
}

KalmoraOneMainPage::~KalmoraOneMainPage() = default;

} // namespace kalmora
