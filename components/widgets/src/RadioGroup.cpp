/*
 * A row of radio buttons laid out on a grid as a segmented control, with one-pixel separator
 * columns between the buttons and a painted background behind them. The group owns its buttons and
 * separators, listens to each button, and keeps selectedIndex. A click or setSelectedIndex turns
 * the other buttons off, stores the index, calls onChange and then hides the separators beside the
 * selection. The selected button also spans the separator columns on both sides, so the layout is
 * redone after every visibility change.
 */
#include "widgets/RadioGroup.h"

#include <trelvane/Canvas.h>

#include <algorithm>

namespace kalmora
{

namespace
{
    // The separators stop short of the background's outline.
    const juce::GridItem::Margin separatorMargin { 3.0f, 0.0f, 3.0f, 0.0f };

    // The outline of the background, around the grid.
    constexpr float outlineWidth = 1.0f;
} // namespace

RadioGroup::RadioGroup()
    : background (std::make_unique<trelvane::Canvas>())
{
    background->setAccessible (false);
    background->setInterceptsMouseClicks (false, false);
    background->setPaintFunction (
        [this] (juce::Graphics& g)
        {
            if (auto* painter = view.getPainter())
                painter->drawRadioGroupBackground (g, *this);
        });
    addAndMakeVisible (*background);

    view.attachTo (*this);
}

// The group owns the buttons, but it stops listening before they go.
RadioGroup::~RadioGroup()
{
    for (auto* button : buttons)
        button->removeListener (*this);
}

// The group takes ownership of the button. Every button after the first adds one separator, so
// adding n buttons leaves n-1 separators.
void RadioGroup::addButton (std::unique_ptr<RadioButton> button)
{
    jassert (button != nullptr);

    button->addListener (*this);
    addAndMakeVisible (*button);
    buttons.add (button.release());

    if (buttons.size() < 2)
        return;

    auto separator = std::make_unique<Separator>();
    separator->setColour (Separator::lineColourId, findColour (outlineColourId, false));
    // Behind every button, in front of the background.
    addAndMakeVisible (*separator, 1);
    separators.add (separator.release());
}

// Selects a button by index. An index outside the buttons is ignored.
void RadioGroup::setSelectedIndex (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (index, buttons.size()))
        return;

    // When the button was off, this runs buttonClicked, and onChange may delete the group.
    const SafePointer<RadioGroup> alive (this);
    buttons[index]->setToggleState (true, juce::sendNotificationSync);
    if (alive == nullptr)
        return;

    // If the button was already on, no notification ran, so this stores the index. Otherwise
    // buttonClicked has already stored it, and this returns at once because the index is
    // unchanged.
    storeSelection (index);
}

float RadioGroup::getMinimumRequiredHeight() const
{
    int tallest = 0;
    for (const auto* button : buttons)
        tallest = std::max (tallest, button->getMinimumRequiredHeight());

    const auto& margin = constants::radioGroupButtonMargin;
    // The tallest button, plus the vertical button margin, plus the outline above and below.
    return static_cast<float> (tallest) + margin.getTopAndBottom() + 2.0f * outlineWidth;
}

float RadioGroup::getMinimumRequiredWidth() const
{
    int widest = 0;
    for (const auto* button : buttons)
        widest = std::max (widest, button->getMinimumRequiredWidth());

    const auto& margin = constants::radioGroupButtonMargin;
    // Each button gets the widest width plus the horizontal margin, each separator adds one pixel,
    // and the outline adds one pixel on each side. Example: 3 buttons, widest 40, margins summing
    // to 4: 3 × 44 + 2 + 2 = 136.
    return static_cast<float> (buttons.size()) * (static_cast<float> (widest) + margin.getLeftAndRight()) +
           static_cast<float> (separators.size()) + 2.0f * outlineWidth;
}

// Separator i sits between buttons i and i+1, and it hides when selectedIndex is i or i+1.
// Example: with four buttons and selection 1, separators 0 and 1 hide and separator 2 shows.
void RadioGroup::showOrHideSeparators()
{
    // A separator touching the selected segment is hidden: the segment covers its column.
    for (int i = 0; i < separators.size(); ++i)
        separators[i]->setVisible (selectedIndex - i != 0 && selectedIndex - i != 1);

    // Visibility changes the grid items, so the layout is redone if the group has a size.
    layOutIfSized();
}

