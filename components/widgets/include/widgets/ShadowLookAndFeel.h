#pragma once

namespace kalmora
{

/** Painter mixin of the product look and feel: the lightbox's scrim, the inner and outer shadows and the shadow container's margin.
    Holds no state; every value comes from the widget being drawn and its colours. */
class ShadowLookAndFeel
{
};

} // namespace kalmora
