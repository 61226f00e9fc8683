/*
 * Checks kalmora::findInheritedColour against the framework's own findColour (id, true) on a
 * three-deep component chain. Each case sets colours or look-and-feels at different depths and
 * gives the colour the leaf should resolve to. Every case builds a fresh Chain, so no setting
 * carries over into the next case. A last check, with nothing set anywhere, compares the two
 * lookups for a framework colour id.
 */
#include <widgets/ColourLookup.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{

constexpr int colourId = 0x13;
const auto red = juce::Colour (0xffff0000);
const auto green = juce::Colour (0xff00ff00);
const auto blue = juce::Colour (0xff0000ff);

/** A leaf inside a middle component inside a root, no look and feel of their own until a case sets one. */
struct Chain
{
    // addChildComponent only links parents and does not make the children visible; the parent
    // chain is all these lookups walk.
    Chain()
    {
        root.addChildComponent (middle);
        middle.addChildComponent (leaf);
        specifying.setColour (colourId, blue);
    }

    // The look-and-feel members are declared after the components, so they are destroyed first.
    // Clearing them here stops middle and leaf from pointing at destroyed look-and-feels.
    ~Chain()
    {
        middle.setLookAndFeel (nullptr);
        leaf.setLookAndFeel (nullptr);
    }

    juce::Component root, middle, leaf;
    juce::LookAndFeel_V4 specifying; // knows the colour
    juce::LookAndFeel_V4 unaware;    // does not
};

TEST (InheritedColours, AreWhatTheFrameworksOwnLookupFinds)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const struct
    {
        const char* name;
        std::function<void (Chain&)> setUp;
        juce::Colour expected;
    } cases[] {
        { "the leaf's own setting", [] (Chain& c) { c.leaf.setColour (colourId, red); }, red },
        { "an ancestor's setting", [] (Chain& c) { c.root.setColour (colourId, green); }, green },
        { "the nearer of two settings", [] (Chain& c) { c.root.setColour (colourId, green); c.middle.setColour (colourId, red); }, red },
        { "a look and feel on the way that knows it, before a setting above it",
          [] (Chain& c)
          {
              // The middle's look and feel sits between the leaf and root's green, so its blue is
              // found first.
              c.root.setColour (colourId, green);
              c.middle.setLookAndFeel (&c.specifying);
          },
          blue },
        { "a look and feel on the way that does not know it, then the setting above it",
          [] (Chain& c)
          {
              // unaware has no colour for the id, so the search goes past middle up to root's
              // green.
              c.root.setColour (colourId, green);
              c.middle.setLookAndFeel (&c.unaware);
          },
          green },
        { "the leaf's setting before its own look and feel",
          [] (Chain& c)
          {
              // Both are on the leaf, and the expected red shows the component's own setting
              // outranks its look and feel.
              c.leaf.setLookAndFeel (&c.specifying);
              c.leaf.setColour (colourId, red);
          },
          red },
        { "the leaf's look and feel", [] (Chain& c) { c.leaf.setLookAndFeel (&c.specifying); }, blue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Chain chain;
        c.setUp (chain);
        EXPECT_EQ (kalmora::findInheritedColour (chain.leaf, colourId), c.expected);
        // The expected column only restates the framework's answer; agreeing with findColour is
        // the real check.
        EXPECT_EQ (kalmora::findInheritedColour (chain.leaf, colourId), chain.leaf.findColour (colourId, true));
        // The same again: the property's name is kept between lookups.
        EXPECT_EQ (kalmora::findInheritedColour (chain.leaf, colourId), c.expected);
    }

    // Nothing set anywhere: the default look and feel's answer, whatever it is.
    Chain bare;
    // A framework id is used because the default look and feel has an answer for it.
    EXPECT_EQ (kalmora::findInheritedColour (bare.leaf, juce::Label::textColourId),
               bare.leaf.findColour (juce::Label::textColourId, true));
}

} // namespace
