// The Kalmora One and Two pages with their preamp and mix panels, and the preamp panels in the window's
// lightbox during auto gain runs: lifted in place, alone reachable, handed on, rebuilt with the window
// content, and gone without leaving the scrim up.
#include "main-window/DeviceDisconnectedPanel.h"
#include "main-window/FeedbackPanel.h"
#include "main-window/KalmoraOneMainPage.h"
#include "main-window/KalmoraTwoMainPage.h"
#include "main-window/MainWindow.h"
#include "main-window/MainWindowComponent.h"
#include "main-window/MainWindowHeader.h"
#include "main-window/TopLevelComponent.h"

#include <preamp/AutoGainInProgress.h>
#include <preamp/MainPreampControls.h>
#include <preamp/PreampPanel.h>
#include <widgets/Lightbox.h>
#include <widgets/LookAndFeel.h>
#include <widgets/ShadowLookAndFeel.h>

#include <testsupport/FindComponent.h>
#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/Snapshots.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;
using kalmora::PreampPanel;
using kalmora::PreampRole;

using testsupport::findInside;

// Searches depth first, the root before its children and the children in order, so the first panel
// found with the wanted role wins; null when none has it.
PreampPanel* findPanel (juce::Component& root, PreampRole role)
{
    if (auto* panel = dynamic_cast<PreampPanel*> (&root); panel != nullptr && panel->getPreampRole() == role)
        return panel;
    for (auto* child : root.getChildren())
        if (auto* found = findPanel (*child, role))
            return found;
    return nullptr;
}

kalmora::Lightbox& lightboxOf (juce::Component& root)
{
    // Looks up the first Lightbox beneath root through findInside, and records a test failure when
    // there is none.
    auto* lightbox = findInside<kalmora::Lightbox> (root);
    EXPECT_NE (lightbox, nullptr);
    return *lightbox;
}

// Every component assistive technology reaches below the root's handler.
std::vector<juce::Component*> reachableFrom (juce::Component& root)
{
    std::vector<juce::Component*> found;
    // Held in a std::function rather than auto so that the lambda can call itself for each level
    // of the handler tree.
    std::function<void (juce::AccessibilityHandler&)> visit = [&] (juce::AccessibilityHandler& handler)
    {
        for (auto* child : handler.getChildren())
        {
            // Each child handler is recorded before its own children, so the list runs parent
            // first, in handler order.
            found.push_back (&child->getComponent());
            visit (*child);
        }
    };
    // A root with no accessibility handler yields an empty list.
    if (auto* handler = root.getAccessibilityHandler())
        visit (*handler);
    return found;
}

bool reachesInto (const std::vector<juce::Component*>& reached, const juce::Component& wanted)
{
    // A component that is itself absent from the list still counts as reached when any of its
    // descendants is in it.
    return std::any_of (reached.begin(), reached.end(),
                        [&wanted] (auto* c) { return c == &wanted || wanted.isParentOf (c); });
}

::testing::AssertionResult onlyInside (const std::vector<juce::Component*>& reached, const juce::Component& lightbox)
{
    // Fails on the first reached component that is neither the lightbox nor inside it, and names
    // that component's dynamic type.
    for (auto* component : reached)
        if (component != &lightbox && ! lightbox.isParentOf (component))
            return ::testing::AssertionFailure() << "reachable outside the lightbox: " << typeid (*component).name();
    return ::testing::AssertionSuccess();
}

class MainPagesTest : public testsupport::UiTest
{
protected:
    void SetUp() override
    {
        // The look and feel is built from the fixture's model, so it is tied to that model object.
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        // The consent is settled before any window is opened, so the device pages can show instead
        // of an analytics prompt.
        model.getAnalytics().setConsent (Consent::declined);
    }

    // Destroys the window, and the content it owns, before the base fixture tears down.
    void TearDown() override { window.reset(); }

    kalmora::MainWindowComponent& open()
    {
        // Sized before it is added: the component builds its page only once it is showing, so the
        // page is laid out in the final 900 x 680 from the start.
        window = std::make_unique<testsupport::TestWindow> (900, 680);
        auto component = std::make_unique<kalmora::MainWindowComponent> (model, dispatcher);
        component->setSize (900, 680);
        // The window owns the component; the returned reference lasts until the window is reset.
        return window->add (std::move (component), { 0, 0, 900, 680 });
    }

