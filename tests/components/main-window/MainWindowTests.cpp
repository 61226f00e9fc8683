/*
 * Tests the main window as a whole: its size, style flags and limits, the pages it shows, its
 * scrolling, its theme-driven rebuilds, closing, and its analytics hooks. The fixture opens the
 * window with open(), which pumps the message loop until a page is shown, and its helpers go from
 * the window's content, a TopLevelComponent, through that component's viewport to the
 * MainWindowComponent surface and then to the page below the header. A theme change posts a
 * rebuild that replaces the whole content, which ContentWatcher counts and SafePointers detect. A
 * fake dark-mode source stands in for the desktop and counts how often it is asked.
 */
#include "main-window/DeviceDisconnectedPanel.h"
#include "main-window/FeedbackPanel.h"
#include "main-window/MainWindow.h"
#include "main-window/MainWindowComponent.h"
#include "main-window/MainWindowHeader.h"
#include "main-window/TopLevelComponent.h"
#include "main-window/WindowBackground.h"

#include <analytics-components/AnalyticsConsentPanel.h>

#include <widgets/LookAndFeel.h>

#include <BinaryData.h>

#include <testsupport/ScopedCommandLine.h>
#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;
using Role = kalmora::ColourScheme::Role;

// Looks only at direct children and returns the first one whose dynamic type is Page, or nullptr
// when there is none.
template <typename Page>
Page* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<Page*> (child))
            return found;
    return nullptr;
}

// Counts the contents the window is given: a rebuild sets a new one.
class ContentWatcher : private juce::ComponentListener
{
public:
    // Listens to the window for children changes; each content it sees for the first time is
    // counted and watched for its own deletion.
    explicit ContentWatcher (juce::ResizableWindow& windowToWatch)
        : window (&windowToWatch)
    {
        windowToWatch.addComponentListener (this);
    }

    ~ContentWatcher() override
    {
        // The stored pointers are still valid here because a deleted content leaves the set before
        // it goes.
        for (auto* content : watched)
            content->removeComponentListener (this);
        if (window != nullptr)
            window->removeComponentListener (this);
    }

    int getNumContentsSet() const { return contentsSet; }

private:
    // The window reports a children change whenever its content is replaced; a content already in
    // the set is ignored, so the same content reported twice counts once.
    void componentChildrenChanged (juce::Component&) override
    {
        auto* content = window != nullptr ? window->getContentComponent() : nullptr;
        if (content == nullptr || watched.count (content) != 0)
            return;
        content->addComponentListener (this);
        watched.insert (content);
        ++contentsSet;
    }

    // A deleted content leaves the set, so that one built at the same address counts again.
    void componentBeingDeleted (juce::Component& component) override
    {
        if (watched.erase (&component) != 0)
            component.removeComponentListener (this);
    }

    // A SafePointer becomes null if the window is deleted first, which lets the destructor skip
    // unregistering from it.
    juce::Component::SafePointer<juce::ResizableWindow> window;
    std::set<juce::Component*> watched;
    int contentsSet = 0;
};

class MainWindowTest : public testsupport::UiTest
{
protected:
    // A first start that answered the consent question, so that the page below the header is the
    // device's (or its absence).
    void answerConsent() { model.getAnalytics().setConsent (Consent::declined); }

    // The new window is built before the old one, if any, is released by the assignment. A window
    // that never shows a page fails the test, but the test still goes on.
    kalmora::MainWindow& open()
    {
        window = std::make_unique<kalmora::MainWindow> ("Kalmora Zez", model, dispatcher, darkMode);
        EXPECT_TRUE (
            pumpUntil ([this] { return window->isShowing() && getPage() != nullptr; }, "the window shows a page"));
        return *window;
    }

    // Null when the window's content is missing or is not a TopLevelComponent; the window itself
    // must exist.
    kalmora::TopLevelComponent* getContent() const
    {
        return dynamic_cast<kalmora::TopLevelComponent*> (window->getContentComponent());
    }

