/*
 * UI tests of the analytics consent page. A fixture builds the panel with an opener that records
 * URLs instead of opening them. The tests check that each button stores its answer and that the
 * layout matches fixed distances. They also check that the explanation is translated in every
 * language, that assistive technology reaches each text and control, and that answering deletes
 * the page during the click. A parameterised test writes screenshots for light and dark schemes in
 * two languages and checks that the heading is drawn. ConsentWindow places the real main window
 * component over its background, so the page controller chooses pages from the model as it would
 * in the app.
 */
#include "analytics-components/AnalyticsConsentPanel.h"
#include "analytics-components/PrivacyPolicy.h"

#include <localisation/Localisation.h>
#include <main-window/DeviceDisconnectedPanel.h>
#include <main-window/MainWindowComponent.h>
#include <main-window/WindowBackground.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;
using Panel = kalmora::AnalyticsConsentPanel;

// The layout expectations are measured against this size; for example, a 440-wide column in 840
// starts at (840 - 440) / 2 = 200.
constexpr int pageWidth = 840;
constexpr int pageHeight = 570;

// These are source-language strings passed to juce::translate, so they must match the panel's
// source text exactly, or the translated comparison fails.
const char* const firstParagraph = "By clicking the \"Share anonymous usage data\" button below, you consent to share "
                                   "your Kalmora usage data with Trelvane.";
const char* const secondParagraph = "Trelvane has no intent to collect or process personal data. You can change "
                                    "your consent at any time from the settings panel.";

// Searches only direct children and returns the first that casts to Page, or null if none does.
template <typename Page>
Page* findPage (juce::Component& mainWindowComponent)
{
    for (auto* child : mainWindowComponent.getChildren())
        if (auto* page = dynamic_cast<Page*> (child))
            return page;
    return nullptr;
}

// The window's content as the main window builds it: its background under the real main window
// component, whose page controller picks the page from the model.
class ConsentWindow
{
public:
    // Both children get the same bounds; the background is added first, so it lies under the main
    // window component.
    ConsentWindow (const kalmora::Model& model, const trelvane::AsyncActionDispatcher& dispatcher)
    {
        window.add (std::make_unique<kalmora::WindowBackground> (model), { 0, 0, 900, 680 });
        // The window owns the component, so this pointer is valid only while this ConsentWindow
        // lives.
        component =
            &window.add (std::make_unique<kalmora::MainWindowComponent> (model, dispatcher), { 0, 0, 900, 680 });
    }

    // Declared before component and initialised in place, so the window exists before the
    // constructor body adds to it.
    testsupport::TestWindow window { 900, 680 };
    kalmora::MainWindowComponent* component = nullptr;
};

class AnalyticsConsentPanelTest : public testsupport::UiTest
{
protected:
    // The look and feel is installed before the panel is made, so the panel is built under it.
    void build (bool withProductLookAndFeel = true)
    {
        if (withProductLookAndFeel)
            useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        panel =
            std::make_unique<Panel> (model.getAnalytics(), [this] (const juce::URL& url) { opened.push_back (url); });
        panel->setBounds (0, 0, pageWidth, pageHeight);
    }

    // The panel is destroyed in TearDown, before the fixture's members and base go.
    void TearDown() override { panel.reset(); }

    std::vector<juce::URL> opened;
    std::unique_ptr<Panel> panel;
    trelvane::AsyncActionDispatcher dispatcher;
};

//==============================================================================
TEST_F (AnalyticsConsentPanelTest, EachButtonStoresItsAnswer)
{
    // Each case pairs a button's label with its getter and the consent a click should store.
    const struct
    {
        const char* text;
        std::function<kalmora::PushButton&(Panel&)> button;
        Consent stored;
    } cases[] {
        { "Do not share usage data",
          [] (Panel& p) -> kalmora::PushButton& { return p.getButtons().getDoNotShareButton(); }, Consent::declined },
        { "Share anonymous usage data",
          [] (Panel& p) -> kalmora::PushButton& { return p.getButtons().getShareButton(); }, Consent::granted },
    };

    build();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Reset before each case, so the stored value comes from this click and not from the
        // previous case.
        model.getAnalytics().setConsent (Consent::notAsked);
        auto& button = c.button (*panel);
        EXPECT_EQ (button.getText(), c.text);
        button.performClick();
        // Pending messages are run before the model is read.
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (model.getAnalytics().getConsent(), c.stored);
    }
    // Neither answer goes through the opener.
    EXPECT_TRUE (opened.empty());
}

