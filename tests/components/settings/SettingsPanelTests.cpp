/*
 * Tests the settings panel: how it stacks its application, device and analytics sections between a
 * header row and a logo strip, how it shrinks them when short, how it lays them out again on
 * device changes, which texts are localised, how its close button removes it from the main window,
 * and what assistive technology sees. Most tests build a panel on the fixture's model with a link
 * handler that does nothing and check bounds after setBounds or setSize. The layout figures used
 * are a 50 pixel top, a 45 pixel bottom strip, 30 pixel side margins and 25 pixel gaps between
 * sections.
 */
#include "settings/SettingsPanel.h"

#include <ada/KalmoraProducts.h>

#include <analytics-components/AnalyticsConsentPanel.h>
#include <localisation/Localisation.h>
#include <main-window/MainWindowComponent.h>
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

using Consent = trelvane::analytics::Model::Consent;
using kalmora::SettingsPanel;

class SettingsPanelTest : public testsupport::UiTest
{
protected:
    // Every test draws with the product look and feel built from the fixture's model.
    SettingsPanelTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    // Looks only at direct children and returns the first settings panel, or null once the panel
    // has been removed.
    static SettingsPanel* findPanel (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* panel = dynamic_cast<SettingsPanel*> (child))
                return panel;
        return nullptr;
    }

    // Maps a part's own bounds into the panel's coordinates, so it also works for parts nested
    // inside sections.
    static juce::Rectangle<int> boundsIn (const juce::Component& panel, const juce::Component& part)
    {
        return panel.getLocalArea (&part, part.getLocalBounds());
    }
};

TEST_F (SettingsPanelTest, TheSectionsLieBetweenTheHeaderAndTheLogoStripThirtyInAndTwentyFiveApart)
{
    SettingsPanel panel (model, [] (const juce::URL&) {});
    panel.setBounds (0, 0, 840, 570);

    // For an 840 by 570 panel: x 30 and width 840 - 60 = 780; y 50 and height 570 - 50 - 45 = 475.
    EXPECT_EQ (panel.getSectionsBounds(), juce::Rectangle<int> (30, 50, 780, 570 - 50 - 45));
    // The logo strip runs 15 pixels in from each side and 35 above the bottom, 20 high, with the
    // image pushed to the right.
    EXPECT_EQ (panel.getLogo().getBounds(), juce::Rectangle<int> (15, 570 - 35, 840 - 30, 20));
    EXPECT_EQ (panel.getLogo().getPlacement(), juce::RectanglePlacement (juce::RectanglePlacement::xRight));
    EXPECT_FALSE (panel.getLogo().isAccessible());

    auto& application = panel.getApplicationSection();
    auto& device = panel.getDeviceSettings();
    auto& analytics = panel.getAnalyticsSection();

    EXPECT_EQ (application.getBounds().getPosition(), juce::Point<int> (30, 50));
    EXPECT_EQ (application.getWidth(), 780);
    // With room to spare the first section gets exactly its minimum height, and each next one
    // starts 25 below the one before.
    EXPECT_EQ (application.getHeight(), application.getMinimumRequiredHeight());
    EXPECT_EQ (device.getY(), application.getBottom() + 25);
    EXPECT_EQ (device.getWidth(), 780);
    EXPECT_EQ (analytics.getY(), device.getBottom() + 25);
    EXPECT_EQ (analytics.getHeight(), analytics.getMinimumRequiredHeight());

    // The header row: the close button flush right inside the panel's header padding.
    auto* close = panel.getPanelHeaderButton();
    ASSERT_NE (close, nullptr);
    EXPECT_LE (close->getBottom(), 40);
    // The close button ends 8 pixels inside the right edge and within the 40 pixel header row.
    EXPECT_EQ (close->getRight(), 840 - 8);
}