    // Null when there is no content; otherwise the viewport's viewed component, cast to the
    // surface type.
    kalmora::MainWindowComponent* getMainWindowComponent() const
    {
        auto* content = getContent();
        return content != nullptr
                   ? dynamic_cast<kalmora::MainWindowComponent*> (content->getViewport().getViewedComponent())
                   : nullptr;
    }

    template <typename Page>
    Page* findPage() const
    {
        // Only the surface's direct children are searched, so the header and the page must be its
        // children.
        auto* surface = getMainWindowComponent();
        return surface != nullptr ? findChild<Page> (*surface) : nullptr;
    }

    // The page below the header: with no device, the consent question or the connect page.
    juce::Component* getPage() const
    {
        // The consent page takes precedence; nullptr when neither page is there.
        if (auto* consent = findPage<kalmora::AnalyticsConsentPanel>())
            return consent;
        return findPage<kalmora::DeviceDisconnectedPanel>();
    }

    testsupport::FakeDarkModeSource darkMode;
    trelvane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<kalmora::MainWindow> window;
};

TEST_F (MainWindowTest, OpensAt900By680WithTheHeaderAboveTheConnectPage)
{
    answerConsent();
    // The window is 900 by 680, and the surface inside the viewport is the same size, so no scroll
    // bar shows.
    auto& shown = open();

    EXPECT_EQ (shown.getName(), "Kalmora Zez");
    EXPECT_EQ (shown.getBounds().getWidth(), 900);
    EXPECT_EQ (shown.getBounds().getHeight(), 680);
    ASSERT_NE (getContent(), nullptr);
    EXPECT_EQ (getContent()->getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    EXPECT_EQ (getContent()->getComponentID(), "topLevelComponent");
    EXPECT_EQ (getMainWindowComponent()->getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    EXPECT_FALSE (getContent()->getViewport().getVerticalScrollBar().isVisible());
    EXPECT_FALSE (getContent()->getViewport().getHorizontalScrollBar().isVisible());

    auto* header = findChild<kalmora::MainWindowHeader> (*getMainWindowComponent());
    ASSERT_NE (header, nullptr);
    // Margins of 30: the header starts at 30,30 and is 900 - 2 * 30 = 840 wide.
    EXPECT_EQ (header->getBounds(), juce::Rectangle<int> (30, 30, 840, 30));
    auto* page = findPage<kalmora::DeviceDisconnectedPanel>();
    ASSERT_NE (page, nullptr) << "the page with no device is the connect page";
    // The page starts at 80, the header's bottom at 60 plus a gap of 20, and ends 30 above the
    // bottom: 680 - 80 - 30 = 570 high.
    EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (30, 80, 840, 570));

    // Minimise and close in the system's own title bar, no maximise; resizable without a corner.
    EXPECT_TRUE (shown.isUsingNativeTitleBar());
    const auto flags = shown.getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_TRUE (shown.isResizable());
    EXPECT_FALSE (shown.getWantsKeyboardFocus());

    // On a display without a window manager there is no frame: the limits are the content's own.
    auto* limits = shown.getConstrainer();
    ASSERT_NE (limits, nullptr);
    // The minimum is a fifth of the content in each direction: 900 / 5 = 180 and 680 / 5 = 136.
    EXPECT_EQ (limits->getMinimumWidth(), 180);
    EXPECT_EQ (limits->getMinimumHeight(), 136);
    EXPECT_EQ (limits->getMaximumWidth(), 900);
    EXPECT_EQ (limits->getMaximumHeight(), 680);
}

TEST_F (MainWindowTest, AFirstStartAsksForConsentUnlessAnalyticsIsBypassed)
{
    {
        // Consent is not answered in this block, so the consent page shows. The window is released
        // after each block so that the next open builds a fresh one.
        auto& shown = open();
        juce::ignoreUnused (shown);
        EXPECT_NE (findPage<kalmora::AnalyticsConsentPanel>(), nullptr)
            << "consent not asked comes before the missing device";
        window.reset();
    }
    {
        // The flag holds only for this block's scope, which also contains the window it affects.
        const testsupport::ScopedCommandLine commandLine ({ "--bypass-analytics" });
        open();
        EXPECT_NE (findPage<kalmora::DeviceDisconnectedPanel>(), nullptr) << "bypassed analytics reads as declined";
        window.reset();
    }
}

TEST_F (MainWindowTest, InstallsItsLookAndFeelAsTheDefaultWhileItLives)
{
    answerConsent();
    open();
    // While the window lives, the default look and feel is the application's, and the content uses
    // that same object.
    auto* installed = dynamic_cast<kalmora::LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (installed, nullptr);
    EXPECT_EQ (&getContent()->getLookAndFeel(), installed);

    window.reset();
    // Releasing the window must also remove its look and feel as the default.
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), installed);
}

