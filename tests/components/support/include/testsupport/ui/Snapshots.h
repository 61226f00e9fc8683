#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{

/** What the component paints, with its children, at scale 1: one image pixel per component
    pixel, so probes use component coordinates. */
juce::Image snapshotOf (juce::Component& component);

/** The folder in the build tree where tests leave their snapshots to be looked at. */
juce::File getSnapshotFolder();

/** Writes the image as name.png into the folder, creating the folder; returns the file. A write
    that fails throws std::runtime_error naming the file. */
juce::File writePng (const juce::Image& image, const juce::File& folder, const juce::String& name);

} // namespace testsupport
