/*
 * Tests how MainWindowComponent stacks its header, active page, lightbox and feedback card, when
 * it builds or replaces a page, where keyboard focus goes, and what assistive technology can reach
 * while something is lifted. Each test opens the component in a TestWindow at 900 x 680, then
 * drives it through the shared model, the action dispatcher, or setActivePage. It checks the
 * direct children through findPage and the lightbox through its ID. Small local pages cover cases
 * the real pages do not expose: one that wants focus, two panels that lift themselves, and a page
 * that is replaced inside its own click. Snapshots of three states in both themes are written for
 * inspection.
 */
#include "main-window/DeviceDisconnectedPanel.h"
#include "main-window/FeedbackPanel.h"
#include "main-window/KalmoraTwoMainPage.h"
#include "main-window/MainWindowComponent.h"
#include "main-window/MainWindowHeader.h"
#include "main-window/UpdateInProgressPanel.h"
#include "main-window/UpdatePromptPanel.h"

#include <ada/KalmoraProducts.h>
#include <analytics-components/AnalyticsConsentPanel.h>
#include <settings/SettingsPanel.h>

#include <model/Actions.h>
#include <widgets/Lightbox.h>
#include <widgets/LightboxTarget.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;

template <typename Page>
Page* findPage (juce::Component& mainWindowComponent)
{
    // Looks only at direct children, from back to front, and returns the first child of the wanted
    // type.
    for (auto* child : mainWindowComponent.getChildren())
        if (auto* page = dynamic_cast<Page*> (child))
            return page;
    return nullptr;
}

// A page that takes the keyboard focus, for the focus rule.
class FocusablePage : public juce::Component
{
public:
    // Wanting focus is the only difference from a plain component; the focus test needs exactly
    // that.
    FocusablePage() { setWantsKeyboardFocus (true); }
};

// A panel that lifts itself into the window's lightbox, as the preamp panels do.
class LiftablePanel : public juce::Component
{
public:
    LiftablePanel() { setWantsKeyboardFocus (true); }

    // Built with the panel it belongs to; setLightboxed on it lifts this panel into the window's
    // lightbox or returns it.
    kalmora::LightboxTarget target { *this };
};

// A page of two liftable panels.
class PageWithPanels : public juce::Component
{
public:
    PageWithPanels()
    {
        addAndMakeVisible (first);
        addAndMakeVisible (second);
    }

    void resized() override
    {
        // The two panels sit side by side without overlap, from 10 to 210 and from 300 to 500
        // across.
        first.setBounds (10, 10, 200, 100);
        second.setBounds (300, 10, 200, 100);
    }

    LiftablePanel first;
    LiftablePanel second;
};

// A page whose own button writes the model in its click, as the update prompt's button does; it
// also listens to the model through its own copy, as every page does.
class SelfReplacingPage : public juce::Component, private kalmora::Model::Listener
{
public:
    // The model arrives by value; the click below reaches the window through this copy, so the
    // copy and the fixture's model share their state.
    explicit SelfReplacingPage (kalmora::Model modelToUse)
        : model (std::move (modelToUse))
    {
        model.addListener (*this);
        // The click changes the settings visibility, which makes the window replace this page
        // while its own click handler is still running.
        button.onClick = [this] { model.setSettingsPanelVisibility (true); };
        addAndMakeVisible (button);
    }

    // Removes this page as a listener before the copy it listens through is destroyed.
    ~SelfReplacingPage() override { model.removeListener (*this); }

    void resized() override { button.setBounds (10, 10, 100, 40); }

    kalmora::Model model;
    juce::TextButton button { "open settings" };

private:
    // Counts each settings visibility change heard through the page's own copy of the model.
    void modelSettingsPanelVisibilityChanged() override { ++heard; }

    int heard = 0;
};

