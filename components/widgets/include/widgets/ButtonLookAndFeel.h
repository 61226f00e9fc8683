#pragma once

namespace kalmora
{

/** Painter mixin of the product look and feel: Buttons of every style and the separator.
    Holds no state; every value comes from the widget being drawn and its colours. */
class ButtonLookAndFeel
{
};

} // namespace kalmora
