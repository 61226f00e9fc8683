/*
 * Checks the lightbox, which lifts one component at a time out of its page and in front of a
 * scrim, and LightboxTarget, through which a component asks to be lifted or returned. Scene builds
 * a window content holding a page of two Panels and a hidden Lightbox laid over it. The tests
 * follow parents, screen positions, listener logs, clicks through the window's peer, pixels and
 * accessibility handlers. A second target that asks while the lightbox is busy waits, and is
 * lifted when the first one leaves. LightboxTest rebuilds the scene whenever it changes theme.
 */
#include "widgets/Lightbox.h"
#include "widgets/LightboxTarget.h"
#include "widgets/LookAndFeel.h"
#include "widgets/ShadowComponent.h"
#include "widgets/ShadowLookAndFeel.h"

#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/Snapshots.h>
#include <testsupport/ui/UiTest.h>
#include <testsupport/WindowManagerAtoms.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::ColourScheme;
using testing::ElementsAre;

// Fills itself with one colour and counts the presses that reach it.
class Block : public juce::Component
{
public:
    // The colour id is looked up with findColour at each paint, so the look and feel decides what
    // a Block shows; presses counts only the mouse downs that reach this component.
    explicit Block (int colourIdToFill)
        : colourId (colourIdToFill)
    {
    }

    int presses = 0;

    void paint (juce::Graphics& g) override { g.fillAll (findColour (colourId)); }
    void mouseDown (const juce::MouseEvent&) override { ++presses; }

private:
    int colourId;
};

// A panel that lifts itself, as the pages' panels do: it owns its target.
class Panel : public Block
{
public:
    Panel()
        : Block (redColourId)
    {
    }

    // Id 11 gives the panels a colour of their own for the pixel checks; the target member is
    // initialised after the Block base, with the panel itself.
    static constexpr int redColourId = 11;
    kalmora::LightboxTarget target { *this };
};

// Writes what it hears into a shared log.
class Recorder : public kalmora::Lightbox::Listener
{
public:
    Recorder (std::string nameToLog, std::vector<std::string>& logToWrite)
        : name (std::move (nameToLog))
        , log (logToWrite)
    {
    }

    // Runs after the log entry is written, so a listener can act, for example remove itself, in
    // the middle of the lightbox's notification.
    std::function<void()> onRemoved;

    void componentAddedToLightbox() override { log.push_back (name + " added"); }
    void componentRemovedFromLightbox() override
    {
        log.push_back (name + " removed");
        if (onRemoved)
            onRemoved();
    }

private:
    std::string name;
    std::vector<std::string>& log;
};

// A window content with a page of two panels and a lightbox over almost all of it: the offsets
// make every coordinate system differ from the screen's.
struct Scene
{
    Block window { 0 };
    Block page { 1 };
    std::unique_ptr<Panel> first = std::make_unique<Panel>();
    std::unique_ptr<Panel> second = std::make_unique<Panel>();
    // The lightbox is added after the page with addChildComponent, so it starts hidden and in
    // front of the page.
    std::unique_ptr<kalmora::Lightbox> lightbox = std::make_unique<kalmora::Lightbox>();
    std::vector<std::string> log;
    Recorder content { "content", log };

    Scene()
    {
        window.setBounds (0, 0, 400, 300);
        window.addAndMakeVisible (page);
        page.setBounds (20, 30, 300, 200);
        page.addAndMakeVisible (*first);
        first->setBounds (10, 10, 100, 40);
        page.addAndMakeVisible (*second);
        second->setBounds (150, 10, 100, 40);
        window.addChildComponent (*lightbox);
        lightbox->setBounds (3, 4, 390, 290);
        // content is registered in the constructor, so it is the oldest listener in every log.
        lightbox->addListener (content);
    }

    ~Scene()
    {
        // Only a window that openWindow put on the desktop is taken off it.
        if (window.isOnDesktop())
            window.removeFromDesktop();
    }