class MainWindowComponentTest : public testsupport::UiTest
{
protected:
    // No consent is set here, so an unconnected window shows the analytics consent page, as one
    // test below relies on.
    void SetUp() override { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    // Builds the component as the window content does: sized at once, shown by being added.
    kalmora::MainWindowComponent& open()
    {
        window = std::make_unique<testsupport::TestWindow> (900, 680);
        auto component = std::make_unique<kalmora::MainWindowComponent> (model, dispatcher);
        component->setSize (900, 680);
        return window->add (std::move (component), { 0, 0, 900, 680 });
    }

    static kalmora::Lightbox& lightboxOf (kalmora::MainWindowComponent& component)
    {
        // Found by its ID among the direct children, not by searching the whole tree.
        auto* lightbox = dynamic_cast<kalmora::Lightbox*> (component.findChildWithID (kalmora::Lightbox::lightboxId));
        EXPECT_NE (lightbox, nullptr);
        return *lightbox;
    }

    static kalmora::FeedbackPanel& cardOf (kalmora::MainWindowComponent& component)
    {
        auto* card = findPage<kalmora::FeedbackPanel> (component);
        EXPECT_NE (card, nullptr);
        return *card;
    }

    // Every component that assistive technology can reach in the window.
    std::vector<juce::Component*> reachable()
    {
        // Walks the accessibility handlers from the window's content, each parent before its
        // children; a content with no handler yields an empty list.
        std::vector<juce::Component*> found;
        std::function<void (juce::AccessibilityHandler&)> visit = [&] (juce::AccessibilityHandler& handler)
        {
            for (auto* child : handler.getChildren())
            {
                found.push_back (&child->getComponent());
                visit (*child);
            }
        };
        if (auto* handler = window->getContent().getAccessibilityHandler())
            visit (*handler);
        return found;
    }

    trelvane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<testsupport::TestWindow> window;

    // Destroys the window and the component it owns before the base fixture tears down.
    void TearDown() override { window.reset(); }
};

//==============================================================================
TEST_F (MainWindowComponentTest, LaysOutTheHeaderThePageTheLightboxAndTheCardInTheirOrder)
{
    model.setUserFeedbackIsOverdue (true);
    model.setSettingsPanelVisibility (true);
    auto& component = open();

    auto* header = findPage<kalmora::MainWindowHeader> (component);
    auto* page = findPage<kalmora::SettingsPanel> (component);
    ASSERT_NE (header, nullptr);
    ASSERT_NE (page, nullptr);
    auto& lightbox = lightboxOf (component);
    auto& card = cardOf (component);

    // A 30 pixel margin on every side: 30 + 30 for the header + a gap of 20 + 570 for the page +
    // 30 = 680 in height, and 900 - 60 = 840 in width.
    EXPECT_EQ (header->getBoundsInParent(), juce::Rectangle<int> (30, 30, 840, 30));
    EXPECT_EQ (page->getBoundsInParent(), juce::Rectangle<int> (30, 80, 840, 570));
    EXPECT_EQ (lightbox.getBoundsInParent(), juce::Rectangle<int> (0, 0, 900, 680));
    // The card is centred along the top edge: (900 - 300) / 2 = 300.
    EXPECT_EQ (card.getBoundsInParent(), juce::Rectangle<int> (300, 0, 300, 65));
    EXPECT_TRUE (card.isVisible());
    EXPECT_FALSE (lightbox.isVisible());

    // The settings page and the card cast shadows that follow them as siblings, right below them.
    const std::vector<juce::Component*> children (component.getChildren().begin(), component.getChildren().end());
    ASSERT_EQ (children.size(), 6u);
    // From the bottom up: the header, the page's shadow, the page, the lightbox, the card's
    // shadow, and the card.
    const std::vector<juce::Component*> bottomToTop { header, children[1], page, &lightbox, children[4], &card };
    EXPECT_EQ (children, bottomToTop);
}

TEST_F (MainWindowComponentTest, InstallsAPageOnlyWhileShowingAndANewOneEveryTime)
{
    model.getAnalytics().setConsent (Consent::declined);
    auto component = std::make_unique<kalmora::MainWindowComponent> (model, dispatcher);
    component->setSize (900, 680);
    juce::Component offScreen;
    // Made visible inside a parent that is not on screen, so it is not showing and no page is
    // built.
    offScreen.addAndMakeVisible (*component);
    EXPECT_EQ (component->getNumChildComponents(), 4) << "header, lightbox, card and its shadow; no page before it shows";
    // Taken out of the offscreen parent before the window takes ownership of it.
    offScreen.removeChildComponent (component.get());

    window = std::make_unique<testsupport::TestWindow> (900, 680);
    auto& shown = window->add (std::move (component), { 0, 0, 900, 680 });
    // A SafePointer, so deleting this page turns it null instead of leaving it dangling.
    const juce::Component::SafePointer<juce::Component> first = findPage<kalmora::DeviceDisconnectedPanel> (shown);
    ASSERT_NE (first, nullptr);

    // Hiding and showing the component again replaces the page with a new object.
    shown.setVisible (false);
    shown.setVisible (true);
    EXPECT_EQ (first, nullptr) << "the first page was deleted";
    EXPECT_NE (findPage<kalmora::DeviceDisconnectedPanel> (shown), nullptr);

    // Opening and closing the settings builds a new page each time.
    connectKalmoraTwo();
    const juce::Component::SafePointer<juce::Component> main = findPage<kalmora::KalmoraTwoMainPage> (shown);
    ASSERT_NE (main, nullptr);
    model.setSettingsPanelVisibility (true);
    EXPECT_NE (findPage<kalmora::SettingsPanel> (shown), nullptr);
    model.setSettingsPanelVisibility (false);
    EXPECT_EQ (main, nullptr);
    EXPECT_NE (findPage<kalmora::KalmoraTwoMainPage> (shown), nullptr);
    // Header, lightbox, card, the card's shadow and the Two page make five, so this page adds no
    // shadow sibling, unlike the settings page.
    EXPECT_EQ (shown.getNumChildComponents(), 5);
}

TEST_F (MainWindowComponentTest, UnpluggingDuringAnUpdateKeepsTheUpdatePage)
{
    model.getAnalytics().setConsent (Consent::granted);
    connectKalmoraTwo();
    auto& component = open();
    EXPECT_NE (findPage<kalmora::KalmoraTwoMainPage> (component), nullptr);

    // Starting an update installs the update page in place of the Two page.
    model.updateDevice();
    const juce::Component::SafePointer<juce::Component> update = findPage<kalmora::UpdateInProgressPanel> (component);
    ASSERT_NE (update, nullptr);

    // The device going away does not replace the update page.
    model.removeDevice();
    EXPECT_NE (update, nullptr) << "the same page object stays";
    EXPECT_EQ (findPage<kalmora::UpdateInProgressPanel> (component), update.getComponent());

    // Only cancelling the update removes that page; the disconnected page follows.
    model.cancelDeviceUpdate();
    EXPECT_EQ (update, nullptr);
    EXPECT_NE (findPage<kalmora::DeviceDisconnectedPanel> (component), nullptr);
}

TEST_F (MainWindowComponentTest, FocusGoesToTheCardWhileItShowsElseToThePage)
{
    model.setUserFeedbackIsOverdue (true);
    auto& component = open();
    auto& card = cardOf (component);

    auto* page = new FocusablePage();
    // The component takes ownership of the page; the raw pointer is kept only to check its focus.
    component.setActivePage (std::unique_ptr<juce::Component> (page));
    EXPECT_TRUE (card.hasKeyboardFocus (true));
    EXPECT_FALSE (page->hasKeyboardFocus (true));

    // The dismissal goes through the dispatcher, so it takes effect only once messages are
    // drained.
    dispatcher.dispatch (std::make_unique<kalmora::actions::DismissFeedback>());
    ASSERT_TRUE (drainMessages());
    ASSERT_FALSE (card.isVisible());

    page = new FocusablePage();
    // With the card hidden, the next page installed gets the focus.
    component.setActivePage (std::unique_ptr<juce::Component> (page));
    EXPECT_TRUE (page->hasKeyboardFocus (true));
}

TEST_F (MainWindowComponentTest, EitherFeedbackAnswerHidesTheCardAndLeavesThePage)
{
    struct Case
    {
        std::string name;
        std::function<std::unique_ptr<juce::Message>()> make;
        bool cardStays;
    };
    const std::vector<Case> cases {
        { "give feedback", [] { return std::make_unique<kalmora::actions::GiveFeedback>(); }, false },
        { "maybe later", [] { return std::make_unique<kalmora::actions::DismissFeedback>(); }, false },
        { "any other action", [] { return std::make_unique<juce::Message>(); }, true },
    };

    // Every case re-flags the feedback as overdue and opens a fresh window, which is reset again
    // at the end of the loop body.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.setUserFeedbackIsOverdue (true);
        auto& component = open();
        auto& card = cardOf (component);
        ASSERT_TRUE (card.isVisible());
        const juce::Component::SafePointer<juce::Component> page = findPage<kalmora::AnalyticsConsentPanel> (component);
        ASSERT_NE (page, nullptr);

        // A plain juce::Message stands for any unrelated action, and it must leave the card up.
        dispatcher.dispatch (c.make());
        ASSERT_TRUE (drainMessages());

        EXPECT_EQ (card.isVisible(), c.cardStays);
        // The card keeps its bounds whether hidden or shown.
        EXPECT_EQ (card.getBoundsInParent(), juce::Rectangle<int> (300, 0, 300, 65));
        EXPECT_NE (page, nullptr) << "the page stays in place";
        window.reset();
    }
}

