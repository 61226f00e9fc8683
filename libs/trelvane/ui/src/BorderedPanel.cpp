/*
 * Draws a panel as two stacked child canvases, a filled shape with a stroked outline on top, both
 * resized to the whole panel. Each canvas paints through a lambda that reads its colour from the
 * look-and-feel and asks the panel for a path. Corner radius, thickness and the set of rounded
 * corners are therefore read at paint time. Both paths come from one rounded-rectangle builder,
 * and the border's area is inset by half the stroke so the line stays within the bounds.
 */
#include "trelvane/BorderedPanel.h"

#include "trelvane/LookAndFeel.h"

#include <algorithm>

namespace trelvane
{

BorderedPanel::BorderedPanel()
{
    // Decoration only: nothing to announce and nothing to click, here or below.
    setAccessible (false);
    setInterceptsMouseClicks (false, false);

    // The fill is added first, so the border canvas sits above it.
    for (auto* canvas : { &fill, &border })
    {
        canvas->setAccessible (false);
        canvas->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*canvas);
    }

    fill.setPaintFunction (
        [this] (juce::Graphics& g)
        {
            // The true flag also searches parent components when this panel has no colour of its
            // own.
            g.setColour (findColour (LookAndFeel::borderedPanelFillColourId, true));
            g.fillPath (getFillPath());
        });
    border.setPaintFunction (
        [this] (juce::Graphics& g)
        {
            g.setColour (findColour (LookAndFeel::borderedPanelBorderColourId, true));
            g.strokePath (getBorderPath(), juce::PathStrokeType (borderThickness));
        });
}

BorderedPanel::~BorderedPanel() = default;

void BorderedPanel::setCornerRadius (float radius)
{
    cornerRadius = radius;
    // Both paths use the radius, so the whole panel repaints.
    repaint();
}

void BorderedPanel::setBorderThickness (float thickness)
{
    borderThickness = thickness;
    // Only the border's stroke depends on thickness, so the fill is not repainted.
    border.repaint();
}

void BorderedPanel::setCornersToRound (CornerSet corners)
{
    cornersToRound = std::move (corners);
}

BorderedPanel::CornerSet BorderedPanel::buildCornersToRound (bool topLeft, bool topRight, bool bottomLeft,
                                                             bool bottomRight)
{
    // Each true flag adds one corner; all false gives an empty set, which leaves every corner
    // square.
    CornerSet corners;
    if (topLeft)
        corners.insert (Corners::topLeft);
    if (topRight)
        corners.insert (Corners::topRight);
    if (bottomLeft)
        corners.insert (Corners::bottomLeft);
    if (bottomRight)
        corners.insert (Corners::bottomRight);
    return corners;
}

bool BorderedPanel::shouldRoundCorner (Corners corner) const
{
    return cornersToRound.contains (corner);
}

juce::Path BorderedPanel::getFillPath() const
{
    return createPath (getLocalBounds().toFloat());
}

juce::Path BorderedPanel::getBorderPath() const
{
    const auto bounds = getLocalBounds().toFloat();
    // Example: thickness 4 on a 100 by 50 panel gives a path at (2, 2) sized 96 by 46, whose
    // stroke spans exactly 0 to 100 and 0 to 50. The size clamps at zero when the thickness
    // exceeds it.
    const auto half = borderThickness / 2.0f;
    // Inset so that a stroke of the border thickness lies inside the bounds.
    return createPath ({ bounds.getX() + half, bounds.getY() + half,
                         std::max (0.0f, bounds.getWidth() - borderThickness),
                         std::max (0.0f, bounds.getHeight() - borderThickness) });
}

juce::Path BorderedPanel::createPath (juce::Rectangle<float> area) const
{
    juce::Path path;
    // The same radius is used on both axes; corners missing from the set stay square.
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), cornerRadius, cornerRadius,
                              shouldRoundCorner (Corners::topLeft), shouldRoundCorner (Corners::topRight),
                              shouldRoundCorner (Corners::bottomLeft), shouldRoundCorner (Corners::bottomRight));
    return path;
}

void BorderedPanel::resized()
{
    fill.setBounds (getLocalBounds());
    border.setBounds (getLocalBounds());
}

} // namespace trelvane
