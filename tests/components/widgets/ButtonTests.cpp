/*
 * Tests the shared button widgets (push, toggle, mute, check box, radio and hyperlink) under a
 * fixture that installs the project look-and-feel. A table of kinds, each with a factory that
 * makes its click write "onClick" to a log, is crossed with a table of click paths: mouse, Return,
 * Space, accessibility press, automation click and key mapper trigger. For every pair the test
 * checks listener order, the toggle state and the content colour a listener sees. Further tests
 * cover listeners removed during notification, a click that deletes its own button, the toggle
 * hooks, mute icon colours, layout and minimum size, the inner shadow, link opening and cursor,
 * the role-chosen inner button, accessibility and Space handling. Tests that click through a
 * window pump and drain the message queue before checking, so anything a click posts has already
 * run.
 */
#include <testsupport/ui/TestWindow.h>

#include "widgets/CheckBox.h"
#include "widgets/HyperlinkButton.h"
#include "widgets/LookAndFeel.h"
#include "widgets/MuteButton.h"
#include "widgets/PushButton.h"
#include "widgets/RadioButton.h"
#include "widgets/ShadowComponent.h"
#include "widgets/ToggleButton.h"

#include <base-components/Colours.h>
#include <base-components/IconComponent.h>
#include <trelvane/Label.h>

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using kalmora::Button;
using Log = std::vector<std::string>;

// Every test in this fixture runs with a kalmora::LookAndFeel built from the fixture's model, so
// colours looked up with findColour fall back to that look-and-feel.
class ButtonTest : public testsupport::UiTest
{
protected:
    ButtonTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }
};

trelvane::Label& labelOf (Button& button)
{
    // Relies on the button having a child with the label ID that is a trelvane::Label; the
    // reference cast throws std::bad_cast if that child is of another type.
    return dynamic_cast<trelvane::Label&> (*button.findChildWithID (Button::ChildComponentIds::label));
}

kalmora::IconComponent* iconOf (Button& button)
{
    // The pointer cast yields nullptr when no child with the icon ID is an IconComponent; callers
    // dereference it only after setIcon.
    return dynamic_cast<kalmora::IconComponent*> (button.findChildWithID (Button::ChildComponentIds::icon));
}

juce::Colour labelColourOf (Button& button)
{
    // Reads the text colour the button has pushed onto its label, which the tests compare with the
    // content and toggled content colours.
    return labelOf (button).findColour (trelvane::LookAndFeel::labelTextColourId);
}

/** Writes its name into the log when told of a click; optionally does more. */
struct RecordingListener final : Button::Listener
{
    RecordingListener (Log& logToWrite, std::string nameToWrite)
        : log (logToWrite)
        , name (std::move (nameToWrite))
    {
    }

    // The name is logged before then runs, so the log keeps notification order even when then
    // removes listeners or deletes the button.
    void buttonClicked (Button& button) override
    {
        log.push_back (name);
        if (then)
            then (button);
    }

    Log& log;
    std::string name;
    // Optional extra action after logging; empty by default, so a plain listener only records its
    // name.
    std::function<void (Button&)> then;
};

// A click ends in onClick, except for a link, whose own click opens its URL: both write "onClick".
struct Kind
{
    const char* name;
    // Builds the button and wires its click so that it writes "onClick" to the given log, which
    // must outlive the button.
    std::function<std::unique_ptr<Button> (Log&)> make;
    // Whether a single click leaves the toggle state true.
    bool toggles;
    // The accessibility role the inner button is expected to report.
    juce::AccessibilityRole role;
};

template <typename T>
std::unique_ptr<Button> makeWithOnClick (Log& log)
{
    auto button = std::make_unique<T>();
    // The log is captured by reference; in the tests it is declared before the window that owns
    // the button, so it outlives it.
    button->onClick = [&log] { log.push_back ("onClick"); };
    return button;
}

std::unique_ptr<Button> makeMuteButton (Log& log)
{
    // A 4 x 4 filled square, used for both the on and the off icon because these tests only need
    // the click.
    const auto svg = juce::parseXML (
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)");
    auto button = std::make_unique<kalmora::MuteButton> (*svg, *svg);
    button->onClick = [&log] { log.push_back ("onClick"); };
    return button;
}