TEST_F (MainWindowComponentTest, ACardThatBecomesDueLaterIsNotShown)
{
    auto& component = open();
    // Flagged only after opening, then a page change is forced; the card stays hidden because its
    // chance to show came when the component was built.
    model.setUserFeedbackIsOverdue (true);
    model.setSettingsPanelVisibility (true);
    EXPECT_FALSE (cardOf (component).isVisible());
}

TEST_F (MainWindowComponentTest, WhileAComponentIsLiftedOnlyTheLightboxIsReachableAfterAHandOverToo)
{
    model.setUserFeedbackIsOverdue (true);
    auto& component = open();
    auto* page = new PageWithPanels();
    component.setActivePage (std::unique_ptr<juce::Component> (page));
    auto& lightbox = lightboxOf (component);

    // The lightbox itself and anything inside it may be reached; the first component found outside
    // makes the check fail.
    const auto onlyTheLightboxIsReachable = [&]() -> ::testing::AssertionResult
    {
        for (auto* reached : reachable())
            if (reached != &lightbox && ! lightbox.isParentOf (reached))
                return ::testing::AssertionFailure() << "reachable outside the lightbox: "
                                                     << typeid (*reached).name();
        return ::testing::AssertionSuccess();
    };
    const auto contains = [] (const std::vector<juce::Component*>& components, juce::Component* wanted)
    { return std::find (components.begin(), components.end(), wanted) != components.end(); };
    // Ignored composites show up only through what they hold.
    const auto reachesInto = [] (const std::vector<juce::Component*>& components, juce::Component* wanted)
    {
        return std::any_of (components.begin(), components.end(),
                            [wanted] (auto* c) { return c == wanted || wanted->isParentOf (c); });
    };
    auto* header = findPage<kalmora::MainWindowHeader> (component);
    auto& card = cardOf (component);
    // The accessibility flags of the header, the page and the card, in that order; all three are
    // off while something is lifted.
    const auto othersAccessible = [&]
    { return std::vector<bool> { header->isAccessible(), page->isAccessible(), card.isAccessible() }; };

    // Lifting the first panel leaves the second panel, the header and the card out of reach.
    page->first.target.setLightboxed (true);
    EXPECT_TRUE (onlyTheLightboxIsReachable());
    EXPECT_TRUE (contains (reachable(), &page->first));

    // The second waits, then takes the lightbox inside the first's removal.
    page->second.target.setLightboxed (true);
    page->first.target.setLightboxed (false);
    ASSERT_EQ (lightbox.getLightboxedComponent(), &page->second);
    EXPECT_TRUE (onlyTheLightboxIsReachable());
    EXPECT_TRUE (contains (reachable(), &page->second));
    EXPECT_EQ (othersAccessible(), std::vector<bool> (3, false));

    page->second.target.setLightboxed (false);
    // With nothing lifted, both panels and the header can be reached again, and the three flags
    // are back on.
    const auto all = reachable();
    EXPECT_TRUE (contains (all, &page->first));
    EXPECT_TRUE (contains (all, &page->second));
    EXPECT_TRUE (reachesInto (all, header));
    EXPECT_EQ (othersAccessible(), std::vector<bool> (3, true));
}

