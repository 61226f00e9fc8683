#pragma once

#include <base-components/AnalyticsConsentComponentLookAndFeelMethods.h>
#include <base-components/LookAndFeelView.h>
#include <widgets/CheckBox.h>
#include <widgets/HyperlinkButton.h>

#include <trelvane/ComponentWithMinimumRequiredSize.h>
#include <trelvane/analytics/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The content of the settings page's "Analytics" section: a check box that shows and changes the
    consent to usage analytics at any time, and the privacy policy link.

    The check box follows the consent however it changes (this view, another copy of the model, the
    consent file) without storing it again. Measured or laid out before it sits under the product look
    and feel, it answers the product's values.

    Lives on the message thread; built by the settings page and owned by its section. */
class AnalyticsConsentComponent : public trelvane::ComponentWithMinimumRequiredSize,
                                  public trelvane::analytics::Model::Listener
{
public:
    using LookAndFeelMethods = AnalyticsConsentComponentLookAndFeelMethods;

    /** The opener is what a click on the privacy link does with its URL. */
    explicit AnalyticsConsentComponent (const trelvane::analytics::Model& consentModel,
                                        HyperlinkButton::UrlOpener urlOpener = HyperlinkButton::openInDefaultBrowser);
    ~AnalyticsConsentComponent() override;

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    int getMinimumRequiredHeight() const override;
    int getMinimumRequiredWidth() const override;

    void consentChanged (trelvane::analytics::Model& changedModel) override;

    CheckBox& getCheckBox() noexcept { return checkBox; }
    HyperlinkButton& getPrivacyLink() noexcept { return privacyLink; }

private:
    const LookAndFeelMethods& getPainter() const;
    void showConsent (trelvane::analytics::Model::Consent consent);

    trelvane::analytics::Model consentModel;
    LookAndFeelView<LookAndFeelMethods> view;
    CheckBox checkBox;
    HyperlinkButton privacyLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyticsConsentComponent)
};

} // namespace kalmora
