#pragma once

#include <widgets/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include <juce_gui_basics/juce_gui_basics.h>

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

/** Every component under `root` (itself included) that assistive technology would see as an element:
    accessible (which a hidden ancestor also prevents) with a handler that is not ignored. The handlers
    are made directly: the framework hands them out only inside a window, and a bare test display
    cannot open one. */
inline std::vector<juce::Component*> accessibleElementsUnder (juce::Component& root)
{
    std::vector<juce::Component*> found;
    if (root.isAccessible())
        if (auto handler = root.createAccessibilityHandler(); handler != nullptr && ! handler->isIgnored())
            found.push_back (&root);
    for (auto* child : root.getChildren())
        for (auto* element : accessibleElementsUnder (*child))
            found.push_back (element);
    return found;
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

} // namespace panelstests
