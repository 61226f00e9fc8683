/*
 * Exercises kalmora::ComboBox, whose face shows text the owner sets, while a framework combo box
 * (getBox) keeps the selection, the popup and accessibility. The fixture installs
 * kalmora::LookAndFeel for each test. On teardown it dismisses any popup and drains messages, so
 * no menu outlives its box. makeComboBox gives three items; tests place it in a TestWindow and
 * drive it by calls, clicks and key presses. They pump messages until the popup opens or onChange
 * fires.
 */
#include <testsupport/ui/TestWindow.h>

#include "widgets/ComboBox.h"
#include "widgets/LookAndFeel.h"

#include <trelvane/Label.h>

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{

using kalmora::Button;
using kalmora::ComboBox;

class ComboBoxTest : public testsupport::UiTest
{
protected:
    ComboBoxTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    ~ComboBoxTest() override
    {
        // A menu left open would outlive the combo box it belongs to.
        juce::PopupMenu::dismissAllActiveMenus();
        drainMessages();
    }

    static std::unique_ptr<ComboBox> makeComboBox()
    {
        auto comboBox = std::make_unique<ComboBox>();
        // Ids 1 to 3 sit at indexes 0 to 2. setSelectedItem takes an index, as the "Singing"
        // expectation for setSelectedItem (1) shows.
        for (const auto& [id, text] : { std::pair { 1, "Speech" }, { 2, "Singing" }, { 3, "Podcast" } })
        {
            juce::PopupMenu::Item item (text);
            item.itemID = id;
            comboBox->addMenuItem (item);
        }
        // Padding is given as top, left, bottom, right. The offset test overrides the left value
        // per case.
        comboBox->setPadding ({ 0, 12, 0, 12 });
        return comboBox;
    }

    // The popup runs as a modal component, so any modal component counts as an open menu, and the
    // first one is taken as the menu.
    static bool menuIsOpen() { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }

    static juce::Component& openMenu() { return *juce::ModalComponentManager::getInstance()->getModalComponent (0); }
};

// The left padding, an optional offset set explicitly, and the offset getMenuOffset must then
// report.
struct OffsetCase
{
    int paddingLeft;
    std::optional<juce::Point<int>> setOffset;
    juce::Point<int> expected;
};

TEST_F (ComboBoxTest, ThePopupMovesByTheMenuOffsetSoItsTextsLineUpWithTheFace)
{
    // With no explicit offset, these two cases give an x of padding minus 20: 12 gives -8 and 20
    // gives 0. An explicit offset replaces the derived one.
    const OffsetCase cases[] {
        { 12, std::nullopt, { -8, 0 } },
        { 20, std::nullopt, { 0, 0 } },
        { 12, juce::Point { 0, 4 }, { 0, 4 } },
    };

    auto& lookAndFeel = *getInstalledLookAndFeel();
    testsupport::TestWindow window;
    for (const auto& c : cases)
    {
        auto& comboBox = window.add (makeComboBox(), { 30, 20, 160, 32 });
        comboBox.setPadding ({ 0, c.paddingLeft, 0, 0 });
        if (c.setOffset)
            comboBox.setMenuOffset (*c.setOffset);

        EXPECT_EQ (comboBox.getMenuOffset(), c.expected) << "padding " << c.paddingLeft;

        juce::Label label;
        // The target area is the box's screen bounds shifted by the offset; for example, -8 moves
        // the popup 8 pixels left.
        const auto options = lookAndFeel.getOptionsForComboBoxPopupMenu (comboBox.getBox(), label);
        EXPECT_EQ (options.getTargetScreenArea(), comboBox.getBox().getScreenBounds() + c.expected);
    }

    // A bare framework combo box keeps the framework's position.
    juce::ComboBox bare;
    window.getContent().addAndMakeVisible (bare);
    bare.setBounds (30, 80, 160, 32);
    juce::Label label;
    EXPECT_EQ (lookAndFeel.getOptionsForComboBoxPopupMenu (bare, label).getTargetScreenArea(), bare.getScreenBounds());
    // Taken out of the window's content before bare goes out of scope at the end of the test.
    window.getContent().removeChildComponent (&bare);
}

TEST_F (ComboBoxTest, OnChangeComesOncePerChangeOfSelectionAndTheOwnerKeepsTheFaceInStep)
{
    testsupport::TestWindow window;
    auto& comboBox = window.add (makeComboBox(), { 30, 20, 160, 32 });
    int changes = 0;
    // onChange copies the selected text onto the face itself; the face does not follow the
    // selection on its own.
    comboBox.onChange = [&]
    {
        ++changes;
        comboBox.setText (comboBox.getSelectedItemText());
    };

    // Selecting the same index twice must fire onChange only once.
    comboBox.setSelectedItem (1, juce::sendNotificationSync);
    comboBox.setSelectedItem (1, juce::sendNotificationSync);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (comboBox.getFace().getText(), "Singing");

    // A choice in the popup, made with the keys as a user would.
    comboBox.triggerClick();
    ASSERT_TRUE (pumpUntil (menuIsOpen, "the popup opens"));
    auto& menu = openMenu();
    ASSERT_NE (menu.getPeer(), nullptr);
    // Keys go straight to the menu's peer. One down from Singing reaches Podcast (index 2), and
    // return chooses it.
    menu.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    menu.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return changes == 2; }, "the choice reaches onChange"));
    // Draining the remaining messages lets a late second onChange show in the count checked next.
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (comboBox.getSelectedItemIndex(), 2);
    EXPECT_EQ (comboBox.getFace().getText(), "Podcast");

    // The face's text is the owner's: the selection stays.
    comboBox.setText ("Custom");
    EXPECT_EQ (comboBox.getSelectedItemText(), "Podcast");
    EXPECT_EQ (comboBox.getFace().getText(), "Custom");
}

