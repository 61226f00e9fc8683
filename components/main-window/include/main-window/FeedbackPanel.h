#pragma once

#include <model/Model.h>

#include <trelvane/ActionDispatcher.h>
#include <trelvane/IgnoredComponent.h>

namespace kalmora
{

/** The card that asks the user for feedback, floating over the header row. Still an empty 300 x 65
    card: its text and buttons are filled in by their own work later.

    Lives on the message thread; owned by the main window component. The dispatcher it is given
    outlives it. */
class FeedbackPanel : public trelvane::IgnoredComponent
{
public:
    static const juce::String& componentId;

    FeedbackPanel (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher);
    ~FeedbackPanel() override;

private:
    Model model;
    const trelvane::AsyncActionDispatcher& dispatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackPanel)
};

} // namespace kalmora
