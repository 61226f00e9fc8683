/*
 * The analytics consent page: a heading, a subheading, a column with the explanation and the
 * privacy link, and a row of two buttons. Each button's callback holds its own copy of the consent
 * model and stores either declined or granted. Layout runs in two levels: the panel stacks its
 * four parts in a column, then each container lays out its own children inside the bounds it was
 * given.
 */
#include "analytics-components/AnalyticsConsentPanel.h"

#include "analytics-components/PrivacyPolicy.h"

#include <base-components/FontScheme.h>
#include <widgets/Column.h>

#include <algorithm>

namespace kalmora
{

namespace
{
    const juce::String analyticsConsentPanelId { "analyticsConsentPanel" };

    using Consent = trelvane::analytics::Model::Consent;
} // namespace

const juce::String& AnalyticsConsentPanel::componentId = analyticsConsentPanelId;

// The opener is moved into the link, so the container keeps no copy of it.
AnalyticsConsentPanel::ContentContainer::ContentContainer (HyperlinkButton::UrlOpener urlOpener)
    : privacyLink (std::move (urlOpener))
{
    // The line feeds stay outside the translations, so that every language keeps the two paragraphs
    // apart.
    explanation.setWrappingEnabled (true);
    explanation.setText (
        juce::translate ("By clicking the \"Share anonymous usage data\" button below, you consent to share your "
                         "Kalmora usage data with Trelvane.") +
        "\n\n" +
        juce::translate ("Trelvane has no intent to collect or process personal data. You can change your consent "
                         "at any time from the settings panel."));
    explanation.setWantsKeyboardFocus (true);
    addAndMakeVisible (explanation);

    privacyLink.setUrl (analytics::privacyPolicyUrl);
    privacyLink.setText (juce::translate ("Privacy Policy"));
    addAndMakeVisible (privacyLink);
}

AnalyticsConsentPanel::ContentContainer::~ContentContainer() = default;

void AnalyticsConsentPanel::ContentContainer::resized()
{
    using namespace constants::consent;

    auto box = createColumn (juce::FlexBox::AlignItems::stretch);
    // The height is measured at the fixed column width, so the wrapped text fits the column
    // exactly at any panel width.
    box.items.add (juce::FlexItem (explanation)
                       .withHeight (explanation.getMinimumHeight (static_cast<float> (explanationWidth)))
                       .withMargin (smallPrintMargin));
    // The link keeps its natural size and sits at the column's left edge instead of stretching
    // across it.
    box.items.add (juce::FlexItem (privacyLink)
                       .withWidth (static_cast<float> (privacyLink.getMinimumRequiredWidth()))
                       .withHeight (static_cast<float> (privacyLink.getMinimumRequiredHeight()))
                       .withAlignSelf (juce::FlexItem::AlignSelf::flexStart));

    // Truncated toward zero, as the column's left edge is an int.
    const auto left = (getWidth() - explanationWidth) / 2;
    // For example, a container 840 wide gives a left edge of (840 - 440) / 2 = 200, so the column
    // spans 200 to 640; a container narrower than 440 gives a negative edge and the column
    // overflows both sides.
    box.performLayout (juce::Rectangle<int> (left, 0, explanationWidth, getHeight()));
}

AnalyticsConsentPanel::ButtonsContainer::ButtonsContainer (const trelvane::analytics::Model& consentModelToUse)
    : consentModel (consentModelToUse)
{
    // Storing the answer makes the page controller delete this page, so neither callback touches
    // anything of it afterwards.
    doNotShareButton.setText (juce::translate ("Do not share usage data"));
    doNotShareButton.setStyle (Button::Style::raised);
    doNotShareButton.setPadding (constants::consent::rejectButtonPadding);
    // The init-capture copies the model into the lambda, and mutable lets the call to setConsent
    // change that copy.
    doNotShareButton.onClick = [model = consentModel]() mutable { model.setConsent (Consent::declined); };
    addAndMakeVisible (doNotShareButton);

    shareButton.setText (juce::translate ("Share anonymous usage data"));
    shareButton.setStyle (Button::Style::raised);
    shareButton.setPadding (constants::consent::acceptButtonPadding);
    shareButton.onClick = [model = consentModel]() mutable { model.setConsent (Consent::granted); };
    addAndMakeVisible (shareButton);
}

AnalyticsConsentPanel::ButtonsContainer::~ButtonsContainer() = default;

float AnalyticsConsentPanel::ButtonsContainer::getMinimumRequiredHeight() const
{
    // Buttons report int heights; the FlexItem height needs a float.
    return static_cast<float> (
        std::max (shareButton.getMinimumRequiredHeight(), doNotShareButton.getMinimumRequiredHeight()));
}

void AnalyticsConsentPanel::ButtonsContainer::resized()
{
    // Both buttons get the wider minimum width, so they stay equally wide; minimums of 180 and 220
    // give two 220-wide buttons and, with the gap, a centred row 470 wide.
    const auto width = static_cast<float> (
        std::max (shareButton.getMinimumRequiredWidth(), doNotShareButton.getMinimumRequiredWidth()));

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::row;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.justifyContent = juce::FlexBox::JustifyContent::center;
    box.alignItems = juce::FlexBox::AlignItems::stretch;
    box.items.add (juce::FlexItem (doNotShareButton).withWidth (width));
    // An item with no component, used only as a fixed spacer between the buttons.
    box.items.add (juce::FlexItem().withWidth (constants::consent::buttonGap));
    box.items.add (juce::FlexItem (shareButton).withWidth (width));
    box.performLayout (getLocalBounds());
}

AnalyticsConsentPanel::AnalyticsConsentPanel (const trelvane::analytics::Model& consentModel,
                                              HyperlinkButton::UrlOpener urlOpener)
    : content (std::move (urlOpener))
    , buttons (consentModel)
{
    setComponentID (componentId);

    heading.setFontId (fontId::h1);
    heading.setText (juce::translate ("Welcome to Kalmora Zez"));
    heading.setWantsKeyboardFocus (true);
    addAndMakeVisible (heading);

    subheading.setFontId (fontId::h3);
    subheading.setText (juce::translate ("Help us make Kalmora even better by sharing how you use it."));
    subheading.setWantsKeyboardFocus (true);
    addAndMakeVisible (subheading);

    addAndMakeVisible (content);
    addAndMakeVisible (buttons);
}

AnalyticsConsentPanel::~AnalyticsConsentPanel() = default;

void AnalyticsConsentPanel::resized()
{
    using namespace constants::consent;

    auto box = createColumn (juce::FlexBox::AlignItems::center);
    box.items.add (fittedLabel (heading).withMargin (titleMargin));
    box.items.add (fittedLabel (subheading));
    // Flex 1 gives the content all the height left after the other items and margins; stretch
    // overrides the column's centring so that the container spans the full width and can centre
    // its own column.
    box.items.add (juce::FlexItem (content)
                       .withFlex (1.0f)
                       .withMargin (contentMargin)
                       .withAlignSelf (juce::FlexItem::AlignSelf::stretch));
    // The row is exactly as tall as the taller button needs, and is stretched across the width so
    // the row can centre the buttons itself.
    box.items.add (juce::FlexItem (buttons)
                       .withHeight (buttons.getMinimumRequiredHeight())
                       .withAlignSelf (juce::FlexItem::AlignSelf::stretch));
    // Padding 40 above and 50 below, with nothing at the sides.
    box.performLayout (padding.subtractedFrom (getLocalBounds()));
}

} // namespace kalmora
