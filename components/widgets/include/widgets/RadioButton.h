#pragma once

#include <base-components/ColourIds.h>

#include "widgets/Button.h"

namespace kalmora
{

/** One segment of a radio group: a flat toggle button filled with the selection colour while on.
    Message thread; owned by its radio group. */
class RadioButton : public Button
{
public:
    enum ColourIds
    {
        selectedFillColourId = colourIds::selectedFill
    };

    RadioButton();
};

} // namespace kalmora
