#pragma once

#include <model/Model.h>
#include <widgets/HyperlinkButton.h>
#include <widgets/PushButton.h>
#include <widgets/ShadowComponent.h>

#include <trelvane/ActionDispatcher.h>
#include <trelvane/Canvas.h>
#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>

#include <functional>

namespace kalmora
{

/** The in-app feedback survey, opened by the card's "Give feedback". */
juce::URL getSurveyUrl();

/** The card that asks the user for feedback, hanging from the window's top edge over the header row:
    one line of text above "Maybe later" and "Give feedback". "Give feedback" opens the survey through
    the URL opener, then dispatches actions::GiveFeedback; "Maybe later" dispatches
    actions::DismissFeedback. The card changes no state itself: its owner hides it on either action
    and the feedback controller records the answer.

    Assistive technology sees the label and the two buttons, not the card. Lives on the message
    thread; owned by the main window component, which places it and decides whether it shows. The
    dispatcher it is given outlives it. */
class FeedbackPanel : public trelvane::IgnoredComponent
{
public:
    static const juce::String& componentId;

    struct ChildComponentIds
    {
        static const juce::String label;
        static const juce::String giveFeedbackButton;
        static const juce::String maybeLaterButton;
    };

    using Launcher = std::function<bool (const juce::URL&)>;

    /** Opens the URL through the launcher, which tells whether it started; a launch that fails is
        logged, and the answer counts as given all the same. */
    static void openLoggingFailure (const juce::URL& url, const Launcher& launch);

    /** openLoggingFailure with the default browser. */
    static void openInDefaultBrowser (const juce::URL& url);

    FeedbackPanel (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher,
                   HyperlinkButton::UrlOpener urlOpener = openInDefaultBrowser);
    ~FeedbackPanel() override;

    void resized() override;

    const trelvane::Label& getLabel() const noexcept { return label; }
    PushButton& getGiveFeedbackButton() noexcept { return giveFeedbackButton; }
    PushButton& getMaybeLaterButton() noexcept { return maybeLaterButton; }

private:
    trelvane::Canvas surface;
    OuterShadowComponent shadow { *this };
    trelvane::Label label;
    PushButton giveFeedbackButton;
    PushButton maybeLaterButton;
    Model model;
    const trelvane::AsyncActionDispatcher& dispatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackPanel)
};

} // namespace kalmora