    // A press and release through the window's peer, at a point of the window.
    void click (juce::Point<int> inWindow)
    {
        auto* peer = window.getPeer();
        // The ASSERT returns from this helper, so a window that was never opened fails here
        // without sending either event.
        ASSERT_NE (peer, nullptr);
        const auto time = juce::Time::currentTimeMillis();
        // A left-button press, then a release with no buttons one ms later at the same point; the
        // window is the peer's component, so window coordinates are the peer's.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(),
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time + 1);
    }

    void openWindow()
    {
        // Without a display this fails and returns before the window is added.
        ASSERT_TRUE (testsupport::nameWindowManagerAtoms()) << "needs a display";
        window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window.setVisible (true);
    }

    juce::Point<int> centreInWindow (const juce::Component& c) const
    {
        // Converts c's centre from c's own coordinates into the window's, however deep c sits.
        return window.getLocalPoint (&c, c.getLocalBounds().getCentre());
    }
};

class LightboxTest : public testsupport::UiTest
{
protected:
    void SetUp() override { useTheme (ColourScheme::Light); }

    void useTheme (ColourScheme::Role role)
    {
        // The scene is dropped before the colour scheme and look and feel change, then rebuilt, so
        // every component of the new scene is made under the chosen theme.
        scene.reset();
        model.setColourScheme (role);
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        scene = std::make_unique<Scene>();
    }

    std::unique_ptr<Scene> scene;
};

TEST_F (LightboxTest, LiftAndReturnKeepTheScreenPositionAndFollowTheOwnersLayout)
{
    auto& s = *scene;
    const auto screenBefore = s.first->getScreenPosition();

    s.first->target.setLightboxed (true);

    EXPECT_EQ (s.first->getParentComponent(), s.lightbox.get());
    EXPECT_EQ (s.lightbox->getLightboxedComponent(), s.first.get());
    EXPECT_TRUE (s.lightbox->isVisible());
    // Lifting moves the panel between parents with different offsets, yet its screen position is
    // unchanged.
    EXPECT_EQ (s.first->getScreenPosition(), screenBefore);
    EXPECT_EQ (s.lightbox->getIndexOfChildComponent (s.first.get()), s.lightbox->getNumChildComponents() - 1)
        << "lifted front-most";

    // The owner lays the panel out in its own parent's coordinates, also while it is lifted.
    s.first->setBounds (15, 10, 100, 40);
    EXPECT_EQ (s.first->getParentComponent(), s.lightbox.get());
    // While lifted, setBounds is read in the page's coordinates: moving x from 10 to 15 shifts the
    // screen position by 5, and the panel stays in the lightbox.
    EXPECT_EQ (s.first->getScreenPosition(), screenBefore + juce::Point<int> (5, 0));

    s.first->target.setLightboxed (false);

    EXPECT_EQ (s.first->getParentComponent(), &s.page);
    // On return the panel goes back into the page at the position its owner last set, (15, 10),
    // and the lightbox hides.
    EXPECT_EQ (s.first->getPosition(), juce::Point<int> (15, 10));
    EXPECT_EQ (s.lightbox->getLightboxedComponent(), nullptr);
    EXPECT_FALSE (s.lightbox->isVisible());
    EXPECT_THAT (s.log, ElementsAre ("content added", "content removed"));
}

TEST_F (LightboxTest, ClicksOutsideTheLiftedComponentAreBlocked)
{
    auto& s = *scene;
    s.openWindow();

    s.first->target.setLightboxed (true);
    // With the first panel lifted, clicks on the second panel and on the page must be blocked,
    // while the click on the first panel must reach it.
    s.click (s.centreInWindow (*s.second));
    s.click (s.centreInWindow (s.page));
    s.click (s.centreInWindow (*s.first));
    EXPECT_EQ (s.second->presses, 0);
    EXPECT_EQ (s.page.presses, 0);
    EXPECT_EQ (s.first->presses, 1) << "the lifted panel itself takes clicks";

    s.first->target.setLightboxed (false);
    s.click (s.centreInWindow (*s.second));
    // Once the first panel is returned, the second panel takes clicks again.
    EXPECT_EQ (s.second->presses, 1);
}

