/*
 * Shows the maker's logo right-aligned in a one-cell grid. The logo's height comes from the look
 * and feel's painter. The grid is rebuilt whenever the painter changes, and resized only reruns
 * it.
 */
#include "main-window/MainWindowFooter.h"

#include <base-components/Icons.h>

namespace kalmora
{

MainWindowFooter::MainWindowFooter()
    : logo (getTrelvaneLogo())
{
    logo.setComponentID (ChildComponentIds::logo);
    logo.setTitle (juce::translate ("Trelvane Logo"));
    logo.setPlacement (juce::RectanglePlacement::xRight);
    addAndMakeVisible (logo);

    // The painter is found once the footer is in a tree.
    view.attachTo (*this);
    view.onPainterChanged = [this] { resetGrid(); };
}

MainWindowFooter::~MainWindowFooter() = default;

void MainWindowFooter::resetGrid()
{
    using Fr = juce::Grid::Fr;
    grid = juce::Grid();
    grid.templateRows = { juce::Grid::TrackInfo (Fr (1)) };
    grid.templateColumns = { juce::Grid::TrackInfo (Fr (1)) };

    const auto* painter = view.getPainter();
    // Until a painter is found the logo item gets zero height.
    const auto logoHeight = painter != nullptr ? painter->getTrelvaneLogoHeight() : 0.0f;
    grid.items = { juce::GridItem (logo).withHeight (logoHeight).withAlignSelf (juce::GridItem::AlignSelf::center) };
    // The new grid is laid out at once rather than waiting for the next resize.
    resized();
}

void MainWindowFooter::resized()
{
    grid.performLayout (getLocalBounds());
}

} // namespace kalmora
