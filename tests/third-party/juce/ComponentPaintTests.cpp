// How the framework, as this build compiles it, paints a component with opaque components over it.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{

/** Fills itself with one colour and counts its paints. */
class Filler final : public juce::Component
{
public:
    explicit Filler (juce::Colour colourToFill)
        : colour (colourToFill)
    {
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (colour);
    }

    const juce::Colour colour;
    int paints = 0;
};

bool isAll (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != colour)
                return false;
    return true;
}

TEST (ComponentPaint, AnOpaqueChildSparesItsParentsPaintAndOneDeeperIsPaintedOver)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    for (const auto deeper : { false, true })
    {
        SCOPED_TRACE (deeper ? "opaque grandchild in a transparent child" : "opaque child");
        Filler parent (juce::Colours::red);
        parent.setBounds (0, 0, 40, 30);
        juce::Component holder;
        Filler cover (juce::Colours::blue);
        cover.setOpaque (true);
        if (deeper)
        {
            holder.setBounds (parent.getLocalBounds());
            parent.addAndMakeVisible (holder);
            holder.addAndMakeVisible (cover);
        }
        else
        {
            parent.addAndMakeVisible (cover);
        }
        cover.setBounds (parent.getLocalBounds());

        // What shows is the cover, either way.
        EXPECT_TRUE (isAll (parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f), juce::Colours::blue));
        EXPECT_EQ (cover.paints, 1);
        // Only the parent's own children are looked at: one inside a transparent child is painted over.
        EXPECT_EQ (parent.paints, deeper ? 1 : 0);
    }
}

} // namespace
