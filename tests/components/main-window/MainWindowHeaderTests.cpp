/*
 * Tests the main window's header row (logo, headphone mute, speaker mute, settings) and its footer
 * against a plain model. Each header test installs the application's look and feel, builds a
 * header over the fixture's model, and either reads its children's visibility, bounds and
 * accessibility, or drives it through clicks and model setters. The table-driven test builds the
 * header either before or after a set-up, so the same expectations check both a header reacting to
 * model changes and one reading state that already exists. Clicks write the model, and model
 * changes set the buttons without reporting a click back.
 */
#include "main-window/MainWindowFooter.h"
#include "main-window/MainWindowHeader.h"

#include <ada/KalmoraProducts.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/ConnectedDevice.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::MainWindowHeader;

class HeaderTest : public testsupport::UiTest
{
protected:
    // The look and feel is built over the fixture's model, so every header in these tests paints
    // with it.
    HeaderTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }
};

/** The device as it is announced, before what it offers is known. */
void addUnknownKalmoraTwo (kalmora::Model& model)
{
    // Only the product id is announced, so the device is present but not yet known; the table row
    // using this expects the mutes to stay hidden.
    testsupport::announceKalmora (model, ada::kalmoraTwoProductId);
}

/** Counts the clicks a button reports: a toggle state set with notification would report one too. */
struct ClickCounter final : kalmora::Button::Listener
{
    // Registers on construction and unregisters in the destructor, holding the button by
    // reference, so a counter must not outlive the button it watches.
    explicit ClickCounter (kalmora::Button& buttonToWatch)
        : button (buttonToWatch)
    {
        button.addListener (*this);
    }

    ~ClickCounter() override { button.removeListener (*this); }

    // Counts every buttonClicked call; the model-change test expects zero here, which holds only
    // if the header sets toggle states without notification.
    void buttonClicked (kalmora::Button&) override { ++clicks; }

    kalmora::Button& button;
    int clicks = 0;
};