    trelvane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<testsupport::TestWindow> window;
};

TEST_F (MainPagesTest, EachPageLaysItsPanelsOutInTheWindowsPageCell)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        std::function<void (kalmora::Model&)> connect;
        std::vector<juce::String> ids;
        std::vector<R> preampBounds;
        R mixBounds;
    };
    // The page cell is 840 x 570 at (30, 80); its rows share the 540 pixels left by the gap 6 : 5. A One's
    // single panel is as wide as each of a Two's, (840 - 30) / 2 = 405, centred: 435 pixels to share.
    const std::vector<Case> cases {
        { testsupport::connectKalmoraOne, { "hostPreampPanel" }, { R (217, 0, 405, 295) }, R (0, 324, 840, 246) },
        { testsupport::connectKalmoraTwo,
          { "hostPreampPanel", "guestPreampPanel" },
          { R (0, 0, 405, 295), R (435, 0, 405, 295) },
          R (0, 324, 840, 246) },
    };
    // Each case starts over: the old window is destroyed before the model is replaced, and consent
    // is set again because SetUp applied it to the previous model.
    for (const auto& [connect, ids, preampBounds, mixBounds] : cases)
    {
        // Traces the panel count, 1 or 2, so a failure names its case.
        SCOPED_TRACE (ids.size());
        window.reset();
        model = kalmora::Model();
        model.getAnalytics().setConsent (Consent::declined);
        connect (model);
        auto& component = open();

        std::vector<PreampPanel*> panels;
        juce::Component* page = nullptr;
        juce::Component* mix = nullptr;
        // Only one of the two page types exists for a connected device, so at most one of these
        // branches fills the pointers.
        if (auto* one = findInside<kalmora::KalmoraOneMainPage> (component))
        {
            panels = one->getPreampPanels();
            page = one;
            mix = &one->getMixPanel();
        }
        if (auto* two = findInside<kalmora::KalmoraTwoMainPage> (component))
        {
            panels = two->getPreampPanels();
            page = two;
            mix = &two->getMixPanel();
        }
        ASSERT_NE (page, nullptr);

        // The page grows by the shadow margin to the right and below its cell.
        EXPECT_EQ (page->getBounds(), R (30, 80, 846, 576));
        EXPECT_EQ (mix->getBounds(), mixBounds);
        EXPECT_EQ (mix->getTitle(), "Mix");
        ASSERT_EQ (panels.size(), ids.size());
        for (std::size_t i = 0; i < panels.size(); ++i)
        {
            EXPECT_EQ (panels[i]->getComponentID(), ids[i]);
            // Panel order follows role order: the host panel comes first with role 0, and the
            // guest panel second with role 1.
            EXPECT_EQ (static_cast<int> (panels[i]->getPreampRole()), static_cast<int> (i));
            // For the One, half of the 435 spare pixels is 217.5, which is kept as 217.
            EXPECT_EQ (panels[i]->getBounds(), preampBounds[i]);
            EXPECT_TRUE (panels[i]->isShowing());
        }
    }
}

TEST_F (MainPagesTest, AutoGainLiftsThePanelInPlaceWithOnlyTheLightboxReachableAndItsEndReturnsIt)
{
    testsupport::connectKalmoraTwo (model);
    auto& component = open();
    auto* panel = findPanel (component, PreampRole::guest);
    ASSERT_NE (panel, nullptr);
    auto* page = panel->getParentComponent();
    auto& lightbox = lightboxOf (component);
    // Taken before the run, so the lifted panel can be checked against the very spot it had on the
    // page.
    const auto onScreen = panel->getScreenBounds();
    auto* header = findInside<kalmora::MainWindowHeader> (component);
    // Keyboard focus needs the X input focus.
    window->getContent().toFront (true);

    // Checked straight after the call, with no message pumping, so the lift happens within
    // startAutoGain.
    model.startAutoGain (PreampRole::guest);

    EXPECT_EQ (lightbox.getLightboxedComponent(), panel);
    EXPECT_EQ (panel->getScreenBounds(), onScreen);
    // Walks from the window's content, so the header and everything outside the lightbox would be
    // caught too.
    const auto during = reachableFrom (window->getContent());
    EXPECT_TRUE (onlyInside (during, lightbox));
    EXPECT_TRUE (reachesInto (during, *panel));
    auto* controls = dynamic_cast<kalmora::MainPreampControls*> (panel->getPreampControls());
    ASSERT_NE (controls, nullptr);
    EXPECT_TRUE (controls->getAutoGainInProgress().isShowing()) << "the countdown shows in the lifted panel";
    // Keyboard focus is checked only after pending messages are handled.
    ASSERT_TRUE (drainMessages());
    EXPECT_TRUE (controls->getAutoGainInProgress().hasKeyboardFocus (true)) << "the keyboard goes to the countdown";

    model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus {});

    // Ending the run puts the panel back under the same page object it was taken from.
    EXPECT_EQ (panel->getParentComponent(), page);
    EXPECT_FALSE (lightbox.isVisible());
    EXPECT_EQ (panel->getScreenBounds(), onScreen);
    const auto after = reachableFrom (window->getContent());
    EXPECT_TRUE (reachesInto (after, *panel));
    // The header becomes reachable again once the scrim is gone.
    EXPECT_TRUE (reachesInto (after, *header));
}

