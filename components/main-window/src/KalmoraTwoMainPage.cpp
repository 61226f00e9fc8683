#include "main-window/KalmoraTwoMainPage.h"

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
}

KalmoraTwoMainPage::~KalmoraTwoMainPage() = default;

} // namespace kalmora
