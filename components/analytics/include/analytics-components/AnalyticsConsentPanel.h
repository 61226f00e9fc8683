#pragma once

#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>
#include <trelvane/analytics/Model.h>
#include <widgets/HyperlinkButton.h>
#include <widgets/PanelComponent.h>
#include <widgets/PushButton.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

namespace constants::consent
{
    /** Around the whole page content: top, left, bottom, right. */
    inline const juce::BorderSize<int> padding { 40, 0, 50, 0 };
    /** Below the heading: top, right, bottom, left. */
    inline const juce::FlexItem::Margin titleMargin { 0.0f, 0.0f, 10.0f, 0.0f };
    /** Above and below the explanation. */
    inline const juce::FlexItem::Margin contentMargin { 50.0f, 0.0f, 50.0f, 0.0f };
    /** Below the explanation text, above the link. */
    inline const juce::FlexItem::Margin smallPrintMargin { 0.0f, 0.0f, 20.0f, 0.0f };
    inline const juce::BorderSize<int> acceptButtonPadding { 10, 10, 10, 10 };
    inline const juce::BorderSize<int> rejectButtonPadding { 10, 10, 10, 10 };
    /** The explanation column, in every language. */
    inline constexpr int explanationWidth = 440;
    inline constexpr float buttonGap = 30.0f;
} // namespace constants::consent

/** The welcome page that asks for consent to usage analytics, shown while the question has not been
    answered. Either button stores the answer in the consent model and does nothing else: the page
    controller hears the change and replaces this page inside the click, so nothing of the page is
    touched after the answer is stored.

    Lives on the message thread; built by the page controller, owned by the main window component
    until the next page replaces it. */
class AnalyticsConsentPanel : public PanelComponent
{
public:
    static const juce::String& componentId;

    /** The explanation and the privacy policy link, in a column of the explanation width. */
    class ContentContainer : public trelvane::IgnoredComponent
    {
    public:
        explicit ContentContainer (HyperlinkButton::UrlOpener urlOpener);
        ~ContentContainer() override;

        void resized() override;

        trelvane::Label& getExplanation() noexcept { return explanation; }
        HyperlinkButton& getPrivacyLink() noexcept { return privacyLink; }

    private:
        trelvane::Label explanation;
        HyperlinkButton privacyLink;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentContainer)
    };

    /** "Do not share usage data" and the share button, equally wide, side by side. */
    class ButtonsContainer : public trelvane::IgnoredComponent
    {
    public:
        explicit ButtonsContainer (const trelvane::analytics::Model& consentModel);
        ~ButtonsContainer() override;

        void resized() override;
        /** The taller of the two buttons' minimum heights. */
        float getMinimumRequiredHeight() const;

        PushButton& getShareButton() noexcept { return shareButton; }
        PushButton& getDoNotShareButton() noexcept { return doNotShareButton; }

    private:
        trelvane::analytics::Model consentModel;
        PushButton shareButton;
        PushButton doNotShareButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonsContainer)
    };

    /** The opener is what a click on the privacy link does with its URL. */
    explicit AnalyticsConsentPanel (const trelvane::analytics::Model& consentModel,
                                    HyperlinkButton::UrlOpener urlOpener = HyperlinkButton::openInDefaultBrowser);
    ~AnalyticsConsentPanel() override;

    void resized() override;

    trelvane::Label& getHeading() noexcept { return heading; }
    trelvane::Label& getSubheading() noexcept { return subheading; }
    ContentContainer& getContent() noexcept { return content; }
    ButtonsContainer& getButtons() noexcept { return buttons; }

private:
    trelvane::Label heading;
    trelvane::Label subheading;
    ContentContainer content;
    ButtonsContainer buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyticsConsentPanel)
};

} // namespace kalmora
