/*
 * Tests trelvane helpers that place components in a uniform grid, grow a component's bounds by an
 * overflow, order and move keyboard focus, shape accessibility trees, and build strokes,
 * transforms and gradients. Most tests run a table of cases or an ordered list of steps under
 * SCOPED_TRACE. Where steps share one object, each expects the state the step before it left.
 * Focus and accessibility tests use the InWindow fixture, which puts a window on the desktop so
 * components inside it can hold focus and have accessibility handlers.
 */
#include <trelvane/FocusHelpers.h>
#include <trelvane/GraphicsHelpers.h>
#include <trelvane/IgnoredComponent.h>
#include <trelvane/OverflowApplicator.h>
#include <trelvane/UniformGrid.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using juce::Rectangle;

TEST (UniformGrid, CellsCountFromZeroAndBecomeGridLinesFromOne)
{
    const struct
    {
        int columns, rows;
        Rectangle<int> cells;
        int rowStart, rowEnd, columnStart, columnEnd;
        Rectangle<int> layoutBounds, expectedBounds;
    } cases[] {
        { 26, 16, { 2, 3, 4, 1 }, 4, 5, 3, 7, { 0, 0, 260, 160 }, { 20, 30, 40, 10 } },
        { 2, 2, { 0, 0, 1, 1 }, 1, 2, 1, 2, { 10, 20, 100, 50 }, { 10, 20, 50, 25 } },
        { 3, 1, { 1, 0, 2, 1 }, 1, 2, 2, 4, { 0, 0, 90, 30 }, { 30, 0, 60, 30 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cells.toString());
        trelvane::UniformGrid grid;
        juce::Component item;
        grid.setSize (c.columns, c.rows);
        grid.addItem (item, c.cells);

        ASSERT_EQ (grid.getGrid().items.size(), 1);
        const auto& placed = grid.getGrid().items.getReference (0);
        EXPECT_EQ (placed.row.start.getNumber(), c.rowStart);
        EXPECT_EQ (placed.row.end.getNumber(), c.rowEnd);
        EXPECT_EQ (placed.column.start.getNumber(), c.columnStart);
        EXPECT_EQ (placed.column.end.getNumber(), c.columnEnd);

        grid.performLayout (c.layoutBounds);
        EXPECT_EQ (item.getBounds(), c.expectedBounds);
    }
}

TEST (UniformGrid, ANewSizeReplacesTheTracks)
{
    trelvane::UniformGrid grid;
    grid.setSize (4, 4);
    // A second setSize replaces the earlier tracks rather than adding to them: 2 columns and 3
    // rows, not 6 and 7.
    grid.setSize (2, 3);

    EXPECT_EQ (grid.getGrid().templateColumns.size(), 2);
    EXPECT_EQ (grid.getGrid().templateRows.size(), 3);
}

// Records the ids of components as they are deleted.
struct DeletionLog : juce::ComponentListener
{
    // Called from the component's destructor while its ID can still be read.
    void componentBeingDeleted (juce::Component& component) override
    {
        ids.push_back (component.getComponentID().toStdString());
    }
    std::vector<std::string> ids;
};

// The grid creates, owns and lays out unparented placeholder components. findPlaceholderItem
// returns the first one with an id, or null. clearItems empties the juce::Grid items but keeps the
// placeholders alive and findable. Destroying the grid deletes them, the last created first.
TEST (UniformGrid, PlaceholdersTakeTheirCellsAreFoundByIdAndOutliveClearing)
{
    DeletionLog deletions;
    {
        trelvane::UniformGrid grid;
        grid.setSize (4, 2);
        grid.addPlaceholderItem ("meter", { 1, 0, 2, 2 });
        grid.addPlaceholderItem ("fader", { 3, 1, 1, 1 });
        // A duplicate id: lookups by "meter" return the earlier placeholder, so this one is
        // reached only after that one is renamed.
        grid.addPlaceholderItem ("meter", { 0, 0, 1, 1 });

        grid.performLayout ({ 0, 0, 400, 100 });
        auto* meter = grid.findPlaceholderItem ("meter");
        auto* fader = grid.findPlaceholderItem ("fader");
        ASSERT_NE (meter, nullptr);
        ASSERT_NE (fader, nullptr);
        // 400 × 100 split into 4 × 2 tracks gives 100 × 50 cells, so {1, 0, 2, 2} becomes (100, 0,
        // 200, 100).
        EXPECT_EQ (meter->getBounds(), Rectangle<int> (100, 0, 200, 100)) << "the first with that id";
        EXPECT_EQ (fader->getBounds(), Rectangle<int> (300, 50, 100, 50));
        EXPECT_EQ (meter->getParentComponent(), nullptr);
        EXPECT_EQ (grid.findPlaceholderItem ("knob"), nullptr);

        grid.clearItems();
        EXPECT_TRUE (grid.getGrid().items.isEmpty());
        EXPECT_EQ (grid.findPlaceholderItem ("fader"), fader);

        meter->setComponentID ("first");
        fader->setComponentID ("second");
        // With the first "meter" renamed, this lookup now finds the second placeholder with that
        // id.
        grid.findPlaceholderItem ("meter")->setComponentID ("third");
        for (auto* placeholder : { grid.findPlaceholderItem ("first"), grid.findPlaceholderItem ("second"),
                                   grid.findPlaceholderItem ("third") })
            placeholder->addComponentListener (&deletions);
    }

    // Deletion runs in reverse order of creation: the placeholder added third is deleted first.
    EXPECT_EQ (deletions.ids, (std::vector<std::string> { "third", "second", "first" }));
}

TEST (ExplicitFocusOrder, ChainsGiveOneTwoThreeAndEachChainRestarts)
{
    juce::Component a, b, c, d, e;

    // startingWith gives 1 to its component and each then() gives the next number; a new
    // startingWith restarts at 1.
    trelvane::ExplicitFocusOrder::startingWith (a).then (b).then (c);
    trelvane::ExplicitFocusOrder::startingWith (d).then (e);

    const std::vector<int> orders { a.getExplicitFocusOrder(), b.getExplicitFocusOrder(), c.getExplicitFocusOrder(),
                                    d.getExplicitFocusOrder(), e.getExplicitFocusOrder() };
    EXPECT_EQ (orders, (std::vector<int> { 1, 2, 3, 1, 2 }));
}

// Each time its owner lays the component out, the applicator grows the given bounds by the
// overflow, read as top, left, bottom and right, as the expected bounds show. Its own enlargement
// is not treated as a new layout. For example, bounds (100, 0, 50, 20) with 12 on the left and
// right become (88, 0, 74, 20).
TEST (OverflowApplicator, TheOwnersBoundsGrowByTheOverflowAndItsOwnGrowthIsNeverARequest)
{
    juce::Component parent;
    juce::Component component;
    parent.addAndMakeVisible (component);
    trelvane::OverflowApplicator applicator (component);
    applicator.setOverflow ({ 0, 12, 0, 12 });

    const struct
    {
        const char* what;
        std::function<void()> ownerLayout;
        Rectangle<int> expected;
    } steps[] {
        { "bounds", [&] { component.setBounds (100, 0, 50, 20); }, { 88, 0, 74, 20 } },
        { "a move", [&] { component.setTopLeftPosition (110, 0); }, { 98, 0, 74, 20 } },
        { "a resize", [&] { component.setSize (60, 30); }, { 98, 0, 84, 30 } },
        { "overflow on all sides, then the same bounds",
          [&]
          {
              // Top 2 and bottom 4 move y to −2 and add 6 to the height, so (110, 0, 60, 30)
              // becomes (98, −2, 84, 36).
              applicator.setOverflow ({ 2, 12, 4, 12 });
              component.setBounds (110, 0, 60, 30);
          },
          { 98, -2, 84, 36 } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Steps share one component, so a move to x = 110 is applied to the owner's position
        // rather than to the grown bounds.
        step.ownerLayout();
        EXPECT_EQ (component.getBounds(), step.expected);
    }
}

// Returns the first child, in child order, that is both visible and accessible, or null when there
// is none or when the parent is null.
TEST (FirstAccessibleChild, SkipsHiddenAndInaccessibleChildren)
{
    enum Kind
    {
        hidden,
        inaccessible,
        usable
    };

    const struct
    {
        std::vector<Kind> children;
        int expected; // index, or -1 for none
    } cases[] {
        { {}, -1 },
        { { hidden, inaccessible }, -1 },
        { { hidden, inaccessible, usable, usable }, 2 },
        { { usable, hidden }, 0 },
    };

    EXPECT_EQ (trelvane::getFirstAccessibleChildComponent (nullptr), nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "case with " << c.children.size() << " children");
        juce::Component parent;
        std::vector<std::unique_ptr<juce::Component>> children;
        for (auto kind : c.children)
        {
            auto& child = *children.emplace_back (std::make_unique<juce::Component>());
            // addChildComponent leaves the child hidden, so visibility is set explicitly on the
            // next line.
            parent.addChildComponent (child);
            child.setVisible (kind != hidden);
            child.setAccessible (kind != inaccessible);
        }

        auto* expected = c.expected < 0 ? nullptr : children[(size_t) c.expected].get();
        EXPECT_EQ (trelvane::getFirstAccessibleChildComponent (&parent), expected);
    }
}

// A window on the test display: components in it can hold the keyboard focus and have accessibility handlers.
class InWindow : public ::testing::Test
{
protected:
    InWindow()
    {
        window.setBounds (0, 0, 200, 100);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~InWindow() override { window.removeFromDesktop(); }

    juce::Component window;
};

// FocusMediator does nothing until asked, then keeps following the component. The focus goes when
// the component is hidden, disabled, taken out of the window or given a disabled parent, and
// returns when it is showing and enabled again. Steps run in order on the same components.
TEST_F (InWindow, TheMediatorGivesFocusWhileShowingAndEnabled)
{
    juce::Component holder;
    juce::Component focused;
    focused.setWantsKeyboardFocus (true);
    window.addAndMakeVisible (holder);
    holder.addAndMakeVisible (focused);

    trelvane::FocusMediator mediator (focused);
    EXPECT_FALSE (focused.hasKeyboardFocus (false)) << "nothing happens at construction";

    const struct
    {
        const char* what;
        std::function<void()> change;
        bool focus;
    } steps[] {
        { "asked", [&] { mediator.updateComponentFocus(); }, true },
        { "hidden", [&] { focused.setVisible (false); }, false },
        { "shown", [&] { focused.setVisible (true); }, true },
        { "disabled", [&] { focused.setEnabled (false); }, false },
        { "enabled", [&] { focused.setEnabled (true); }, true },
        { "taken out of the window", [&] { window.removeChildComponent (&holder); }, false },
        { "put back", [&] { window.addAndMakeVisible (holder); }, true },
        { "a parent disabled", [&] { holder.setEnabled (false); }, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        EXPECT_EQ (focused.hasKeyboardFocus (false), step.focus);
    }
}

TEST_F (InWindow, TheFirstAccessibleChildTakesTheFocus)
{
    juce::Component skipped, first;
    for (auto* child : { &skipped, &first })
    {
        child->setWantsKeyboardFocus (true);
        window.addAndMakeVisible (child);
    }
    // Though it wants focus and comes first, this child is inaccessible, so the focus passes to
    // the next child.
    skipped.setAccessible (false);

    trelvane::focusFirstAccessibleChildComponent (&window);
    EXPECT_TRUE (first.hasKeyboardFocus (false));
}

// Text set while no component is modal reaches neither the later dialog nor the window. Text set
// while the dialog is modal becomes its title and description, and both remain after it leaves the
// modal state.
TEST_F (InWindow, TheModalComponentTakesTheText)
{
    trelvane::setModalComponentAccessibilityText ("nobody hears this");

    juce::Component dialog;
    window.addAndMakeVisible (dialog);
    dialog.enterModalState (false);
    trelvane::setModalComponentAccessibilityText ("Update firmware");
    dialog.exitModalState (0);

    EXPECT_EQ (dialog.getTitle(), "Update firmware");
    EXPECT_EQ (dialog.getDescription(), "Update firmware");
    EXPECT_EQ (window.getTitle(), "");
}

TEST_F (InWindow, AnIgnoredComponentIsSkippedWhileItsChildrenStayReachable)
{
    trelvane::IgnoredComponent composite;
    juce::Component part;
    part.setTitle ("part");
    window.addAndMakeVisible (composite);
    composite.addAndMakeVisible (part);
    composite.setBounds (10, 10, 100, 50);
    part.setBounds (0, 0, 100, 50);

    auto* compositeHandler = composite.getAccessibilityHandler();
    ASSERT_NE (compositeHandler, nullptr);
    // The composite's handler is marked ignored, so the window's handler lists the composite's
    // child as its only child.
    EXPECT_TRUE (compositeHandler->isIgnored());

    auto* windowHandler = window.getAccessibilityHandler();
    ASSERT_NE (windowHandler, nullptr);
    const auto children = windowHandler->getChildren();
    ASSERT_EQ (children.size(), 1u);
    EXPECT_EQ (&children.front()->getComponent(), &part);
}

TEST (DrawingHelpers, StrokeScaleAndRadialGradient)
{
    juce::Path line;
    line.startNewSubPath (0.0f, 10.0f);
    line.lineTo (20.0f, 10.0f);
    // A horizontal line at y = 10 stroked with 4 gives bounds from y = 8 to 12, with no extension
    // past its ends at x = 0 and x = 20.
    EXPECT_EQ (trelvane::createStrokedPathWithRadius (line, 4).getBounds(), (Rectangle<float> (0.0f, 8.0f, 20.0f, 4.0f)));

    // About the centre: the centre stays, one unit to the right of it becomes the width.
    const Rectangle<float> bounds (10.0f, 20.0f, 4.0f, 2.0f);
    const auto transform = trelvane::createScaledTransform (bounds);
    EXPECT_EQ (bounds.getCentre().transformedBy (transform), bounds.getCentre());
    // The bounds have centre (12, 21). The point (13, 22) lies one unit right of and below it and
    // maps to (16, 23), offsets of 4 and 2: the bounds' width and height.
    EXPECT_EQ (juce::Point<float> (13.0f, 22.0f).transformedBy (transform), juce::Point<float> (16.0f, 23.0f));

    const juce::ColourGradient unit (juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue, 1.0f, 0.0f, false);
    const auto fill = trelvane::scaleNormalisedGradientToBounds (unit, bounds);
    EXPECT_TRUE (fill.isGradient());
    EXPECT_TRUE (fill.transform == transform);

    const auto radial = trelvane::createNormalisedRadialGradient ({ 3.0f, 5.0f }, juce::Colours::white, juce::Colours::black);
    EXPECT_TRUE (radial.isRadial);
    EXPECT_EQ (radial.point1, juce::Point<float> (3.0f, 5.0f));
    // The second point lies one unit above the centre, setting the radius to 1, with white at the
    // centre and black at radius 1.
    EXPECT_EQ (radial.point2, juce::Point<float> (3.0f, 4.0f));
    EXPECT_EQ (radial.getColourAtPosition (0.0), juce::Colours::white);
    EXPECT_EQ (radial.getColourAtPosition (1.0), juce::Colours::black);
}

} // namespace
