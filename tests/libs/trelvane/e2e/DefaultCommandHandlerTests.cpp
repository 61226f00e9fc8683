/*
 * Checks DefaultCommandHandler. It takes a Command of type, id and JSON arguments and returns an
 * optional Response; a response holds a result and named parameters, and there is none for a type
 * it does not know. Each test builds a FixtureWindow under a look and feel that follows a fake
 * dark-mode source. It runs commands through process and compares a one-line summary of the
 * answer, so error texts and data are checked word for word. The tests cover clicks, key presses,
 * screenshots, slider, combo box and editor values, focus, accessibility and application commands.
 * Some effects happen only after posted messages run, so those tests drain the queue before
 * checking.
 */
#include <e2e-fixture/FixtureWindow.h>
#include <trelvane/e2e/ComponentSearch.h>
#include <trelvane/e2e/DefaultCommandHandler.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using trelvane::e2e::Command;
using trelvane::e2e::DefaultCommandHandler;
using trelvane::e2e::Response;
using Fixture = kalmora::e2e_fixture::FixtureContent;

// Each command gets a fresh Uuid; the arguments are parsed from JSON text into a var.
Command makeCommand (const juce::String& type, const juce::String& argsJson = "{}")
{
    return { type, juce::Uuid(), juce::JSON::parse (argsJson) };
}

/** "ok" or "fail: " and the error, then the data on one line: what the driver reads. */
juce::String summarise (const std::optional<Response>& response)
{
    // No response at all, as for an unknown or wrongly cased type.
    if (! response.has_value())
        return "none";

    // The error message follows "fail: " exactly as the handler set it.
    auto text =
        response->getResult().wasOk() ? juce::String ("ok") : "fail: " + response->getResult().getErrorMessage();
    // Parameters are copied into a DynamicObject and written as one-line JSON. The expected
    // answers list the keys in name order, which is the order this loop visits them.
    if (! response->getParameters().empty())
    {
        auto data = std::make_unique<juce::DynamicObject>();
        for (const auto& [name, value] : response->getParameters())
            data->setProperty (name, value);
        // The var takes ownership of the released object.
        text << " " << juce::JSON::toString (juce::var (data.release()), true);
    }
    return text;
}

/** Held in a base before the look and feel's, so that it outlives the look and feel that listens to it. */
struct DesktopTheme
{
    // The dark-mode source the look and feel reads; tests switch it to draw in either theme.
    testsupport::FakeDarkModeSource darkMode;
};

class DefaultCommandHandlerTest : protected DesktopTheme, public testsupport::UiTest
{
protected:
    DefaultCommandHandlerTest()
    {
        // The look and feel is given the fake dark-mode source, so the theme can be switched per
        // test.
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model, darkMode));
        window = std::make_unique<kalmora::e2e_fixture::FixtureWindow>();
    }

    Fixture& fixture() { return window->getFixture(); }

    // Processes one command and returns its summary line.
    juce::String run (const juce::String& type, const juce::String& argsJson = "{}")
    {
        return summarise (handler.process (makeCommand (type, argsJson)));
    }

    // Declared before window, so the handler outlives the window it acts on.
    DefaultCommandHandler handler;
    std::unique_ptr<kalmora::e2e_fixture::FixtureWindow> window;
};

// One command and the summary it must produce.
struct AnswerCase
{
    const char* type;
    const char* args;
    const char* answer;
};

