#pragma once

#include "widgets/Button.h"

namespace kalmora
{

/** A toggle button drawn as a box at its left edge with its label beside it. Message thread; owned
    by its parent. */
class CheckBox : public Button
{
public:
    using ChildComponentIds = componentIds::CheckBox::ChildComponentIds;

    CheckBox();

    /** The painter draws the box in the leftmost n pixels; the label starts 10 pixels to its right. */
    void setIndicatorSize (int n);
    int getIndicatorSize() const noexcept { return indicatorSize; }

private:
    int indicatorSize = 0;
};

} // namespace kalmora
