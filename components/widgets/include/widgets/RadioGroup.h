#pragma once

#include <base-components/ColourIds.h>

#include "widgets/Button.h"
#include "widgets/RadioButton.h"
#include "widgets/Separator.h"

#include <trelvane/IgnoredComponent.h>

#include <functional>
#include <memory>

namespace trelvane
{
class Canvas;
}

namespace kalmora
{

/** A row of radio buttons of which one is selected, on one rounded background, with thin separators
    between the segments that do not touch the selected one. The group itself is skipped by assistive
    technology; its buttons are the accessible elements.

    Lives on the message thread; its owner destroys it, also from onChange (called through a copy). */
class RadioGroup : public trelvane::IgnoredComponent, private Button::Listener
{
public:
    enum ColourIds
    {
        outlineColourId = colourIds::outline
    };

    /** Called when the selected index changed. */
    std::function<void()> onChange;

    RadioGroup();
    ~RadioGroup() override;

    /** Appends the button as the front-most child; from the second one on, a separator goes in front of
        it at child index 1, behind every button. Does not lay out. */
    void addButton (std::unique_ptr<RadioButton> button);

    int size() const noexcept { return buttons.size(); }
    /** -1 until something is selected. */
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** Selects the button at the index; an index outside the buttons is ignored (an owner may pass a
        value that came from a user's file). */
    void setSelectedIndex (int index);

    RadioButton* getButton (int index) const noexcept { return buttons[index]; }
    Separator* getSeparator (int index) const noexcept { return separators[index]; }

    /** Both need at least one button. */
    float getMinimumRequiredHeight() const;
    float getMinimumRequiredWidth() const;

    void showOrHideSeparators();

    void resized() override;

private:
    void buttonClicked (Button& button) override;
    void storeSelection (int index);
    void layOutIfSized();
    void updateLayout();

    std::unique_ptr<trelvane::Canvas> background;
    juce::OwnedArray<RadioButton> buttons;
    juce::OwnedArray<Separator> separators;
    int selectedIndex = -1;
    LookAndFeelView<RadioGroupPainter> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RadioGroup)
};

/** The grid columns: a flexible column per button with a one-pixel column between neighbours. */
juce::Array<juce::Grid::TrackInfo> getTemplateColumns (const RadioGroup& group);

/** The grid lines (from 1) a button spans; the selected one also covers the separator columns beside it. */
juce::GridItem::StartAndEndProperty getColumn (const RadioGroup& group, int buttonIndex);

} // namespace kalmora
