#pragma once

#include "trelvane/Canvas.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace trelvane
{

/** A horizontal bar showing a normalised progress on two canvases, background behind foreground.
    By default the background is filled with progressBarBackgroundColourId and the foreground fills
    the done part with progressBarForegroundColourId inside a one-pixel progressBarOutlineColourId
    outline; a product replaces either paint function through the protected canvases.
    Assistive technology sees one progress bar element, without a value.
    Lives on the message thread; its owner destroys it. */
class ProgressBar : public juce::Component
{
public:
    ProgressBar();
    ~ProgressBar() override;

    ProgressBar (const ProgressBar&) = delete;
    ProgressBar& operator= (const ProgressBar&) = delete;

    /** Stores the value as given, without clamping (painters clamp), and repaints the foreground only. */
    void setNormalisedProgress (float progress);
    float getNormalisedProgress() const noexcept { return normalisedProgress; }

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    Canvas& getBackgroundCanvas() noexcept { return background; }
    Canvas& getForegroundCanvas() noexcept { return foreground; }

private:
    Canvas background;
    Canvas foreground;
    float normalisedProgress = 0.0f;
};

} // namespace trelvane
