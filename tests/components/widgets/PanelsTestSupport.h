#pragma once

#include <widgets/LookAndFeel.h>

#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace panelstests
{

/** The product look and feel in the theme of the test's parameter, installed as the default. */
class ThemedTest : public testsupport::UiTest,
                   public ::testing::WithParamInterface<kalmora::ColourScheme::Role>
{
protected:
    ThemedTest()
    {
        model.setColourScheme (GetParam());
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }
};

inline std::string themeName (const ::testing::TestParamInfo<kalmora::ColourScheme::Role>& info)
{
    return kalmora::ColourScheme::getName (info.param).toStdString();
}

/** Every component under `root` (itself included) that assistive technology can see: the framework
    gives a handler exactly to accessible components, and a hidden ancestor hides its whole subtree.
    (The handlers themselves are handed out only inside a window.) */
inline std::vector<juce::Component*> accessibleComponentsUnder (juce::Component& root)
{
    std::vector<juce::Component*> found;
    if (root.isAccessible())
        found.push_back (&root);
    for (auto* child : root.getChildren())
        for (auto* element : accessibleComponentsUnder (*child))
            found.push_back (element);
    return found;
}

/** Whether a shadow darkens the surface there: any shadow at all, however faint on a dark theme. */
inline bool isDarkerThan (juce::Colour pixel, juce::Colour surface)
{
    return pixel.getPerceivedBrightness() < surface.getPerceivedBrightness();
}

/** How many pixels of row y have the colour, within the probes' tolerance. */
inline int countPixelsInRow (const juce::Image& image, int y, juce::Colour colour)
{
    int count = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        if (testsupport::pixelIs (image, x, y, colour, "row"))
            ++count;
    return count;
}

/** What `draw` leaves on a transparent image of the area's size when it is called once for each band of
    the given thickness (rows, else columns), clipped to that band alone, as a window repaints what moved
    in small pieces. */
inline juce::Image drawnInBands (juce::Rectangle<int> area, int thickness, bool rows,
                                 const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    const auto length = rows ? area.getHeight() : area.getWidth();
    for (int start = 0; start < length; start += thickness)
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (rows ? juce::Rectangle<int> (0, start, area.getWidth(), thickness)
                                 : juce::Rectangle<int> (start, 0, thickness, area.getHeight()));
        draw (g);
    }
    return image;
}

/** The first pixel where the two images differ, as text; empty when they are the same to the bit. */
inline std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return "sizes differ";
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return "(" + std::to_string (x) + ", " + std::to_string (y) + "): " +
                       a.getPixelAt (x, y).toDisplayString (true).toStdString() + " against " +
                       b.getPixelAt (x, y).toDisplayString (true).toStdString();
    return {};
}

} // namespace panelstests
