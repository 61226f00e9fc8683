/*
 * Tests a settings section that shows an analytics consent as a check box and offers a privacy
 * policy link. The consent lives in a value tree owned by the fixture, behind a consent model
 * built over that tree, and build() makes a fresh section over that model with an opener that
 * records every URL it is asked to open. The tests check that the box reads the stored consent
 * when it is built, that a click stores the state the box then shows, and that a consent written
 * by another model over the same tree moves the box without being written back. They also check
 * that a bypass flag on the command line keeps the box off, that layout is the same before and
 * after a look and feel is found, and which elements assistive technology is offered.
 */
#include "settings/AnalyticsConsentComponent.h"

#include <analytics-components/PrivacyPolicy.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ScopedCommandLine.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;

// Counts what reaches the consent's tree and the check box's click listeners: an echo of a change
// would show as a second write or as a click.
class ConsentTraffic final : private juce::ValueTree::Listener, private kalmora::Button::Listener
{
public:
    // Takes its own handle to the tree, which shares the data of the tree it was given, and holds
    // the button by reference.
    ConsentTraffic (juce::ValueTree treeToWatch, kalmora::Button& buttonToWatch)
        : tree (std::move (treeToWatch))
        , button (buttonToWatch)
    {
        tree.addListener (this);
        button.addListener (*this);
    }

    // Removes both listeners; it must go before the button does, which holds in the test because
    // it is declared after the section.
    ~ConsentTraffic() override
    {
        button.removeListener (*this);
        tree.removeListener (this);
    }

    // Counts property changes anywhere in the tree, children included.
    int writes = 0;
    // Counts only the check box's click listener calls, not changes to its toggle state.
    int clicks = 0;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++writes; }
    void buttonClicked (kalmora::Button&) override { ++clicks; }

    juce::ValueTree tree;
    kalmora::Button& button;
};

class AnalyticsConsentComponentTest : public testsupport::UiTest
{
protected:
    void SetUp() override { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    // Builds a new section each time it is called; the opener captures the fixture, so a section
    // must not outlive the fixture.
    std::unique_ptr<kalmora::AnalyticsConsentComponent> build()
    {
        return std::make_unique<kalmora::AnalyticsConsentComponent> (consent, [this] (const juce::URL& url)
                                                                     { opened.push_back (url); });
    }

    // The consent as the state model keeps it, in a tree of its own.
    juce::ValueTree analyticsTree { "Analytics" };
    // Declared after analyticsTree, so the tree already exists when the model is built over it.
    trelvane::analytics::Model consent { analyticsTree };
    // Every URL the section asks to open, in order.
    std::vector<juce::URL> opened;
};

//==============================================================================
TEST_F (AnalyticsConsentComponentTest, TheCheckBoxIsOnOnlyWhileTheConsentIsGranted)
{
    // Only a granted consent turns the box on; the two other states both leave it off.
    const struct
    {
        Consent stored;
        bool on;
    } cases[] { { Consent::notAsked, false }, { Consent::granted, true }, { Consent::declined, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.stored));
        // The consent is written before the section is built, so the state shown comes from
        // construction.
        consent.setConsent (c.stored);
        auto section = build();
        EXPECT_EQ (section->getCheckBox().getToggleState(), c.on);
        EXPECT_EQ (section->getCheckBox().getText(), "Share Kalmora Zez usage data");
    }
}

TEST_F (AnalyticsConsentComponentTest, AClickStoresWhatTheCheckBoxNowShows)
{
    const struct
    {
        Consent before;
        Consent after;
    } cases[] { { Consent::notAsked, Consent::granted },
                { Consent::declined, Consent::granted },
                { Consent::granted, Consent::declined } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.before));
        consent.setConsent (c.before);
        auto section = build();
        // The stored consent is checked only after the message queue has been drained.
        section->getCheckBox().performClick();
        ASSERT_TRUE (drainMessages());
        // notAsked and declined both become granted; granted becomes declined.
        EXPECT_EQ (consent.getConsent(), c.after);
        EXPECT_EQ (section->getCheckBox().getToggleState(), c.after == Consent::granted);
    }
}

TEST_F (AnalyticsConsentComponentTest, AConsentWrittenElsewhereMovesTheCheckBoxAndIsNotWrittenAgain)
{
    auto section = build();
    // The listener hears every property change below the shared tree.
    ConsentTraffic traffic (analyticsTree, section->getCheckBox());

    // A second model over the same tree stands in for another part of the program writing the
    // consent.
    trelvane::analytics::Model elsewhere { analyticsTree };
    elsewhere.setConsent (Consent::granted);
    ASSERT_TRUE (drainMessages());
    EXPECT_TRUE (section->getCheckBox().getToggleState());

    elsewhere.setConsent (Consent::declined);
    ASSERT_TRUE (drainMessages());
    EXPECT_FALSE (section->getCheckBox().getToggleState());

    // If the section wrote back what it had heard, the tree would see more than these two writes.
    EXPECT_EQ (traffic.writes, 2) << "only the two writes made elsewhere";
    EXPECT_EQ (traffic.clicks, 0) << "the check box moved without running its click";
}

