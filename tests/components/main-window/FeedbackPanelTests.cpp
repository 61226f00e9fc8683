/*
 * Tests the feedback card that the main window component shows at its top centre when feedback is
 * overdue: its layout, visibility, tab order, accessibility and painting, and how each answer
 * reaches the dispatcher and the model. A Journal listens to the shared AsyncActionDispatcher and
 * also serves as the card's URL opener, so survey openings and dispatched actions land in one
 * ordered list of strings. FeedbackCardTest installs the product look and feel and opens a
 * MainWindowComponent in a TestWindow with the journal's opener. It then finds the card among that
 * component's direct children. Tests that follow the real answer path start a
 * UserFeedbackController under a --request-feedback command line, which marks feedback overdue.
 * FeedbackCardInTheWindowTest builds the full MainWindow and clicks through its peer, to show that
 * a theme change, which rebuilds the content, leaves an answered card hidden.
 */
#include "main-window/FeedbackPanel.h"
#include "main-window/MainWindow.h"
#include "main-window/MainWindowComponent.h"
#include "main-window/TopLevelComponent.h"
#include "main-window/WindowBackground.h"

#include <feedback/UserFeedbackController.h>
#include <model/Actions.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/LogCapture.h>
#include <testsupport/ScopedCommandLine.h>
#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Role = kalmora::ColourScheme::Role;

// Searches direct children only and returns the first FeedbackPanel found, or nullptr when there
// is none.
kalmora::FeedbackPanel* findCard (juce::Component& mainWindowComponent)
{
    for (auto* child : mainWindowComponent.getChildren())
        if (auto* card = dynamic_cast<kalmora::FeedbackPanel*> (child))
            return card;
    return nullptr;
}

// What happened, in order: the survey openings and the actions heard on the dispatcher.
class Journal : private trelvane::AsyncActionDispatcher::Listener
{
public:
    // Registers at once and unregisters in the destructor, so actions are recorded only while the
    // Journal lives.
    explicit Journal (trelvane::AsyncActionDispatcher dispatcherToWatch)
        : dispatcher (std::move (dispatcherToWatch))
    {
        dispatcher.addListener (this);
    }

    ~Journal() override { dispatcher.removeListener (this); }

    // Records an opening instead of starting a browser; the lambda captures this, so the Journal
    // must outlive every card given this opener.
    kalmora::HyperlinkButton::UrlOpener opener()
    {
        return [this] (const juce::URL& url) { entries.push_back ("open " + url.toString (false).toStdString()); };
    }

    std::vector<std::string> entries;

private:
    // Classifies each dispatched action by its type, and logs any other action as "other" so that
    // unexpected dispatches break the comparisons.
    void handleAction (const juce::Message& action) override
    {
        if (dynamic_cast<const kalmora::actions::GiveFeedback*> (&action) != nullptr)
            entries.push_back ("give");
        else if (dynamic_cast<const kalmora::actions::DismissFeedback*> (&action) != nullptr)
            entries.push_back ("dismiss");
        else
            entries.push_back ("other");
    }

    trelvane::AsyncActionDispatcher dispatcher;
};

// Every handler assistive technology reaches below the root, depth first.
void collectHandlers (juce::AccessibilityHandler& root, std::vector<juce::AccessibilityHandler*>& found)
{
    // Depth first, with each handler listed before its own children.
    for (auto* child : root.getChildren())
    {
        found.push_back (child);
        collectHandlers (*child, found);
    }
}

