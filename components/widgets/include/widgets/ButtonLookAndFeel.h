#pragma once

namespace kalmora
{

/** Painter mixin of the product look and feel: buttons of every style, the separator and the radio group's background.
    Holds no state; every value comes from the widget being drawn and its colours. */
class ButtonLookAndFeel
{
};

} // namespace kalmora