TEST_F (LightboxTest, HandsOverToAWaitingTargetInsideTheRemoval)
{
    auto& s = *scene;
    s.first->target.setLightboxed (true);
    const auto secondScreen = s.second->getScreenPosition();

    // The second target asks while the first panel is lifted; it must stay in its page and leave
    // the first panel lifted.
    s.second->target.setLightboxed (true);
    EXPECT_EQ (s.second->getParentComponent(), &s.page) << "waits while the lightbox is in use";
    EXPECT_EQ (s.lightbox->getLightboxedComponent(), s.first.get());

    s.first->target.setLightboxed (false);

    // One call: the second is lifted, and the window content hears the addition before the removal.
    EXPECT_EQ (s.lightbox->getLightboxedComponent(), s.second.get());
    EXPECT_EQ (s.second->getParentComponent(), s.lightbox.get());
    EXPECT_EQ (s.second->getScreenPosition(), secondScreen);
    EXPECT_TRUE (s.lightbox->isVisible());
    EXPECT_EQ (s.first->getParentComponent(), &s.page);
    // The first panel goes back to its original place, (10, 10), in the page.
    EXPECT_EQ (s.first->getPosition(), juce::Point<int> (10, 10));
    EXPECT_THAT (s.log, ElementsAre ("content added", "content added", "content removed"));

    s.second->target.setLightboxed (false);
    EXPECT_EQ (s.lightbox->getLightboxedComponent(), nullptr);
    EXPECT_EQ (s.second->getParentComponent(), &s.page);
}

TEST_F (LightboxTest, EnteringTwiceOnlyWaitsAndLeavingWithdrawsTheWait)
{
    auto& s = *scene;
    s.first->target.setLightboxed (true);
    // Asking again while already lifted adds no log entry.
    s.first->target.setLightboxed (true);
    EXPECT_THAT (s.log, ElementsAre ("content added"));

    s.first->target.setLightboxed (false);

    // Leaving returns the panel and drops the repeated request, so the lightbox stays empty.
    EXPECT_EQ (s.lightbox->getLightboxedComponent(), nullptr) << "nothing is lifted again";
    EXPECT_FALSE (s.lightbox->isVisible());
    EXPECT_EQ (s.first->getParentComponent(), &s.page);
    EXPECT_THAT (s.log, ElementsAre ("content added", "content removed"));
}

TEST_F (LightboxTest, ListenersHearNewestFirstOnceEachAndMayLeaveDuringACall)
{
    auto& s = *scene;
    Recorder a { "a", s.log };
    Recorder b { "b", s.log };
    s.lightbox->addListener (a);
    s.lightbox->addListener (b);
    // a is added twice yet hears each event once. Newest first gives b, then a, then content from
    // the Scene. b removes itself during its removal call, so the second round reaches only a and
    // content.
    s.lightbox->addListener (a);
    b.onRemoved = [&] { s.lightbox->removeListener (b); };

    juce::Component lifted;
    // addToLightbox and removeFromLightbox are called directly, on a component that has no target
    // and no parent.
    s.lightbox->addToLightbox (lifted);
    s.lightbox->removeFromLightbox();
    s.lightbox->addToLightbox (lifted);
    s.lightbox->removeFromLightbox();

    EXPECT_THAT (s.log, ElementsAre ("b added", "a added", "content added", "b removed", "a removed", "content removed",
                                     "a added", "content added", "a removed", "content removed"));
    // A component lifted with no parent of its own is left with none after removal.
    EXPECT_EQ (lifted.getParentComponent(), nullptr);
    EXPECT_TRUE (lifted.isVisible()) << "keeps its visibility";
}

