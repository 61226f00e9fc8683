// The preamp panel: which view it holds, how it swaps views, and how it lifts itself into the window's
// lightbox while its preamp runs auto gain.
#include <preamp/AdvancedPreampControls.h>
#include <preamp/MainPreampControls.h>
#include <preamp/PreampPanel.h>

#include <localisation/Localisation.h>
#include <widgets/Lightbox.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kalmora::AdvancedPreampControls;
using kalmora::MainPreampControls;
using kalmora::PreampPanel;
using kalmora::PreampRole;

const juce::Rectangle<int> panelBounds { 30, 50, 405, 360 };

// Each test gets a model and a connected device from the base fixture, and builds its own window
// when it needs one; the raw lightbox pointer below is only meaningful once a window has been
// built.
class PreampPanelTest : public testsupport::UiTest
{
protected:
    void SetUp() override
    {
        // The look and feel is installed before any panel is built, so panels built in the test
        // find it from the start.
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        connectKalmoraTwo();
    }

    // The window and every panel in it go here, before the base fixture's own teardown runs.
    void TearDown() override { window.reset(); }

    /** A window as the main window has it: the page's panel below a lightbox laid over everything. */
    PreampPanel& openWithLightbox (PreampRole role)
    {
        // 900 by 680 leaves room for the 405 by 360 panel at (30, 50), with space to spare on
        // every side.
        window = std::make_unique<testsupport::TestWindow> (900, 680);
        auto& panel = window->add (std::make_unique<PreampPanel> (model, role), panelBounds);
        // The lightbox is added after the panel, so it lies above the panel in the content's child
        // order and can take the panel in over everything else.
        addLightbox();
        return panel;
    }

    /** Over everything, hidden until something is lifted, as the window content has it. */
    void addLightbox()
    {
        // Covers the whole 900 by 680 content, so whatever it takes in can stay at the same screen
        // position.
        lightbox = &window->add (std::make_unique<kalmora::Lightbox>(), { 0, 0, 900, 680 });
        lightbox->setVisible (false);
    }

    // Screen positions are compared instead of bounds, because lifting the panel changes its
    // parent and so the coordinates its bounds are given in.
    static juce::Point<int> screenPositionOf (const juce::Component& component)
    {
        return component.getScreenPosition();
    }

    // Owns the panels and the lightbox; resetting it deletes them all.
    std::unique_ptr<testsupport::TestWindow> window;
    // Points into the window; it is null until addLightbox runs and must not be used once the
    // window is reset.
    kalmora::Lightbox* lightbox = nullptr;
};

TEST_F (PreampPanelTest, ShowsTheEditViewExactlyWhileItsPreampFlagsItVisibleFromConstructionOn)
{
    struct Case
    {
        bool editVisible;
        bool expectEditView;
    };
    // One case per flag value; each builds its panel only after the flag is written, so the view
    // is chosen by the constructor and not by a later change.
    for (const auto& [editVisible, expectEditView] : { Case { false, false }, Case { true, true } })
    {
        SCOPED_TRACE (editVisible);
        model.setEnhanceEditPanelVisibility (PreampRole::host, editVisible);
        PreampPanel panel (model, PreampRole::host);
        auto* controls = panel.getPreampControls();
        ASSERT_NE (controls, nullptr);
        // Exactly one of the two casts may succeed: the edit view when the flag is set, the main
        // view when it is not.
        EXPECT_EQ (dynamic_cast<AdvancedPreampControls*> (controls) != nullptr, expectEditView);
        EXPECT_EQ (dynamic_cast<MainPreampControls*> (controls) != nullptr, ! expectEditView);
        // The view must be a child of the panel itself, not of some other component.
        EXPECT_EQ (controls->getParentComponent(), &panel);
    }
}

