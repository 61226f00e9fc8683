/*
 * Tests the Enhance edit view, AdvancedPreampControls, in a test window: closing it, restoring a
 * preset from the keyboard, what accessibility exposes, and how it looks in each theme.
 * EditViewHolder sets the role's edit flag, creates the view and listens to the model. When the
 * flag for its role goes false, it resets the view inside the model callback, so a close click
 * destroys the very view whose button was clicked. The fixture's connect attaches a Kalmora One or
 * Two, then asks for four preset models per preamp; every test calls it before building a holder.
 * collect and accessibleElements flatten the window's accessibility tree for searching.
 */
#include "preamp/AdvancedPreampControls.h"

#include <base-components/Colours.h>
#include <widgets/LookAndFeel.h>
#include <widgets/SurfaceGradient.h>

#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace
{

using kalmora::PreampRole;
using kalmora::enhance::EqBand;

/** Stands where the preamp panel stands: a card showing the edit view while the role's edit flag is set
    and deleting it at once, inside the model's callback, when the flag is cleared.
    Message thread; owned by the test window. */
class EditViewHolder : public juce::Component, private kalmora::Model::Listener
{
public:
    EditViewHolder (const kalmora::Model& modelToUse, PreampRole roleToUse)
        : model (modelToUse)
        , role (roleToUse)
    {
        model.setEnhanceEditPanelVisibility (role, true);
        view = std::make_unique<kalmora::AdvancedPreampControls> (model, role);
        addAndMakeVisible (*view);
        model.addListener (*this);
    }

    ~EditViewHolder() override { model.removeListener (*this); }

    kalmora::AdvancedPreampControls* getView() const noexcept { return view.get(); }

    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (kalmora::createSurfaceGradient (*this));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    }

    void resized() override
    {
        // The view is null after a close, so a later resize has nothing to place.
        if (view != nullptr)
            view->setBounds (getLocalBounds());
    }

private:
    // Ignores other roles and a flag that is still set; otherwise it drops the view at once,
    // without waiting for the message loop.
    void modelEnhanceEditPanelVisibilityChanged (PreampRole changedRole) override
    {
        if (changedRole == role && ! model.isEnhanceEditPanelVisible (role))
            view.reset();
    }

    // The holder's own Model object, built from the one passed in; all of the holder's model calls
    // go through this member.
    kalmora::Model model;
    PreampRole role;
    std::unique_ptr<kalmora::AdvancedPreampControls> view;
};

// The size of a preamp panel on a Kalmora Two page, and of the One's single panel.
const juce::Rectangle<int> panelBounds { 0, 0, 405, 294 };

class EnhanceEditWindowTest : public testsupport::UiTest
{
protected:
    EnhanceEditWindowTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    void connect (bool kalmoraTwo)
    {
        kalmoraTwo ? connectKalmoraTwo() : connectKalmoraOne();
        // As the device side does: each preset's model once, filling the trees.
        for (const auto role : model.getPreampRoles())
            for (int index = 0; index < 4; ++index)
                model.getEnhancePresetModel (role, index);
    }

    // Appends the handler, then its descendants recursively, parent before children.
    static void collect (juce::AccessibilityHandler& handler, std::vector<juce::AccessibilityHandler*>& all)
    {
        all.push_back (&handler);
        for (auto* child : handler.getChildren())
            collect (*child, all);
    }

    std::vector<juce::AccessibilityHandler*> accessibleElements (testsupport::TestWindow& window)
    {
        std::vector<juce::AccessibilityHandler*> all;
        for (auto* handler : window.getAccessibleElements())
            collect (*handler, all);
        return all;
    }
};