class FeedbackCardTest : public testsupport::UiTest
{
protected:
    // Installed as the default before any component is built, so every card and button paints with
    // it.
    void SetUp() override { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    // The window and its content go before the base fixture's own teardown runs.
    void TearDown() override { window.reset(); }

    // The window's component as the window content builds it, with the card's survey going to the journal.
    kalmora::MainWindowComponent& open()
    {
        window = std::make_unique<testsupport::TestWindow> (900, 680);
        // The card inside sends survey openings to the journal instead of a browser.
        auto component = std::make_unique<kalmora::MainWindowComponent> (model, dispatcher, journal.opener());
        component->setSize (900, 680);
        // The component is sized to the window and placed to fill it, so the card's position is
        // measured against a 900-wide parent.
        return window->add (std::move (component), { 0, 0, 900, 680 });
    }

    kalmora::FeedbackPanel& cardOf (kalmora::MainWindowComponent& component)
    {
        auto* card = findCard (component);
        EXPECT_NE (card, nullptr);
        return *card;
    }

    trelvane::AsyncActionDispatcher dispatcher;
    // Declared after the dispatcher, so it is built from a live dispatcher and destroyed before
    // it.
    Journal journal { dispatcher };
    std::unique_ptr<testsupport::TestWindow> window;
};

//==============================================================================
TEST (FeedbackSurvey, IsTheInAppSurveyOnOurOwnHost)
{
    const auto url = kalmora::getSurveyUrl();
    EXPECT_EQ (url.getSubPath (false), "s3/7104757/Kalmora-Zez-In-App-Feedback-Mac");
    // .invalid is a top-level name reserved never to resolve, so a test run cannot reach a real
    // host.
    EXPECT_TRUE (url.getDomain().endsWith (".invalid")) << url.getDomain();
    EXPECT_TRUE (url.isWellFormed());
}

TEST_F (FeedbackCardTest, LaysOutTheMessageAboveTwoEquallyWideButtonsMeetingAtItsCentre)
{
    struct Case
    {
        std::string name;
        juce::String give;
        juce::String later;
    };
    const std::vector<Case> cases {
        { "the card's own texts", {}, {} },
        { "a far longer second text", {}, "Maybe later, once this week is over" },
        { "a far longer first text", "Give feedback on everything you have tried", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A card built alone, outside any window, so only its own layout is measured.
        kalmora::FeedbackPanel card (model, dispatcher, journal.opener());
        // An empty case text keeps the card's own label for that button.
        if (c.give.isNotEmpty())
            card.getGiveFeedbackButton().setText (c.give);
        if (c.later.isNotEmpty())
            card.getMaybeLaterButton().setText (c.later);
        card.setSize (300, 65);

        const auto& give = card.getGiveFeedbackButton();
        const auto& later = card.getMaybeLaterButton();

        // The grid area is 240 x 50 from (30, 5): two rows of 22.5 with 5 between, columns of 115
        // with 10 between.
        EXPECT_EQ (card.getLabel().getBoundsInParent(), juce::Rectangle<int> (30, 5, 240, 23));
        // The second row starts after the first row of 22.5 and the 5 gap, at 32.5, shown as 32,
        // and ends at 5 + 50 = 55.
        EXPECT_EQ (later.getY(), 32);
        EXPECT_EQ (later.getBottom(), 55);
        EXPECT_EQ (give.getY(), later.getY());
        EXPECT_EQ (give.getHeight(), later.getHeight());

        EXPECT_EQ (give.getWidth(), later.getWidth()) << "equally wide";
        // Both buttons take the wider of the two minimum widths, so a long text on either one
        // widens both.
        EXPECT_EQ (give.getWidth(), std::max (give.getMinimumRequiredWidth(), later.getMinimumRequiredWidth()));
        EXPECT_EQ (give.getPadding(), juce::BorderSize<int> (0, 10, 0, 10));
        EXPECT_EQ (later.getPadding(), juce::BorderSize<int> (0, 10, 0, 10));

        // "Maybe later" ends and "Give feedback" starts 5 pixels either side of the centre.
        EXPECT_EQ (later.getRight(), 145);
        // These hold for the longer texts too, so widening grows each button outward from the
        // card's centre at x = 150.
        EXPECT_EQ (give.getX(), 155);
    }
}

TEST_F (FeedbackCardTest, ShowsOnlyWhenDueAsTheWindowIsBuiltAtTheTopCentre)
{
    for (const auto due : { true, false })
    {
        SCOPED_TRACE (due ? "due" : "not due");
        // The flag is set before the window is built, which is when the card decides whether to
        // show.
        model.setUserFeedbackIsOverdue (due);
        auto& card = cardOf (open());
        EXPECT_EQ (card.isVisible(), due);
        // Bounds hold even when hidden: (900 - 300) / 2 = 300 puts the 300-wide card at the top
        // centre.
        EXPECT_EQ (card.getBoundsInParent(), juce::Rectangle<int> (300, 0, 300, 65));
        // Each pass opens a fresh window, so the second case cannot reuse the first case's card.
        window.reset();
    }
}

TEST_F (FeedbackCardTest, TabRunsFromTheMessageToGiveFeedbackToMaybeLater)
{
    model.setUserFeedbackIsOverdue (true);
    auto& component = open();
    auto& card = cardOf (component);

    // The window puts the focus on the card when it installs its page.
    ASSERT_TRUE (card.getLabel().hasKeyboardFocus (false));

    // Focus is expected on the inner buttons, which are the components that take key focus.
    const std::vector<std::pair<std::string, juce::Component*>> order {
        { "Give feedback", &card.getGiveFeedbackButton().getInnerButton() },
        { "Maybe later", &card.getMaybeLaterButton().getInnerButton() },
    };
    for (const auto& [name, expected] : order)
    {
        SCOPED_TRACE (name);
        window->pressKey (juce::KeyPress (juce::KeyPress::tabKey));
        EXPECT_TRUE (expected->hasKeyboardFocus (false));
    }
}

TEST_F (FeedbackCardTest, EachAnswerHidesTheCardAndOnlyGiveFeedbackOpensTheSurveyFirst)
{
    // The entry Journal::opener writes for the survey, built the same way so the strings compare
    // exactly.
    const auto survey = "open " + kalmora::getSurveyUrl().toString (false).toStdString();

    struct Case
    {
        std::string name;
        std::function<kalmora::Button&(kalmora::FeedbackPanel&)> button;
        std::vector<std::string> journal;
    };
    const std::vector<Case> cases {
        { "Give feedback",
          [] (kalmora::FeedbackPanel& c) -> kalmora::Button& { return c.getGiveFeedbackButton(); },
          { survey, "give" } },
        { "Maybe later",
          [] (kalmora::FeedbackPanel& c) -> kalmora::Button& { return c.getMaybeLaterButton(); },
          { "dismiss" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh model per case, so the previous case's answer does not leave feedback already
        // answered.
        model = kalmora::Model();
        journal.entries.clear();

        // The application's feedback controller, started as asked to request feedback, decides that
        // it is due and records the answer.
        const testsupport::ScopedCommandLine commandLine ({ "--request-feedback" });
        // Created while the scoped command line is in force, which is what makes it mark feedback
        // overdue.
        const kalmora::UserFeedbackController controller (model, dispatcher);
        ASSERT_TRUE (model.getUserFeedbackIsOverdue());

        auto& card = cardOf (open());
        ASSERT_TRUE (card.isVisible());
        // The answer is posted rather than handled at once, so messages must be drained before the
        // journal is read.
        window->click (c.button (card).getInnerButton());
        ASSERT_TRUE (drainMessages());

        // Give feedback must open the survey before the give action is heard; Maybe later opens
        // nothing and only dismisses.
        EXPECT_EQ (journal.entries, c.journal);
        EXPECT_FALSE (card.isVisible());
        // The controller hears the action and clears the overdue flag in the model.
        EXPECT_FALSE (model.getUserFeedbackIsOverdue());

        // A content built afresh, as after a theme change, leaves the answered card hidden.
        window.reset();
        EXPECT_FALSE (cardOf (open()).isVisible());
        window.reset();
    }
}

TEST_F (FeedbackCardTest, ABrowserThatDoesNotStartIsLoggedAndStillCountsAsFeedbackGiven)
{
    const testsupport::LogCapture log;
    model.setUserFeedbackIsOverdue (true);
    window = std::make_unique<testsupport::TestWindow> (900, 680);
    // A launcher that always reports failure, wrapped in openLoggingFailure so that the card's
    // failure logging runs.
    const auto failingBrowser = [] (const juce::URL& url)
    { kalmora::FeedbackPanel::openLoggingFailure (url, [] (const juce::URL&) { return false; }); };
    // This opener bypasses the journal, so the journal sees only dispatched actions.
    auto& component = window->add (std::make_unique<kalmora::MainWindowComponent> (model, dispatcher, failingBrowser),
                                   { 0, 0, 900, 680 });
    auto& card = cardOf (component);

    window->click (card.getGiveFeedbackButton().getInnerButton());
    ASSERT_TRUE (drainMessages());

    // The failed launch still dispatches give and hides the card, just as a successful one would.
    EXPECT_EQ (journal.entries, std::vector<std::string> { "give" });
    EXPECT_FALSE (card.isVisible());
    // Exactly one log line names the survey URL, and it reports that the URL could not be opened.
    const auto lines = log.linesContaining ("Kalmora-Zez-In-App-Feedback-Mac");
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines.front().find ("Could not open"), std::string::npos) << lines.front();
}

TEST (FeedbackSurveyLaunch, LogsOnlyALaunchThatFails)
{
    for (const auto started : { true, false })
    {
        SCOPED_TRACE (started ? "started" : "failed");
        const testsupport::LogCapture log;
        std::vector<juce::String> launched;
        // The launcher is called once with the survey URL whether or not it starts; only a false
        // result writes a log line.
        kalmora::FeedbackPanel::openLoggingFailure (kalmora::getSurveyUrl(),
                                                    [&] (const juce::URL& url)
                                                    {
                                                        launched.push_back (url.toString (false));
                                                        return started;
                                                    });
        EXPECT_EQ (launched, std::vector<juce::String> { kalmora::getSurveyUrl().toString (false) });
        EXPECT_EQ (log.linesContaining ("Could not open").size(), started ? 0u : 1u);
    }
}

TEST_F (FeedbackCardTest, AnAnswerDeliveredAfterTheWindowContentWentReachesTheController)
{
    const testsupport::ScopedCommandLine commandLine ({ "--request-feedback" });
    const kalmora::UserFeedbackController controller (model, dispatcher);
    ASSERT_TRUE (model.getUserFeedbackIsOverdue());
    auto& card = cardOf (open());

    window->click (card.getMaybeLaterButton().getInnerButton());
    // The window and card are destroyed after the click but before draining, so the posted
    // dismissal must arrive without them.
    window.reset();
    ASSERT_TRUE (drainMessages());

    EXPECT_EQ (journal.entries, std::vector<std::string> { "dismiss" });
    // The controller still records the answer, because it listens on the dispatcher, not on the
    // card.
    EXPECT_FALSE (model.getUserFeedbackIsOverdue());
}

TEST_F (FeedbackCardTest, AssistiveTechnologyReachesTheMessageAndBothButtonsOnly)
{
    model.setUserFeedbackIsOverdue (true);
    auto& card = cardOf (open());

    std::vector<juce::AccessibilityHandler*> handlers;
    // The root of the window content's accessibility tree; everything assistive technology can
    // reach lies below it.
    auto* root = window->getContent().getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    collectHandlers (*root, handlers);

    std::vector<std::pair<juce::AccessibilityRole, juce::String>> onTheCard;
    for (auto* handler : handlers)
    {
        auto& component = handler->getComponent();
        EXPECT_NE (&component, &card) << "the card itself is skipped";
        // isParentOf holds for any descendant, so anything nested inside the buttons would also be
        // counted.
        if (card.isParentOf (&component))
            onTheCard.emplace_back (handler->getRole(), handler->getTitle());
    }

    const std::vector<std::pair<juce::AccessibilityRole, juce::String>> expected {
        { juce::AccessibilityRole::staticText, "We'd love to hear what you think!" },
        { juce::AccessibilityRole::button, "Give feedback" },
        { juce::AccessibilityRole::button, "Maybe later" },
    };
    // Order follows the depth-first walk: the message first, then Give feedback, then Maybe later.
    EXPECT_EQ (onTheCard, expected);
}

TEST_F (FeedbackCardTest, HangsSquareFromTheTopEdgeOverTheHeaderRowInBothThemes)
{
    for (const auto role : { Role::Light, Role::Dark })
    {
        const auto themeName = role == Role::Dark ? juce::String ("dark") : juce::String ("light");
        SCOPED_TRACE (themeName.toStdString());
        // The previous pass's window is dropped before its model and look and feel are replaced.
        window.reset();
        model = kalmora::Model();
        model.setColourScheme (role);
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        // A connected device, so the page behind the card is drawn in full.
        testsupport::connectKalmoraTwo (model);
        model.setUserFeedbackIsOverdue (true);

        window = std::make_unique<testsupport::TestWindow> (900, 680);
        // The window's noisy background, so that the card is seen as in the window.
        auto& backdrop = window->add (std::make_unique<kalmora::WindowBackground> (model), { 0, 0, 900, 680 });
        // Owned by the test, not the window, and added to the backdrop so the card paints over the
        // window's background.
        kalmora::MainWindowComponent component (model, dispatcher, journal.opener());
        component.setSize (900, 680);
        backdrop.addAndMakeVisible (component);
        auto& card = cardOf (component);

        const auto image = testsupport::snapshotOf (backdrop);
        testsupport::writePng (image.getClippedImage ({ 0, 0, 900, 140 }), testsupport::getSnapshotFolder(),
                               "feedback-card-" + themeName);

        // Passing true lets the lookup search the card's parents and look and feel when the card
        // sets no colour of its own.
        const auto surfaceAtTopLeft = card.findColour (1, true);
        EXPECT_NE (surfaceAtTopLeft, backdrop.findColour (0)) << "the probes could not tell the card from the window";
        // (300, 0) is the card's top-left pixel, and showing the card's colour there means that
        // corner is square.
        EXPECT_TRUE (testsupport::pixelIs (image, 300, 0, surfaceAtTopLeft, "the square top-left corner"));
        // (300, 64) is the card's bottom-left pixel; matching neither card colour there means the
        // corner is rounded away to the backdrop.
        EXPECT_FALSE (
            testsupport::pixelIs (image, 300, 64, card.findColour (2, true), "the rounded bottom-left corner"));
        EXPECT_FALSE (testsupport::pixelIs (image, 300, 64, surfaceAtTopLeft, "the rounded bottom-left corner"));

        // Removed before it goes out of scope at the end of the pass, so the backdrop never holds
        // a destroyed child.
        backdrop.removeChildComponent (&component);
    }
    window.reset();
}

//==============================================================================
class FeedbackCardInTheWindowTest : public testsupport::UiTest
{
protected:
    kalmora::MainWindowComponent* getMainWindowComponent() const
    {
        // The content is a TopLevelComponent whose viewport shows the main window component; if
        // either cast fails the result is nullptr, which pumpUntil keeps polling through.
        auto* content = dynamic_cast<kalmora::TopLevelComponent*> (window->getContentComponent());
        return content != nullptr
                   ? dynamic_cast<kalmora::MainWindowComponent*> (content->getViewport().getViewedComponent())
                   : nullptr;
    }

    kalmora::FeedbackPanel* getCard() const
    {
        auto* component = getMainWindowComponent();
        return component != nullptr ? findCard (*component) : nullptr;
    }

    // A click through the window's peer, as the desktop delivers it.
    void click (juce::Component& target)
    {
        auto& peer = *window->getPeer();
        // The target's centre in the peer component's coordinates, which is where handleMouseEvent
        // expects positions.
        const auto position =
            peer.getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        // A left-button press, then a release with no buttons held, at the same point.
        for (const auto buttons : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        {
            // Each event is stamped 1000 ms after the one before, so timestamps always increase.
            time += 1000;
            peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   time);
        }
    }

    testsupport::FakeDarkModeSource darkMode;
    trelvane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<kalmora::MainWindow> window;
    juce::int64 time = juce::Time::currentTimeMillis();

    void TearDown() override { window.reset(); }
};

TEST_F (FeedbackCardInTheWindowTest, AThemeChangeAfterMaybeLaterDoesNotBringTheCardBack)
{
    model.getAnalytics().setConsent (trelvane::analytics::Model::Consent::declined);
    model.setColourScheme (Role::Light);
    const testsupport::ScopedCommandLine commandLine ({ "--request-feedback" });
    const kalmora::UserFeedbackController controller (model, dispatcher);
    ASSERT_TRUE (model.getUserFeedbackIsOverdue());

    // The real window builds its own content, so the card may appear only after messages run,
    // which pumpUntil waits for.
    window = std::make_unique<kalmora::MainWindow> ("Kalmora Zez", model, dispatcher, darkMode);
    ASSERT_TRUE (pumpUntil ([this] { return window->isShowing() && getCard() != nullptr && getCard()->isShowing(); },
                            "the window shows the card"));

    // Clicks the inner button, the component that handles the press.
    click (getCard()->getMaybeLaterButton().getInnerButton());
    ASSERT_TRUE (drainMessages());
    ASSERT_FALSE (getCard()->isVisible());

    // A SafePointer turns null once the old component is deleted, which is the sign that the theme
    // change rebuilt the content.
    const juce::Component::SafePointer<juce::Component> before (getMainWindowComponent());
    model.setColourScheme (Role::Dark);
    ASSERT_TRUE (pumpUntil ([&before] { return before == nullptr; }, "the content is rebuilt"));

    // The rebuilt content has a new card, which must stay hidden because the answer is kept in the
    // model, not in the old card.
    ASSERT_NE (getCard(), nullptr);
    EXPECT_FALSE (getCard()->isVisible());
}

} // namespace