TEST_F (DefaultCommandHandlerTest, EveryCommandGivesItsExactAnswer)
{
    // The exact answers show several rules. The skip arrives as a string and a negative one finds
    // nothing. A disabled button still answers ok. A window id that matches nothing fails a key
    // press, but only the root lookup of a count. grab-focus answers ok whatever the id. "Quit"
    // gives no response because types are case-sensitive. invoke-menu fails without an application
    // object. The slider takes 0 to 10, given as text or as a number. The combo box has three
    // items, indices 0 to 2.
    const AnswerCase cases[] = {
        { "click-component", R"({})", "fail: Missing component-id" },
        { "click-component", R"({"component-id": "nothing"})", "fail: Component not found: nothing" },
        { "click-component", R"({"component-id": "button", "skip": "4"})", "fail: Component not found: button" },
        { "click-component", R"({"component-id": "button", "skip": "-1"})", "fail: Component not found: button" },
        { "click-component", R"({"component-id": "label"})", "fail: Component not clickable: label" },
        { "click-component", R"({"component-id": "clickButton"})", "ok" },
        { "click-component", R"({"component-id": "disabledButton"})", "ok" },

        { "key-press", R"({})", "fail: Missing key-code argument" },
        { "key-press", R"({"focus-component": "textEditor"})", "fail: Missing key-code argument" },
        { "key-press", R"({"key-code": "a", "focus-component": "nothing"})",
          "fail: Component not found for key press: nothing" },
        { "key-press", R"({"key-code": "a", "window-id": "nothing"})", "fail: Couldn't find window" },
        { "key-press", R"({"key-code": "a"})", "ok" },
        { "key-press", R"({"key-code": "a", "focus-component": "textEditor"})", "ok" },

        { "get-screenshot", R"({"component-id": "nothing"})", "fail: Component not found: nothing" },
        { "get-screenshot", R"({"window-id": "nothing"})", "fail: Component not found: " },

        { "get-component-visibility", R"({})", "fail: Missing component-id" },
        { "get-component-visibility", R"({"component-id": "slider"})", R"(ok {"exists": true, "showing": true})" },
        { "get-component-visibility", R"({"component-id": "hiddenButton"})",
          R"(ok {"exists": false, "showing": false})" },

        { "get-component-enablement", R"({})", "fail: Missing component-id" },
        { "get-component-enablement", R"({"component-id": "clickButton"})", R"(ok {"enabled": true, "exists": true})" },
        { "get-component-enablement", R"({"component-id": "disabledButton"})",
          R"(ok {"enabled": false, "exists": true})" },
        { "get-component-enablement", R"({"component-id": "disabledProductButton/button"})",
          R"(ok {"enabled": false, "exists": true})" },
        { "get-component-enablement", R"({"component-id": "nothing"})", R"(ok {"enabled": false, "exists": false})" },

        { "get-component-text", R"({})", "fail: Missing component-id" },
        { "get-component-text", R"({"component-id": "nothing"})", "fail: No matching component" },
        { "get-component-text", R"({"component-id": "textEditor"})", R"(ok {"text": "Hello"})" },
        { "get-component-text", R"({"component-id": "label"})", R"(ok {"text": "Label text"})" },
        { "get-component-text", R"({"component-id": "clickButton"})", R"(ok {"text": "Click"})" },
        { "get-component-text", R"({"component-id": "slider"})", "fail: Component doesn't have text" },

        { "get-focus-component", R"({})", R"(ok {"component-id": ""})" },

        { "get-component-count", R"({})", "fail: Missing component-id" },
        { "get-component-count", R"({"component-id": "button"})", R"(ok {"count": 4})" },
        { "get-component-count", R"({"component-id": "button", "window-id": "fixture*"})", R"(ok {"count": 4})" },
        { "get-component-count", R"({"component-id": "button", "root-id": "duplicates"})", R"(ok {"count": 2})" },
        { "get-component-count", R"({"component-id": "hidden*"})", R"(ok {"count": 0})" },
        { "get-component-count", R"({"component-id": "button", "root-id": "nothing"})",
          "fail: Couldn't find specified root component" },
        { "get-component-count", R"({"component-id": "button", "window-id": "nothing"})",
          "fail: Couldn't find specified root component" },

        { "grab-focus", R"({})", "ok" },
        { "grab-focus", R"({"window-id": "nothing"})", "ok" },

        { "quit", R"({})", "ok" },
        { "Quit", R"({})", "none" },
        { "unknown", R"({})", "none" },

        { "invoke-menu", R"({"title": "Quit"})", "fail: Invalid application" },
        { "invoke-menu", R"({})", "fail: Invalid application" },

        { "get-slider-value", R"({})", "fail: Missing component-id" },
        { "get-slider-value", R"({"component-id": "nothing"})", "fail: Component not found: nothing" },
        { "get-slider-value", R"({"component-id": "slider", "skip": "1"})", "fail: Component not found: slider" },
        { "get-slider-value", R"({"component-id": "comboBox"})", "fail: Component is not a N4juce6SliderE: comboBox" },
        { "get-slider-value", R"({"component-id": "slider"})", R"(ok {"value": 2.0})" },

        { "set-slider-value", R"({})", "fail: Missing component-id" },
        { "set-slider-value", R"({"component-id": "comboBox", "value": "1"})",
          "fail: Component is not a N4juce6SliderE: comboBox" },
        { "set-slider-value", R"({"component-id": "slider", "value": "10"})", "ok" },
        { "set-slider-value", R"({"component-id": "slider", "value": "0"})", "ok" },
        { "set-slider-value", R"({"component-id": "slider", "value": "10.25"})",
          "fail: Slider value out of range: 10.25" },
        { "set-slider-value", R"({"component-id": "slider", "value": "-0.5"})",
          "fail: Slider value out of range: -0.5" },
        { "set-slider-value", R"({"component-id": "slider", "value": "nan"})", "fail: Slider value out of range: nan" },
        { "set-slider-value", R"({"component-id": "slider", "value": "inf"})", "fail: Slider value out of range: inf" },
        { "set-slider-value", R"({"component-id": "slider", "value": 5})", "ok" },

        { "set-text-editor-text", R"({})", "fail: Missing component-id" },
        { "set-text-editor-text", R"({"component-id": "nothing"})", "fail: nothing not found" },
        { "set-text-editor-text", R"({"component-id": "slider"})", "fail: slider is not a juce::TextEditor" },
        { "set-text-editor-text", R"({"component-id": "textEditor", "value": "Typed"})", "ok" },

        { "get-combo-box-selected-item-index", R"({})", "fail: Missing component-id" },
        { "get-combo-box-selected-item-index", R"({"component-id": "nothing"})", "fail: Component not found: nothing" },
        { "get-combo-box-selected-item-index", R"({"component-id": "slider"})",
          "fail: Component is not a N4juce8ComboBoxE: slider" },
        { "get-combo-box-selected-item-index", R"({"component-id": "comboBox"})", R"(ok {"value": 1})" },

        { "get-combo-box-num-items", R"({})", "fail: Missing component-id" },
        { "get-combo-box-num-items", R"({"component-id": "slider"})",
          "fail: Component is not a N4juce8ComboBoxE: slider" },
        { "get-combo-box-num-items", R"({"component-id": "comboBox"})", R"(ok {"value": 3})" },

        { "set-combo-box-selected-item-index", R"({})", "fail: Missing component-id" },
        { "set-combo-box-selected-item-index", R"({"component-id": "slider", "value": "0"})",
          "fail: Component is not a N4juce8ComboBoxE: slider" },
        { "set-combo-box-selected-item-index", R"({"component-id": "comboBox", "value": "2"})", "ok" },
        { "set-combo-box-selected-item-index", R"({"component-id": "comboBox", "value": "0"})", "ok" },
        { "set-combo-box-selected-item-index", R"({"component-id": "comboBox", "value": "3"})",
          "fail: ComboBox value out of range: 3" },
        { "set-combo-box-selected-item-index", R"({"component-id": "comboBox", "value": "-1"})",
          "fail: ComboBox value out of range: -1" },

        { "get-accessibility-state", R"({})", "fail: Missing component-id" },
        { "get-accessibility-state", R"({"component-id": "nothing"})", "fail: nothing not found" },
        // A label's handler takes its text as the title, and shows it.
        { "get-accessibility-state", R"({"component-id": "label"})",
          R"(ok {"accessible": true, "description": "Label description", "display": "Label text", "handler": true, "help": "", "title": "Label text"})" },
        { "get-accessibility-state", R"({"component-id": "slider"})",
          R"(ok {"accessible": true, "description": "", "display": "2.0", "handler": true, "help": "", "title": "Slider"})" },
        { "get-accessibility-state", R"({"component-id": "textEditor"})",
          R"(ok {"accessible": true, "description": "", "display": "Hello", "handler": true, "help": "", "title": "Text editor"})" },
        { "get-accessibility-state", R"({"component-id": "productButton/button"})",
          R"(ok {"accessible": true, "description": "", "display": "", "handler": true, "help": "", "title": "Product"})" },
        { "get-accessibility-state", R"({"component-id": "header"})",
          R"(ok {"accessible": true, "description": "", "display": "", "handler": true, "help": "", "title": ""})" },

        { "get-accessibility-parent", R"({})", "fail: Missing component-id" },
        { "get-accessibility-parent", R"({"component-id": "nothing"})", "fail: nothing not found" },
        // The parent is the enclosing focus container: here the window.
        { "get-accessibility-parent", R"({"component-id": "label"})", R"(ok {"parent": "fixtureWindow"})" },
        { "get-accessibility-parent", R"({"component-id": "productButton/button"})",
          R"(ok {"parent": "fixtureWindow"})" },

        { "get-accessibility-children", R"({})", "fail: Missing component-id" },
        { "get-accessibility-children", R"({"component-id": "nothing"})", "fail: nothing not found" },
        // Only focus containers list children.
        { "get-accessibility-children", R"({"component-id": "controls"})", R"(ok {"children": []})" },
        // No component has the window's identifier, so the window answers: disabled and hidden
        // components are left out.
        { "get-accessibility-children", R"({"component-id": "fixtureWindow"})",
          R"(ok {"children": ["content", "header", "title", "status", "duplicates", "button", "button", "buttons", "clickButton", )"
          R"("triggerButton", "toggleButton", "postedToggleButton", "controls", "textEditor", "slider", "comboBox", "label", )"
          R"("clickCounter", "productButtons", "button"]})" },
    };

    for (const auto& c : cases)
    {
        // Each command on a fresh tree, so no answer depends on an earlier command.
        window = std::make_unique<kalmora::e2e_fixture::FixtureWindow>();
        SCOPED_TRACE (juce::String (c.type) + " " + c.args);
        EXPECT_EQ (run (c.type, c.args), juce::String (c.answer));
    }
    // Runs what the commands posted, such as later clicks, before the test ends.
    ASSERT_TRUE (drainMessages());
}

