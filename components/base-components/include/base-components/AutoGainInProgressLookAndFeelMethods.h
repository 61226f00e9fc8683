#pragma once

namespace kalmora
{

/** A rectangle of grid cells. */
struct GridArea
{
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;

    bool operator== (const GridArea&) const = default;
};

/** The layout values of the auto gain countdown of the pages, which names this
    AutoGainInProgress::LookAndFeelMethods. Declared here so that the look and feel can implement it
    without the pages. */
class AutoGainInProgressLookAndFeelMethods
{
public:
    virtual ~AutoGainInProgressLookAndFeelMethods() = default;

    virtual int getAutoGainInProgressGridNumColumns() const = 0;
    virtual int getAutoGainInProgressGridNumRows() const = 0;
    virtual GridArea getAutoGainProgressBarGridArea() const = 0;
    virtual GridArea getAutoGainCancelButtonGridArea() const = 0;
    virtual int getAutoGainCancelButtonHeight() const = 0;
};

} // namespace kalmora
