/*
 * Checks how ComponentSearch finds components in the fixture window. A search takes a
 * slash-separated path of identifiers with wildcards and a skip that picks the n-th match in
 * search order, and a count can be taken below a chosen root. Each test gets a look and feel and a
 * fresh FixtureWindow from the fixture class. Each case compares the pointer found with a member
 * of the fixture content. In the cases shown, hidden components and those below hidden parents are
 * neither found nor counted. Windows are matched by window id or component id whether they show or
 * not, and the skip starts again in each window.
 */
#include <e2e-fixture/FixtureWindow.h>
#include <trelvane/e2e/ComponentSearch.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using trelvane::e2e::ComponentSearch;
using Fixture = kalmora::e2e_fixture::FixtureContent;

// Builds one fixture window per test, so a case never sees state left by another test.
class ComponentSearchTest : public testsupport::UiTest
{
protected:
    ComponentSearchTest()
    {
        // The look and feel is installed before the window is made, so the window's components are
        // built under it.
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        window = std::make_unique<kalmora::e2e_fixture::FixtureWindow>();
    }

    // Valid only while window holds a FixtureWindow; the tests that reset it make a new one first.
    Fixture& fixture() { return window->getFixture(); }

    std::unique_ptr<kalmora::e2e_fixture::FixtureWindow> window;
};

// One search and its expected hit; the expected component is produced from the live fixture
// because its members exist only once the window is built.
struct SearchCase
{
    const char* path;
    // How many earlier matches in search order are passed over; the cases show that negative
    // skips, down to the smallest int, find nothing.
    int skip;
    // The component expected, or nullptr for none.
    std::function<juce::Component*(Fixture&)> expected;
};

// Expected result for the cases that must find nothing.
juce::Component* none (Fixture&)
{
    return nullptr;
}

TEST_F (ComponentSearchTest, PathsAndSkipsFindTheFixturesComponentsInSearchOrder)
{
    // The cases show how empty segments work. An empty segment matches a component with no test
    // id. So "/" takes the content and then its first child, header, and "header/" takes header's
    // first child, title. "*" at skip 0 gives the content itself, so a component is visited before
    // its children. "productButtons//button" goes productButtons, productButton, inner button.
    // Matching is case-sensitive and on the whole identifier, so "Slider" and "slide" miss.
    const SearchCase cases[] = {
        // Duplicates, in search order: the two framework buttons, then the product buttons' inner ones.
        { "button", 0, [] (Fixture& f) { return &f.firstDuplicate; } },
        { "button", 1, [] (Fixture& f) { return &f.secondDuplicate; } },
        { "button", 2, [] (Fixture& f) { return &f.productButton.getInnerButton(); } },
        { "button", 3, [] (Fixture& f) { return &f.disabledProductButton.getInnerButton(); } },
        { "button", 4, none },
        { "button", -1, none },
        { "slider", -1, none },
        { "slider", std::numeric_limits<int>::min(), none },
        // Hidden, and hidden through a parent.
        { "hiddenButton", 0, none },
        { "hiddenParent", 0, none },
        { "hiddenChild", 0, none },
        { "hiddenParent/hiddenChild", 0, none },
        // Wildcards and case.
        { "*", 0, [] (Fixture& f) { return &f; } },
        { "sl?der", 0, [] (Fixture& f) { return &f.slider; } },
        { "*Button", 0, [] (Fixture& f) { return &f.clickButton; } },
        { "Slider", 0, none },
        { "slide", 0, none },
        // Paths.
        { "controls/slider", 0, [] (Fixture& f) { return &f.slider; } },
        { "controls/slider", 1, none },
        { "duplicates/button", 0, [] (Fixture& f) { return &f.firstDuplicate; } },
        { "productButton/button", 0, [] (Fixture& f) { return &f.productButton.getInnerButton(); } },
        { "productButtons//button", 0, [] (Fixture& f) { return &f.productButton.getInnerButton(); } },
        { "header/", 0, [] (Fixture& f) { return &f.title; } },
        { "/", 0, [] (Fixture& f) { return &f.header; } },
        { "", 0, none },
        // A later segment is looked for only below the earlier hit.
        { "buttons/slider", 0, none },
        { "controls/clickButton", 0, none },
    };

    for (const auto& c : cases)
    {
        // Names the path and skip in any failure, since every case runs in one test.
        SCOPED_TRACE (juce::String (c.path) + " skip " + juce::String (c.skip));
        // The expectation is evaluated per case against the same window, so the cases must not
        // change the tree.
        EXPECT_EQ (ComponentSearch::findWithId (c.path, c.skip), c.expected (fixture()));
    }
}

TEST_F (ComponentSearchTest, WithOnlyTheTwoDuplicatesShowingAThirdSkipFindsNothing)
{
    // Hiding the container also hides both product buttons' inner "button"s, leaving only the two
    // duplicates.
    fixture().productButtons.setVisible (false);

    EXPECT_EQ (ComponentSearch::findWithId ("button", 0), &fixture().firstDuplicate);
    EXPECT_EQ (ComponentSearch::findWithId ("button", 1), &fixture().secondDuplicate);
    EXPECT_EQ (ComponentSearch::findWithId ("button", 2), nullptr);
    // The count agrees with the finds: two showing matches, so skip 2 is past the end.
    EXPECT_EQ (ComponentSearch::countChildComponents (*window, "button"), 2);
}