//==============================================================================
// Clicks

TEST_F (DefaultCommandHandlerTest, AToggleButtonWithOnClickFlipsAtOnceAndRunsOnClickBeforeTheAnswer)
{
    // A toggling button with an onClick flips and runs that onClick before process returns, as the
    // count and status text show.
    EXPECT_EQ (run ("click-component", R"({"component-id": "toggleButton"})"), "ok");

    EXPECT_TRUE (fixture().toggleButton.getToggleState());
    EXPECT_EQ (fixture().getCounts().toggle, 1);
    EXPECT_EQ (fixture().status.getText(), "toggleButton on 1");

    // A second click flips it back off.
    EXPECT_EQ (run ("click-component", R"({"component-id": "toggleButton"})"), "ok");
    EXPECT_FALSE (fixture().toggleButton.getToggleState());
}

TEST_F (DefaultCommandHandlerTest, AButtonWithoutOnClickIsClickedLaterThroughTheFrameworksPostedClick)
{
    EXPECT_EQ (run ("click-component", R"({"component-id": "postedToggleButton"})"), "ok");
    EXPECT_EQ (run ("click-component", R"({"component-id": "triggerButton"})"), "ok");

    // Neither button has changed yet: their clicks wait in the message queue.
    EXPECT_FALSE (fixture().postedToggleButton.getToggleState());
    EXPECT_EQ (fixture().getCounts().trigger, 0);

    // Once the posted clicks run, both buttons act.
    ASSERT_TRUE (drainMessages());
    EXPECT_TRUE (fixture().postedToggleButton.getToggleState());
    EXPECT_EQ (fixture().getCounts().postedToggle, 1);
    EXPECT_EQ (fixture().getCounts().trigger, 1);
}