TEST_F (HeaderTest, TheMutesShowOnlyWhileTheDeviceIsKnownAndSettingsOnlyWhileItsPageIsClosed)
{
    // One row per situation: a label for the trace, whether the header exists before the set-up
    // runs, the set-up itself, and what the header must then show.
    const struct
    {
        const char* what;
        // True builds the header on an empty model and then runs the set-up, testing its reaction
        // to changes; false runs the set-up first, testing what a newly built header reads from
        // existing state.
        bool buildHeaderFirst;
        std::function<void (kalmora::Model&)> setUp;
        bool mutesShown;
        bool settingsEnabled;
        bool speakerOn;
        // The expected toggle states of the two mutes; only the row built beside a muted device
        // expects them on.
        bool headphoneOn;
    } rows[] {
        { "no device", true, [] (kalmora::Model&) {}, false, true, false, false },
        { "a device not yet known", true, addUnknownKalmoraTwo, false, true, false, false },
        { "a Kalmora One becomes known", true, testsupport::connectKalmoraOne, true, true, false, false },
        { "a Kalmora Two becomes known", true, testsupport::connectKalmoraTwo, true, true, false, false },
        { "built beside a known, muted device", false,
          [] (kalmora::Model& m)
          {
              testsupport::connectKalmoraTwo (m);
              m.setSpeakersMuted (true);
              m.setHeadphonesMuted (true);
          },
          true, true, true, true },
        { "the known device is removed", true,
          [] (kalmora::Model& m)
          {
              testsupport::connectKalmoraTwo (m);
              m.removeDevice();
          },
          false, true, false, false },
        { "built after the device was removed", false,
          [] (kalmora::Model& m)
          {
              testsupport::connectKalmoraTwo (m);
              m.removeDevice();
          },
          false, true, false, false },
        { "the settings page opens", true, [] (kalmora::Model& m) { m.setSettingsPanelVisibility (true); }, false,
          false, false, false },
        { "built while the settings page shows", false, [] (kalmora::Model& m) { m.setSettingsPanelVisibility (true); },
          false, false, false, false },
        { "the settings page closes again", true,
          [] (kalmora::Model& m)
          {
              m.setSettingsPanelVisibility (true);
              m.setSettingsPanelVisibility (false);
          },
          false, true, false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // A fresh model for each row keeps one row's device, mutes and settings page from leaking
        // into the next; the header is scoped to the loop body, so the previous row's header is
        // already destroyed here.
        model = kalmora::Model();
        std::unique_ptr<MainWindowHeader> header;
        if (row.buildHeaderFirst)
            header = std::make_unique<MainWindowHeader> (model);
        row.setUp (model);
        if (! row.buildHeaderFirst)
            header = std::make_unique<MainWindowHeader> (model);

        // Both mutes are checked alike: a hidden mute must also be disabled, and a shown one
        // enabled.
        for (auto* mute : { &header->getSpeakerMuteButton(), &header->getHeadphoneMuteButton() })
        {
            EXPECT_EQ (mute->isVisible(), row.mutesShown);
            EXPECT_EQ (mute->isEnabled(), row.mutesShown);
        }
        EXPECT_EQ (header->getSpeakerMuteButton().getToggleState(), row.speakerOn);
        EXPECT_EQ (header->getHeadphoneMuteButton().getToggleState(), row.headphoneOn);
        // The settings button stays visible in every row and is disabled only while the settings
        // page shows.
        EXPECT_EQ (header->getSettingsButton().isEnabled(), row.settingsEnabled);
        EXPECT_TRUE (header->getLogo().isVisible());
        EXPECT_TRUE (header->getSettingsButton().isVisible());
    }
}

TEST_F (HeaderTest, TheRowAt840By30GivesEachButton30By30AfterAFivePixelGapAndTheLogoTheRest)
{
    MainWindowHeader header (model);
    // The position of the header itself does not matter to the children, whose bounds are relative
    // to it.
    header.setBounds (30, 30, 840, 30);

    // Hidden mutes keep their places.
    EXPECT_FALSE (header.getHeadphoneMuteButton().isVisible());
    // Worked from the right: settings takes 810 to 840, a 5-pixel gap leaves speaker at 775,
    // another gap leaves headphones at 740, and the logo takes 0 to 735; its height of 24 in a row
    // of 30 leaves 3 above and below.
    EXPECT_EQ (header.getLogo().getBounds(), juce::Rectangle<int> (0, 3, 735, 24));
    EXPECT_EQ (header.getHeadphoneMuteButton().getBounds(), juce::Rectangle<int> (740, 0, 30, 30));
    EXPECT_EQ (header.getSpeakerMuteButton().getBounds(), juce::Rectangle<int> (775, 0, 30, 30));
    EXPECT_EQ (header.getSettingsButton().getBounds(), juce::Rectangle<int> (810, 0, 30, 30));
}

TEST_F (HeaderTest, IdsTitlesAndFocusOrderRunFromTheLogoToSettings)
{
    MainWindowHeader header (model);

    // Only the two mutes carry component IDs; the logo and the settings button have empty ones.
    EXPECT_EQ (header.findChildWithID ("headphoneMuteButton"), &header.getHeadphoneMuteButton());
    EXPECT_EQ (header.findChildWithID ("speakerMuteButton"), &header.getSpeakerMuteButton());
    EXPECT_EQ (header.getLogo().getComponentID(), "");
    EXPECT_EQ (header.getSettingsButton().getComponentID(), "");

    const struct
    {
        juce::Component& child;
        juce::Component& accessible;
        const char* title;
        int focusOrder;
    } rows[] {
        { header.getLogo(), header.getLogo(), "Kalmora Zez Logo", 1 },
        { header.getHeadphoneMuteButton(), header.getHeadphoneMuteButton().getInnerButton(), "Headphone Mute", 2 },
        { header.getSpeakerMuteButton(), header.getSpeakerMuteButton().getInnerButton(), "Speaker Mute", 3 },
        { header.getSettingsButton(), header.getSettingsButton().getInnerButton(), "Settings", 4 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.title);
        EXPECT_EQ (row.accessible.getTitle(), row.title);
        EXPECT_EQ (row.child.getExplicitFocusOrder(), row.focusOrder);
    }

    // Icons only: no button shows a text.
    EXPECT_EQ (header.getSettingsButton().getText(), "");
    EXPECT_EQ (header.getHeadphoneMuteButton().getText(), "");
    EXPECT_TRUE (header.getLogo().getWantsKeyboardFocus());
    EXPECT_EQ (header.getLogo().getPlacement(), juce::RectanglePlacement (juce::RectanglePlacement::xLeft));
    // The settings button shows an icon child instead of text.
    EXPECT_NE (header.getSettingsButton().findChildWithID (kalmora::Button::ChildComponentIds::icon), nullptr);
}

TEST_F (HeaderTest, AMuteClickWritesTheModelAndAModelChangeSetsTheButtonWithoutEcho)
{
    // A known device makes the mutes visible and enabled, so the clicks below reach them.
    connectKalmoraTwo();
    testsupport::TestWindow window (840, 30);
    auto& header = window.add (std::make_unique<MainWindowHeader> (model), { 0, 0, 840, 30 });
    auto& headphones = header.getHeadphoneMuteButton();
    auto& speakers = header.getSpeakerMuteButton();

    // Each click toggles: the first mutes headphones and the second unmutes them, and the model
    // follows each time.
    window.click (headphones);
    EXPECT_TRUE (model.headphonesMuted());
    EXPECT_TRUE (headphones.getToggleState());
    window.click (headphones);
    EXPECT_FALSE (model.headphonesMuted());
    window.click (speakers);
    EXPECT_TRUE (model.speakersMuted());

    // The counters and recorder are attached only after the clicks, and the recorder's log is
    // emptied, so they see nothing but the two model setters below.
    ClickCounter headphoneClicks (headphones);
    ClickCounter speakerClicks (speakers);
    testsupport::RecordingModelListener recorder (model);
    recorder.calls.clear();

    model.setHeadphonesMuted (true);
    model.setSpeakersMuted (false);

    EXPECT_TRUE (headphones.getToggleState());
    EXPECT_FALSE (speakers.getToggleState());
    EXPECT_EQ (headphoneClicks.clicks, 0);
    EXPECT_EQ (speakerClicks.clicks, 0);
    // Exactly one notification per setter: had a button reacted to its new state by writing the
    // model again, a further call would appear.
    EXPECT_EQ (recorder.calls,
               (std::vector<std::string> { "modelHeadphonesMutedChanged()", "modelSpeakersMutedChanged()" }));
}

TEST_F (HeaderTest, SettingsOpensItsPageAndTheHeaderTakesTheFocusWhenThePageCloses)
{
    testsupport::TestWindow window (840, 30);
    auto& header = window.add (std::make_unique<MainWindowHeader> (model), { 0, 0, 840, 30 });
    auto& settings = header.getSettingsButton();

    // Opening the page disables its own button, so it cannot be pressed again while the page
    // shows.
    window.click (settings);
    EXPECT_TRUE (model.isSettingsPanelVisible());
    EXPECT_FALSE (settings.isEnabled());

    // Something outside the header holds the focus while the page shows.
    juce::Component elsewhere;
    // A focusable component inside the window's content but outside the header, placed below the
    // header's 30-pixel row.
    elsewhere.setWantsKeyboardFocus (true);
    window.getContent().addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 40, 10, 10);
    ASSERT_TRUE (window.focus (elsewhere));

    // Closing the page re-enables settings and moves the focus into the header, taking it away
    // from the other component.
    model.setSettingsPanelVisibility (false);
    EXPECT_TRUE (settings.isEnabled());
    EXPECT_TRUE (header.hasKeyboardFocus (true));
    EXPECT_FALSE (elsewhere.hasKeyboardFocus (false));

    // The component is a local declared after the window, so it is destroyed before the window; it
    // is taken out of the content here first.
    window.getContent().removeChildComponent (&elsewhere);
}

