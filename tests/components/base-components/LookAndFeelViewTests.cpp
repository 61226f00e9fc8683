/*
 * Tests LookAndFeelView, which a component attaches to itself and which finds, among the look and
 * feels above it, one implementing a given painter interface. A test widget counts
 * onPainterChanged calls, so the tests see when the found painter changes as the widget joins a
 * tree and look and feels are set or cleared. Other tests check the hidden listener child the view
 * adds to the widget: it stays out of accessibility, hit-testing and id searches, is deleted with
 * the widget and is replaced, not doubled, on a second attach. The last test finds mixin
 * interfaces with no change callback set.
 */
#include "base-components/AnalyticsConsentComponentLookAndFeelMethods.h"
#include "base-components/AutoGainInProgressLookAndFeelMethods.h"
#include "base-components/ChannelStripComponentLookAndFeelMethods.h"
#include "base-components/LookAndFeelView.h"
#include "base-components/MainWindowFooterLookAndFeelMethods.h"
#include "base-components/Painters.h"
#include "base-components/WindowBackgroundLookAndFeelMethods.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The interface the view looks for: a look and feel counts as a painter only if it also derives
// from this.
class TestPainter
{
public:
    virtual ~TestPainter() = default;
    virtual int getMark() const = 0;
};

// A look and feel of the tests' own: the product one must not decide what these tests see.
class PaintingLookAndFeel : public juce::LookAndFeel_V4, public TestPainter
{
public:
    explicit PaintingLookAndFeel (int markToGive)
        : mark (markToGive)
    {
    }
    int getMark() const override { return mark; }

private:
    int mark;
};

class Widget : public juce::Component
{
public:
    Widget()
    {
        // Set before attachTo, so the callback is in place whenever the view first reports a
        // painter.
        view.onPainterChanged = [this] { ++changes; };
        view.attachTo (*this);
    }

    kalmora::LookAndFeelView<TestPainter> view;
    int changes = 0;
};

class LookAndFeelViewTest : public ::testing::Test
{
protected:
    // The default serves components with no look and feel anywhere above them; TearDown clears it
    // before the fixture's look and feels are destroyed.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&defaultLookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // The default implements the painter too: a widget outside any tree must still find nothing.
    PaintingLookAndFeel defaultLookAndFeel { 1 };
    PaintingLookAndFeel other { 2 };
    // A plain framework look and feel that does not implement TestPainter.
    juce::LookAndFeel_V4 withoutPainter;
};

TEST_F (LookAndFeelViewTest, APainterIsFoundWhenTheWidgetJoinsATreeAndAgainOnlyWhenItChanges)
{
    juce::Component first;
    juce::Component second;
    Widget widget;
    // Outside any tree the view reports no painter, even though the default look and feel
    // implements one.
    EXPECT_EQ (widget.view.getPainter(), nullptr);
    EXPECT_EQ (widget.changes, 0);

    first.addAndMakeVisible (widget);
    // Joining a parent with no look and feel of its own resolves to the default, and this counts
    // as the first change.
    ASSERT_EQ (widget.view.getPainter(), &defaultLookAndFeel);
    EXPECT_EQ (widget.changes, 1);

    second.addAndMakeVisible (widget);
    // Moving to a second parent and setting the default explicitly on both leaves the found
    // painter the same object, so no change is reported.
    first.setLookAndFeel (&defaultLookAndFeel);
    second.setLookAndFeel (&defaultLookAndFeel);
    EXPECT_EQ (widget.changes, 1) << "the painter did not change";

    second.setLookAndFeel (&other);
    ASSERT_EQ (widget.view.getPainter(), &other);
    EXPECT_EQ (widget.changes, 2);

    // Switching to a look and feel without TestPainter keeps the last painter found and reports
    // nothing.
    second.setLookAndFeel (&withoutPainter);
    EXPECT_EQ (widget.view.getPainter(), &other) << "a look and feel without the painter keeps the last one";
    EXPECT_EQ (widget.changes, 2);

    // Clearing the parent's look and feel falls back to the default, which is a real change.
    second.setLookAndFeel (nullptr);
    EXPECT_EQ (widget.view.getPainter(), &defaultLookAndFeel);
    EXPECT_EQ (widget.changes, 3);
    second.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelViewTest, AWidgetUnderALookAndFeelWithoutThePainterHasNoneUntilOneIsSet)
{
    // Overrides the fixture's default for this test only; TearDown still clears it afterwards.
    juce::LookAndFeel::setDefaultLookAndFeel (&withoutPainter);
    juce::Component parent;
    Widget widget;
    parent.addAndMakeVisible (widget);
    // No painter exists anywhere above the widget, so nothing is found and the callback is not
    // called.
    EXPECT_EQ (widget.view.getPainter(), nullptr);
    EXPECT_EQ (widget.changes, 0);

    parent.setLookAndFeel (&other);
    EXPECT_EQ (widget.view.getPainter(), &other);
    EXPECT_EQ (widget.changes, 1);
    parent.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelViewTest, TheListenerChildIsHiddenFromAccessibilitySearchesAndTheMouse)
{
    juce::Component parent;
    parent.setBounds (0, 0, 40, 40);
    parent.setVisible (true);
    Widget widget;
    widget.setComponentID ("widget");
    widget.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (widget);

    // The listener child the view added is the widget's only child.
    ASSERT_EQ (widget.getNumChildComponents(), 1);
    auto* child = widget.getChildComponent (0);
    ASSERT_EQ (child, widget.view.getListenerComponent());
    EXPECT_FALSE (child->isAccessible());
    EXPECT_FALSE (child->isVisible());
    // With empty bounds, no visibility and no id, it takes no space and findChildWithID passes
    // over it to the widget.
    EXPECT_TRUE (child->getBounds().isEmpty());
    EXPECT_TRUE (child->getComponentID().isEmpty());
    EXPECT_EQ (parent.findChildWithID ("widget"), &widget);
    bool interceptsClicks = true;
    bool childrenInterceptClicks = true;
    child->getInterceptsMouseClicks (interceptsClicks, childrenInterceptClicks);
    EXPECT_FALSE (interceptsClicks);
    EXPECT_FALSE (childrenInterceptClicks);
    // A corner point and the centre both hit the widget, not its child.
    for (auto point : { juce::Point<int> (0, 0), juce::Point<int> (20, 20) })
        EXPECT_EQ (parent.getComponentAt (point), &widget) << point.toString();
}