TEST_F (MainWindowTest, ASmallerWindowScrollsOverTheUnchangedLayout)
{
    answerConsent();
    auto& shown = open();
    auto& viewport = getContent()->getViewport();
    auto* surface = getMainWindowComponent();
    auto* header = findChild<kalmora::MainWindowHeader> (*surface);
    ASSERT_NE (header, nullptr);
    const auto headerBounds = header->getBounds();
    const auto pageBounds = getPage()->getBounds();

    struct Case
    {
        int width, height;
        bool horizontal, vertical;
    };
    // 600 by 400 and the minimum 180 by 136 both need both scroll bars; the full 900 by 680 needs
    // none.
    const Case cases[] { { 600, 400, true, true }, { 180, 136, true, true }, { 900, 680, false, false } };
    for (const auto& row : cases)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height));
        shown.setSize (row.width, row.height);
        // A resize may post work, so the loop is drained before the layout is read.
        ASSERT_TRUE (drainMessages());

        EXPECT_EQ (getContent()->getBounds(), juce::Rectangle<int> (0, 0, row.width, row.height));
        EXPECT_EQ (viewport.getHorizontalScrollBar().isVisible(), row.horizontal);
        EXPECT_EQ (viewport.getVerticalScrollBar().isVisible(), row.vertical);
        // The same surface pointer after each resize shows the content was resized, not rebuilt;
        // the surface keeps its 900 by 680 and its children keep their bounds.
        EXPECT_EQ (getMainWindowComponent(), surface) << "the content is not rebuilt";
        EXPECT_EQ (surface->getBounds().withPosition (0, 0), juce::Rectangle<int> (0, 0, 900, 680));
        EXPECT_EQ (header->getBounds(), headerBounds);
        EXPECT_EQ (getPage()->getBounds(), pageBounds);
    }

    // Scrolled to the far corner, the surface's bottom right shows at the window's.
    shown.setSize (600, 400);
    // The requested position lies past the end of the surface; the view area nonetheless ends
    // exactly at the surface's far corner.
    viewport.setViewPosition (900, 680);
    const auto visible = viewport.getViewArea();
    EXPECT_EQ (visible.getRight(), 900);
    EXPECT_EQ (visible.getBottom(), 680);
}

