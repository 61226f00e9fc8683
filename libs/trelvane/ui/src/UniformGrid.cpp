/*
 * Lays out components on a juce::Grid whose columns and rows all take equal shares of the space,
 * placing each item by a rectangle of cells counted from zero. Placeholders are empty components
 * it owns, placed like any item, so their bounds after performLayout can be looked up by ID.
 */
#include "trelvane/UniformGrid.h"

namespace trelvane
{

UniformGrid::~UniformGrid()
{
    // The items point at the placeholders; let go of them first.
    grid.items.clear();
}

void UniformGrid::setSize (int columns, int rows)
{
    grid.templateColumns.clearQuick();
    grid.templateRows.clearQuick();

    for (int i = 0; i < columns; ++i)
        grid.templateColumns.add (juce::Grid::TrackInfo (juce::Grid::Fr (1)));

    for (int i = 0; i < rows; ++i)
        grid.templateRows.add (juce::Grid::TrackInfo (juce::Grid::Fr (1)));
}

void UniformGrid::addItem (juce::Component& component, juce::Rectangle<int> cells)
{
    addItem (juce::GridItem (component), cells);
}

void UniformGrid::addItem (juce::GridItem item, juce::Rectangle<int> cells)
{
    // Grid lines count from 1 and the end lines are exclusive.
    item.setArea (cells.getY() + 1, cells.getX() + 1, cells.getBottom() + 1, cells.getRight() + 1);
    grid.items.add (std::move (item));
}

void UniformGrid::addPlaceholderItem (const juce::String& componentId, juce::Rectangle<int> cells)
{
    auto* placeholder = placeholders.add (std::make_unique<juce::Component>());
    placeholder->setComponentID (componentId);
    addItem (*placeholder, cells);
}

// Returns the first placeholder with the ID, or nullptr when none has it.
juce::Component* UniformGrid::findPlaceholderItem (const juce::String& componentId) const
{
    for (auto* placeholder : placeholders)
        if (placeholder->getComponentID() == componentId)
            return placeholder;

    return nullptr;
}

void UniformGrid::clearItems()
{
    grid.items.clear();
}

void UniformGrid::performLayout (juce::Rectangle<int> bounds)
{
    grid.performLayout (bounds);
}

} // namespace trelvane