TEST_F (EnhanceEditWindowTest, CloseEditClearsTheFlagAndTheViewItsButtonBelongsToIsDeletedInsideTheClick)
{
    connect (true);
    // Two panels side by side: Host at x 0 and Guest at x 405.
    testsupport::TestWindow window (panelBounds.getWidth() * 2, panelBounds.getHeight());
    auto& host = window.add (std::make_unique<EditViewHolder> (model, PreampRole::host), panelBounds);
    auto& guest = window.add (std::make_unique<EditViewHolder> (model, PreampRole::guest),
                              panelBounds.withX (panelBounds.getWidth()));

    window.click (host.getView()->getHeader().getCloseButton());

    // Checked straight after the click, with no message pumping: only the Host view and flag are
    // gone, and the Guest's remain.
    EXPECT_EQ (host.getView(), nullptr);
    EXPECT_FALSE (model.isEnhanceEditPanelVisible (PreampRole::host));
    ASSERT_NE (guest.getView(), nullptr);
    EXPECT_TRUE (model.isEnhanceEditPanelVisible (PreampRole::guest)) << "the other preamp";

    // Whatever the click left posted finds nothing of the view.
    ASSERT_TRUE (drainMessages());
    // The Guest view's button is looked up only now, and it closes the same way.
    window.click (guest.getView()->getHeader().getCloseButton());
    EXPECT_EQ (guest.getView(), nullptr);
    ASSERT_TRUE (drainMessages());
}

TEST_F (EnhanceEditWindowTest, RestoringWithTheKeyboardHandsTheFocusFromTheDisabledButtonToTheDropdown)
{
    connect (false);
    testsupport::TestWindow window (panelBounds.getWidth(), panelBounds.getHeight());
    auto& holder = window.add (std::make_unique<EditViewHolder> (model, PreampRole::host), panelBounds);
    auto& body = holder.getView()->getBody();
    auto& restore = body.getPresetControls().getResetButton();
    auto& dropdown = body.getPresetControls().getDropdown();

    // Moving Bass to -4 with a synchronous notification takes it off the preset and enables
    // Restore.
    body.getSliderGroup()->getEqStrip (EqBand::bass).getSlider().setValue (-4.0, juce::sendNotificationSync);
    ASSERT_TRUE (restore.isEnabled());

    // Brings the window content to the front with keyboard focus before the button itself is
    // focused.
    window.getContent().toFront (true);
    ASSERT_TRUE (window.focus (restore.getInnerButton()));
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey)));
    // Waits until Restore has disabled itself. The focus must then be on the dropdown's box rather
    // than lost along with the disabled button.
    ASSERT_TRUE (pumpUntil ([&] { return ! restore.isEnabled(); }, "the restore"));

    EXPECT_TRUE (dropdown.getBox().hasKeyboardFocus (false));
    // After the restore, Bass is back at 2.5.
    EXPECT_NEAR (body.getSliderGroup()->getEqStrip (EqBand::bass).getSlider().getValue(), 2.5, 1.0e-9);
}

TEST_F (EnhanceEditWindowTest, AssistiveTechnologyFindsTheControlsByTitleAndNoneOfTheLabels)
{
    connect (true);
    testsupport::TestWindow window (panelBounds.getWidth(), panelBounds.getHeight());
    auto& holder = window.add (std::make_unique<EditViewHolder> (model, PreampRole::guest), panelBounds);
    // The framework lists only what can take the focus: an edit enables Restore.
    holder.getView()->getBody().getSliderGroup()->getCompressStrip().getSlider().setValue (20.0,
                                                                                           juce::sendNotificationSync);

    std::multiset<juce::String> titles;
    for (auto* handler : accessibleElements (window))
    {
        titles.insert (handler->getTitle());
        // No handler may belong to a trelvane::Label or report the static text role.
        EXPECT_EQ (dynamic_cast<trelvane::Label*> (&handler->getComponent()), nullptr)
            << "a label is exposed: " << handler->getTitle();
        EXPECT_NE (handler->getRole(), juce::AccessibilityRole::staticText) << handler->getTitle();
    }

    // Each of these titles is listed exactly once; a duplicate or a missing control fails.
    for (const auto* title : { "Close edit", "Restore preset defaults", "Enhance", "No Rumble Reduction",
                               "Low Rumble Reduction", "High Rumble Reduction", "Compress", "Bass", "Mid", "Treble" })
        EXPECT_EQ (titles.count (title), 1u) << title;

    EXPECT_EQ (titles.count ("Guest"), 0u) << "the panel names the preamp, not its title label";
    EXPECT_EQ (titles.count ("Rumble Reduction"), 0u) << "the caption";
}