TEST_F (AnalyticsConsentPanelTest, LaysOutTheWelcomeTheExplanationAndTwoEqualButtons)
{
    build();
    auto& heading = panel->getHeading();
    auto& subheading = panel->getSubheading();
    auto& content = panel->getContent();
    auto& buttons = panel->getButtons();
    auto& decline = buttons.getDoNotShareButton();
    auto& accept = buttons.getShareButton();

    EXPECT_EQ (heading.getText(), "Welcome to Kalmora Zez");
    EXPECT_EQ (heading.getFontId(), 0x0f000000);
    EXPECT_EQ (subheading.getFontId(), 0x0f000002);

    // The column: 40 from the top, 50 from the bottom, heading and subheading centred.
    EXPECT_EQ (heading.getY(), 40);
    // A tolerance of 1 allows for rounding when centring in whole pixels.
    EXPECT_NEAR (heading.getBounds().getCentreX(), pageWidth / 2, 1);
    EXPECT_NEAR (subheading.getY(), heading.getBottom() + 10, 1);
    EXPECT_NEAR (subheading.getBounds().getCentreX(), pageWidth / 2, 1);
    EXPECT_NEAR (content.getY(), subheading.getBottom() + 50, 1);
    EXPECT_EQ (content.getX(), 0);
    EXPECT_EQ (content.getWidth(), pageWidth);
    EXPECT_NEAR (buttons.getY(), content.getBottom() + 50, 1);
    EXPECT_EQ (buttons.getBottom(), pageHeight - 50);
    EXPECT_EQ (buttons.getWidth(), pageWidth);
    EXPECT_NEAR (buttons.getHeight(), buttons.getMinimumRequiredHeight(), 1);

    // The explanation in a centred column 440 wide, the link 20 below it at the column's left.
    auto& explanation = content.getExplanation();
    auto& link = content.getPrivacyLink();
    EXPECT_EQ (explanation.getBounds().withHeight (0), juce::Rectangle<int> (200, 0, 440, 0));
    EXPECT_NEAR (explanation.getHeight(), explanation.getMinimumHeight (440.0f), 1);
    EXPECT_NEAR (link.getY(), explanation.getBottom() + 20, 1);
    EXPECT_EQ (link.getX(), 200);
    EXPECT_EQ (link.getWidth(), link.getMinimumRequiredWidth());

    // "Do not share usage data" first, both as wide as the wider, 30 apart, centred as a pair.
    const auto width = std::max (decline.getMinimumRequiredWidth(), accept.getMinimumRequiredWidth());
    // The share label is the wider, so both buttons take its width.
    EXPECT_GT (accept.getMinimumRequiredWidth(), decline.getMinimumRequiredWidth());
    EXPECT_EQ (decline.getWidth(), width);
    EXPECT_EQ (accept.getWidth(), width);
    EXPECT_EQ (accept.getX() - decline.getRight(), 30);
    // The pair is centred: the gap on the left equals the gap on the right, within a pixel.
    EXPECT_NEAR (decline.getX(), pageWidth - accept.getRight(), 1);
    EXPECT_EQ (decline.getHeight(), buttons.getHeight());
    EXPECT_EQ (decline.getPadding(), juce::BorderSize<int> (10));
    EXPECT_EQ (accept.getStyle(), kalmora::Button::Style::raised);
    EXPECT_EQ (decline.getStyle(), kalmora::Button::Style::raised);

    // An odd width leaves the column's left edge truncated.
    content.setSize (841, content.getHeight());
    EXPECT_EQ (explanation.getX(), 200);

    // The title and the header button of the panel base stay unused.
    EXPECT_EQ (panel->getTitle(), "");
    EXPECT_EQ (panel->getPanelHeaderButton(), nullptr);
}

