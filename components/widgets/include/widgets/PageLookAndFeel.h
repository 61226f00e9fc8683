#pragma once

namespace kalmora
{

/** Painter mixin of the product look and feel: the window background and the values the pages' layouts ask for.
    Holds no state; every value comes from the widget being drawn and its colours. */
class PageLookAndFeel
{
};

} // namespace kalmora
