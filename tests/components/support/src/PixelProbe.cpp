/*
 * Compares one image pixel against an expected colour and builds gtest assertion messages that
 * name the probe and show colours in hex.
 */
#include "testsupport/ui/PixelProbe.h"

#include <cstdlib>

namespace testsupport
{

std::string describeColour (juce::Colour colour)
{
    // The int64 cast keeps a 32-bit ARGB value non-negative before hex formatting. Padding to 8
    // digits keeps leading zeros, so fully transparent black reads #00000000.
    return ("#" + juce::String::toHexString (static_cast<juce::int64> (colour.getARGB())).paddedLeft ('0', 8).toUpperCase()).toStdString();
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                    std::string_view probe, int tolerance)
{
    // An invalid image or an out-of-bounds point fails before any pixel is read.
    if (! image.isValid())
        return ::testing::AssertionFailure() << "probe \"" << probe << "\": the image is empty";

    if (! image.getBounds().contains (x, y))
        return ::testing::AssertionFailure() << "probe \"" << probe << "\": (" << x << ", " << y
                                             << ") lies outside the " << image.getWidth() << "x"
                                             << image.getHeight() << " image";

    const auto actual = image.getPixelAt (x, y);
    // The uint8 values promote to int, so a - b may be negative. For example, 0xF4 against 0xF1
    // differs by 3 and passes the default tolerance.
    const auto within = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs (a - b) <= tolerance; };

    if (within (actual.getAlpha(), expected.getAlpha()) && within (actual.getRed(), expected.getRed())
        && within (actual.getGreen(), expected.getGreen()) && within (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "probe \"" << probe << "\" at (" << x << ", " << y << ") is "
                                         << describeColour (actual) << ", expected " << describeColour (expected)
                                         << " within " << tolerance << " per channel";
}

} // namespace testsupport