TEST_F (LightboxTest, LosingItsComponentGivesTheLightboxBack)
{
    enum class Before
    {
        nothing,
        secondWaits,
        secondWaitsAndIsDestroyed,
        lightboxDestroyed,
        pageTakesTheLiftedPanel
    };
    const struct
    {
        const char* what;
        Before before;
        bool destroyFirst;
        bool expectSecondLifted;
    } cases[] {
        { "the lifted panel is destroyed", Before::nothing, true, false },
        { "the lifted panel is destroyed while another waits", Before::secondWaits, true, true },
        { "a waiting panel is destroyed, then the lifted one leaves", Before::secondWaitsAndIsDestroyed, false, false },
        { "the lightbox is destroyed, then the lifted panel", Before::lightboxDestroyed, true, false },
        { "the page takes the lifted panel back by itself", Before::pageTakesTheLiftedPanel, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case builds its own Scene and opens its own window; this local scene stands apart
        // from the fixture's.
        auto scene = std::make_unique<Scene>();
        auto& s = *scene;
        s.openWindow();
        s.first->target.setLightboxed (true);

        if (c.before == Before::secondWaits || c.before == Before::secondWaitsAndIsDestroyed)
            s.second->target.setLightboxed (true);
        if (c.before == Before::secondWaitsAndIsDestroyed)
            s.second.reset();
        if (c.before == Before::lightboxDestroyed)
        {
            // Destroying the lightbox first leaves the lifted panel with no parent; the case ends
            // there, since no lightbox is left to check.
            s.lightbox.reset();
            EXPECT_EQ (s.first->getParentComponent(), nullptr);
            s.first.reset();
            continue;
        }

        if (c.before == Before::pageTakesTheLiftedPanel)
            s.page.addAndMakeVisible (*s.first);
        else if (c.destroyFirst)
            s.first.reset();
        else
            s.first->target.setLightboxed (false);

        // The lightbox is visible only when the waiting second panel was lifted, and in every case
        // content hears exactly one removal.
        EXPECT_EQ (s.lightbox->isVisible(), c.expectSecondLifted);
        EXPECT_EQ (s.lightbox->getLightboxedComponent(), c.expectSecondLifted ? s.second.get() : nullptr);
        EXPECT_EQ (std::count (s.log.begin(), s.log.end(), "content removed"), 1) << "told once";

        if (! c.expectSecondLifted && s.second != nullptr)
        {
            // When nothing is lifted, a click reaching the second panel shows the scrim no longer
            // blocks the window.
            s.click (s.centreInWindow (*s.second));
            EXPECT_EQ (s.second->presses, 1) << "the window takes clicks again";
        }
    }
}

TEST_F (LightboxTest, FindsTheFirstLightboxDepthFirst)
{
    juce::Component root, outer, inner, lifted;
    kalmora::Lightbox deep, shallow;
    root.addAndMakeVisible (outer);
    outer.addAndMakeVisible (inner);
    inner.addAndMakeVisible (deep);
    root.addAndMakeVisible (shallow);
    deep.addAndMakeVisible (lifted);

    // The search is depth-first in child order: deep, under outer and inner, is found before
    // shallow, because outer comes before shallow among root's children.
    EXPECT_EQ (kalmora::findLightboxChildRecursive (root).getComponent(), &deep);
    // findLightbox walks up from the lifted component to the lightbox above it.
    EXPECT_EQ (kalmora::findLightbox (lifted).getComponent(), &deep);
    // Only descendants are searched, so a lightbox searched from itself finds nothing.
    EXPECT_EQ (kalmora::findLightboxChildRecursive (deep).getComponent(), nullptr) << "the component itself is not tested";
    EXPECT_EQ (kalmora::findLightboxChildRecursive (lifted).getComponent(), nullptr);

    EXPECT_TRUE (kalmora::parentIsLightbox (lifted));
    EXPECT_FALSE (kalmora::parentIsLightbox (inner));
    EXPECT_FALSE (kalmora::parentIsLightbox (root)) << "no parent";
    EXPECT_EQ (deep.getComponentID(), "lightbox");
}

TEST_F (LightboxTest, WithoutALightboxEnteringAndLeavingDoNothingAndMovesAreRecorded)
{
    Block page { 1 };
    Panel panel;
    page.setBounds (20, 30, 300, 200);
    page.addAndMakeVisible (panel);
    panel.setBounds (10, 10, 100, 40);

    // With no lightbox among its ancestors, asking to be lifted leaves the panel in its page.
    panel.target.setLightboxed (true);
    EXPECT_EQ (panel.getParentComponent(), &page);
    panel.setTopLeftPosition (12, 10);
    panel.target.setLightboxed (false);

    EXPECT_EQ (panel.getParentComponent(), &page);
    // The target still records the move, as the page's screen position plus (12, 10).
    EXPECT_EQ (panel.target.getComponentOriginalScreenPosition(), page.getScreenPosition() + juce::Point<int> (12, 10));
}

TEST_F (LightboxTest, ScrimDarkensEverythingButTheLiftedComponentInBothThemes)
{
    for (const auto role : { ColourScheme::Light, ColourScheme::Dark })
    {
        SCOPED_TRACE (ColourScheme::getName (role));
        useTheme (role);
        auto& s = *scene;
        const auto pageColour = s.page.findColour (1);
        const auto scrimColour = s.lightbox->findColour (kalmora::ShadowLookAndFeel::lightboxBackgroundColourId);
        const auto panelColour = s.first->findColour (Panel::redColourId);
        // The points are taken before lifting, in window coordinates that the lift does not
        // change.
        const auto pagePoint = s.centreInWindow (s.page);
        const auto panelPoint = s.centreInWindow (*s.first);

        auto image = testsupport::snapshotOf (s.window);
        EXPECT_TRUE (testsupport::pixelIs (image, pagePoint.x, pagePoint.y, pageColour, "the page while free"));

        s.first->target.setLightboxed (true);
        // snapshotToFile also saves the image under a name per theme.
        image = snapshotToFile (s.window, "lightbox-" + ColourScheme::getName (role).toLowerCase());

        // Under the scrim the page reads as its own colour with the scrim colour overlaid on it,
        // while the lifted panel keeps its plain red.
        EXPECT_TRUE (testsupport::pixelIs (image, pagePoint.x, pagePoint.y, pageColour.overlaidWith (scrimColour),
                                           "the page under the scrim"));
        EXPECT_TRUE (testsupport::pixelIs (image, panelPoint.x, panelPoint.y, panelColour, "the lifted panel"));

    }
}

TEST_F (LightboxTest, LeavesOnlyTheLiftedComponentToAssistiveTechnology)
{
    auto& s = *scene;
    // Handlers exist only for components in a window.
    s.openWindow();
    s.first->target.setLightboxed (true);

    // Among the lightbox's children, only the lifted panel may have an accessibility handler.
    for (auto* child : s.lightbox->getChildren())
    {
        if (child == s.first.get())
            EXPECT_NE (child->getAccessibilityHandler(), nullptr) << "the lifted panel";
        else
            EXPECT_EQ (child->getAccessibilityHandler(), nullptr) << "the scrim and the painter view";
    }
}

TEST_F (LightboxTest, ALiftedComponentTakesItsOuterShadowAlong)
{
    auto& s = *scene;
    kalmora::OuterShadowComponent shadow { *s.second };
    // Placed once more, as a page does when it builds its content.
    s.page.removeChildComponent (s.second.get());
    s.page.addAndMakeVisible (*s.second);
    juce::Path outline;
    outline.addRectangle (0.0f, 0.0f, 100.0f, 40.0f);
    shadow.setShadow ({ kalmora::createDropShadow (juce::Colours::black, 4, { 2, 4 }), outline });
    ASSERT_EQ (shadow.asComponent().getParentComponent(), &s.page);

    // Lifting the panel moves its shadow into the lightbox as well.
    s.second->target.setLightboxed (true);

    const auto& inLightbox = shadow.asComponent();
    EXPECT_EQ (inLightbox.getParentComponent(), s.lightbox.get());
    EXPECT_EQ (s.lightbox->getIndexOfChildComponent (&inLightbox), s.lightbox->getIndexOfChildComponent (s.second.get()) - 1)
        << "directly behind the panel, in front of the scrim";
    // The shadow's bounds are the panel's bounds moved by the offset (2, 4) and grown by the
    // radius 4, in whichever parent both share.
    EXPECT_EQ (inLightbox.getBounds(), s.second->getBounds().translated (2, 4).expanded (4));

    s.second->setTopLeftPosition (155, 12);
    // Moving the lifted panel moves its shadow with it.
    EXPECT_EQ (inLightbox.getBounds(), s.second->getBounds().translated (2, 4).expanded (4));

    s.second->target.setLightboxed (false);
    EXPECT_EQ (inLightbox.getParentComponent(), &s.page);
    EXPECT_EQ (s.page.getIndexOfChildComponent (&inLightbox), s.page.getIndexOfChildComponent (s.second.get()) - 1);
    // On return the shadow sits in the page just behind the panel: (155, 12, 100, 40) moved by (2,
    // 4) and grown by 4 gives (153, 12, 108, 48).
    EXPECT_EQ (inLightbox.getBounds(), juce::Rectangle<int> (155, 12, 100, 40).translated (2, 4).expanded (4));
}

} // namespace
