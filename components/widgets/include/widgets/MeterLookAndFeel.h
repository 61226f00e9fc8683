#pragma once

namespace kalmora
{

/** Painter mixin of the product look and feel: the level meter's bars and the clip indicator.
    Holds no state; every value comes from the widget being drawn and its colours. */
class MeterLookAndFeel
{
};

} // namespace kalmora