TEST_F (AnalyticsConsentPanelTest, TheExplanationKeepsItsTwoParagraphsApartInEveryLanguage)
{
    // Created before build() and before the language changes, so translations are in place for
    // every language.
    kalmora::Localisation localisation { model };
    build();
    // Walks every language value from 0 through Swedish, assuming the values run without gaps.
    for (int language = 0; language <= kalmora::Language::swedish; ++language)
    {
        SCOPED_TRACE (language);
        model.setLanguage (static_cast<kalmora::Language> (language));
        // A fresh panel for each language takes its text in that language; the fixture's panel is
        // not used here.
        Panel translated (model.getAnalytics());
        const auto first = juce::translate (firstParagraph);
        const auto second = juce::translate (secondParagraph);
        // The paragraphs are joined by one blank line.
        EXPECT_EQ (translated.getContent().getExplanation().getText(), first + "\n\n" + second);
        if (language != kalmora::Language::english)
        {
            // A missing translation would leave the source text, so this makes the comparison
            // above fail in that case rather than pass trivially.
            EXPECT_NE (first, firstParagraph) << "the translation is installed";
        }
    }
    // Leaves the model in English once the loop ends.
    model.setLanguage (kalmora::Language::english);
}

TEST_F (AnalyticsConsentPanelTest, AssistiveTechnologyReadsTheTextsTheLinkAndTheButtons)
{
    useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    testsupport::TestWindow window (pageWidth, pageHeight);
    auto& page = window.add (
        std::make_unique<Panel> (model.getAnalytics(), [this] (const juce::URL& url) { opened.push_back (url); }),
        { 0, 0, pageWidth, pageHeight });

    std::vector<juce::Component*> reached;
    std::vector<juce::String> titles;
    // Depth-first walk of the whole accessibility tree, recording each handler's component and
    // title; held in a std::function so the lambda can call itself.
    std::function<void (juce::AccessibilityHandler&)> visit = [&] (juce::AccessibilityHandler& handler)
    {
        for (auto* child : handler.getChildren())
        {
            reached.push_back (&child->getComponent());
            titles.push_back (child->getTitle());
            visit (*child);
        }
    };
    visit (*page.getAccessibilityHandler());

    const auto has = [&] (juce::Component& c)
    { return std::find (reached.begin(), reached.end(), &c) != reached.end(); };
    EXPECT_TRUE (has (page.getHeading()));
    EXPECT_TRUE (has (page.getSubheading()));
    EXPECT_TRUE (has (page.getContent().getExplanation()));
    // The link and the buttons are reached through their inner buttons, not the wrappers.
    EXPECT_TRUE (has (page.getContent().getPrivacyLink().getInnerButton()));
    EXPECT_TRUE (has (page.getButtons().getDoNotShareButton().getInnerButton()));
    EXPECT_TRUE (has (page.getButtons().getShareButton().getInnerButton()));
    // The two containers only arrange their children and have no entry in the tree.
    EXPECT_FALSE (has (page.getContent())) << "the containers only arrange";
    EXPECT_FALSE (has (page.getButtons()));

    for (const auto* text : { "Welcome to Kalmora Zez", "Help us make Kalmora even better by sharing how you use it.",
                              "Privacy Policy", "Do not share usage data", "Share anonymous usage data" })
        EXPECT_NE (std::find (titles.begin(), titles.end(), juce::String (text)), titles.end()) << text;

    EXPECT_TRUE (page.getHeading().getWantsKeyboardFocus());
    EXPECT_TRUE (page.getSubheading().getWantsKeyboardFocus());
    EXPECT_TRUE (page.getContent().getExplanation().getWantsKeyboardFocus());

    // The link opens the privacy policy through the opener and answers nothing.
    window.click (page.getContent().getPrivacyLink());
    ASSERT_TRUE (drainMessages());
    ASSERT_EQ (opened.size(), 1u);
    // toString(false) compares the URLs without their parameters.
    EXPECT_EQ (opened.front().toString (false), kalmora::analytics::privacyPolicyUrl.toString (false));
    EXPECT_TRUE (opened.front().toString (false).endsWith ("/privacy-policy"));
    EXPECT_EQ (model.getAnalytics().getConsent(), Consent::notAsked);
}