TEST_F (DefaultCommandHandlerTest, TheSkipPicksWhichDuplicateIsClicked)
{
    // Skip 1 passes over the first duplicate, so only the second one is clicked.
    EXPECT_EQ (run ("click-component", R"({"component-id": "button", "skip": "1"})"), "ok");
    EXPECT_EQ (fixture().getCounts().first, 0);
    EXPECT_EQ (fixture().getCounts().second, 1);
}

TEST_F (DefaultCommandHandlerTest, ATextEditorIsFocusedByAClick)
{
    ASSERT_FALSE (fixture().textEditor.hasKeyboardFocus (true));

    // A click gives the editor the keyboard focus, as a mouse click would.
    EXPECT_EQ (run ("click-component", R"({"component-id": "textEditor"})"), "ok");

    EXPECT_TRUE (fixture().textEditor.hasKeyboardFocus (true));
}

TEST_F (DefaultCommandHandlerTest, AClickableComponentTakesOneClickOrADoubleClick)
{
    // The counts accumulate because all cases click the same component in turn. num-clicks "0" and
    // "1" each add a single click (1 to 2 to 3). "2" adds a double click instead (doubleClicks 1).
    // The number 3 counts as a double click too (doubleClicks 2).
    const auto& counter = fixture().clickCounter;
    const struct
    {
        const char* args;
        int clicks;
        int doubleClicks;
    } cases[] = {
        { R"({"component-id": "clickCounter"})", 1, 0 },
        { R"({"component-id": "clickCounter", "num-clicks": "0"})", 2, 0 },
        { R"({"component-id": "clickCounter", "num-clicks": "1"})", 3, 0 },
        { R"({"component-id": "clickCounter", "num-clicks": "2"})", 3, 1 },
        { R"({"component-id": "clickCounter", "num-clicks": 3})", 3, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        EXPECT_EQ (run ("click-component", c.args), "ok");
        EXPECT_EQ (counter.getClicks(), c.clicks);
        EXPECT_EQ (counter.getDoubleClicks(), c.doubleClicks);
    }
}

TEST_F (DefaultCommandHandlerTest, AProductButtonIsClickedAfterTheAnswerAndIgnoresADoubleClick)
{
    // The product button's click is posted, so it has not happened when the answer comes.
    EXPECT_EQ (run ("click-component", R"({"component-id": "productButton"})"), "ok");
    EXPECT_EQ (fixture().getCounts().product, 0);
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (fixture().getCounts().product, 1);

    // A double click on the product button adds no click; the count stays 1.
    EXPECT_EQ (run ("click-component", R"({"component-id": "productButton", "num-clicks": "2"})"), "ok");
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (fixture().getCounts().product, 1);
}

TEST_F (DefaultCommandHandlerTest, ADisabledButtonIsNotClickedOnAnyPathAndTheAnswerIsStillSuccess)
{
    // The disabled button, the disabled product button and its inner button, each by its own path.
    for (const auto* id : { "disabledButton", "disabledProductButton", "disabledProductButton/button" })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (run ("click-component", juce::String (R"({"component-id": ")") + id + "\"}"), "ok");
    }
    ASSERT_TRUE (drainMessages());

    // Nothing was counted and the status text was never set, even after the posted messages ran.
    EXPECT_EQ (fixture().getCounts().disabled, 0);
    EXPECT_EQ (fixture().getCounts().disabledProduct, 0);
    EXPECT_EQ (fixture().status.getText(), "");
}