TEST_F (ComponentSearchTest, TheTestIdPropertyIsTriedBeforeTheComponentId)
{
    // After this, the label answers both to its test id and to its component ID.
    ComponentSearch::setTestId (fixture().label, "caption");

    EXPECT_EQ (ComponentSearch::findWithId ("caption", 0), &fixture().label);
    EXPECT_EQ (ComponentSearch::findWithId ("label", 0), &fixture().label);
    // An empty segment matches only components whose test id is empty or absent.
    ComponentSearch::setTestId (fixture().title, "heading");
    // Once title has a test id the empty segment no longer matches it, so the search moves on to
    // header's next child, status.
    EXPECT_EQ (ComponentSearch::findWithId ("header/", 0), &fixture().status);
}

TEST_F (ComponentSearchTest, CountsTakeEveryShowingMatchBelowTheRootAndNotTheRoot)
{
    // Four "button"s show: the two duplicates and the inner buttons of the two product buttons.
    EXPECT_EQ (ComponentSearch::countChildComponents (*window, "button"), 4);
    EXPECT_EQ (ComponentSearch::countChildComponents (fixture().duplicates, "button"), 2);
    // The root is not counted even when its own id matches.
    EXPECT_EQ (ComponentSearch::countChildComponents (fixture().duplicates, "duplicates"), 0);
    // Hidden ones, and those inside hidden ones, are not counted.
    EXPECT_EQ (ComponentSearch::countChildComponents (*window, "hidden*"), 0);
    // A match inside a match counts too.
    EXPECT_EQ (ComponentSearch::countChildComponents (*window, "product*"), 2);
    // Counting is case-sensitive like the search.
    EXPECT_EQ (ComponentSearch::countChildComponents (*window, "Button"), 0);
}

/** Every component below the root that says itself that it shows. */
int countShowingBelow (const juce::Component& root)
{
    // Counts every descendant whose isShowing is true; it still descends into children that do not
    // show, which adds nothing because a child of a hidden component does not show either.
    int count = 0;
    for (auto* child : root.getChildren())
        count += (child->isShowing() ? 1 : 0) + countShowingBelow (*child);
    return count;
}

TEST_F (ComponentSearchTest, CountingEverythingCountsEachComponentThatShowsBelowTheRoot)
{
    fixture().productButtons.setVisible (false);
    // Guards against a trivial comparison: with the product buttons hidden there must still be
    // more than ten showing components.
    ASSERT_GT (countShowingBelow (*window), 10);

    EXPECT_EQ (ComponentSearch::countChildComponents (*window, "*"), countShowingBelow (*window));
    EXPECT_EQ (ComponentSearch::countChildComponents (fixture(), "*"), countShowingBelow (fixture()));
    // The duplicates container has just its two buttons below it.
    EXPECT_EQ (ComponentSearch::countChildComponents (fixture().duplicates, "*"), 2);
    // Below a hidden component nothing shows, visible or not.
    EXPECT_EQ (ComponentSearch::countChildComponents (fixture().productButtons, "*"), 0);

    // Nor in a hidden window.
    window->setVisible (false);
    // With the window hidden nothing below it shows, so both counts drop to zero.
    EXPECT_EQ (ComponentSearch::countChildComponents (*window, "*"), 0);
    EXPECT_EQ (ComponentSearch::countChildComponents (fixture().duplicates, "*"), 0);
}

TEST_F (ComponentSearchTest, WindowsAreFoundByWindowIdOrComponentIdAndTheEmptyPatternTakesTheFirst)
{
    // The empty pattern takes the first top-level window, here the only one.
    EXPECT_EQ (ComponentSearch::findWindowWithId (""), window.get());
    EXPECT_EQ (ComponentSearch::findWindowWithId ("fixtureWindow"), window.get());
    EXPECT_EQ (ComponentSearch::findWindowWithId ("fixture*"), window.get());
    // "content" is the identifier of a component inside the window, not of the window, so no
    // window matches.
    EXPECT_EQ (ComponentSearch::findWindowWithId ("content"), nullptr);
    // Window matching is case-sensitive too.
    EXPECT_EQ (ComponentSearch::findWindowWithId ("FixtureWindow"), nullptr);

    // Gives the window a window id that the lookup accepts next to its component ID.
    ComponentSearch::setWindowId (*window, "main");
    EXPECT_EQ (ComponentSearch::findWindowWithId ("main"), window.get());

    // Visibility is not asked of windows.
    window->setVisible (false);
    EXPECT_EQ (ComponentSearch::findWindowWithId ("main"), window.get());
    // The hidden window is still found, but searches for components inside it find nothing because
    // none of them shows.
    EXPECT_EQ (ComponentSearch::findWithId ("slider", 0), nullptr);
}

TEST_F (ComponentSearchTest, TheSkipStartsAgainInEachWindow)
{
    // A second fixture window, destroyed at the end of the test before the fixture's own window.
    kalmora::e2e_fixture::FixtureWindow second;
    fixture().productButtons.setVisible (false);
    second.getFixture().productButtons.setVisible (false);

    // Each window has two "button"s; counting on across windows would find the other's first.
    EXPECT_EQ (ComponentSearch::findWithId ("button", 2), nullptr);
    window->setVisible (false);
    // With the first window hidden, the search moves on to the second window and finds its slider.
    EXPECT_EQ (ComponentSearch::findWithId ("slider", 0), &second.getFixture().slider);
}

TEST (ComponentSearchWithoutWindows, FindsNothing)
{
    EXPECT_EQ (ComponentSearch::findWindowWithId (""), nullptr);
    EXPECT_EQ (ComponentSearch::findWithId ("*", 0), nullptr);
    EXPECT_TRUE (trelvane::e2e::getTopLevelWindows().isEmpty());
}

} // namespace