// The background's noise for each theme: the light scheme has the dark specks and the dark scheme
// the light ones; System follows the desktop.
TEST_F (MainWindowTest, TheBackgroundNoiseFollowsTheTheme)
{
    // juce::Image equality compares the shared image data, not the pixels, so the checks below
    // pass only when the texture is the very image the cache holds for that resource.
    const auto darkSpecks = juce::ImageCache::getFromMemory (BinaryData::noisedark_png, BinaryData::noisedark_pngSize);
    const auto lightSpecks =
        juce::ImageCache::getFromMemory (BinaryData::noiselight_png, BinaryData::noiselight_pngSize);
    ASSERT_TRUE (darkSpecks.isValid());
    ASSERT_TRUE (lightSpecks.isValid());

    EXPECT_EQ (kalmora::getNoiseTexture (Role::Light), darkSpecks);
    EXPECT_EQ (kalmora::getNoiseTexture (Role::Dark), lightSpecks);
    // System has no texture of its own, and neither does a role value outside the known ones.
    EXPECT_TRUE (kalmora::getNoiseTexture (Role::System).isNull());
    EXPECT_TRUE (kalmora::getNoiseTexture (static_cast<Role> (7)).isNull());

    struct Case
    {
        Role role;
        bool desktopIsDark;
        bool expectDarkSurface;
    };
    // Light and Dark ignore the desktop; System is dark exactly when the desktop is.
    const Case cases[] = {
        { Role::Light, false, false }, { Role::Light, true, false },   { Role::Dark, false, true },
        { Role::Dark, true, true },    { Role::System, false, false }, { Role::System, true, true },
    };

    answerConsent();
    open();

    for (const auto& row : cases)
    {
        const auto name = kalmora::ColourScheme::getName (row.role) + (row.desktopIsDark ? " on a dark desktop" : "");
        SCOPED_TRACE (name.toStdString());
        // The desktop is set before the scheme, and the loop is drained so any posted rebuild has
        // run before the background is captured.
        darkMode.setDarkModeActive (row.desktopIsDark);
        model.setColourScheme (row.role);
        ASSERT_TRUE (drainMessages());

        auto& background = getContent()->getBackground();
        const auto snapshot = testsupport::snapshotOf (background);

        // What the background should show: colour id 0 with the expected noise tiled over it.
        const auto texture = row.expectDarkSurface ? lightSpecks : darkSpecks;
        // The background's colour id 0, looked up through its parents; the expected image fills it
        // and tiles the texture from the origin at scale 1 on top.
        const auto surface = background.findColour (0, true);
        juce::Image expected (juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true);
        {
            juce::Graphics g (expected);
            g.fillAll (surface);
            g.setTiledImageFill (texture, 0, 0, 1.0f);
            g.fillAll();
        }

        int differing = 0;
        std::optional<juce::Point<int>> firstDifference;
        // Each pixel is compared; only the count and the first difference in row order are kept,
        // to keep the failure message short.
        for (int y = 0; y < snapshot.getHeight(); ++y)
            for (int x = 0; x < snapshot.getWidth(); ++x)
                if (snapshot.getPixelAt (x, y) != expected.getPixelAt (x, y))
                {
                    ++differing;
                    if (! firstDifference)
                        firstDifference = juce::Point<int> (x, y);
                }
        EXPECT_EQ (differing, 0) << "first at " << (firstDifference ? firstDifference->toString() : juce::String())
                                 << " of a " << snapshot.getWidth() << " x " << snapshot.getHeight() << " background";

        // And the surface itself is the theme's.
        EXPECT_EQ (surface.getPerceivedBrightness() < 0.5f, row.expectDarkSurface)
            << testsupport::describeColour (surface);
    }
}

// Pictures of the whole window with no device, to be looked at: build/snapshots/main-window-*.png.
TEST_F (MainWindowTest, LeavesPicturesOfBothThemes)
{
    answerConsent();
    open();

    for (const auto role : { Role::Light, Role::Dark })
    {
        model.setColourScheme (role);
        ASSERT_TRUE (drainMessages());
        // A scheme change rebuilds the content, so the test waits for the new content to show a
        // page before capturing it.
        ASSERT_TRUE (pumpUntil ([this] { return getPage() != nullptr; }, "the rebuilt content shows a page"));

        // The file name ends in the lower-cased scheme name, one picture per scheme.
        const auto name = "main-window-" + kalmora::ColourScheme::getName (role).toLowerCase();
        const auto picture = snapshotToFile (*getContent(), name);
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
        EXPECT_TRUE (testsupport::getSnapshotFolder().getChildFile (name + ".png").existsAsFile());
    }
}