TEST_F (DefaultCommandHandlerTest, AButtonThatDeletesItselfInOnClickIsClickedSafely)
{
    // The new button takes the first duplicate's bounds, so it sits at a real place in the window.
    auto* doomed = fixture().duplicates.getChildComponent (0);
    ASSERT_NE (doomed, nullptr);
    auto owned = std::make_unique<juce::TextButton> ("Doomed");
    owned->setComponentID ("doomed");
    // Toggling with an onClick, so the click runs at once inside process, as the toggle test
    // shows.
    owned->setClickingTogglesState (true);
    owned->setBounds (doomed->getBounds());
    bool ran = false;
    // The button deletes itself from inside its own click handler.
    owned->onClick = [&]
    {
        owned.reset();
        ran = true;
    };
    fixture().duplicates.addAndMakeVisible (*owned);

    EXPECT_EQ (run ("click-component", R"({"component-id": "doomed"})"), "ok");

    EXPECT_TRUE (ran);
    // The button is gone, and process returned normally after its deletion.
    EXPECT_EQ (owned, nullptr);
}

//==============================================================================
// Keys

TEST_F (DefaultCommandHandlerTest, AKeyPressWithAFocusComponentGoesStraightToThatComponent)
{
    // Down moves the combo box from index 1 to 2.
    EXPECT_EQ (run ("key-press", R"({"key-code": "down", "focus-component": "comboBox"})"), "ok");
    EXPECT_EQ (fixture().comboBox.getSelectedItemIndex(), 2);

    // With the caret at 0, End moves it to 5, the length of "Hello".
    fixture().textEditor.setCaretPosition (0);
    EXPECT_EQ (run ("key-press", R"({"key-code": "end", "focus-component": "textEditor"})"), "ok");
    EXPECT_EQ (fixture().textEditor.getCaretPosition(), 5);
}

TEST_F (DefaultCommandHandlerTest, AKeyPressWithoutAFocusComponentGoesThroughThePeerToTheFocusedEditor)
{
    // The click gives the editor the focus, so keys sent through the peer reach it.
    EXPECT_EQ (run ("click-component", R"({"component-id": "textEditor"})"), "ok");
    fixture().textEditor.moveCaretToEnd();

    // Backspace at the end removes one letter: "Hello" becomes "Hell".
    EXPECT_EQ (run ("key-press", R"({"key-code": "backspace"})"), "ok");
    EXPECT_EQ (fixture().textEditor.getText(), "Hell");

    // The same path with the window named explicitly: "Hell" becomes "Hel".
    EXPECT_EQ (run ("key-press", R"({"key-code": "backspace", "window-id": "fixtureWindow"})"), "ok");
    EXPECT_EQ (fixture().textEditor.getText(), "Hel");

    // Shift with Home selects back to the start, as the keyboard would.
    EXPECT_EQ (run ("key-press", R"({"key-code": "home", "modifiers": "shift"})"), "ok");
    EXPECT_EQ (fixture().textEditor.getHighlightedText(), "Hel");
}

// One way of sending keys during the pending focus loss, and the text the editor must end with.
struct KeysAfterAFocusLoss
{
    const char* way;
    std::vector<std::pair<const char*, const char*>> commands; // type and arguments, in order
    const char* text;
};

TEST_F (DefaultCommandHandlerTest, KeysThatReachAnEditorWhileItsFocusLossIsStillPendingKeepTheirEdit)
{
    // The window system can tell the window that it has the focus after a click has already given
    // the editor the focus; the window's peer then takes the focus back for the window. The editor
    // handles the loss in two posted steps: the first notes its text as it is then, the second,
    // posted by the first, sets that text back. Keys that come in between must keep their edit.
    const KeysAfterAFocusLoss cases[] = {
        { "straight to the editor",
          { { "key-press", R"({"key-code": "home", "focus-component": "textEditor"})" },
            { "key-press", R"({"key-code": "delete", "focus-component": "textEditor"})" } },
          "ell" },
        { "through the peer after another click",
          { { "click-component", R"({"component-id": "textEditor"})" },
            { "key-press", R"({"key-code": "end"})" },
            { "key-press", R"({"key-code": "backspace"})" } },
          "Hel" },
    };

    for (const auto& keys : cases)
    {
        SCOPED_TRACE (keys.way);
        // The old window goes first, so only one fixture window exists while the new one is built
        // and searched.
        window.reset();
        window = std::make_unique<kalmora::e2e_fixture::FixtureWindow>();
        auto& editor = fixture().textEditor;

        ASSERT_EQ (run ("click-component", R"({"component-id": "textEditor"})"), "ok");
        ASSERT_EQ (run ("key-press", R"({"key-code": "end"})"), "ok");
        ASSERT_EQ (run ("key-press", R"({"key-code": "backspace"})"), "ok");
        // Every case starts from the same edited text, "Hell".
        ASSERT_EQ (editor.getText(), "Hell");

        // What the peer does when the window system's focus news for the window arrives late.
        window->getPeer()->handleFocusGain();
        ASSERT_FALSE (editor.hasKeyboardFocus (false));

        // Posted now, the keys come after the first step and before the second, which the first posts.
        bool handled = false;
        // Posted after the editor's first step, so the keys run between its two steps.
        juce::MessageManager::callAsync (
            [&]
            {
                for (const auto& [type, args] : keys.commands)
                    EXPECT_EQ (run (type, args), "ok") << type << " " << args;
                // Posted after the editor's second step was queued, so the flag is set only once
                // that step has run.
                juce::MessageManager::callAsync ([&handled] { handled = true; });
            });
        ASSERT_TRUE (pumpUntil ([&handled] { return handled; }, "the keys and the editor's steps after them"));

        // Home then Delete on "Hell" leaves "ell"; End then Backspace leaves "Hel". Either way the
        // edit survived the second step.
        EXPECT_EQ (editor.getText(), juce::String (keys.text));
    }
}