TEST_F (SettingsPanelTest, AShortPanelShrinksItsSectionsInsteadOfScrolling)
{
    SettingsPanel panel (model, [] (const juce::URL&) {});
    panel.setBounds (0, 0, 840, 570);
    const auto fullHeight = panel.getApplicationSection().getHeight();

    // Resizing without moving must lay the panel out again.
    panel.setSize (840, 200);

    const auto sections = panel.getSectionsBounds();
    // Top 50 plus bottom 45 leave 200 - 95 = 105 for the sections; they must fit in that without a
    // scroll view.
    EXPECT_EQ (sections, juce::Rectangle<int> (30, 50, 780, 200 - 95));
    EXPECT_LT (panel.getApplicationSection().getHeight(), fullHeight);
    EXPECT_LE (panel.getAnalyticsSection().getBottom(), sections.getBottom());
    EXPECT_EQ (panel.getApplicationSection().getY(), 50);
}

TEST_F (SettingsPanelTest, PartsALittleTooTallTogetherCloseTheirGapsAndKeepTheirHeights)
{
    connectKalmoraTwo();
    SettingsPanel panel (model, [] (const juce::URL&) {});
    panel.setBounds (0, 0, 840, 900);
    auto& application = panel.getApplicationSection();
    auto& device = panel.getDeviceSettings();
    auto& analytics = panel.getAnalyticsSection();
    // Sum of the three minimum heights plus three gaps of 25, as the test counts it.
    const auto needed = application.getMinimumRequiredHeight() + device.getMinimumRequiredHeight()
                        + analytics.getMinimumRequiredHeight() + 3 * 25;

    // Twelve pixels short: each of the three gaps gives four.
    panel.setSize (840, juce::roundToInt (needed) - 12 + 95);

    EXPECT_EQ (application.getHeight(), application.getMinimumRequiredHeight());
    // The device section is allowed a pixel off, as its minimum height is a float and bounds are
    // whole pixels.
    EXPECT_NEAR (device.getHeight(), device.getMinimumRequiredHeight(), 1.0f);
    EXPECT_EQ (analytics.getHeight(), analytics.getMinimumRequiredHeight());
    // Gaps of 25 - 4 = 21, within a pixel for rounding.
    EXPECT_NEAR (device.getY() - application.getBottom(), 21, 1);
    EXPECT_NEAR (analytics.getY() - device.getBottom(), 21, 1);
    EXPECT_LE (analytics.getBottom(), panel.getSectionsBounds().getBottom());
}

TEST_F (SettingsPanelTest, ADeviceAddedDescribedOrRemovedLaysTheSectionsOutAgain)
{
    // Tall enough that nothing shrinks.
    SettingsPanel panel (model, [] (const juce::URL&) {});
    // At 900 high every section keeps its full height, so only placement is checked.
    panel.setBounds (0, 0, 840, 900);

    auto& device = panel.getDeviceSettings();
    auto& analytics = panel.getAnalyticsSection();
    const auto expectStacked = [&]
    {
        EXPECT_EQ (device.getY(), panel.getApplicationSection().getBottom() + 25);
        EXPECT_NEAR (device.getHeight(), device.getMinimumRequiredHeight(), 1.0f);
        EXPECT_EQ (analytics.getY(), device.getBottom() + 25);
        EXPECT_EQ (analytics.getX(), 30);
        EXPECT_EQ (analytics.getWidth(), 780);
    };

    // With no device only the title and the status line: the analytics section follows 25 below.
    expectStacked();
    const auto bottomWithoutDevice = device.getBottom();

    // The three model changes run in this order on one panel: announce, describe, remove.
    const struct
    {
        const char* event;
        std::function<void()> happen;
    } events[] {
        { "added", [&] { testsupport::announceKalmora (model, ada::kalmoraTwoProductId); } },
        { "described",
          [&] { model.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId)); } },
        { "removed", [&] { model.removeDevice(); } },
    };

    for (const auto& e : events)
    {
        SCOPED_TRACE (e.event);
        // Out of place beforehand, so that only a new layout puts them back.
        device.setBounds (0, 0, 1, 1);
        analytics.setBounds (0, 0, 1, 1);

        // Only the model change runs here; the panel must notice it and set the bounds back
        // itself.
        e.happen();

        expectStacked();
        if (std::string (e.event) == "described")
        {
            // A described device shows more lines, so its section reaches lower than with no
            // device.
            EXPECT_GT (device.getBottom(), bottomWithoutDevice);
        }
    }
}