TEST_F (MainWindowTest, AThemeChangeRebuildsTheContentOnce)
{
    answerConsent();
    model.setColourScheme (Role::Light);
    open();
    // Made after the window opened, the watcher counts only contents set from here on, so the
    // expected 1 is the rebuild alone.
    const ContentWatcher watcher (*window);
    const juce::Component::SafePointer<juce::Component> before (getContent());
    const juce::Component::SafePointer<juce::Component> pageBefore (getPage());

    model.setColourScheme (Role::Dark);
    // Right after the setter the content is unchanged: the rebuild is posted, not done in the
    // call.
    EXPECT_EQ (getContent(), before.getComponent()) << "the rebuild waits for the message loop";
    ASSERT_TRUE (drainMessages());

    EXPECT_EQ (watcher.getNumContentsSet(), 1);
    // The SafePointers going null show that the old content and its page were deleted.
    EXPECT_EQ (before.getComponent(), nullptr) << "the old content is deleted";
    EXPECT_EQ (pageBefore.getComponent(), nullptr) << "and its page with it";
    ASSERT_NE (getContent(), nullptr);
    EXPECT_TRUE (pumpUntil ([this] { return getPage() != nullptr; }, "the new content shows a page"));
    EXPECT_EQ (getContent()->getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    EXPECT_NE (findPage<kalmora::DeviceDisconnectedPanel>(), nullptr);
}

// Every paint of the background would be a question to the desktop: a chosen Light or Dark asks none,
// from the window's building on.
TEST_F (MainWindowTest, OnlyTheSystemSchemeAsksTheDesktop)
{
    answerConsent();
    for (const auto role : { Role::Light, Role::Dark, Role::System })
    {
        SCOPED_TRACE (kalmora::ColourScheme::getName (role).toStdString());
        // Each role gets a fresh window built with that scheme, and the question count is reset
        // before building, so every question from building on is counted.
        window.reset();
        model.setColourScheme (role);
        darkMode.resetNumQuestions();
        open();
        // Ten captures paint the background ten times.
        for (int frame = 0; frame < 10; ++frame)
            testsupport::snapshotOf (*getContent());
        // The scheme switches away and back: Light goes to Dark, and Dark and System go to Light.
        model.setColourScheme (role == Role::Light ? Role::Dark : Role::Light);
        ASSERT_TRUE (drainMessages());
        const auto questionsWhileChosen = darkMode.getNumQuestions();
        model.setColourScheme (role);
        ASSERT_TRUE (drainMessages());
        for (int frame = 0; frame < 10; ++frame)
            testsupport::snapshotOf (*getContent());

        // For System, returning to it and painting must ask more questions; for Light and Dark no
        // question is asked at all, even while the other chosen scheme was in use.
        if (role == Role::System)
            EXPECT_GT (darkMode.getNumQuestions(), questionsWhileChosen);
        else
            EXPECT_EQ (darkMode.getNumQuestions(), 0);
    }
}

TEST_F (MainWindowTest, DarkModeRebuildsOnlyWhileTheSchemeFollowsTheSystem)
{
    answerConsent();
    open();

    for (const auto role : { Role::System, Role::Light, Role::Dark })
    {
        SCOPED_TRACE (kalmora::ColourScheme::getName (role).toStdString());
        model.setColourScheme (role);
        ASSERT_TRUE (drainMessages());

        // Made after the scheme change has settled, so it counts only what the dark-mode flip
        // causes.
        const ContentWatcher watcher (*window);
        // Flipping the current state ensures the desktop really changes.
        darkMode.setDarkModeActive (! darkMode.isDarkModeActive());
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (watcher.getNumContentsSet(), role == Role::System ? 1 : 0);
    }
}

TEST_F (MainWindowTest, ARebuildPostedAsTheWindowGoesDoesNothing)
{
    answerConsent();
    open();

    // Both changes post rebuilds, and the window is destroyed before either runs.
    model.setColourScheme (Role::Dark);
    darkMode.setDarkModeActive (! darkMode.isDarkModeActive());
    window.reset();

    // The posted rebuilds run now and find no window; under the address sanitizer a touch of the
    // deleted window would end the run.
    ASSERT_TRUE (drainMessages());
    // No window is left on the desktop after the posted rebuilds have run.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
}

// Stands in for the running application: the framework lets only its own main create one, so the
// test names a factory first.
class RecordingApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "recording"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    // Each quit request from the system is counted, so the test can see that closing asked for
    // one.
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

TEST_F (MainWindowTest, CloseAsksTheApplicationToQuitAndKeepsTheWindow)
{
    answerConsent();
    auto& shown = open();

    // Without an application object there is nobody to ask.
    ASSERT_EQ (juce::JUCEApplication::getInstance(), nullptr);
    shown.closeButtonPressed();
    EXPECT_TRUE (shown.isShowing());

    const auto previousFactory = juce::JUCEApplicationBase::createInstance;
    // The replaced factory is restored after the application is destroyed, so later tests see the
    // previous one.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    {
        RecordingApplication application;
        shown.closeButtonPressed();
        EXPECT_EQ (application.quitRequests, 1);
        // Exactly one quit request per press, and the window is still showing afterwards.
        EXPECT_TRUE (shown.isShowing()) << "the application's shut-down destroys the window, not the close";
    }
    juce::JUCEApplicationBase::createInstance = previousFactory;
}