TEST_F (DefaultCommandHandlerTest, AWindowWithoutAPeerCannotTakeKeys)
{
    // The fixture window is removed, so the only window is the one below.
    window.reset();
    // Made without being added to the desktop, so it has no peer.
    juce::DocumentWindow peerless ("Peerless", juce::Colours::black, 0, false);
    peerless.setComponentID ("peerless");

    EXPECT_EQ (run ("key-press", R"({"key-code": "a"})"), "fail: Window doesn't have peer");
    EXPECT_EQ (run ("key-press", R"({"key-code": "a", "window-id": "peerless"})"), "fail: Window doesn't have peer");
    // Nothing in the peerless window shows, so the count is zero rather than a failure.
    EXPECT_EQ (run ("get-component-count", R"({"component-id": "*", "window-id": "peerless"})"), R"(ok {"count": 0})");
}

// No window exists; a plain handler is used without the UI fixture.
TEST (DefaultCommandHandlerWithoutWindows, CommandsThatNeedAWindowFailAndTheOthersAnswer)
{
    DefaultCommandHandler handler;
    const auto run = [&] (const char* type, const char* args)
    { return summarise (handler.process (makeCommand (type, args))); };

    EXPECT_EQ (run ("key-press", R"({"key-code": "a"})"), "fail: Couldn't find window");
    EXPECT_EQ (run ("get-component-count", R"({"component-id": "*"})"), "fail: Couldn't find specified root component");
    EXPECT_EQ (run ("get-screenshot", R"({})"), "fail: Component not found: ");
    EXPECT_EQ (run ("get-accessibility-children", R"({"component-id": "*"})"), "fail: * not found");
    // grab-focus and get-focus-component need no window and still answer ok.
    EXPECT_EQ (run ("grab-focus", R"({})"), "ok");
    EXPECT_EQ (run ("get-focus-component", R"({})"), R"(ok {"component-id": ""})");
}

//==============================================================================
// Screenshots

juce::Image decodeScreenshot (const std::optional<Response>& response)
{
    // Any failure yields an invalid image, which the tests check with isValid.
    if (! response.has_value() || ! response->getResult().wasOk())
        return {};
    const auto parameter = response->getParameters().find ("image");
    if (parameter == response->getParameters().end())
        return {};

    juce::MemoryOutputStream png;
    // The image parameter holds base64 text; bad text gives an invalid image.
    if (! juce::Base64::convertFromBase64 (png, parameter->second.toString()))
        return {};
    // Only a PNG decoder may read it.
    juce::PNGImageFormat format;
    juce::MemoryInputStream stream (png.getData(), png.getDataSize(), false);
    // Reading the signature moves the stream, so it is rewound before decoding.
    if (! format.canUnderstand (stream))
        return {};
    stream.setPosition (0);
    return format.decodeImage (stream);
}

TEST_F (DefaultCommandHandlerTest, AScreenshotIsAPngOfTheComponentsSize)
{
    const auto slider =
        decodeScreenshot (handler.process (makeCommand ("get-screenshot", R"({"component-id": "slider"})")));
    ASSERT_TRUE (slider.isValid());
    // The image has the component's own size, starting at the origin.
    EXPECT_EQ (slider.getBounds(), fixture().slider.getLocalBounds());

    // With neither argument, the first window.
    const auto whole = decodeScreenshot (handler.process (makeCommand ("get-screenshot")));
    ASSERT_TRUE (whole.isValid());
    EXPECT_EQ (whole.getBounds(), window->getLocalBounds());

    const auto byWindow =
        decodeScreenshot (handler.process (makeCommand ("get-screenshot", R"({"window-id": "fixture*"})")));
    EXPECT_EQ (byWindow.getBounds(), window->getLocalBounds());
}

