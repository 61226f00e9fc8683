/*
 * Tests the segmented radio group: selection by click or by index, onChange counts, separators
 * hidden beside the selection, out-of-range indices ignored, segment and separator geometry,
 * minimum size from the largest button, accessibility limited to the inner buttons, and onChange
 * deleting the group. addGroup builds a three-button group in a test window and hooks onChange to
 * the fixture's counter. Each case zeroes that counter after any setup selection, so only the
 * action under test is counted. drainMessages runs before the checks, so anything the action left
 * queued has already run.
 */
#include <testsupport/ui/TestWindow.h>

#include "widgets/LookAndFeel.h"
#include "widgets/RadioGroup.h"

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace
{

using kalmora::RadioGroup;

class RadioGroupTest : public testsupport::UiTest
{
protected:
    RadioGroupTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    /** A group of System, Light and Dark, 304 wide: buttons of 100 between the outline and the
        two one-pixel separator columns. Counts its changes. */
    RadioGroup& addGroup (testsupport::TestWindow& window)
    {
        auto group = std::make_unique<RadioGroup>();
        for (const auto* name : { "System", "Light", "Dark" })
        {
            auto button = std::make_unique<kalmora::RadioButton>();
            button->setText (name);
            group->addButton (std::move (button));
        }
        // Placed at (10, 10), 304 x 30; the geometry test depends on this width.
        auto& added = window.add (std::move (group), { 10, 10, 304, 30 });
        // Captures the fixture, so the count survives across calls and is reset by each case.
        added.onChange = [this] { ++changes; };
        return added;
    }

    static std::vector<bool> toggleStates (const RadioGroup& group)
    {
        std::vector<bool> states;
        for (int i = 0; i < group.size(); ++i)
            states.push_back (group.getButton (i)->getToggleState());
        return states;
    }

    static std::vector<bool> separatorsShown (const RadioGroup& group)
    {
        // Three buttons have two separators, at indices 0 and 1.
        return { group.getSeparator (0)->isVisible(), group.getSeparator (1)->isVisible() };
    }

    int changes = 0;
};

TEST_F (RadioGroupTest, SelectingTurnsTheOthersOffCallsOnChangeOnceAndHidesTheSeparatorsBesideTheSelection)
{
    enum class Action
    {
        click,
        select
    };
    const struct
    {
        const char* what;
        int before; // -1: nothing selected
        Action action;
        int index;
        std::vector<bool> states;
        int changes;
        std::vector<bool> separators;
    } cases[] {
        { "fresh group, select 1", -1, Action::select, 1, { false, true, false }, 1, { false, false } },
        { "fresh group, click 0", -1, Action::click, 0, { true, false, false }, 1, { false, true } },
        { "0 selected, click 2", 0, Action::click, 2, { false, false, true }, 1, { true, false } },
        { "2 selected, click 2 again", 2, Action::click, 2, { false, false, true }, 0, { true, false } },
        { "1 selected, select 1 again", 1, Action::select, 1, { false, true, false }, 0, { false, false } },
        { "2 selected, select 0", 2, Action::select, 0, { true, false, false }, 1, { false, true } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        testsupport::TestWindow window;
        auto& group = addGroup (window);
        // A fresh group with nothing selected shows both separators.
        EXPECT_EQ (separatorsShown (group), (std::vector<bool> { true, true })) << "a new group";
        if (testCase.before >= 0)
            group.setSelectedIndex (testCase.before);
        // Zeroed after the setup selection, so only the action under test is counted.
        changes = 0;

        if (testCase.action == Action::click)
            window.click (*group.getButton (testCase.index));
        else
            group.setSelectedIndex (testCase.index);
        ASSERT_TRUE (drainMessages());

        EXPECT_EQ (toggleStates (group), testCase.states);
        EXPECT_EQ (group.getSelectedIndex(), testCase.index);
        EXPECT_EQ (changes, testCase.changes);
        EXPECT_EQ (separatorsShown (group), testCase.separators);
    }
}

TEST_F (RadioGroupTest, AnIndexOutsideTheButtonsIsIgnored)
{
    // The theme selector passes a role read from the user's settings file.
    for (const auto before : { -1, 1 })
    {
        // Covers negatives, the first index past the end, a far index and both extremes of int.
        // The group must not change and must not call onChange.
        for (const auto index : { -1, 3, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        {
            SCOPED_TRACE ("selected " + std::to_string (before) + ", given " + std::to_string (index));
            testsupport::TestWindow window;
            auto& group = addGroup (window);
            if (before >= 0)
                group.setSelectedIndex (before);
            const auto states = toggleStates (group);
            const auto separators = separatorsShown (group);
            changes = 0;

            group.setSelectedIndex (index);
            ASSERT_TRUE (drainMessages());

            EXPECT_EQ (group.getSelectedIndex(), before);
            EXPECT_EQ (toggleStates (group), states);
            EXPECT_EQ (separatorsShown (group), separators);
            EXPECT_EQ (changes, 0);
        }
    }
}

// When button 0 is selected, its grid span covers its column and the separator beside it, 101
// wide, so after the 1-pixel margins it is 99 wide. The middle button spans both separator
// columns, 102 wide, so it is 100 wide from x = 102.
TEST_F (RadioGroupTest, TheSelectedSegmentSpansTheSeparatorColumnsBesideIt)
{
    // Inside the outline the grid is 302 wide: columns of 100, 1, 100, 1, 100 from x = 1. Buttons keep
    // a margin of 1; separators stop 3 short of the top and bottom.
    const juce::Rectangle<int> ownColumn[] { { 2, 2, 98, 26 }, { 103, 2, 98, 26 }, { 204, 2, 98, 26 } };
    const juce::Rectangle<int> separatorColumn[] { { 101, 4, 1, 22 }, { 202, 4, 1, 22 } };
    const struct
    {
        int selected;
        juce::Rectangle<int> buttons[3];
    } cases[] {
        { -1, { ownColumn[0], ownColumn[1], ownColumn[2] } },
        { 0, { { 2, 2, 99, 26 }, ownColumn[1], ownColumn[2] } },
        { 1, { ownColumn[0], { 102, 2, 100, 26 }, ownColumn[2] } },
        { 2, { ownColumn[0], ownColumn[1], { 203, 2, 99, 26 } } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE ("selected " + std::to_string (testCase.selected));
        testsupport::TestWindow window;
        auto& group = addGroup (window);
        group.setSelectedIndex (testCase.selected);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (group.getButton (i)->getBounds(), testCase.buttons[i]) << "button " << i;
        for (int i = 0; i < 2; ++i)
        {
            // Only visible separators are checked, because the hidden ones beside the selection
            // have no expected bounds.
            if (group.getSeparator (i)->isVisible())
            {
                EXPECT_EQ (group.getSeparator (i)->getBounds(), separatorColumn[i]) << "separator " << i;
            }
        }

        const auto column = kalmora::getColumn (group, 1);
        const auto middleSelected = testCase.selected == 1;
        EXPECT_EQ (column.start.getNumber(), middleSelected ? 2 : 3);
        EXPECT_EQ (column.end.getNumber(), middleSelected ? 5 : 4);
    }
}

TEST_F (RadioGroupTest, ItsMinimumSizeFitsTheLargestButtonInEverySegment)
{
    // Buttons without text need their icon's size: the widest 40, the tallest 20.
    RadioGroup group;
    for (const auto& [width, height] : { std::pair { 30, 10 }, { 40, 20 }, { 10, 5 } })
    {
        auto button = std::make_unique<kalmora::RadioButton>();
        button->setIcon (juce::parseXML (
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)"));
        button->setIconSize (width, height);
        group.addButton (std::move (button));
    }

    // Each segment is as wide as the widest icon plus 2 for its margins; 2 more cover the
    // separators and 2 the outline, so 3 * 42 + 4 = 130. The height is the tallest icon plus 2 for
    // the margins and 2 for the outline, 24.
    EXPECT_FLOAT_EQ (group.getMinimumRequiredWidth(), 3 * (40 + 2) + 2 + 2);
    EXPECT_FLOAT_EQ (group.getMinimumRequiredHeight(), 20 + 2 + 2);
}

TEST_F (RadioGroupTest, OnlyTheButtonsAreAccessibleElements)
{
    testsupport::TestWindow window;
    auto& group = addGroup (window);
    group.setSelectedIndex (2);

    // Only the three inner buttons appear, in order.
    const auto elements = window.getAccessibleElements();
    ASSERT_EQ (elements.size(), 3u) << "no group, background or separators";
    const char* titles[] { "System", "Light", "Dark" };
    for (size_t i = 0; i < elements.size(); ++i)
    {
        EXPECT_EQ (&elements[i]->getComponent(), &group.getButton ((int)i)->getInnerButton());
        EXPECT_EQ (elements[i]->getTitle(), titles[i]);
        EXPECT_EQ (elements[i]->getRole(), juce::AccessibilityRole::toggleButton);
        // Only Dark, at index 2, is checked.
        EXPECT_EQ (elements[i]->getCurrentState().isChecked(), i == 2);
    }
    ASSERT_NE (group.getAccessibilityHandler(), nullptr);
    // The group has a handler but it is ignored, so assistive technology goes straight to the
    // buttons.
    EXPECT_TRUE (group.getAccessibilityHandler()->isIgnored());
}

TEST_F (RadioGroupTest, OnChangeMayDeleteTheGroup)
{
    for (const auto byClick : { true, false })
    {
        SCOPED_TRACE (byClick ? "a click" : "setSelectedIndex");
        testsupport::TestWindow window;
        auto group = std::make_unique<RadioGroup>();
        for (int i = 0; i < 3; ++i)
            group->addButton (std::make_unique<kalmora::RadioButton>());
        window.getContent().addAndMakeVisible (*group);
        group->setBounds (10, 10, 304, 30);
        // The callback destroys the group while the group is still delivering the change.
        group->onChange = [&group] { group.reset(); };

        if (byClick)
            window.click (*group->getButton (1));
        else
            group->setSelectedIndex (1);
        ASSERT_TRUE (drainMessages());

        // The group is gone after either path, click or setSelectedIndex.
        EXPECT_EQ (group, nullptr);
    }
}

} // namespace