TEST_F (PreampPanelTest, ItsOwnEditFlagBuildsAFreshViewWithTheOldBoundsAndFocusTheOtherPreampsChangesNothing)
{
    auto& panel = openWithLightbox (PreampRole::host);
    // Gives the content keyboard focus, so the test can see whether focus is handed on to the new
    // view when the old one is deleted.
    window->getContent().toFront (true);
    // A SafePointer becomes null once its component is deleted, so the test can see the deletion
    // without holding a dangling pointer.
    const juce::Component::SafePointer<juce::Component> first = panel.getPreampControls();
    ASSERT_EQ (first->getBounds(), panel.getLocalBounds());

    model.setEnhanceEditPanelVisibility (PreampRole::guest, true);
    EXPECT_EQ (panel.getPreampControls(), first.getComponent()) << "the guest's flag is not this panel's";

    // The host's own flag deletes the main view and builds the edit view in its place, with the
    // same bounds.
    model.setEnhanceEditPanelVisibility (PreampRole::host, true);
    EXPECT_EQ (first, nullptr) << "the main controls are deleted";
    auto* edit = dynamic_cast<AdvancedPreampControls*> (panel.getPreampControls());
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->getBounds(), panel.getLocalBounds());
    // Passing true also counts focus held by one of the view's children.
    EXPECT_TRUE (edit->hasKeyboardFocus (true));

    // Writing the same value again still builds a new view of the same kind.
    const juce::Component::SafePointer<juce::Component> second = edit;
    // This notifies the listeners without changing the value; the panel still rebuilds, so it
    // rebuilds on any notice of the property and does not compare the old value with the new one.
    model.findPreampTree (PreampRole::host).sendPropertyChangeMessage ("enhanceEditIsVisible");
    EXPECT_EQ (second, nullptr);
    EXPECT_NE (dynamic_cast<AdvancedPreampControls*> (panel.getPreampControls()), nullptr);
}

TEST_F (PreampPanelTest, EditAndCloseEditDeleteTheViewWhoseButtonIsClicking)
{
    auto& panel = openWithLightbox (PreampRole::guest);
    window->getContent().toFront (true);
    auto* mainControls = dynamic_cast<MainPreampControls*> (panel.getPreampControls());
    ASSERT_NE (mainControls, nullptr);
    const juce::Component::SafePointer<juce::Component> watchedMain = mainControls;

    // The view's own button starts the swap, so that view is deleted while its click handling is
    // still running.
    window->click (mainControls->getEnhanceEditButton().getInnerButton());

    EXPECT_EQ (watchedMain, nullptr);
    EXPECT_TRUE (model.isEnhanceEditPanelVisible (PreampRole::guest));
    auto* edit = dynamic_cast<AdvancedPreampControls*> (panel.getPreampControls());
    ASSERT_NE (edit, nullptr);
    const juce::Component::SafePointer<juce::Component> watchedEdit = edit;
    // Runs what the first swap posted before the second click, so each click's posted work is
    // checked separately.
    ASSERT_TRUE (drainMessages());

    window->click (edit->getHeader().getCloseButton().getInnerButton());

    EXPECT_EQ (watchedEdit, nullptr);
    EXPECT_FALSE (model.isEnhanceEditPanelVisible (PreampRole::guest));
    EXPECT_NE (dynamic_cast<MainPreampControls*> (panel.getPreampControls()), nullptr);
    // The posted focus tasks of the views that went find nothing to touch.
    EXPECT_TRUE (drainMessages());
}

TEST_F (PreampPanelTest, AutoGainOnItsPreampLiftsItInPlaceAndItsEndPutsItBackTheOtherPreampsRunDoesNot)
{
    auto& panel = openWithLightbox (PreampRole::host);
    auto* page = &window->getContent();
    // Taken while the panel is still on the page, so it can be compared after the lift and after
    // the panel is put back.
    const auto onScreen = screenPositionOf (panel);

    // A run on the other preamp must leave this panel on the page and the lightbox hidden.
    model.startAutoGain (PreampRole::guest);
    EXPECT_EQ (panel.getParentComponent(), page) << "the guest's run is not this panel's";
    EXPECT_FALSE (lightbox->isVisible());
    model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus {});

    model.startAutoGain (PreampRole::host);
    EXPECT_EQ (panel.getParentComponent(), lightbox);
    EXPECT_EQ (lightbox->getLightboxedComponent(), &panel);
    EXPECT_TRUE (lightbox->isVisible());
    // Lifting moves the panel into the lightbox without moving it on screen.
    EXPECT_EQ (screenPositionOf (panel), onScreen);

    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus {});
    EXPECT_EQ (panel.getParentComponent(), page);
    EXPECT_FALSE (lightbox->isVisible());
    // Putting it back restores the exact bounds it was added with, not only its screen position.
    EXPECT_EQ (panel.getBoundsInParent(), panelBounds);
    EXPECT_EQ (screenPositionOf (panel), onScreen);
}