TEST_F (HeaderTest, RemovingTheDeviceHidesAFocusedMuteButton)
{
    connectKalmoraTwo();
    testsupport::TestWindow window (840, 30);
    auto& header = window.add (std::make_unique<MainWindowHeader> (model), { 0, 0, 840, 30 });
    auto& headphones = header.getHeadphoneMuteButton();
    // The focus is put on the inner button, the part that takes keyboard focus.
    ASSERT_TRUE (window.focus (headphones.getInnerButton()));

    // Losing the device must hide and disable the mute and move the focus off it.
    model.removeDevice();

    EXPECT_FALSE (headphones.isVisible());
    EXPECT_FALSE (headphones.isEnabled());
    EXPECT_FALSE (headphones.hasKeyboardFocus (true));
}

TEST_F (HeaderTest, TheFooterCentresTheMakersLogoAtTheRightAtTheLookAndFeelsHeight)
{
    // The footer finds its painter once it is in a tree.
    juce::Component parent;
    // Without a parent the footer cannot find its painter, so it is added to one before its bounds
    // are set.
    kalmora::MainWindowFooter footer;
    parent.addAndMakeVisible (footer);
    footer.setBounds (0, 0, 840, 60);

    const auto& logo = footer.getLogo();
    EXPECT_EQ (footer.findChildWithID ("logo"), &logo);
    EXPECT_EQ (logo.getTitle(), "Trelvane Logo");
    EXPECT_EQ (logo.getPlacement(), juce::RectanglePlacement (juce::RectanglePlacement::xRight));
    // The logo spans the full width, placed at the right; its height of 20 is centred in the
    // 60-pixel footer, leaving 20 above and 20 below.
    EXPECT_EQ (logo.getBounds(), juce::Rectangle<int> (0, 20, 840, 20));
}

} // namespace
