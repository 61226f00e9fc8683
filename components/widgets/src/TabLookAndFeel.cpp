/*
 * Gives tab bar thickness and tabbed padding, both 40 pixels.
 */
#include "widgets/TabLookAndFeel.h"

namespace kalmora
{

int TabLookAndFeel::getTabBarThickness() const
{
    return 40;
}

int TabLookAndFeel::getTabbedComponentPadding() const
{
    return 40;
}

} // namespace kalmora