const Kind kinds[] {
    { "push", makeWithOnClick<kalmora::PushButton>, false, juce::AccessibilityRole::button },
    { "toggle", makeWithOnClick<kalmora::ToggleButton>, true, juce::AccessibilityRole::toggleButton },
    { "mute", makeMuteButton, true, juce::AccessibilityRole::toggleButton },
    { "check box", makeWithOnClick<kalmora::CheckBox>, true, juce::AccessibilityRole::toggleButton },
    { "radio", makeWithOnClick<kalmora::RadioButton>, true, juce::AccessibilityRole::toggleButton },
    { "link",
      [] (Log& log) -> std::unique_ptr<Button>
      { return std::make_unique<kalmora::HyperlinkButton> ([&log] (const juce::URL&) { log.push_back ("onClick"); }); },
      false, juce::AccessibilityRole::hyperlink },
};

// How a click reaches a button; the ones through the window take the desktop's whole dispatch.
struct Path
{
    const char* name;
    // Performs the click; the keyboard paths first focus the inner button.
    std::function<void (testsupport::TestWindow&, Button&)> click;
};

void pressKeyOnFocusedButton (testsupport::TestWindow& window, Button& button, int keyCode)
{
    // A failed ASSERT here returns only from this helper, so no key is pressed and the caller's
    // pumpUntil then fails and reports it.
    ASSERT_TRUE (window.focus (button.getInnerButton()));
    // pressKey reports whether any component used the key.
    EXPECT_TRUE (window.pressKey (juce::KeyPress (keyCode)));
}

const Path paths[] {
    { "mouse", [] (testsupport::TestWindow& window, Button& button) { window.click (button); } },
    { "Return",
      [] (auto& window, Button& button) { pressKeyOnFocusedButton (window, button, juce::KeyPress::returnKey); } },
    { "Space",
      [] (auto& window, Button& button) { pressKeyOnFocusedButton (window, button, juce::KeyPress::spaceKey); } },
    { "accessibility press",
      [] (auto&, Button& button)
      {
          // The inner button's handler is used because the inner button is the button's only
          // accessible element.
          auto* handler = button.getInnerButton().getAccessibilityHandler();
          ASSERT_NE (handler, nullptr);
          EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
      } },
    { "automation click",
      [] (auto&, Button& button) { static_cast<trelvane::e2e::ClickableComponent&> (button).performClick(); } },
    { "key mapper action", [] (auto&, Button& button) { kalmora::trigger (button); } },
};

TEST_F (ButtonTest, EveryKindIsClickedOnceByEveryPathNewestListenerFirstAfterTheContentColour)
{
    // A colour distinct from any default, so the toggling kinds can be told apart from the
    // non-toggling ones.
    const juce::Colour toggledContent { 0xff10a020 };

    for (const auto& kind : kinds)
    {
        for (const auto& path : paths)
        {
            SCOPED_TRACE (std::string (kind.name) + " by " + path.name);
            Log log;
            testsupport::TestWindow window;
            // The window owns the button; the reference stays valid for the loop body because the
            // window lives just as long.
            auto& button = window.add (kind.make (log), { 20, 20, 140, 30 });
            button.setText ("Go");
            button.setColour (Button::toggledContentColourId, toggledContent);

            RecordingListener first (log, "first");
            RecordingListener second (log, "second");
            juce::Colour contentSeenByListener;
            // Captures the label colour at the moment second is notified, proving the colour is
            // updated before listeners run.
            second.then = [&] (Button& b) { contentSeenByListener = labelColourOf (b); };
            button.addListener (first);
            button.addListener (second);
            // Adding a listener that is already registered must leave one entry; otherwise the log
            // would hold four names.
            button.addListener (first); // no duplicates

            path.click (window, button);
            // Waits for three entries because some paths deliver the click through the message
            // queue; draining afterwards lets any extra entry arrive, which the equality below
            // would catch.
            ASSERT_TRUE (pumpUntil ([&] { return log.size() >= 3; }, "the click"));
            ASSERT_TRUE (drainMessages());

            // second was added last so it runs first; the repeated add of first neither doubled it
            // nor moved it ahead of second, and onClick comes after every listener.
            EXPECT_EQ (log, (Log { "second", "first", "onClick" }));
            EXPECT_EQ (button.getToggleState(), kind.toggles);
            const auto expectedContent =
                kind.toggles ? toggledContent : button.findColour (Button::contentColourId, true);
            EXPECT_EQ (contentSeenByListener, expectedContent);
        }
    }
}

