#pragma once

namespace kalmora
{

/** Painter mixin of the product look and feel: the slider's track and thumb.
    Holds no state; every value comes from the widget being drawn and its colours. */
class SliderLookAndFeel
{
};

} // namespace kalmora
