#include "main-window/FeedbackPanel.h"

namespace kalmora
{

namespace
{
    const juce::String feedbackPanelId { "feedbackPanel" };
}

const juce::String& FeedbackPanel::componentId = feedbackPanelId;

FeedbackPanel::FeedbackPanel (const Model& modelToUse, const trelvane::AsyncActionDispatcher& dispatcherToUse)
    : model (modelToUse)
    , dispatcher (dispatcherToUse)
{
    setComponentID (componentId);
    // Until its label and buttons come, the card itself is where the keyboard focus lands.
    setWantsKeyboardFocus (true);
    setSize (300, 65);
}

FeedbackPanel::~FeedbackPanel() = default;

} // namespace kalmora