// Edit would swap the countdown, and with it the only Cancel, for the edit view while the rest of the
// window stays behind the scrim: during a run Edit refuses clicks and reads as disabled.
TEST_F (MainPagesTest, DuringARunEditIsDisabledSoCancelStaysInReach)
{
    testsupport::connectKalmoraTwo (model);
    auto& component = open();
    auto* panel = findPanel (component, PreampRole::host);
    ASSERT_NE (panel, nullptr);
    window->getContent().toFront (true);

    model.startAutoGain (PreampRole::host);
    auto* controls = dynamic_cast<kalmora::MainPreampControls*> (panel->getPreampControls());
    ASSERT_NE (controls, nullptr);
    // Both buttons are taken from the controls that are showing during the run.
    auto& edit = controls->getEnhanceEditButton();
    auto& phantom = controls->getPhantomPowerButton();

    // What assistive technology is given for Edit: its element, disabled.
    auto* editElement = edit.getInnerButton().getAccessibilityHandler();
    ASSERT_NE (editElement, nullptr);
    EXPECT_EQ (editElement->getTitle(), "Edit");
    EXPECT_FALSE (editElement->getComponent().isEnabled());
    EXPECT_TRUE (phantom.getInnerButton().isEnabled()) << "48V stays usable during a run";

    // Edit is tried by mouse and by the accessibility press action, and neither route may open the
    // edit view.
    window->click (edit);
    editElement->getActions().invoke (juce::AccessibilityActionType::press);
    ASSERT_TRUE (drainMessages());
    EXPECT_FALSE (model.isEnhanceEditPanelVisible (PreampRole::host));
    // The controls object must not have been swapped out, because the Cancel button checked below
    // belongs to it.
    ASSERT_EQ (panel->getPreampControls(), controls) << "the countdown is still there";
    auto& cancel = controls->getAutoGainInProgress().getCancelButton();
    EXPECT_TRUE (cancel.isShowing());
    // A hit test at Cancel's centre, mapped into the content's coordinates, shows that no scrim
    // lies over the button.
    auto* landed = window->getContent().getComponentAt (
        window->getContent().getLocalPoint (&cancel, cancel.getLocalBounds().getCentre()));
    EXPECT_TRUE (landed == &cancel || cancel.isParentOf (landed)) << "a click on Cancel reaches it";

    // Cancel ends the run; Edit works again.
    window->click (cancel);
    // The run ends through the message loop, so the test pumps until the model reports it over.
    ASSERT_TRUE (pumpUntil ([&] { return ! model.isAutoGainInProgress (PreampRole::host); }, "Cancel ends the run"));
    EXPECT_TRUE (edit.getInnerButton().isEnabled());
    // A second click now opens the edit view, which shows that only the run was disabling Edit.
    window->click (edit);
    EXPECT_TRUE (
        pumpUntil ([&] { return model.isEnhanceEditPanelVisible (PreampRole::host); }, "Edit opens the edit view"));
}