TEST_F (PreampPanelTest, APanelBuiltDuringARunIsLiftedOnceItIsPlacedInTheWindow)
{
    // The run starts before any window or panel exists, so the panel must notice the run when it
    // is placed and not only when a run starts.
    model.startAutoGain (PreampRole::guest);
    window = std::make_unique<testsupport::TestWindow> (900, 680);
    addLightbox();
    auto panel = std::make_unique<PreampPanel> (model, PreampRole::guest);
    // With no parent yet, the panel has no lightbox to go into.
    EXPECT_FALSE (lightbox->isVisible()) << "not in the window yet";

    // Adding the panel to the window is what sets off the lift.
    auto& placed = window->add (std::move (panel), panelBounds);

    EXPECT_EQ (lightbox->getLightboxedComponent(), &placed);
    // The panel keeps its page position: with the content at (x, y), it sits at (x + 30, y + 50)
    // on screen.
    EXPECT_EQ (placed.getScreenPosition(), window->getContent().getScreenPosition() + panelBounds.getPosition());
}

TEST_F (PreampPanelTest, TitledWithItsPreampsFixedNameInEveryLanguage)
{
    // Installs translations that follow the model's language for as long as this object lives.
    kalmora::Localisation localisation (model);
    for (const auto language : { kalmora::Language::english, kalmora::Language::german })
    {
        SCOPED_TRACE (static_cast<int> (language));
        model.setLanguage (language);
        if (language == kalmora::Language::german)
        {
            // Proves a German translation is really in place, so that the unchanged titles below
            // mean something in the German pass.
            ASSERT_NE (juce::translate ("Mic Level"), "Mic Level") << "German is installed";
        }

        // A new window for each language, so both panels are built under the language being
        // tested.
        window = std::make_unique<testsupport::TestWindow> (900, 680);
        auto& host = window->add (std::make_unique<PreampPanel> (model, PreampRole::host), panelBounds);
        auto& guest =
            window->add (std::make_unique<PreampPanel> (model, PreampRole::guest), panelBounds.translated (435, 0));

        // The accessible titles are expected to be the same in both languages.
        for (const auto& [panel, name] : { std::pair { &host, "Host" }, std::pair { &guest, "Guest" } })
        {
            auto* handler = panel->getAccessibilityHandler();
            ASSERT_NE (handler, nullptr);
            EXPECT_EQ (handler->getTitle(), name);
        }
    }
    // Sets the language back so that later tests start in English.
    model.setLanguage (kalmora::Language::english);
}

TEST_F (PreampPanelTest, DrawsARoundedSurfaceOverADropShadow)
{
    // The panel is placed at (40, 40) with a 40-pixel margin around it, so the pixels just outside
    // its edges can be sampled.
    window = std::make_unique<testsupport::TestWindow> (500, 440);
    auto& panel = window->add (std::make_unique<PreampPanel> (model, PreampRole::host), { 40, 40, 405, 360 });
    // Renders the whole content into an image, the background and the shadow included.
    const auto image = window->getContent().createComponentSnapshot (window->getContent().getLocalBounds());

    // The expected surface colour, looked up through the panel's parents as well.
    const auto surface = panel.findColour (2, true);
    // (40, 40) is the panel's top-left corner exactly, where the rounding cuts the surface away.
    const auto corner = image.getPixelAt (40, 40);
    // (242, 220) is about the middle of the 405 by 360 panel.
    const auto inside = image.getPixelAt (40 + 202, 40 + 180);
    // Three pixels below the panel's bottom edge, at y = 403, where only the shadow can reach.
    const auto belowEdge = image.getPixelAt (40 + 202, 40 + 360 + 3);

    // The surface fills the middle; its rounded corner leaves the background; the shadow darkens
    // what lies just below the panel.
    EXPECT_LT (std::abs (inside.getPerceivedBrightness() - surface.getPerceivedBrightness()), 0.08f);
    // Under half of full alpha: the corner is mostly background, not surface.
    EXPECT_LT (corner.getAlpha(), 128) << "the corner is cut round";
    EXPECT_GT (belowEdge.getAlpha(), 0) << "the drop shadow falls below the panel";
}

} // namespace
