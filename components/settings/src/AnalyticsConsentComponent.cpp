#include "settings/AnalyticsConsentComponent.h"

#include "PixelRounding.h"

#include <analytics-components/PrivacyPolicy.h>
#include <widgets/Column.h>
#include <widgets/PageLookAndFeel.h>

#include <algorithm>
#include <cmath>

namespace kalmora
{

namespace
{
    using Consent = trelvane::analytics::Model::Consent;

    using settingsLayout::roundUp;

    // What the product look and feel answers, for the time before this view sits under it: the
    // owner measures its sections before it adds them.
    const AnalyticsConsentComponentLookAndFeelMethods& productValues()
    {
        static const PageLookAndFeel values;
        return values;
    }
} // namespace

AnalyticsConsentComponent::AnalyticsConsentComponent (const trelvane::analytics::Model& consentModelToUse,
                                                      HyperlinkButton::UrlOpener urlOpener)
    : consentModel (consentModelToUse)
    , privacyLink (std::move (urlOpener))
{
    checkBox.setText (juce::translate ("Share Kalmora Zez usage data"));
    checkBox.setIndicatorSize (getPainter().getAnalyticsConsentCheckBoxHeight());
    showConsent (consentModel.getConsent());
    checkBox.onClick = [this]
    {
        const SafePointer<AnalyticsConsentComponent> alive (this);
        consentModel.setConsent (checkBox.getToggleState() ? Consent::granted : Consent::declined);
        if (alive == nullptr)
            return;

        // Storing what is already stored tells nobody, and under "--bypass-analytics" the stored
        // answer never reads back: show what the model answers now, not what was clicked.
        showConsent (consentModel.getConsent());
    };
    addAndMakeVisible (checkBox);

    privacyLink.setText (juce::translate ("Privacy Policy"));
    privacyLink.setUrl (analytics::privacyPolicyUrl);
    addAndMakeVisible (privacyLink);

    view.onPainterChanged = [this] { checkBox.setIndicatorSize (getPainter().getAnalyticsConsentCheckBoxHeight()); };
    view.attachTo (*this);

    consentModel.addListener (*this);
}

AnalyticsConsentComponent::~AnalyticsConsentComponent()
{
    consentModel.removeListener (*this);
}

const AnalyticsConsentComponent::LookAndFeelMethods& AnalyticsConsentComponent::getPainter() const
{
    if (const auto* painter = view.getPainter())
        return *painter;
    return productValues();
}

void AnalyticsConsentComponent::showConsent (Consent consent)
{
    checkBox.setToggleState (consent == Consent::granted, juce::dontSendNotification);
}

void AnalyticsConsentComponent::consentChanged (trelvane::analytics::Model& changedModel)
{
    showConsent (changedModel.getConsent());
}

int AnalyticsConsentComponent::getMinimumRequiredWidth() const
{
    const auto& painter = getPainter();
    const auto titleMargin = painter.getAnalyticsConsentTitleMargin();
    return std::max ({ roundUp (titleMargin.left + titleMargin.right), checkBox.getMinimumRequiredWidth(),
                       privacyLink.getMinimumRequiredWidth() });
}

int AnalyticsConsentComponent::getMinimumRequiredHeight() const
{
    const auto& painter = getPainter();
    return roundUp (painter.getAnalyticsConsentTitleMargin().bottom) + painter.getAnalyticsConsentCheckBoxHeight() +
           roundUp (painter.getAnalyticsConsentCheckBoxMargin().bottom) + privacyLink.getMinimumRequiredHeight();
}

void AnalyticsConsentComponent::resized()
{
    const auto& painter = getPainter();

    auto box = createColumn (juce::FlexBox::AlignItems::flexStart);

    // The check box keeps the title margin's bottom below it; the check box margin is only counted in
    // the minimum height, as free space at the bottom.
    const auto titleMargin = painter.getAnalyticsConsentTitleMargin();
    box.items.add (juce::FlexItem (checkBox)
                       .withHeight (static_cast<float> (painter.getAnalyticsConsentCheckBoxHeight()))
                       .withWidth (static_cast<float> (checkBox.getMinimumRequiredWidth()))
                       .withMargin ({ 0.0f, 0.0f, titleMargin.bottom, 0.0f }));
    box.items.add (juce::FlexItem (privacyLink)
                       .withHeight (static_cast<float> (privacyLink.getMinimumRequiredHeight()))
                       .withWidth (static_cast<float> (privacyLink.getMinimumRequiredWidth())));

    box.performLayout (getLocalBounds());
}

std::unique_ptr<juce::AccessibilityHandler> AnalyticsConsentComponent::createAccessibilityHandler()
{
    // Only the check box and the link are elements of their own.
    return createIgnoredAccessibilityHandler (*this);
}

} // namespace kalmora