TEST_F (SettingsPanelTest, TheProductAndDeviceNamesStayEnglishInGerman)
{
    // Localisation is created before the language switch so the switch has a translator to use.
    kalmora::Localisation localisation (model);
    model.setLanguage (kalmora::Language::german);
    connectKalmoraTwo();

    SettingsPanel panel (model, [] (const juce::URL&) {});
    panel.setBounds (0, 0, 840, 570);

    // Product names stay in English while the surrounding text is German.
    EXPECT_EQ (panel.getApplicationSection().getTitleLabel().getText(), "Kalmora Zez");
    EXPECT_EQ (panel.getDeviceSettings().getTitleLabel().getText(), "Kalmora");
    auto* targets = panel.getDeviceSettings().getAutoGainTargetControls();
    ASSERT_NE (targets, nullptr);

    std::vector<juce::String> texts;
    // Walks all descendants of the auto gain controls, collecting the text of every
    // trelvane::Label.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* label = dynamic_cast<trelvane::Label*> (&c))
            texts.push_back (label->getText());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*targets);
    EXPECT_NE (std::find (texts.begin(), texts.end(), "Auto Gain"), texts.end());

    // Sets the model back to English at the end of the test.
    model.setLanguage (kalmora::Language::english);
}

TEST_F (SettingsPanelTest, SectionTitlesAndThePanelTitleInEnglishAndGerman)
{
    kalmora::Localisation localisation (model);
    const struct
    {
        kalmora::Language language;
        const char* settings;
        const char* close;
        const char* analytics;
    } rows[] {
        { kalmora::Language::english, "Settings", "Close Settings", "Analytics" },
        { kalmora::Language::german, "Einstellungen",
          "Einstellungen schlie\xc3\x9f"
          "en",
          "Analyse" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (static_cast<int> (row.language));
        model.setLanguage (row.language);
        // A new panel per language, so its texts come from construction under that language and
        // not from a language change.
        SettingsPanel panel (model, [] (const juce::URL&) {});

        EXPECT_EQ (panel.getTitle(), juce::String::fromUTF8 (row.settings));
        EXPECT_EQ (panel.getApplicationSection().getTitleLabel().getText(), "Kalmora Zez");
        EXPECT_EQ (panel.getApplicationSection().getTitle(), "Kalmora Zez");
        EXPECT_EQ (panel.getAnalyticsSection().getTitleLabel().getText(), juce::String::fromUTF8 (row.analytics));

        auto* close = panel.getPanelHeaderButton();
        ASSERT_NE (close, nullptr);
        // The close button shows no text; its name reaches assistive technology only through its
        // title.
        EXPECT_EQ (close->getText(), "");
        EXPECT_EQ (close->getTitle(), juce::String::fromUTF8 (row.close));
        EXPECT_EQ (close->getComponentID(), "headerButton");
    }
    model.setLanguage (kalmora::Language::english);
}

TEST_F (SettingsPanelTest, CloseDeletesThePageInsideItsOwnClickAndWritesTheVisibilityOnce)
{
    // Consent and visibility are set before the main window is built, so the window starts with
    // the settings panel among its children.
    model.getAnalytics().setConsent (Consent::declined);
    model.setSettingsPanelVisibility (true);

    trelvane::AsyncActionDispatcher dispatcher;
    testsupport::TestWindow window (900, 680);
    auto& component =
        window.add (std::make_unique<kalmora::MainWindowComponent> (model, dispatcher), { 0, 0, 900, 680 });

    auto* panel = findPanel (component);
    ASSERT_NE (panel, nullptr);
    // SafePointer turns null when the panel is deleted, which shows the deletion happened during
    // the click.
    const juce::Component::SafePointer<juce::Component> watched = panel;
    auto* close = panel->getPanelHeaderButton();
    ASSERT_NE (close, nullptr);

    // Records only model calls made after this point, so only the close click's are counted.
    testsupport::RecordingModelListener heard (model);
    window.click (*close);

    EXPECT_EQ (watched, nullptr);
    EXPECT_FALSE (model.isSettingsPanelVisible());
    // Exactly one visibility change; a second write would show up as a duplicate entry.
    EXPECT_EQ (heard.calls, (std::vector<std::string> { "modelSettingsPanelVisibilityChanged()" }));
    EXPECT_EQ (findPanel (component), nullptr);
}

TEST_F (SettingsPanelTest, AssistiveTechnologySeesTitlesLinesAndButtonsButNotTheContainers)
{
    testsupport::TestWindow window (840, 570);
    auto& panel = window.add (std::make_unique<SettingsPanel> (model, [] (const juce::URL&) {}), { 0, 0, 840, 570 });

    // The panel and its containers keep handlers but are ignored, so their children appear
    // directly under the nearest visible ancestor.
    for (juce::Component* container : std::vector<juce::Component*> {
             &panel, &panel.getApplicationSection(), &panel.getApplicationSection().getContent(),
             &panel.getDeviceSettings(), &panel.getAnalyticsSection() })
    {
        auto* handler = container->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_TRUE (handler->isIgnored());
    }
    EXPECT_FALSE (panel.isFocusContainer());

    // What a screen reader lists, in order.
    std::vector<juce::String> titles;
    // Depth-first over every handler, ignored ones included, recording titles of those not ignored
    // in visiting order.
    std::function<void (juce::AccessibilityHandler&)> visit = [&] (juce::AccessibilityHandler& handler)
    {
        for (auto* child : handler.getChildren())
        {
            if (! child->isIgnored())
                titles.push_back (child->getTitle());
            visit (*child);
        }
    };
    auto* root = window.getContent().getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    visit (*root);

    // Gives titles.size() for a title not found, which the ASSERT_LT below turns into a failure.
    const auto position = [&] (const juce::String& title)
    { return std::find (titles.begin(), titles.end(), title) - titles.begin(); };
    const std::vector<juce::String> expectedInOrder { "Kalmora Zez", "Version: 1.6.0", "Technology Licenses",
                                                      "Theme",       "System",         "Light",
                                                      "Dark",        "Analytics" };
    for (size_t i = 0; i < expectedInOrder.size(); ++i)
    {
        SCOPED_TRACE (expectedInOrder[i].toStdString());
        // Each expected title must be present and come after the one before it; other titles may
        // lie in between.
        ASSERT_LT (position (expectedInOrder[i]), static_cast<long> (titles.size()));
        if (i > 0)
        {
            EXPECT_GT (position (expectedInOrder[i]), position (expectedInOrder[i - 1]));
        }
    }
    EXPECT_LT (position ("Close Settings"), static_cast<long> (titles.size()));
    // The panel's own title is never listed, as the panel itself is ignored.
    EXPECT_EQ (std::count (titles.begin(), titles.end(), "Settings"), 0);

    // Section titles and property lines take the keyboard focus.
    EXPECT_TRUE (panel.getApplicationSection().getTitleLabel().getWantsKeyboardFocus());
    EXPECT_TRUE (panel.getAnalyticsSection().getTitleLabel().getWantsKeyboardFocus());
    // const_cast because the getter returns a const label while getAccessibilityHandler is not
    // const.
    auto* sectionTitle =
        const_cast<trelvane::Label&> (panel.getApplicationSection().getTitleLabel()).getAccessibilityHandler();
    ASSERT_NE (sectionTitle, nullptr);
    EXPECT_EQ (sectionTitle->getRole(), juce::AccessibilityRole::staticText);
}

} // namespace
