#include "widgets/TabbedComponent.h"

#include "widgets/TabButton.h"

namespace kalmora
{

TabbedComponent::TabbedComponent()
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
    view.onPainterChanged = [this] { applyPainterSizes(); };
    view.attachTo (*this);
    setOutline (0);
    makeButtonBarChildrenInaccessible();
}

TabbedComponent::~TabbedComponent() = default;

void TabbedComponent::makeButtonBarChildrenInaccessible()
{
    // The tab names are drawn by inaccessible labels; the bar itself is not announced piece by piece.
    for (auto* child : getTabbedButtonBar().getChildren())
        child->setAccessible (false);
}

juce::TabBarButton* TabbedComponent::createTabButton (const juce::String& tabName, int)
{
    return new TabButton (tabName, getTabbedButtonBar());
}

void TabbedComponent::applyPainterSizes()
{
    if (auto* painter = view.getPainter())
    {
        setTabBarDepth (painter->getTabBarThickness());
        setIndent (painter->getTabbedComponentPadding());
    }
}

} // namespace kalmora
