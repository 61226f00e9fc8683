#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora::mainPage
{

// The preamp row over the mix row, 6 : 5, with 30 pixels between rows and columns.
inline juce::Grid createGrid (int numColumns)
{
    using Fr = juce::Grid::Fr;

    juce::Grid grid;
    grid.templateRows = { juce::Grid::TrackInfo (Fr (6)), juce::Grid::TrackInfo (Fr (5)) };
    for (int i = 0; i < numColumns; ++i)
        grid.templateColumns.add (juce::Grid::TrackInfo (Fr (1)));
    grid.columnGap = juce::Grid::Px (30);
    grid.rowGap = juce::Grid::Px (30);
    return grid;
}

// Panels get an id a test or the emulated build can find them by.
inline const juce::String hostPreampPanelId { "hostPreampPanel" };
inline const juce::String guestPreampPanelId { "guestPreampPanel" };

} // namespace kalmora::mainPage
