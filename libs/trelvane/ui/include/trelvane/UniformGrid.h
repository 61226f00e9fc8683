#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane
{

/** A framework grid of equal columns and equal rows whose items are placed by cell rectangles counted from 0,
    plus named placeholders: plain components that only receive bounds, so that an owner can read the area of
    some cells. The framework grid cannot be derived from, so it is held and offered for gaps, alignment and
    reading the items. Message thread; owned by the layout that uses it, the placeholders with it. */
class UniformGrid
{
public:
    UniformGrid() = default;
    ~UniformGrid();

    UniformGrid (UniformGrid&&) = default;
    UniformGrid& operator= (UniformGrid&&) = default;

    /** Replaces both templates by that many tracks of one fraction each. */
    void setSize (int columns, int rows);

    /** Appends the item over the cells (x, y, w, h). */
    void addItem (juce::Component& component, juce::Rectangle<int> cells);
    void addItem (juce::GridItem item, juce::Rectangle<int> cells);

    /** A plain component with that component id, laid out over the cells but never added to a parent. */
    void addPlaceholderItem (const juce::String& componentId, juce::Rectangle<int> cells);

    /** The first placeholder with that component id, or null. */
    juce::Component* findPlaceholderItem (const juce::String& componentId) const;

    /** Removes every item; the placeholders stay owned. */
    void clearItems();

    void performLayout (juce::Rectangle<int> bounds);

    juce::Grid& getGrid() noexcept { return grid; }
    const juce::Grid& getGrid() const noexcept { return grid; }

private:
    juce::Grid grid;
    // Deletes from the last added.
    juce::OwnedArray<juce::Component> placeholders;
};

} // namespace trelvane
