#pragma once

#include <model/Model.h>
#include <trelvane/ActionDispatcher.h>
#include <trelvane/SafeFile.h>

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace kalmora
{

/** Settings folder/"Feedback"/"feedback.xml". Only the path; any thread. */
juce::File getUserFeedbackSettingsFile();

/** From the given time to now. */
juce::RelativeTime timeSince (juce::Time time);

/** Whether the user is asked for feedback: always with an argument "--request-feedback"; otherwise
    once at least 90 days have passed since the last submission and at least 14 since the last
    dismissal (a limit reached counts). A time in the future has not passed. */
bool isFeedbackOverdue (juce::Time now, juce::Time lastSubmission, juce::Time lastDismissal,
                        const juce::StringArray& arguments);

/** Decides once, when made, whether the user is asked for feedback and writes the answer into the
    model; records the time of each answer of the feedback card in feedback.xml. Lives on the message
    thread from the application's initialise to its shutdown; the application destroys it. */
class UserFeedbackController : public trelvane::AsyncActionDispatcher::Listener
{
public:
    using Clock = std::function<juce::Time()>;

    /** The feedback file in the settings folder, kept as a tree and written after every change. A
        file that cannot be used (not a regular file, too large, not XML, a time that does not read)
        counts as missing, so a broken file cannot keep the request due for ever; it is kept aside
        when the file is first written. */
    class FeedbackSettingsCache : private juce::ValueTree::Listener
    {
    public:
        explicit FeedbackSettingsCache (Clock clock = juce::Time::getCurrentTime);
        ~FeedbackSettingsCache() override;

        FeedbackSettingsCache (const FeedbackSettingsCache&) = delete;
        FeedbackSettingsCache& operator= (const FeedbackSettingsCache&) = delete;

        /** The "time" of the child of that type; the epoch when missing or unreadable. */
        juce::Time getTimeProperty (const juce::Identifier& childType) const;

        /** Sets the child's "time" to now, creating the child at the end when missing. */
        void updateTimeProperty (const juce::Identifier& childType);

        juce::Time now() const { return clock(); }

        /** Far above the few hundred bytes the file holds. */
        static constexpr size_t maximumFileSize = 1024 * 1024;

    private:
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

        Clock clock;
        juce::ValueTree tree;
        trelvane::SafeFile file;
    };

    UserFeedbackController (Model model, trelvane::AsyncActionDispatcher dispatcher,
                            Clock clock = juce::Time::getCurrentTime);
    ~UserFeedbackController() override;

    UserFeedbackController (const UserFeedbackController&) = delete;
    UserFeedbackController& operator= (const UserFeedbackController&) = delete;

    bool feedbackIsOverdue() const;

    /** GiveFeedback and DismissFeedback clear the request and record their time; others are ignored. */
    void handleAction (const juce::Message& action) override;

private:
    Model model;
    trelvane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<FeedbackSettingsCache> cache;
};

} // namespace kalmora
