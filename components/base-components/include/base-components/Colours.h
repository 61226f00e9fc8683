#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kalmora::colours
{

/** Reads a hexadecimal ARGB text, with or without "#": six digits are opaque, eight keep their alpha.
    Any thread. */
juce::Colour parse (const juce::String& text);

// The product palette both colour schemes are built from. Constants, read on any thread.
inline const juce::Colour red = parse ("#CE383D");
inline const juce::Colour yellow = parse ("#EAC541");
inline const juce::Colour lightYellow = parse ("#EFD471");
inline const juce::Colour green = parse ("#51C63F");
inline const juce::Colour lightGreen = parse ("#7DD46F");
inline const juce::Colour blue = parse ("#5AA9E6");
inline const juce::Colour neutral01 = parse ("#FFFFFF");
inline const juce::Colour neutral02 = parse ("#F4F4F4");
inline const juce::Colour neutral03 = parse ("#E0E0E0");
inline const juce::Colour neutral04 = parse ("#D0D0D0");
inline const juce::Colour neutral05 = parse ("#838383");
inline const juce::Colour neutral06 = parse ("#565656");
inline const juce::Colour neutral07 = parse ("#3F3F3F");
inline const juce::Colour neutral08 = parse ("#303030");
inline const juce::Colour neutral09 = parse ("#2B2B2B");
inline const juce::Colour neutral10 = parse ("#1D1D1D");
inline const juce::Colour neutral11 = parse ("#000000");

} // namespace kalmora::colours