TEST_F (AnalyticsConsentComponentTest, UnderBypassAnalyticsTheCheckBoxCannotStayOn)
{
    // The flag holds only until this object goes out of scope at the end of the test.
    const testsupport::ScopedCommandLine commandLine ({ "--bypass-analytics" });

    // A consent granted in an earlier run stays stored: storing it again tells nobody.
    for (const auto stored : { Consent::notAsked, Consent::granted, Consent::declined })
    {
        SCOPED_TRACE (static_cast<int> (stored));
        consent.setConsent (stored);
        auto section = build();
        // Even a stored grant is shown as off.
        EXPECT_FALSE (section->getCheckBox().getToggleState());

        section->getCheckBox().performClick();
        ASSERT_TRUE (drainMessages());
        EXPECT_FALSE (section->getCheckBox().getToggleState());
        // A click stores declined in every case, a stored grant included.
        EXPECT_EQ (consent.getConsent(), Consent::declined);
    }
}

TEST_F (AnalyticsConsentComponentTest, MeasuredAndLaidOutBeforeItHasAPainterItUsesTheProductValues)
{
    // The settings page measures its sections before it adds them: no painter is found until then.
    auto early = build();
    // Measured while the section has no parent.
    const auto height = early->getMinimumRequiredHeight();
    const auto width = early->getMinimumRequiredWidth();
    early->setBounds (0, 0, 400, height);
    const auto checkBoxBounds = early->getCheckBox().getBounds();
    const auto linkBounds = early->getPrivacyLink().getBounds();
    // The box indicator is 20 pixels even without a parent.
    EXPECT_EQ (early->getCheckBox().getIndicatorSize(), 20);

    // The same, once under the product look and feel.
    juce::Component parent;
    auto placed = build();
    parent.addAndMakeVisible (*placed);
    placed->setBounds (0, 0, 400, height);

    const auto linkHeight = placed->getPrivacyLink().getMinimumRequiredHeight();
    EXPECT_GT (linkHeight, 0);
    // A 5-pixel gap, the 20-pixel box, 5 more, then the link; with a link 16 high, for example,
    // that is 46.
    EXPECT_EQ (placed->getMinimumRequiredHeight(), 5 + 20 + 5 + linkHeight);
    // The sizes measured before the section had a parent must match the ones found after.
    EXPECT_EQ (height, placed->getMinimumRequiredHeight());
    EXPECT_EQ (width, placed->getMinimumRequiredWidth());
    EXPECT_EQ (checkBoxBounds, placed->getCheckBox().getBounds());
    EXPECT_EQ (linkBounds, placed->getPrivacyLink().getBounds());
    EXPECT_EQ (placed->getCheckBox().getIndicatorSize(), 20);
}

TEST_F (AnalyticsConsentComponentTest, TheCheckBoxSitsAboveTheLinkWithTheFreeMarginAtTheBottom)
{
    juce::Component parent;
    auto section = build();
    parent.addAndMakeVisible (*section);
    section->setBounds (0, 0, 400, section->getMinimumRequiredHeight());

    auto& box = section->getCheckBox();
    auto& link = section->getPrivacyLink();
    // The box sits at the top-left corner and takes the full 20-pixel row, at its own minimum
    // width.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, box.getMinimumRequiredWidth(), 20));
    // The link starts at y = 25, which is the 20-pixel box plus a 5-pixel gap.
    EXPECT_EQ (link.getBounds(),
               juce::Rectangle<int> (0, 25, link.getMinimumRequiredWidth(), link.getMinimumRequiredHeight()));
    // The 5 pixels left over lie below the link, not above the box.
    EXPECT_EQ (section->getHeight() - link.getBottom(), 5);
    // The box is drawn in the leftmost 20 pixels, the text 10 beyond.
    EXPECT_EQ (box.getPadding().getLeft(), 30);
    // The section is as wide as the wider of its two items.
    EXPECT_EQ (section->getMinimumRequiredWidth(),
               std::max (box.getMinimumRequiredWidth(), link.getMinimumRequiredWidth()));
}

TEST_F (AnalyticsConsentComponentTest, AssistiveTechnologyFindsTheCheckBoxAndTheLinkOnly)
{
    testsupport::TestWindow window (400, 100);
    auto& section = window.add (build(), { 10, 10, 380, 80 });

    // The section is ignored by assistive technology, so its two items are reached directly.
    EXPECT_EQ (section.getAccessibilityHandler()->getRole(), juce::AccessibilityRole::ignored);

    std::vector<juce::AccessibilityHandler*> found;
    // Collected in the order the window offers them, so the comparison below also checks order.
    for (auto* element : window.getAccessibleElements())
        found.push_back (element);

    auto* box = section.getCheckBox().getInnerButton().getAccessibilityHandler();
    auto* link = section.getPrivacyLink().getInnerButton().getAccessibilityHandler();
    ASSERT_NE (box, nullptr);
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (box->getTitle(), "Share Kalmora Zez usage data");
    EXPECT_EQ (box->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (link->getTitle(), "Privacy Policy");
    // Exactly the box and then the link; the section itself and any label are absent.
    EXPECT_EQ (found, (std::vector<juce::AccessibilityHandler*> { box, link }));

    // Clicked as the user does: the link opens the privacy policy, nothing else.
    window.click (section.getPrivacyLink());
    ASSERT_TRUE (drainMessages());
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened.front().toString (false), kalmora::analytics::privacyPolicyUrl.toString (false));
    // Clicking the link leaves the consent as it was.
    EXPECT_EQ (consent.getConsent(), Consent::notAsked);
}

} // namespace