TEST_F (ComboBoxTest, AClickOnTheFaceOrSpaceOnTheFocusedBoxOpensThePopup)
{
    {
        // Each half has its own window and closes the popup before that window goes.
        testsupport::TestWindow window;
        auto& comboBox = window.add (makeComboBox(), { 30, 20, 160, 32 });
        window.click (comboBox);
        EXPECT_TRUE (pumpUntil (menuIsOpen, "a click opens the popup"));
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return ! menuIsOpen(); }, "the popup closes"));
    }
    {
        testsupport::TestWindow window;
        auto& comboBox = window.add (makeComboBox(), { 30, 20, 160, 32 });
        // Space is sent to the focused framework box, not to the face.
        ASSERT_TRUE (window.focus (comboBox.getBox()));
        EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_TRUE (pumpUntil (menuIsOpen, "Space opens the popup"));
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return ! menuIsOpen(); }, "the popup closes"));
    }
}

TEST_F (ComboBoxTest, TheFrameworkBoxIsTheOnlyAccessibleElement)
{
    testsupport::TestWindow window;
    auto& comboBox = window.add (makeComboBox(), { 30, 20, 160, 32 });
    comboBox.setText ("Speech");
    comboBox.setBoxTitle ("Enhance preset");

    const auto elements = window.getAccessibleElements();
    // Only the framework box is reported. The face's inner button also takes no keyboard focus, so
    // it cannot be reached by Tab.
    ASSERT_EQ (elements.size(), 1u);
    EXPECT_EQ (&elements[0]->getComponent(), &comboBox.getBox());
    EXPECT_EQ (elements[0]->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (elements[0]->getTitle(), "Enhance preset");
    EXPECT_FALSE (comboBox.getFace().getInnerButton().getWantsKeyboardFocus());
}

TEST_F (ComboBoxTest, AContentColourSetOnTheComboBoxRecoloursTheFaceAtOnce)
{
    testsupport::TestWindow window;
    auto& comboBox = window.add (makeComboBox(), { 30, 20, 160, 32 });
    comboBox.setText ("Speech");

    // The colour is set only on the combo box; the face's label must pick it up with no further
    // call.
    comboBox.setColour (Button::contentColourId, juce::Colours::orange);

    auto& label =
        dynamic_cast<trelvane::Label&> (*comboBox.getFace().findChildWithID (Button::ChildComponentIds::label));
    EXPECT_EQ (label.findColour (trelvane::LookAndFeel::labelTextColourId), juce::Colours::orange);
}

TEST_F (ComboBoxTest, TheOwnerMayDeleteTheComboBoxFromOnChange)
{
    testsupport::TestWindow window;
    auto comboBox = makeComboBox();
    window.getContent().addAndMakeVisible (*comboBox);
    comboBox->setBounds (30, 20, 160, 32);
    // The lambda resets the unique_ptr that owns the box, so the combo box is destroyed while its
    // own onChange runs.
    comboBox->onChange = [&] { comboBox.reset(); };

    comboBox->setSelectedItem (2, juce::sendNotificationSync);

    EXPECT_EQ (comboBox, nullptr);
}

TEST_F (ComboBoxTest, AnOpenPopupClosesWithItsComboBoxAndNeverDrawsFromIt)
{
    testsupport::TestWindow window;
    auto comboBox = makeComboBox();
    window.getContent().addAndMakeVisible (*comboBox);
    comboBox->setBounds (30, 20, 160, 32);
    comboBox->triggerClick();
    ASSERT_TRUE (pumpUntil (menuIsOpen, "the popup opens"));
    // A SafePointer becomes null if the menu is deleted along with the box.
    juce::Component::SafePointer<juce::Component> menu (&openMenu());

    comboBox.reset();

    // The menu's background is drawn from its target's colours: a visible menu would read a deleted box.
    if (menu != nullptr && menu->isVisible())
        testsupport::snapshotOf (*menu);
    // Passes when the menu is either gone or hidden.
    EXPECT_FALSE (menu != nullptr && menu->isVisible());
}

} // namespace