// The application saves the analytics on the display's loss through the window for as long as they
// exist: it hears of them before the window first shows (showing it makes display round trips), and
// once they have gone, after the pages (which go first in the destructor), whichever way they go.
TEST_F (MainWindowTest, TellsItsWatcherWhileItsAnalyticsExist)
{
    // Two runs: false only destroys the window; true releases the analytics explicitly, twice,
    // before destroying it.
    for (const bool releasedFirst : { false, true })
    {
        SCOPED_TRACE (releasedFirst ? "released, then destroyed" : "destroyed");
        answerConsent();

        kalmora::MainWindow* made = nullptr;
        bool shownWhenMade = true;
        int released = 0;
        bool pagesGone = false;
        window = std::make_unique<kalmora::MainWindow> (
            "Kalmora Zez", model, dispatcher, darkMode,
            kalmora::MainWindow::AnalyticsWatcher {
                .made =
                    [&] (kalmora::MainWindow& being)
                    {
                        made = &being;
                        // Records whether the window already had content or was visible when it
                        // announced itself; the test expects neither.
                        shownWhenMade = being.isVisible() || being.getContentComponent() != nullptr;
                    },
                .released =
                    [&]
                    {
                        ++released;
                        // Records whether the content was already gone when the release was
                        // reported.
                        pagesGone = made->getContentComponent() == nullptr;
                    } });

        // The announcement comes during construction and passes the window being built.
        EXPECT_EQ (made, window.get());
        EXPECT_FALSE (shownWhenMade) << "told only once the window had content or was visible";
        EXPECT_EQ (released, 0);

        if (releasedFirst)
        {
            window->releaseAnalytics();
            EXPECT_EQ (released, 1);
            EXPECT_FALSE (pagesGone) << "the window stays as it was";
            // A second release reports nothing: the count stays at 1 here and after destruction.
            window->releaseAnalytics();
        }
        window.reset();

        EXPECT_EQ (released, 1);
        // Destroying the window reports the release only if it had not happened yet, and then
        // after the content is gone; an explicit release leaves the content in place.
        EXPECT_EQ (pagesGone, ! releasedFirst);
    }
}

TEST_F (MainWindowTest, TheAnalyticsSessionFollowsTheActiveWindow)
{
    answerConsent();
    auto& shown = open();
    auto& analytics = shown.getAnalyticsController();

    // Consent is granted so that a session is able to run.
    model.getAnalytics().setConsent (Consent::granted);

    // Another window takes the focus, then the main window takes it back.
    juce::DocumentWindow other ("other", juce::Colours::grey, 0, true);
    other.setBounds (40, 40, 200, 100);
    other.setVisible (true);

    // Two rounds check that a session ended by losing the focus starts again on regaining it, and
    // more than once.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        other.toFront (true);
        ASSERT_TRUE (pumpUntil ([&] { return ! shown.isActiveWindow(); }, "the main window is inactive"));
        EXPECT_FALSE (analytics.isSessionRunning());

        shown.toFront (true);
        ASSERT_TRUE (pumpUntil ([&] { return shown.isActiveWindow(); }, "the main window is active"));
        EXPECT_TRUE (analytics.isSessionRunning());
    }
}

} // namespace