void RadioGroup::resized()
{
    updateLayout();
}

// Turns every other button off without notifying, then confirms the clicked one. A button that is
// not in the group changes nothing past that loop.
void RadioGroup::buttonClicked (Button& clicked)
{
    int index = -1;
    for (int i = 0; i < buttons.size(); ++i)
    {
        const auto isClicked = buttons[i] == &clicked;
        buttons[i]->setToggleState (isClicked, juce::dontSendNotification);
        if (isClicked)
            index = i;
    }

    if (index < 0)
        return;

    // Already on: nothing is sent.
    buttons[index]->setToggleState (true, juce::sendNotificationSync);
    // storeSelection calls onChange only when the index differs from the stored one.
    storeSelection (index);
}

// Updates selectedIndex. Only when the index changed does it notify the owner and refresh the
// separators.
void RadioGroup::storeSelection (int index)
{
    const auto previous = selectedIndex;
    selectedIndex = index;
    if (previous == index)
        return;

    if (onChange)
    {
        // A copy: the owner may delete the group from its callback.
        const SafePointer<RadioGroup> alive (this);
        const auto callback = onChange;
        callback();
        if (alive == nullptr)
            return;
    }

    // This runs after onChange so that a deleted group is never touched.
    showOrHideSeparators();
}

void RadioGroup::layOutIfSized()
{
    // Layout is skipped only while both width and height are zero.
    if (getWidth() > 0 || getHeight() > 0)
        updateLayout();
}

void RadioGroup::updateLayout()
{
    background->setBounds (getLocalBounds());

    juce::Grid grid;
    grid.templateRows = { juce::Grid::TrackInfo (juce::Grid::Fr (1)) };
    // Columns alternate between a flexible column for each button and a one-pixel separator
    // column.
    grid.templateColumns = getTemplateColumns (*this);

    const auto& margin = constants::radioGroupButtonMargin;
    // BorderSize is read as top, left, bottom, right, while GridItem::Margin takes top, right,
    // bottom, left, so the sides are reordered here.
    const juce::GridItem::Margin buttonMargin { margin.getTop(), margin.getRight(), margin.getBottom(),
                                                margin.getLeft() };

    for (int i = 0; i < buttons.size(); ++i)
    {
        juce::GridItem button (*buttons[i]);
        button.column = getColumn (*this, i);
        button.margin = buttonMargin;
        grid.items.add (button);

        // Placed automatically into the next free one-pixel column.
        if (i < separators.size() && separators[i]->isVisible())
        {
            juce::GridItem separator (*separators[i]);
            separator.margin = separatorMargin;
            grid.items.add (separator);
        }
    }

    const auto bounds = getLocalBounds().toFloat();
    // The grid sits inside the outline, shrunk by one pixel on each side and never to a negative
    // size.
    const juce::Rectangle<float> area { bounds.getX() + outlineWidth, bounds.getY() + outlineWidth,
                                        std::max (0.0f, bounds.getWidth() - 2.0f * outlineWidth),
                                        std::max (0.0f, bounds.getHeight() - 2.0f * outlineWidth) };
    grid.performLayout (area.toNearestInt());
}

// For n buttons this returns 2n-1 columns. Example: 3 buttons give Fr 1, Px 1, Fr 1, Px 1, Fr 1.
juce::Array<juce::Grid::TrackInfo> getTemplateColumns (const RadioGroup& group)
{
    juce::Array<juce::Grid::TrackInfo> columns;
    for (int i = 0; i < group.size(); ++i)
    {
        if (i > 0)
            columns.add (juce::Grid::TrackInfo (juce::Grid::Px (1)));
        columns.add (juce::Grid::TrackInfo (juce::Grid::Fr (1)));
    }
    return columns;
}

juce::GridItem::StartAndEndProperty getColumn (const RadioGroup& group, int buttonIndex)
{
    auto start = 2 * buttonIndex + 1;
    auto end = 2 * buttonIndex + 2;

    if (buttonIndex == group.getSelectedIndex())
    {
        if (buttonIndex > 0)
            start = 2 * buttonIndex;
        if (buttonIndex < group.size() - 1)
            end = 2 * buttonIndex + 3;
    }

    return { juce::GridItem::Property (start), juce::GridItem::Property (end) };
}

} // namespace kalmora
