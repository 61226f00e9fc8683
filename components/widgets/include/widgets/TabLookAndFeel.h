#pragma once

namespace kalmora
{

/** Painter mixin of the product look and feel: the tabbed component's sizes.
    Holds no state; every value comes from the widget being drawn and its colours. */
class TabLookAndFeel
{
};

} // namespace kalmora
