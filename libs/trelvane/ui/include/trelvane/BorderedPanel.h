#pragma once

#include "trelvane/Canvas.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace trelvane
{

/** The corners of a rectangle, in the order a set of them keeps. */
enum class Corners
{
    topLeft = 0,
    topRight = 1,
    bottomLeft = 2,
    bottomRight = 3
};

/** A filled shape with a border inside its bounds, each corner rounded or square. Pure decoration:
    not accessible and never takes clicks, for itself or its children. The fill uses the maker colour
    0x0C000004, the border 0x0C000005, both found through the parents.
    Message thread; owned by its parent. */
class BorderedPanel : public juce::Component
{
public:
    using CornerSet = std::set<Corners>;

    BorderedPanel();
    ~BorderedPanel() override;

    /** Repaints the whole panel. */
    void setCornerRadius (float radius);
    float getCornerRadius() const noexcept { return cornerRadius; }

    /** Repaints the border only. */
    void setBorderThickness (float thickness);
    float getBorderThickness() const noexcept { return borderThickness; }

    /** Shows at the next repaint. */
    void setCornersToRound (CornerSet corners);
    static CornerSet buildCornersToRound (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);
    bool shouldRoundCorner (Corners corner) const;

    /** The local bounds, rounded at the chosen corners. */
    juce::Path getFillPath() const;

    /** The fill's shape inset by half the border thickness, so that the stroke stays inside the bounds. */
    juce::Path getBorderPath() const;

    void resized() override;

private:
    juce::Path createPath (juce::Rectangle<float> area) const;

    float cornerRadius = 0.0f;
    float borderThickness = 2.0f;
    CornerSet cornersToRound { Corners::topLeft, Corners::topRight, Corners::bottomLeft, Corners::bottomRight };
    Canvas fill;
    Canvas border;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BorderedPanel)
};

} // namespace trelvane