// The card floats over the page, but a run's scrim covers everything but the lifted panel.
TEST_F (MainPagesTest, TheScrimCoversTheFeedbackCardDuringARun)
{
    testsupport::connectKalmoraTwo (model);
    // Set before the window opens, because the card is shown only when it is already due while the
    // content is built.
    model.setUserFeedbackIsOverdue (true);
    auto& component = open();
    auto* card = findInside<kalmora::FeedbackPanel> (component);
    ASSERT_NE (card, nullptr);
    ASSERT_TRUE (card->isShowing());
    auto& lightbox = lightboxOf (component);
    // A point of the card's surface between its text and its buttons' row edge: left of the buttons.
    const auto probe = component.getLocalPoint (card, juce::Point<int> (6, card->getHeight() - 6));
    auto landsOnCard = [&]
    {
        auto* landed = component.getComponentAt (probe);
        return landed == card || card->isParentOf (landed);
    };
    ASSERT_TRUE (landsOnCard());
    // The card's own colour at the probe, kept so the colour under the scrim can be worked out
    // from it.
    const auto before = testsupport::snapshotOf (component).getPixelAt (probe.x, probe.y);

    model.startAutoGain (PreampRole::guest);

    EXPECT_FALSE (landsOnCard()) << "a click there lands on the scrim";
    const auto scrim = lightbox.findColour (kalmora::ShadowLookAndFeel::lightboxBackgroundColourId, true);
    // The scrim paints its colour over whatever lies beneath, so the expected pixel is the earlier
    // card pixel with the scrim colour laid on top.
    EXPECT_TRUE (testsupport::pixelIs (testsupport::snapshotOf (component), probe.x, probe.y,
                                       before.overlaidWith (scrim), "the card's corner under the scrim"));
    EXPECT_TRUE (onlyInside (reachableFrom (window->getContent()), lightbox));

    model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus {});

    EXPECT_TRUE (landsOnCard()) << "the card is back on top";
    // Must match the earlier pixel exactly, so no trace of the scrim is left behind.
    EXPECT_TRUE (testsupport::pixelIs (testsupport::snapshotOf (component), probe.x, probe.y, before,
                                       "the card's corner after the run"));
    EXPECT_TRUE (reachesInto (reachableFrom (window->getContent()), *card));

    // To be looked at: build/snapshots/feedback-card-under-scrim-*.png.
    // The window builds its content anew for a theme: so does this.
    for (const auto role : { kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark })
    {
        // Each theme gets a freshly built window, and the run is started inside it so that the
        // snapshot catches the scrim over the card.
        window.reset();
        model.setColourScheme (role);
        auto& rebuilt = open();
        model.startAutoGain (PreampRole::guest);
        snapshotToFile (rebuilt, "feedback-card-under-scrim-" + kalmora::ColourScheme::getName (role).toLowerCase());
        model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus {});
    }
}

TEST_F (MainPagesTest, RunsOnBothPreampsAreLiftedOneAfterTheOther)
{
    testsupport::connectKalmoraTwo (model);
    auto& component = open();
    // On a Two both roles have their own panel, and both share one page.
    auto* host = findPanel (component, PreampRole::host);
    auto* guest = findPanel (component, PreampRole::guest);
    ASSERT_TRUE (host != nullptr && guest != nullptr);
    auto* page = host->getParentComponent();
    auto& lightbox = lightboxOf (component);
    const auto guestOnScreen = guest->getScreenBounds();

    model.startAutoGain (PreampRole::host);
    // The second start does not take the lightbox from the first run; the guest stays on its page.
    model.startAutoGain (PreampRole::guest);
    EXPECT_EQ (lightbox.getLightboxedComponent(), host);
    EXPECT_EQ (guest->getParentComponent(), page) << "the second run waits for the lightbox";

    // Stopping the host run hands the lightbox to the waiting guest within the same call.
    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus {});
    EXPECT_EQ (host->getParentComponent(), page);
    EXPECT_EQ (lightbox.getLightboxedComponent(), guest);
    EXPECT_EQ (guest->getScreenBounds(), guestOnScreen);
    // After the hand-over, only the lightbox is reachable, now holding the guest panel.
    EXPECT_TRUE (onlyInside (reachableFrom (window->getContent()), lightbox));

    model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus {});
    EXPECT_EQ (guest->getParentComponent(), page);
    EXPECT_FALSE (lightbox.isVisible());
}

