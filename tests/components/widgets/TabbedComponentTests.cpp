/*
 * Checks kalmora::TabbedComponent under the product look-and-feel. The painter must give the bar
 * depth and content indent tested here. Tab buttons must appear to assistive technology before
 * makeButtonBarChildrenInaccessible and vanish after it. Each kalmora::TabButton must show its
 * name in a centred, inaccessible label that fills the button, under a pointing-hand cursor. The
 * helpers add empty tabs, fetch a tab button by index and collect a test window's accessible
 * handlers, all of them or only those with a given title.
 */
#include <testsupport/ui/TestWindow.h>

#include <widgets/LookAndFeel.h>
#include <widgets/TabButton.h>
#include <widgets/TabbedComponent.h>

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

class TabbedComponentTest : public testsupport::UiTest
{
protected:
    // Every test runs under a kalmora::LookAndFeel built from model; the bar depth and button type
    // checked below come from it.
    TabbedComponentTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    static void addTabs (kalmora::TabbedComponent& tabs, std::initializer_list<const char*> names)
    {
        // Each tab gets a new empty component and a transparent colour; the final true hands the
        // component to the tabbed component to delete.
        for (const auto* name : names)
            tabs.addTab (name, juce::Colours::transparentBlack, new juce::Component(), true);
    }

    static kalmora::TabButton& tabButton (kalmora::TabbedComponent& tabs, int index)
    {
        // Throws instead of returning null, so a test fails loudly when the bar holds a button of
        // another type.
        auto* button = dynamic_cast<kalmora::TabButton*> (tabs.getTabbedButtonBar().getTabButton (index));
        if (button == nullptr)
            throw std::runtime_error ("the tab is not the product's tab button");
        return *button;
    }

    /** Every element of the window that assistive technology reaches, depth first. */
    static std::vector<juce::AccessibilityHandler*> reachable (testsupport::TestWindow& window)
    {
        std::vector<juce::AccessibilityHandler*> found;
        // std::function lets the lambda call itself on each child; a handler is recorded before
        // its children, which gives depth-first order.
        std::function<void (juce::AccessibilityHandler&)> walk = [&] (juce::AccessibilityHandler& handler)
        {
            found.push_back (&handler);
            for (auto* child : handler.getChildren())
                walk (*child);
        };
        for (auto* element : window.getAccessibleElements())
            walk (*element);
        return found;
    }

    // Keeps every reachable handler whose title matches exactly, so a count above one means a name
    // is announced twice.
    static std::vector<juce::AccessibilityHandler*> titled (testsupport::TestWindow& window, const juce::String& title)
    {
        std::vector<juce::AccessibilityHandler*> found;
        for (auto* handler : reachable (window))
            if (handler->getTitle() == title)
                found.push_back (handler);
        return found;
    }
};

TEST_F (TabbedComponentTest, ThePainterSetsTheBarDepthAndTheContentIndent)
{
    juce::Component parent;
    parent.setBounds (0, 0, 400, 300);
    kalmora::TabbedComponent tabs;
    parent.addAndMakeVisible (tabs);
    addTabs (tabs, { "Inputs", "Outputs" });
    tabs.setBounds (parent.getLocalBounds());

    // The painter gives a 40-pixel bar across the top of the 400 x 300 area.
    EXPECT_EQ (tabs.getTabBarDepth(), 40);
    // Below the bar the content sits 40 in from every side of the remaining 400 x 260, which gives
    // (40, 80, 320, 180).
    EXPECT_EQ (tabs.getTabbedButtonBar().getBounds(), juce::Rectangle<int> (0, 0, 400, 40));
    // The indent goes all round the area under the bar, with no outline in between.
    EXPECT_EQ (tabs.getCurrentContentComponent()->getBounds(), juce::Rectangle<int> (40, 80, 320, 180));
    EXPECT_EQ (tabs.getTabbedButtonBar().getOrientation(), juce::TabbedButtonBar::TabsAtTop);
}

TEST_F (TabbedComponentTest, TheBarsChildrenLeaveTheAccessibilityTreeWhenAsked)
{
    testsupport::TestWindow window (400, 300);
    auto& tabs = window.add (std::make_unique<kalmora::TabbedComponent>(), { 0, 0, 400, 300 });
    addTabs (tabs, { "Inputs", "Outputs", "Settings" });

    // Tabs added after construction are announced, by their buttons alone: the labels are not.
    for (const auto* name : { "Inputs", "Outputs", "Settings" })
    {
        const auto elements = titled (window, name);
        // Exactly one element per name: the button is reachable and its label is not.
        ASSERT_EQ (elements.size(), 1u) << name;
        EXPECT_EQ (elements.front()->getRole(), juce::AccessibilityRole::button) << name;
    }

    // After this call none of the bar's children are accessible, so no tab name can be reached at
    // all.
    tabs.makeButtonBarChildrenInaccessible();

    for (const auto* name : { "Inputs", "Outputs", "Settings" })
        EXPECT_TRUE (titled (window, name).empty()) << name;
    for (auto* child : tabs.getTabbedButtonBar().getChildren())
        EXPECT_FALSE (child->isAccessible());
}

TEST_F (TabbedComponentTest, ATabButtonShowsItsNameInACentredLabelUnderAPointingHand)
{
    juce::Component parent;
    parent.setBounds (0, 0, 400, 300);
    kalmora::TabbedComponent tabs;
    parent.addAndMakeVisible (tabs);
    addTabs (tabs, { "Inputs", "Outputs" });
    tabs.setBounds (parent.getLocalBounds());

    for (int index = 0; index < 2; ++index)
    {
        auto& button = tabButton (tabs, index);
        const auto& label = button.getLabel();
        SCOPED_TRACE (button.getName());

        // The label reads the name that the tabbed component holds for the same index.
        EXPECT_EQ (label.getText(), tabs.getTabNames()[index]);
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_TRUE (label.isVisible());
        EXPECT_FALSE (label.isAccessible());
        EXPECT_FALSE (button.getLocalBounds().isEmpty());
        // The label covers the whole button, so its centring puts the text in the middle of the
        // tab.
        EXPECT_EQ (label.getBounds(), button.getLocalBounds());
        EXPECT_TRUE (button.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    }
}

} // namespace
