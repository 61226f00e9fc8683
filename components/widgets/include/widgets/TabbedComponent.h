#pragma once

#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The framework's tabbed component, tabs at the top, with the bar depth and the content indent of
    its painter and a tab bar that assistive technology skips.
    Message thread; owned by its parent. */
class TabbedComponent : public juce::TabbedComponent
{
public:
    using LookAndFeelMethods = TabbedComponentLookAndFeelMethods;

    TabbedComponent();
    ~TabbedComponent() override;

    /** Makes the bar's current children inaccessible; tabs added later stay accessible until
        this is called again. */
    void makeButtonBarChildrenInaccessible();

protected:
    juce::TabBarButton* createTabButton (const juce::String& tabName, int tabIndex) override;

private:
    void applyPainterSizes();

    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabbedComponent)
};

} // namespace kalmora