TEST_F (DefaultCommandHandlerTest, AComponentWithNothingToPhotographFailsTheScreenshot)
{
    // A zero-sized component has nothing to draw, so the screenshot fails.
    fixture().slider.setSize (0, 0);
    EXPECT_EQ (run ("get-screenshot", R"({"component-id": "slider"})"), "fail: Failed to snapshot component");
}

TEST_F (DefaultCommandHandlerTest, TheFixtureWindowDrawsInBothThemes)
{
    // Once per theme, each time with a newly built window.
    for (const auto dark : { false, true })
    {
        // Set before the window is made, so the window is built in that theme.
        darkMode.setDarkModeActive (dark);
        // Built in the theme, as the fixture program starts in one.
        window = std::make_unique<kalmora::e2e_fixture::FixtureWindow>();
        // The text differs per theme, so the two images can be told apart.
        fixture().textEditor.setText (dark ? "Dark" : "Light", false);
        const auto image = decodeScreenshot (handler.process (makeCommand ("get-screenshot")));
        ASSERT_TRUE (image.isValid());
        // Keeps an image of each theme under the given names.
        snapshotToFile (*window, dark ? "e2e-fixture-dark" : "e2e-fixture-light");
    }
}

//==============================================================================
// Sliders, combo boxes, editors

TEST_F (DefaultCommandHandlerTest, SliderBoundsAreInclusiveAndListenersRunBeforeTheAnswer)
{
    // The upper bound 10 is accepted, and the listener has run once before the answer.
    EXPECT_EQ (run ("set-slider-value", R"({"component-id": "slider", "value": "10"})"), "ok");
    EXPECT_EQ (fixture().slider.getValue(), 10.0);
    EXPECT_EQ (fixture().getCounts().sliderChanges, 1);
    EXPECT_EQ (run ("get-slider-value", R"({"component-id": "slider"})"), R"(ok {"value": 10.0})");

    // The lower bound 0 is accepted too.
    EXPECT_EQ (run ("set-slider-value", R"({"component-id": "slider", "value": "0"})"), "ok");
    EXPECT_EQ (fixture().slider.getValue(), 0.0);

    EXPECT_EQ (run ("set-slider-value", R"({"component-id": "slider", "value": "10.01"})"),
               "fail: Slider value out of range: 10.01");
    // The rejected 10.01 leaves the value at 0.
    EXPECT_EQ (fixture().slider.getValue(), 0.0);
}

TEST_F (DefaultCommandHandlerTest, ANonFiniteSliderValueIsOutOfRangeAndReachesNoListener)
{
    // Both signs of NaN and infinity are rejected.
    for (const auto* value : { "nan", "-nan", "inf", "-inf" })
    {
        SCOPED_TRACE (value);
        const auto answer =
            run ("set-slider-value", juce::String (R"({"component-id": "slider", "value": ")") + value + "\"}");
        EXPECT_TRUE (answer.startsWith ("fail: Slider value out of range: ")) << answer;
    }
    // The slider keeps its starting value 2.0 and no listener ran.
    EXPECT_EQ (fixture().slider.getValue(), 2.0);
    EXPECT_EQ (fixture().getCounts().sliderChanges, 0);
}

TEST_F (DefaultCommandHandlerTest, ComboBoxBoundsEndBeforeTheNumberOfItems)
{
    // Index 2 selects the third item, "Blue", and the change is counted before the answer.
    EXPECT_EQ (run ("set-combo-box-selected-item-index", R"({"component-id": "comboBox", "value": "2"})"), "ok");
    EXPECT_EQ (fixture().comboBox.getText(), "Blue");
    EXPECT_EQ (fixture().getCounts().comboChanges, 1);
    EXPECT_EQ (run ("get-combo-box-selected-item-index", R"({"component-id": "comboBox"})"), R"(ok {"value": 2})");

    // 3 equals the number of items, one past the last index, so it is rejected and index 2 stays.
    EXPECT_EQ (run ("set-combo-box-selected-item-index", R"({"component-id": "comboBox", "value": "3"})"),
               "fail: ComboBox value out of range: 3");
    EXPECT_EQ (fixture().comboBox.getSelectedItemIndex(), 2);

    // Id 0 clears the selection, which is reported as index -1.
    fixture().comboBox.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (run ("get-combo-box-selected-item-index", R"({"component-id": "comboBox"})"), R"(ok {"value": -1})");
}

TEST_F (DefaultCommandHandlerTest, SettingEditorTextSendsTheChangeNotification)
{
    EXPECT_EQ (run ("set-text-editor-text", R"({"component-id": "textEditor", "value": "Typed"})"), "ok");
    // The text changes at once.
    EXPECT_EQ (fixture().textEditor.getText(), "Typed");

    // The change notification is posted, so it is counted only after the queue runs.
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (fixture().getCounts().textChanges, 1);
    // The fixture's listener wrote the change count into the status label.
    EXPECT_EQ (run ("get-component-text", R"({"component-id": "status"})"), R"(ok {"text": "textEditor changed 1"})");
}

