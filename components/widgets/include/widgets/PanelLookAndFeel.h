#pragma once

namespace kalmora
{

/** Painter mixin of the product look and feel: panels, progress bars and the surface cutout.
    Holds no state; every value comes from the widget being drawn and its colours. */
class PanelLookAndFeel
{
};

} // namespace kalmora