TEST_F (MainPagesTest, UnpluggingDuringARunLeavesTheConnectPageReachableWithNoScrim)
{
    testsupport::connectKalmoraTwo (model);
    auto& component = open();
    model.startAutoGain (PreampRole::host);
    auto& lightbox = lightboxOf (component);
    ASSERT_NE (lightbox.getLightboxedComponent(), nullptr);

    // Unplugging replaces the page while the run is still in progress, and the lightbox must let
    // go of the panel that is gone.
    model.removeDevice();

    auto* connect = findInside<kalmora::DeviceDisconnectedPanel> (component);
    ASSERT_NE (connect, nullptr);
    EXPECT_FALSE (lightbox.isVisible());
    EXPECT_EQ (lightbox.getLightboxedComponent(), nullptr);
    const auto reached = reachableFrom (window->getContent());
    auto& link = connect->getHelpCentreLink();
    EXPECT_TRUE (reachesInto (reached, link));
    EXPECT_TRUE (reachesInto (reached, connect->getContactSupportLink()));
    // A click on the link lands on the link, not on a scrim.
    auto* landed = window->getContent().getComponentAt (
        window->getContent().getLocalPoint (&link, link.getLocalBounds().getCentre()));
    // A hit test at the link's centre shows that no leftover scrim covers the connect page.
    EXPECT_TRUE (landed == &link || link.isParentOf (landed));
}

class MainPagesWindowTest : public MainPagesTest
{
protected:
    kalmora::MainWindowComponent* contentOf (kalmora::MainWindow& mainWindow) const
    {
        // Yields null when the window's content is not a TopLevelComponent or when its viewport
        // shows something other than a MainWindowComponent.
        auto* top = dynamic_cast<kalmora::TopLevelComponent*> (mainWindow.getContentComponent());
        return top != nullptr ? dynamic_cast<kalmora::MainWindowComponent*> (top->getViewport().getViewedComponent())
                              : nullptr;
    }

    testsupport::FakeDarkModeSource darkMode;
};

TEST_F (MainPagesWindowTest, AThemeChangeDuringARunRebuildsTheContentWithTheNewPanelLiftedInPlace)
{
    testsupport::connectKalmoraTwo (model);
    model.setColourScheme (kalmora::ColourScheme::Light);
    kalmora::MainWindow mainWindow ("Kalmora Zez", model, dispatcher, darkMode);
    // The window builds its content through the message loop, so the test pumps until the Two
    // page's host panel exists.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            auto* content = contentOf (mainWindow);
            return mainWindow.isShowing() && content != nullptr && findPanel (*content, PreampRole::host) != nullptr;
        },
        "the window shows the Kalmora Two page"));
    // The Host panel sits at its page's own origin: only the page's placement puts it on the screen.
    auto* oldContent = contentOf (mainWindow);
    // A SafePointer turns null once the old panel is deleted, which is how the rebuild is noticed
    // below.
    const juce::Component::SafePointer<PreampPanel> oldPanel = findPanel (*oldContent, PreampRole::host);
    const auto onScreen = oldPanel->getScreenBounds();

    model.startAutoGain (PreampRole::host);
    ASSERT_EQ (lightboxOf (*oldContent).getLightboxedComponent(), oldPanel.getComponent());

    // A theme change rebuilds the content; the old panel, still lifted at this point, is deleted
    // along with it.
    model.setColourScheme (kalmora::ColourScheme::Dark);
    ASSERT_TRUE (
        pumpUntil ([&] { return oldPanel == nullptr && contentOf (mainWindow) != nullptr; }, "the content is rebuilt"));

    auto* content = contentOf (mainWindow);
    // The new content has its own host panel and its own lightbox, so both are looked up again.
    auto* panel = findPanel (*content, PreampRole::host);
    ASSERT_NE (panel, nullptr);
    auto& lightbox = lightboxOf (*content);
    EXPECT_EQ (lightbox.getLightboxedComponent(), panel);
    EXPECT_TRUE (lightbox.isVisible());
    // The rebuilt panel is lifted at the same screen spot the old one held before its run.
    EXPECT_EQ (panel->getScreenBounds(), onScreen);
    EXPECT_TRUE (onlyInside (reachableFrom (*content), lightbox));

    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus {});
    EXPECT_FALSE (lightbox.isVisible());
    // After the run ends, the new panel settles back onto its page at that same spot.
    EXPECT_EQ (panel->getScreenBounds(), onScreen);
}

} // namespace
