#pragma once

#include <base-components/Painters.h>

namespace kalmora
{

/** Painter mixin of the product look and feel: the tabbed component's sizes.
    Holds no state; every value comes from the widget being drawn and its colours. */
class TabLookAndFeel : public TabbedComponentLookAndFeelMethods
{
public:
    /** 40. */
    int getTabBarThickness() const override;

    /** 40. */
    int getTabbedComponentPadding() const override;
};

} // namespace kalmora
