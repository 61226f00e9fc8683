/*
 * Lays out a preamp header as one non-wrapping row: a fixed-width title at the start, any
 * additional items after it, and an action button last, spread apart by space-between. Placement
 * comes from the order number each with... method stamps on its item, not from the order of the
 * calls. Also sets up the title label, the enhance toggle and the enhance edit button, and centres
 * a label's bounds over an anchor.
 */
#include "preamp/PreampHeaderLayout.h"

#include <base-components/ColourIds.h>
#include <base-components/Colours.h>
#include <base-components/ComponentIds.h>
#include <base-components/Icons.h>

#include <cmath>

namespace kalmora
{
namespace
{
    // Lower orders sit further left, so calling withActionButton before withTitle still puts the
    // title first.
    constexpr int titleOrder = 0;
    constexpr int additionalOrder = 1;
    constexpr int actionOrder = 2;
    // The title keeps this width whatever its text.
    constexpr float titleWidth = 52.0f;
    constexpr float titleLeftMargin = 2.0f;
    constexpr float actionLeftMargin = 8.0f;
} // namespace

PreampHeaderLayout::PreampHeaderLayout()
{
    flexBox.flexDirection = juce::FlexBox::Direction::row;
    flexBox.flexWrap = juce::FlexBox::Wrap::noWrap;
    flexBox.alignContent = juce::FlexBox::AlignContent::stretch;
    flexBox.alignItems = juce::FlexBox::AlignItems::stretch;
    // With the title, one extra item and the button, the title touches the left edge, the button
    // the right, and the spare width is split between the gaps.
    flexBox.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
}

PreampHeaderLayout& PreampHeaderLayout::withTitle (juce::Component& title)
{
    add (juce::FlexItem (title).withWidth (titleWidth).withMargin ({ 0.0f, 0.0f, 0.0f, titleLeftMargin }), titleOrder);
    return *this;
}

PreampHeaderLayout& PreampHeaderLayout::withActionButton (Button& button)
{
    // The width is read from the button once, when it is added; later changes to its minimum are
    // not seen.
    add (juce::FlexItem (button)
             .withWidth (static_cast<float> (button.getMinimumRequiredWidth()))
             .withMargin ({ 0.0f, 0.0f, 0.0f, actionLeftMargin }),
         actionOrder);
    return *this;
}

PreampHeaderLayout& PreampHeaderLayout::withAdditionalFlexItems (juce::Array<juce::FlexItem> items)
{
    // Every extra item gets order 1 and keeps its place among the others.
    for (auto& item : items)
        add (item, additionalOrder);

    return *this;
}

void PreampHeaderLayout::performLayout (juce::Rectangle<int> bounds)
{
    // Items added after this call take effect only at the next call.
    flexBox.performLayout (bounds);
}

void PreampHeaderLayout::add (juce::FlexItem item, int order)
{
    // The flex box sorts stably by order, so items of one order keep the order they came in.
    item.order = order;
    flexBox.items.add (item);
}

PreampTitleLabel::PreampTitleLabel()
{
    setFontId (trelvane::fontIds::h3);
    setAccessible (false);
    setJustificationType (juce::Justification::centredLeft);
}

PreampEnhanceButton::PreampEnhanceButton()
{
    setButtonTitle (juce::translate ("Enhance"));
    setColour (toggledFillColourId, colours::green);
    // The same dark grey in both schemes, so the icon reads on the green fill.
    setColour (toggledContentColourId, findColour (colourIds::enhanceButton));
    setIcon (getEnhanceIcon());
    setPadding ({ 3, 3, 3, 3 });
}

EnhanceEditButton::EnhanceEditButton()
{
    setComponentID (componentIds::MainPreampControls::ChildComponentIds::enhanceEditButton);
    setIcon (getEnhanceEditIcon());
    setIconSize (13, 13);
    setButtonTitle (juce::translate ("Edit"));
    setStyle (Style::flat);
    setRole (Role::pushButton);
    setPadding ({ 3, 8, 3, 8 });
}

// Example: anchor x 100, width 40 gives a centre of 120; a minimum width of 30.2 rounds up to 31,
// 31 / 2 is 15, so x is 105. The top and height come from the row.
juce::Rectangle<int> calculateLabelBounds (const trelvane::Label& label, const juce::Rectangle<int>& row,
                                           const juce::Rectangle<int>& anchor)
{
    const auto width = static_cast<int> (std::ceil (label.getMinimumWidth()));
    return { anchor.getX() + anchor.getWidth() / 2 - width / 2, row.getY(), width, row.getHeight() };
}

} // namespace kalmora