TEST_F (ButtonTest, ListenersMayRemoveThemselvesOrOthersWhileTheyAreCalled)
{
    // Three listeners added a, b, c are called c, b, a.
    const struct
    {
        const char* what;
        // Indices into the listeners array: remover gets a then that removes the listener at
        // removed.
        int remover;
        int removed;
        Log expected;
    } cases[] {
        { "c removes itself", 2, 2, { "c", "b", "a" } },
        { "c removes a, not yet called", 2, 0, { "c", "b" } },
        { "b removes c, already called", 1, 2, { "c", "b", "a" } },
        { "c removes b and itself goes on", 2, 1, { "c", "a" } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        Log log;
        kalmora::PushButton button;
        RecordingListener listeners[] { { log, "a" }, { log, "b" }, { log, "c" } };
        for (auto& listener : listeners)
            button.addListener (listener);
        // Only one listener gets an action. Example "c removes b and itself goes on": c logs,
        // removes b, then a still runs, giving c, a.
        listeners[testCase.remover].then = [&] (Button& b) { b.removeListener (listeners[testCase.removed]); };

        // The log is read only after drainMessages, so the notification may arrive through the
        // message queue.
        button.triggerClick();
        ASSERT_TRUE (drainMessages());

        EXPECT_EQ (log, testCase.expected);
    }
}

TEST_F (ButtonTest, AClickMayDeleteItsOwnButton)
{
    enum class Deleter
    {
        onClick,
        listener
    };
    enum class Via
    {
        mouse,
        automationClick,
        synchronousToggle
    };
    const struct
    {
        const char* what;
        Deleter deleter;
        Via via;
    } cases[] {
        { "onClick, by mouse", Deleter::onClick, Via::mouse },
        { "onClick, by the automation", Deleter::onClick, Via::automationClick },
        { "onClick, by a notified toggle", Deleter::onClick, Via::synchronousToggle },
        { "a listener, by mouse", Deleter::listener, Via::mouse },
        { "a listener, by the automation", Deleter::listener, Via::automationClick },
        { "a listener, by a notified toggle", Deleter::listener, Via::synchronousToggle },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        Log log;
        testsupport::TestWindow window;
        // Held in a unique_ptr so a callback can destroy the button through reset while the click
        // is being handled, and pumpUntil can watch for nullptr.
        auto button = std::make_unique<kalmora::ToggleButton>();
        window.getContent().addAndMakeVisible (*button);
        button->setBounds (20, 20, 100, 30);

        // The older listener would be called after the deleting one.
        RecordingListener older (log, "older");
        RecordingListener deleting (log, "deleting");
        button->addListener (older);
        button->addListener (deleting);
        const auto deleteButton = [&] { button.reset(); };
        // onClick runs after every listener, so when it deletes the button both listeners have
        // logged; when the listener deletes it, older must never be called.
        if (testCase.deleter == Deleter::onClick)
            button->onClick = deleteButton;
        else
            deleting.then = [&] (Button&) { deleteButton(); };

        switch (testCase.via)
        {
        case Via::mouse:
            window.click (*button);
            break;
        case Via::automationClick:
            button->performClick();
            break;
        case Via::synchronousToggle:
            // sendNotificationSync delivers the change inside this call, so the deletion happens
            // while setToggleState is still on the stack.
            button->setToggleState (true, juce::sendNotificationSync);
            break;
        }
        ASSERT_TRUE (pumpUntil ([&] { return button == nullptr; }, "the button deleting itself"));
        ASSERT_TRUE (drainMessages());

        // Example: with the listener deleting, the log stops at "deleting" because older would
        // have run after it.
        EXPECT_EQ (log, testCase.deleter == Deleter::onClick ? (Log { "deleting", "older" }) : (Log { "deleting" }));
    }
}

// Counts what setToggleState passes on.
class CountingToggleButton final : public kalmora::ToggleButton
{
public:
    // Counts each call the base class makes when the state turns on.
    void toggledOn() override { ++on; }
    void toggledOff() override { ++off; }

    int on = 0;
    int off = 0;
};

TEST_F (ButtonTest, ToggledOnAndOffFollowOnlyChangesMadeThroughSetToggleState)
{
    // "a first false" gives 0 and 0 because the state starts false; "true twice" counts one on, so
    // only real changes reach the hooks.
    const struct
    {
        const char* what;
        std::vector<bool> states;
        bool clickFirst;
        int on;
        int off;
    } cases[] {
        { "a first true", { true }, false, 1, 0 },     { "a first false", { false }, false, 0, 0 },
        { "true twice", { true, true }, false, 1, 0 }, { "true, then false", { true, false }, false, 1, 1 },
        { "a click alone", {}, true, 0, 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        CountingToggleButton button;
        if (testCase.clickFirst)
        {
            // A click flips the state to true, yet the counts stay zero, so the hooks follow only
            // setToggleState.
            button.triggerClick();
            ASSERT_TRUE (drainMessages());
            EXPECT_TRUE (button.getToggleState());
        }
        for (const auto state : testCase.states)
            button.setToggleState (state, juce::dontSendNotification);

        EXPECT_EQ (button.on, testCase.on);
        EXPECT_EQ (button.off, testCase.off);
    }
}

TEST_F (ButtonTest, AMuteButtonShowsItsOnIconInRedAndItsOffIconInTheIconColour)
{
    // A lying bar for on, a standing one for off: fitted into the 25-pixel content (35 less a padding
    // of 5) each crosses only its own probe.
    const auto lying = juce::parseXML (
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20"><rect y="8" width="20" height="4" fill="#000000"/></svg>)");
    const auto standing = juce::parseXML (
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20"><rect x="8" width="4" height="20" fill="#000000"/></svg>)");
    // The expected off colour is whatever the default look-and-feel gives for offIconColourId, not
    // a fixed value.
    const auto offColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (kalmora::MuteButton::offIconColourId);

    // A new button shows only the off icon; once on, the lying bar is red and the standing bar is
    // gone.
    const struct
    {
        const char* what;
        std::vector<bool> states;
        juce::Colour lyingBar;
        juce::Colour standingBar;
    } cases[] {
        { "new", {}, juce::Colours::transparentBlack, offColour },
        { "on", { true }, kalmora::colours::red, juce::Colours::transparentBlack },
        { "on, then off", { true, false }, juce::Colours::transparentBlack, offColour },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        juce::Component parent;
        kalmora::MuteButton mute (*lying, *standing);
        parent.addAndMakeVisible (mute);
        // With a 5-pixel padding each side, the 20-unit icon is scaled to 25 pixels starting at 5,
        // so the lying bar covers rows 15 to 20 and the standing bar columns 15 to 20.
        mute.setBounds (0, 0, 35, 35);
        for (const auto state : testCase.states)
            mute.setToggleState (state, juce::dontSendNotification);

        const auto image = testsupport::snapshotOf (mute);
        // (8, 17): row 17 is inside the lying bar while column 8 is left of the standing bar; (17,
        // 8) is the mirror case.
        EXPECT_TRUE (testsupport::pixelIs (image, 8, 17, testCase.lyingBar, "the lying bar (on)"));
        EXPECT_TRUE (testsupport::pixelIs (image, 17, 8, testCase.standingBar, "the standing bar (off)"));
    }
}

TEST_F (ButtonTest, TheLabelAndIconTakeTheContentColourOfTheToggleState)
{
    const juce::Colour untoggled { 0xff123456 };
    const juce::Colour toggled { 0xff654321 };
    kalmora::PushButton button;
    button.setText ("Reset");
    button.setIcon (juce::parseXML (
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)"));

    // Both colours are set before any toggle, so the label and icon must pick up the untoggled one
    // at once.
    button.setColour (Button::contentColourId, untoggled);
    button.setColour (Button::toggledContentColourId, toggled);
    EXPECT_EQ (labelColourOf (button), untoggled);
    EXPECT_EQ (iconOf (button)->findColour (kalmora::IconComponent::iconColourId), untoggled);

    // No notification is sent, yet both the label and the icon recolour, so the colour follows the
    // state itself.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (labelColourOf (button), toggled);
    EXPECT_EQ (iconOf (button)->findColour (kalmora::IconComponent::iconColourId), toggled);
}

TEST_F (ButtonTest, LaysOutLabelAndIconInThePaddedAreaAndAnswersItsMinimumSize)
{
    // A 100 x 40 push button: padding 3 on every side leaves the content (3, 3, 94, 34).
    const struct
    {
        const char* what;
        const char* text;
        std::optional<std::pair<int, int>> iconSize;
        // Worked: with text, a 20 x 10 icon goes to x = 3 + 94 - 20 = 77 at full height 34; alone
        // it is centred at 3 + (94 - 20) / 2 = 40 and 3 + (34 - 10) / 2 = 15, and 21 x 11 gives 39
        // and 14 as the halves 36.5 and 11.5 are truncated.
        juce::Rectangle<int> icon;
        int minimumWidth;  // -1: the label's
        int minimumHeight; // -1: the label's
    } cases[] {
        { "text and icon: at the right end, full height", "Reset", std::pair { 20, 10 }, { 77, 3, 20, 34 }, -1, -1 },
        { "text and a too wide icon: cut to the content", "Reset", std::pair { 200, 10 }, { 3, 3, 94, 34 }, -1, -1 },
        { "text and an icon of no size: the content's width", "Reset", std::nullopt, { 3, 3, 94, 34 }, -1, -1 },
        { "icon alone: centred", "", std::pair { 20, 10 }, { 40, 15, 20, 10 }, 26, 16 },
        { "icon alone, odd room: halves truncated", "", std::pair { 21, 11 }, { 39, 14, 21, 11 }, 27, 17 },
        { "icon of no size alone: the content", "", std::nullopt, { 3, 3, 94, 34 }, 0, 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        kalmora::PushButton button;
        button.setBounds (0, 0, 100, 40);
        // The text is set and then cleared, so an empty text also hides a label that was shown.
        button.setText ("Something");
        button.setText (testCase.text);
        button.setIcon (juce::parseXML (
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)"));
        if (testCase.iconSize)
            button.setIconSize (testCase.iconSize->first, testCase.iconSize->second);

        auto& label = labelOf (button);
        EXPECT_EQ (label.isVisible(), juce::String (testCase.text).isNotEmpty());
        // The label always takes the whole content area, whether it is shown or not.
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (3, 3, 94, 34));
        EXPECT_EQ (iconOf (button)->getBounds(), testCase.icon);
        // The inner button covers the full local bounds, padding included, not just the content.
        EXPECT_EQ (button.getInnerButton().getBounds(), button.getLocalBounds());

        // With text, the minimum is the label's measured size rounded up plus 6 for the padding of
        // 3 each side; icon only, 20 x 10 gives 26 x 16.
        const auto labelWidth = 6 + static_cast<int> (std::ceil (label.getMinimumWidth()));
        const auto labelHeight = 6 + static_cast<int> (std::ceil (label.getMinimumHeight (10000000.0f)));
        EXPECT_EQ (button.getMinimumRequiredWidth(), testCase.minimumWidth < 0 ? labelWidth : testCase.minimumWidth);
        EXPECT_EQ (button.getMinimumRequiredHeight(),
                   testCase.minimumHeight < 0 ? labelHeight : testCase.minimumHeight);
        if (testCase.minimumWidth < 0)
        {
            // Guards against a label that measures nothing, which would make the expected value
            // only the padding.
            EXPECT_GT (labelWidth, 6) << "the label measures its text";
        }
    }

    kalmora::CheckBox checkBox;
    // An indicator of 16 gives a left padding of 26 and none elsewhere; BorderSize takes top,
    // left, bottom, right.
    checkBox.setIndicatorSize (16);
    EXPECT_EQ (checkBox.getPadding(), juce::BorderSize<int> (0, 26, 0, 0));
}

TEST_F (ButtonTest, ARaisedButtonShowsItsInnerShadowOnlyWhileHeldDownAndEnabled)
{
    testsupport::TestWindow window;
    auto& button = window.add (std::make_unique<kalmora::ToggleButton>(), { 20, 20, 100, 30 });
    // A raised toggle button, the default here, has an inner shadow; a flat one has none.
    auto* shadow = button.getInnerShadow();
    ASSERT_NE (shadow, nullptr);
    const auto& shadowComponent = shadow->asComponent();

    // Cast inwards from the button's own outline.
    EXPECT_EQ (shadowComponent.getParentComponent(), &window.getContent());
    // The shadow is a sibling in the window content with the button's own bounds, rather than a
    // child of the button.
    EXPECT_EQ (shadowComponent.getBounds(), button.getBounds());
    EXPECT_EQ (shadow->getShadow().path.getBounds(), kalmora::getShape (button).getBounds());
    EXPECT_EQ (shadow->getShadow().shadow.colour, button.findColour (Button::shadowColourId));
    // A blur radius of 4, shifted 2 pixels right and 4 down.
    EXPECT_EQ (shadow->getShadow().shadow.radius, 4);
    EXPECT_EQ (shadow->getShadow().shadow.offset, juce::Point<int> (2, 4));

    EXPECT_FALSE (shadowComponent.isVisible()) << "laid out, not pressed";
    window.press (button);
    EXPECT_TRUE (shadowComponent.isVisible()) << "held down";
    window.release (button);
    EXPECT_FALSE (shadowComponent.isVisible()) << "released";

    // Disabling must suppress the shadow even while the mouse is held down.
    button.setEnabled (false);
    window.press (button);
    EXPECT_FALSE (shadowComponent.isVisible()) << "held down while disabled";
    window.release (button);

    // Switching to flat removes the shadow object entirely.
    button.setStyle (Button::Style::flat);
    EXPECT_EQ (button.getInnerShadow(), nullptr);
}

TEST_F (ButtonTest, ALinkOpensItsUrlOncePerClickAndPointsOnlyWhileEnabled)
{
    std::vector<juce::URL> opened;
    testsupport::TestWindow window;
    auto& link =
        window.add (std::make_unique<kalmora::HyperlinkButton> ([&] (const juce::URL& url) { opened.push_back (url); }),
                    { 20, 20, 140, 24 });
    link.setText ("Privacy Policy");
    link.setUrl (juce::URL ("https://example.com/privacy"));

    // Two clicks open the URL twice; there is no suppression of repeats.
    window.click (link);
    window.click (link);
    ASSERT_TRUE (drainMessages());
    ASSERT_EQ (opened.size(), 2u);
    // toString (false) leaves out any query parameters.
    EXPECT_EQ (opened[0].toString (false), "https://example.com/privacy");

    // The pointing hand shows only while enabled and comes back on re-enabling.
    EXPECT_EQ (link.getInnerButton().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    link.setEnabled (false);
    EXPECT_EQ (link.getInnerButton().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    link.setEnabled (true);
    EXPECT_EQ (link.getInnerButton().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (ButtonTest, TheRoleChoosesTheInnerButtonWhichKeepsItsIdAndTitle)
{
    kalmora::PushButton button;
    button.setText ("Go");

    const struct
    {
        Button::Role role;
        bool isToggle;
        bool isLink;
    } cases[] {
        { Button::Role::toggleButton, true, false },
        { Button::Role::hyperlinkButton, false, true },
        { Button::Role::pushButton, false, false },
    };
    for (const auto& testCase : cases)
    {
        // The same button is reused, so each setRole swaps the inner button in place.
        button.setRole (testCase.role);
        auto& inner = button.getInnerButton();
        EXPECT_EQ (dynamic_cast<juce::ToggleButton*> (&inner) != nullptr, testCase.isToggle);
        EXPECT_EQ (dynamic_cast<juce::HyperlinkButton*> (&inner) != nullptr, testCase.isLink);
        // The ID and the title carry over to each new inner button, the title taken from the text.
        EXPECT_EQ (inner.getComponentID(), "button");
        EXPECT_EQ (inner.getTitle(), "Go");
        EXPECT_EQ (inner.getParentComponent(), &button);
        // The count stays at four, so the previous inner button was removed rather than kept
        // beside the new one.
        EXPECT_EQ (button.getNumChildComponents(), 4) << "background, label, view, one inner button";
    }

    auto* before = &button.getInnerButton();
    // A value outside the enumerators leaves the current inner button in place.
    button.setRole (static_cast<Button::Role> (7));
    EXPECT_EQ (&button.getInnerButton(), before) << "an unknown role changes nothing";

    // mouseOnly keeps the same inner object but makes it neither accessible nor focusable.
    button.setRole (Button::Role::mouseOnly);
    EXPECT_EQ (&button.getInnerButton(), before);
    EXPECT_FALSE (before->isAccessible());
    EXPECT_FALSE (before->getWantsKeyboardFocus());
}

TEST_F (ButtonTest, EachButtonIsOneAccessibleElementWithItsTitleAndRole)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        Log log;
        testsupport::TestWindow window;
        auto& button = window.add (kind.make (log), { 20, 20, 140, 30 });
        button.setText ("Share");
        button.setIcon (juce::parseXML (
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)"));

        const auto elements = window.getAccessibleElements();
        // The label, icon and background contribute no element, so a screen reader sees one
        // control per button.
        ASSERT_EQ (elements.size(), 1u) << "the inner button only: no label, icon or background";
        EXPECT_EQ (&elements[0]->getComponent(), &button.getInnerButton());
        EXPECT_EQ (elements[0]->getTitle(), "Share");
        EXPECT_EQ (elements[0]->getRole(), kind.role);
    }

    // An icon-only button is named without a visible text.
    testsupport::TestWindow window;
    auto& close = window.add (std::make_unique<kalmora::PushButton>(), { 20, 20, 30, 30 });
    close.setIcon (juce::parseXML (
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)"));
    // The title names the accessible element while the label stays hidden, since there is no text.
    close.setButtonTitle ("Close");
    const auto elements = window.getAccessibleElements();
    ASSERT_EQ (elements.size(), 1u);
    EXPECT_EQ (elements[0]->getTitle(), "Close");
    EXPECT_FALSE (labelOf (close).isVisible());
}

TEST_F (ButtonTest, SpaceOnAFocusedButtonClicksItUnlessTheButtonIsDisabled)
{
    enum class When
    {
        enabled,
        disabledBeforeTheKey,
        disabledBeforeTheClickArrives
    };
    // The key's result and the click count are checked separately: a key can be used and still end
    // in no click.
    const struct
    {
        const char* what;
        When when;
        juce::KeyPress key;
        bool used;
        int clicks;
    } cases[] {
        { "Space", When::enabled, juce::KeyPress (juce::KeyPress::spaceKey), true, 1 },
        { "Shift+Space", When::enabled, juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0),
          false, 0 },
        { "Space on a disabled button", When::disabledBeforeTheKey, juce::KeyPress (juce::KeyPress::spaceKey), false,
          0 },
        { "Space, then disabled", When::disabledBeforeTheClickArrives, juce::KeyPress (juce::KeyPress::spaceKey), true,
          0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        testsupport::TestWindow window;
        auto& button = window.add (std::make_unique<kalmora::PushButton>(), { 20, 20, 100, 30 });
        int clicks = 0;
        button.onClick = [&] { ++clicks; };
        ASSERT_TRUE (window.focus (button.getInnerButton()));

        if (testCase.when == When::disabledBeforeTheKey)
            button.setEnabled (false);
        EXPECT_EQ (window.pressKey (testCase.key), testCase.used);
        // Here the key has already been used, yet no click happens, so the click is checked
        // against the enabled state when it arrives from the queue.
        if (testCase.when == When::disabledBeforeTheClickArrives)
            button.setEnabled (false);
        ASSERT_TRUE (drainMessages());

        EXPECT_EQ (clicks, testCase.clicks);
    }
}

} // namespace