TEST_F (MainWindowComponentTest, APageReplacedInsideItsOwnClickIsGoneSafely)
{
    model.getAnalytics().setConsent (Consent::declined);
    auto& component = open();
    auto* page = new SelfReplacingPage (model);
    component.setActivePage (std::unique_ptr<juce::Component> (page));
    const juce::Component::SafePointer<juce::Component> watched = page;

    // The click handler's write replaces the page before the click returns; the SafePointer shows
    // the page was deleted.
    window->click (page->button);

    EXPECT_EQ (watched, nullptr);
    EXPECT_NE (findPage<kalmora::SettingsPanel> (component), nullptr);
}

TEST_F (MainWindowComponentTest, StartUpdateReplacesItsOwnPageInsideTheClick)
{
    model.getAnalytics().setConsent (Consent::declined);
    kalmora::DeviceIdentity identity;
    identity.serialNumber = "msd";
    identity.productId = ada::kalmoraOneProductId;
    identity.isInMsdMode = true;
    // A Kalmora One device flagged as being in MSD mode, which leads the window to show the update
    // prompt.
    model.addDevice (identity);
    auto& component = open();

    const juce::Component::SafePointer<kalmora::UpdatePromptPanel> prompt =
        findPage<kalmora::UpdatePromptPanel> (component);
    ASSERT_NE (prompt, nullptr);
    // The inner child with the "button" ID is the one that takes the click.
    auto* inner = prompt->getStartUpdateButton().findChildWithID ("button");
    ASSERT_NE (inner, nullptr);

    // Starting the update replaces the prompt while its button's click is still being handled.
    window->click (*inner);

    EXPECT_EQ (prompt, nullptr);
    EXPECT_NE (findPage<kalmora::UpdateInProgressPanel> (component), nullptr);
}

} // namespace

