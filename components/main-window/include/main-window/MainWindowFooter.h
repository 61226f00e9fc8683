#pragma once

#include <base-components/ComponentIds.h>
#include <base-components/IconComponent.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/MainWindowFooterLookAndFeelMethods.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** A strip with the maker's logo at the right, sized by the look and feel. The window does not show
    it. Message thread; owned by its parent. */
class MainWindowFooter : public juce::Component
{
public:
    using LookAndFeelMethods = MainWindowFooterLookAndFeelMethods;
    using ChildComponentIds = componentIds::MainWindowFooter::ChildComponentIds;

    MainWindowFooter();
    ~MainWindowFooter() override;

    void resized() override;

    /** Lays the logo out again with the current painter's logo height. */
    void resetGrid();

    const IconComponent& getLogo() const noexcept { return logo; }

private:
    IconComponent logo;
    juce::Grid grid;
    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindowFooter)
};

} // namespace kalmora