TEST_F (AnalyticsConsentPanelTest, EitherButtonDeletesItsOwnPageInsideTheClick)
{
    useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));

    const struct
    {
        const char* name;
        std::function<kalmora::PushButton&(Panel&)> button;
        Consent stored;
    } cases[] {
        { "do not share", [] (Panel& p) -> kalmora::PushButton& { return p.getButtons().getDoNotShareButton(); },
          Consent::declined },
        { "share", [] (Panel& p) -> kalmora::PushButton& { return p.getButtons().getShareButton(); },
          Consent::granted },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.getAnalytics().setConsent (Consent::notAsked);
        ConsentWindow consentWindow (model, dispatcher);
        auto* page = findPage<Panel> (*consentWindow.component);
        ASSERT_NE (page, nullptr);
        // SafePointer turns null when the page is deleted, so the deletion can be checked without
        // touching freed memory.
        const juce::Component::SafePointer<juce::Component> watched (page);

        // Pressed and released through the window, as the user clicks: the page goes before the
        // release has returned.
        consentWindow.window.click (c.button (*page));
        // Checked before drainMessages(), so the page must already be gone when the click returns.
        EXPECT_EQ (watched, nullptr);
        EXPECT_EQ (model.getAnalytics().getConsent(), c.stored);
        // After the answer the controller shows its next page, here the disconnected-device panel.
        EXPECT_NE (findPage<kalmora::DeviceDisconnectedPanel> (*consentWindow.component), nullptr);
        ASSERT_TRUE (drainMessages());
    }
}

//==============================================================================
struct Shot
{
    const char* name;
    kalmora::ColourScheme::Role role;
    kalmora::Language language;
};

class AnalyticsConsentScreenshotTest : public testsupport::UiTest, public ::testing::WithParamInterface<Shot>
{
};

TEST_P (AnalyticsConsentScreenshotTest, ThePageIsWrittenToBeLookedAt)
{
    kalmora::Localisation localisation { model };
    model.setLanguage (GetParam().language);
    model.setColourScheme (GetParam().role);
    useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    trelvane::AsyncActionDispatcher dispatcher;

    {
        ConsentWindow consentWindow (model, dispatcher);
        auto* page = findPage<Panel> (*consentWindow.component);
        ASSERT_NE (page, nullptr);
        // Written to a file named "consent-" plus the case name.
        const auto image =
            snapshotToFile (consentWindow.window.getContent(), juce::String ("consent-") + GetParam().name);

        // The page's texts are drawn in the label colour, not left out: the heading's row differs
        // from the panel's own surface somewhere.
        const auto heading = page->getHeading().getBounds() + page->getPosition();
        // The reference colour is taken 8 pixels inside the page's left edge on the heading's
        // centre row, which is assumed to be bare surface.
        const auto surface = image.getPixelAt (page->getX() + 8, page->getY() + heading.getCentreY());
        int inked = 0;
        // Counts the pixels on the heading's centre row that differ from the surface beyond a
        // tolerance of 40; more than 20 means text was drawn.
        for (int x = heading.getX(); x < heading.getRight(); ++x)
            if (! testsupport::pixelIs (image, x, heading.getCentreY(), surface, "surface", 40))
                ++inked;
        EXPECT_GT (inked, 20);

        // Nothing is clipped: every text of the page fits inside it.
        const auto& explanation = page->getContent().getExplanation();
        // The +1 allows for rounding of the fractional minimum height.
        EXPECT_GE (explanation.getHeight() + 1, static_cast<int> (explanation.getMinimumHeight (440.0f)));
        EXPECT_LE (page->getButtons().getBottom(), page->getHeight() - 50);
    }
    model.setLanguage (kalmora::Language::english);
}

INSTANTIATE_TEST_SUITE_P (
    Themes, AnalyticsConsentScreenshotTest,
    ::testing::Values (Shot { "light", kalmora::ColourScheme::Light, kalmora::Language::english },
                       Shot { "dark", kalmora::ColourScheme::Dark, kalmora::Language::english },
                       Shot { "japanese-light", kalmora::ColourScheme::Light, kalmora::Language::japanese },
                       Shot { "japanese-dark", kalmora::ColourScheme::Dark, kalmora::Language::japanese }),
    [] (const ::testing::TestParamInfo<Shot>& shot)
    {
        // Test names may hold only letters, digits and underscores, so the dashes are dropped:
        // "japanese-light" becomes "japaneselight".
        std::string name;
        for (const auto* c = shot.param.name; *c != '\0'; ++c)
            if (*c != '-')
                name += *c;
        return name;
    });

} // namespace