namespace
{

// The window's plain background colour under the component, for pictures to look at.
class Backdrop : public juce::Component
{
public:
    // Fills its whole area with one colour taken from the look and feel, so the snapshots have the
    // window's background behind the component.
    void paint (juce::Graphics& g) override { g.fillAll (findColour (0)); }
};

TEST_F (MainWindowComponentTest, PicturesOfItsPagesInBothThemes)
{
    struct State
    {
        juce::String name;
        std::function<void (kalmora::Model&)> set;
    };
    const std::vector<State> states {
        { "disconnected", [] (kalmora::Model& m) { m.getAnalytics().setConsent (Consent::declined); } },
        { "kalmora-two-with-card",
          [] (kalmora::Model& m)
          {
              m.getAnalytics().setConsent (Consent::granted);
              testsupport::connectKalmoraTwo (m);
              m.setUserFeedbackIsOverdue (true);
          } },
        { "update-in-progress", [] (kalmora::Model& m) { m.updateDevice(); } },
    };

    for (const auto role : { kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark })
    {
        for (const auto& state : states)
        {
            // The trace names the state and the scheme's integer value.
            SCOPED_TRACE ((state.name + " " + juce::String (static_cast<int> (role))).toStdString());
            window.reset();
            // A fresh model for each picture; the look and feel is then rebuilt, because the
            // previous one belongs to the old model.
            model = kalmora::Model();
            model.setColourScheme (role);
            useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
            state.set (model);

            window = std::make_unique<testsupport::TestWindow> (900, 680);
            auto& backdrop = window->add (std::make_unique<Backdrop>(), { 0, 0, 900, 680 });
            auto component = std::make_unique<kalmora::MainWindowComponent> (model, dispatcher);
            component->setSize (900, 680);
            // Added to the backdrop rather than to the window, so the snapshot of the backdrop
            // includes both layers.
            backdrop.addAndMakeVisible (*component);

            const auto name = "main-window-component-" + state.name
                              + (role == kalmora::ColourScheme::Dark ? "-dark" : "-light");
            const auto image = snapshotToFile (backdrop, name);
            // Nothing is drawn in the padding around the grid's two rows.
            EXPECT_TRUE (testsupport::pixelIs (image, 5, 675, backdrop.findColour (0), "the bottom padding"));

            // The component is owned by this loop body's unique_ptr, so it is taken out of the
            // backdrop before that pointer destroys it.
            backdrop.removeChildComponent (component.get());
        }
    }
    // Destroys the last window before the fixture's teardown runs.
    window.reset();
}

} // namespace
