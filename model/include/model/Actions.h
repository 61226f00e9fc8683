#pragma once

#include <juce_events/juce_events.h>

namespace kalmora::actions
{

/** The user chose to give feedback on the feedback card. Carries nothing: receivers of the action
    dispatcher tell actions apart by their dynamic type. Created by the sender, destroyed by the
    dispatcher after delivery on the message thread. */
class GiveFeedback : public juce::Message
{
};

/** The user put the feedback card off for now; otherwise like GiveFeedback. */
class DismissFeedback : public juce::Message
{
};

} // namespace kalmora::actions
