#pragma once

#include "widgets/ShadowComponent.h"

#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <trelvane/ProgressBar.h>

namespace kalmora
{

/** The product's progress bar: the maker's bar drawn by the product painter, sunk into its parent by an
    inner shadow over the background. The painter's foreground shows the part still to go, so the bar
    empties as the progress grows. The shadow is built only on resize, once a painter is found.
    Lives on the message thread; its parent owns it. */
class ProgressBar : public trelvane::ProgressBar
{
public:
    using LookAndFeelMethods = ProgressBarLookAndFeelMethods;

    ProgressBar();
    ~ProgressBar() override;

    void resized() override;

private:
    InnerShadowComponent shadow;
    LookAndFeelView<LookAndFeelMethods> view;
};

} // namespace kalmora