TEST_F (EnhanceEditWindowTest, ScreenshotsOfTheEditViewOnEachPreampInBothThemes)
{
    struct Case
    {
        bool kalmoraTwo;
        PreampRole role;
        kalmora::ColourScheme::Role scheme;
        const char* name;
    };

    const std::vector<Case> cases {
        { false, PreampRole::host, kalmora::ColourScheme::Light, "edit-view-one-host-light" },
        { false, PreampRole::host, kalmora::ColourScheme::Dark, "edit-view-one-host-dark" },
        { true, PreampRole::host, kalmora::ColourScheme::Light, "edit-view-two-host-light" },
        { true, PreampRole::guest, kalmora::ColourScheme::Light, "edit-view-two-guest-light" },
        { true, PreampRole::host, kalmora::ColourScheme::Dark, "edit-view-two-host-dark" },
        { true, PreampRole::guest, kalmora::ColourScheme::Dark, "edit-view-two-guest-dark" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a fresh model, scheme and look-and-feel, so no state carries over
        // between snapshots.
        model = kalmora::Model();
        model.setColourScheme (c.scheme);
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        connect (c.kalmoraTwo);
        model.setPreampEnhanced (c.role, true);
        // Host uses preset index 2 and Guest uses index 3.
        model.setEnhancePresetIndex (c.role, c.role == PreampRole::host ? 2 : 3);

        testsupport::TestWindow window (panelBounds.getWidth(), panelBounds.getHeight());
        auto& holder = window.add (std::make_unique<EditViewHolder> (model, c.role), panelBounds);
        // Pending messages are handled before the snapshot is taken.
        ASSERT_TRUE (drainMessages());
        const auto image = snapshotToFile (holder, c.name);

        auto& body = holder.getView()->getBody();
        auto& rumble = *body.getRumbleReductionControls();
        // The selected option is filled with the equaliser's blue.
        const auto selected = rumble.getRadioGroup().getSelectedIndex();
        ASSERT_GE (selected, 0);
        const auto* button = rumble.getRadioGroup().getButton (selected);
        // Five pixels in from the selected button's left edge, half way down, in holder
        // coordinates. These are image coordinates because the snapshot is of the holder.
        const auto probe = holder.getLocalPoint (button, juce::Point<int> (5, button->getHeight() / 2));
        EXPECT_TRUE (testsupport::pixelIs (image, probe.x, probe.y, kalmora::colours::blue, "the selected option"));

        // The compression fill (from the bottom) is yellow, the equaliser's (from the zero line) blue; both
        // presets lift the mid band by more than 1 dB.
        const auto probeFill =
            [&] (kalmora::EnhanceControlStrip& strip, double value, juce::Colour colour, std::string_view what)
        {
            auto& slider = strip.getSlider();
            // The y at which the value lies on the slider, in slider coordinates.
            const auto y = slider.calculatePositionOfValue (value).y;
            // The track's centre x minus the slider's x gives the track centre in slider
            // coordinates when both sit in the same parent. getLocalPoint then maps the point into
            // the snapshot.
            const auto point = holder.getLocalPoint (
                &slider, juce::Point<int> (strip.getTrack().getBounds().getCentreX() - slider.getX(), y));
            EXPECT_TRUE (testsupport::pixelIs (image, point.x, point.y, colour, what));
        };
        // Probes at 30 on the compress slider and at 1 on the mid band, points both fills are
        // expected to cover.
        probeFill (body.getSliderGroup()->getCompressStrip(), 30.0, kalmora::colours::yellow, "the compression fill");
        probeFill (body.getSliderGroup()->getEqStrip (EqBand::mid), 1.0, kalmora::colours::blue, "the mid fill");
    }
}

} // namespace