//==============================================================================
// Focus

TEST_F (DefaultCommandHandlerTest, TheFocusedComponentIsNamedByItsTestId)
{
    // With a test id set, the editor is clicked by that id and then reported by it.
    trelvane::e2e::ComponentSearch::setTestId (fixture().textEditor, "editor");
    EXPECT_EQ (run ("click-component", R"({"component-id": "editor"})"), "ok");

    EXPECT_EQ (run ("get-focus-component"), R"(ok {"component-id": "editor"})");

    // A component without a test id answers the empty text, whatever its component ID.
    fixture().clickButton.grabKeyboardFocus();
    ASSERT_TRUE (fixture().clickButton.hasKeyboardFocus (false));
    EXPECT_EQ (run ("get-focus-component"), R"(ok {"component-id": ""})");
}

TEST_F (DefaultCommandHandlerTest, GrabFocusGivesTheWindowTheKeyboardFocus)
{
    fixture().textEditor.grabKeyboardFocus();
    // The editor holds the focus, so the window itself does not.
    ASSERT_FALSE (window->hasKeyboardFocus (false));

    EXPECT_EQ (run ("grab-focus", R"({"window-id": "fixtureWindow"})"), "ok");

    // The command moved the focus from the editor to the window.
    EXPECT_TRUE (window->hasKeyboardFocus (false));
}

//==============================================================================
// Application commands

/** An application object for the test's length, with two commands of the same short name after
    the framework's quit command. Its perform records what ran. */
class StandInApplication : public juce::JUCEApplication
{
public:
    // firstOpen and secondOpen share the short name "Open"; the tests expect only the first to
    // run.
    enum CommandIds
    {
        firstOpen = 0x7001,
        secondOpen,
        close
    };

    const juce::String getApplicationName() override { return "Stand-in"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    // Records the quit rather than ending the program, so the test can check it.
    void systemRequestedQuit() override { performed.add (juce::StandardApplicationCommandIDs::quit); }

    void getAllCommands (juce::Array<juce::CommandID>& commands) override
    {
        // The framework's commands come first, then the three added here.
        juce::JUCEApplication::getAllCommands (commands);
        commands.addArray ({ firstOpen, secondOpen, close });
    }

    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        // Both open commands get the same info, so only their order tells them apart.
        if (id == firstOpen || id == secondOpen)
            info.setInfo ("Open", "Opens", "File", 0);
        else if (id == close)
            info.setInfo ("Close", "Closes", "File", 0);
        else
            juce::JUCEApplication::getCommandInfo (id, info);
    }

    bool perform (const InvocationInfo& info) override
    {
        // Quit goes to the framework's handling, which calls systemRequestedQuit above and so
        // records it.
        if (info.commandID == juce::StandardApplicationCommandIDs::quit)
            return juce::JUCEApplication::perform (info);
        performed.add (info.commandID);
        return true;
    }

    // Every command performed, in order.
    juce::Array<juce::CommandID> performed;
};

/** Lets an application object be made outside a program's main, for the test's length. */
struct ScopedApplicationFactory
{
    ScopedApplicationFactory()
    {
        // Replaced only while this object lives; the destructor puts the previous function back.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    }
    ~ScopedApplicationFactory() { juce::JUCEApplicationBase::createInstance = previous; }

    // Taken at construction, before the constructor body replaces it.
    juce::JUCEApplicationBase::CreateInstanceFunction previous = juce::JUCEApplicationBase::createInstance;
};

TEST_F (DefaultCommandHandlerTest, InvokeMenuRunsTheFirstCommandWhoseShortNameIsTheTitleAtOnce)
{
    // Declared before the application, so the application is destroyed before the factory restores
    // the old function.
    ScopedApplicationFactory factory;
    StandInApplication application;

    EXPECT_EQ (run ("invoke-menu"), "fail: Missing menu title");
    // Titles match case-sensitively: "open" runs nothing.
    EXPECT_EQ (run ("invoke-menu", R"({"title": "open"})"), "fail: Not handled");
    EXPECT_TRUE (application.performed.isEmpty());

    EXPECT_EQ (run ("invoke-menu", R"({"title": "Open"})"), "ok");
    // Of the two commands named "Open", only the first one listed ran.
    EXPECT_EQ (application.performed, juce::Array<juce::CommandID> ({ StandInApplication::firstOpen }));

    EXPECT_EQ (run ("invoke-menu", R"({"title": "Quit"})"), "ok");
    // Quit went through the framework to systemRequestedQuit, which recorded it last.
    EXPECT_EQ (application.performed.getLast(), juce::StandardApplicationCommandIDs::quit);
}

} // namespace