TEST_F (LookAndFeelViewTest, DeletingTheWidgetDeletesItsListenerChild)
{
    juce::Component parent;
    auto widget = std::make_unique<Widget>();
    parent.addAndMakeVisible (*widget);
    // A SafePointer turns null when the component it watches is deleted, which shows the child
    // went with the widget.
    juce::Component::SafePointer<juce::Component> child (widget->getChildComponent (0));
    ASSERT_NE (child, nullptr);
    widget.reset();
    EXPECT_EQ (child, nullptr);
}

TEST_F (LookAndFeelViewTest, AttachingAgainReplacesTheListenerChild)
{
    juce::Component parent;
    Widget widget;
    parent.addAndMakeVisible (widget);
    // A second attach to the same widget must remove the old listener child, leaving exactly one.
    widget.view.attachTo (widget);
    EXPECT_EQ (widget.getNumChildComponents(), 1);
    EXPECT_EQ (widget.getChildComponent (0), widget.view.getListenerComponent());
}

// The radio group's painter has no virtual operations of its own, and the page interfaces are
// declared apart from the pages: a look and feel deriving from them is found all the same.
class MixinLookAndFeel : public juce::LookAndFeel_V4,
                         public kalmora::RadioGroupPainter,
                         public kalmora::MainWindowFooterLookAndFeelMethods,
                         public kalmora::TabbedComponentLookAndFeelMethods
{
public:
    // The 18 is read back below to show that the footer view reached this very object.
    float getTrelvaneLogoHeight() const override { return 18.0f; }
    int getTabBarThickness() const override { return 40; }
    int getTabbedComponentPadding() const override { return 40; }
};

template <typename T>
class ViewOnly : public juce::Component
{
public:
    // No onPainterChanged is set, so the view has to work with an empty callback.
    ViewOnly() { view.attachTo (*this); }
    kalmora::LookAndFeelView<T> view;
};

TEST_F (LookAndFeelViewTest, MixinsAreFoundWithoutAChangeCallback)
{
    MixinLookAndFeel mixins;
    juce::Component parent;
    parent.setLookAndFeel (&mixins);
    ViewOnly<kalmora::RadioGroupPainter> group;
    ViewOnly<kalmora::MainWindowFooterLookAndFeelMethods> footer;
    ViewOnly<kalmora::SeparatorLookAndFeelMethods> separator;
    parent.addAndMakeVisible (group);
    parent.addAndMakeVisible (footer);
    parent.addAndMakeVisible (separator);

    // Compared after the cast because, under multiple inheritance, the painter base's address may
    // differ from the look and feel's.
    EXPECT_EQ (group.view.getPainter(), static_cast<kalmora::RadioGroupPainter*> (&mixins));
    ASSERT_NE (footer.view.getPainter(), nullptr);
    EXPECT_EQ (footer.view.getPainter()->getTrelvaneLogoHeight(), 18.0f);
    EXPECT_EQ (separator.view.getPainter(), nullptr) << "not implemented by this look and feel";
    parent.setLookAndFeel (nullptr);
}

} // namespace
