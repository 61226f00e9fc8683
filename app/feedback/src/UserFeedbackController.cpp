/*
 * Keeps the times of the last feedback submission and dismissal in a tree mirrored to
 * feedback.xml, and from them decides whether the model should ask the user for feedback. The
 * cache reads and checks the file, starts a fresh tree when there is none, and rewrites the whole
 * file from its listener on every property change. The controller then listens to the dispatcher,
 * sets the model's flag once when made, and on each answer clears it and records the time.
 */
#include "feedback/UserFeedbackController.h"

#include <model/Actions.h>
#include <trelvane/CommandLine.h>
#include <trelvane/SettingsDirectory.h>

#include <optional>

namespace kalmora
{
namespace
{
    // The file holds a Feedback root with LastSubmission and LastDismissal children, each keeping
    // its time as ISO 8601 text in "time".
    const juce::Identifier feedbackType { "Feedback" };
    const juce::Identifier lastSubmissionType { "LastSubmission" };
    const juce::Identifier lastDismissalType { "LastDismissal" };
    const juce::Identifier timeProperty { "time" };

    // Example: a submission 100 days ago and a dismissal 20 days ago make the request due; a
    // dismissal 10 days ago does not.
    constexpr int daysBetweenSubmissions = 90;
    constexpr int daysAfterDismissal = 14;

    /** Why the times in a read tree cannot be used, if they cannot: a time that does not read is not
        one we wrote. A child without a time reads as long ago. */
    std::optional<juce::String> checkTimes (const juce::ValueTree& tree)
    {
        for (const auto& type : { lastSubmissionType, lastDismissalType })
        {
            const auto child = tree.getChildWithName (type);
            // A missing child comes back as an invalid tree, which has no property either, so it
            // is skipped too.
            if (! child.hasProperty (timeProperty))
                continue;

            const auto text = child[timeProperty].toString();
            // A text that parses to the epoch, as a failed parse does, is refused.
            if (juce::Time::fromISO8601 (text).toMilliseconds() == 0)
                return "its " + type.toString() + " time " + text.quoted() + " is not a time";
        }
        return std::nullopt;
    }
} // namespace

juce::File getUserFeedbackSettingsFile()
{
    return trelvane::getUserSettingsDirectory().getChildFile ("Feedback").getChildFile ("feedback.xml");
}

juce::RelativeTime timeSince (juce::Time time)
{
    // Uses the system clock, not a cache's clock.
    return juce::Time::getCurrentTime() - time;
}

bool isFeedbackOverdue (juce::Time now, juce::Time lastSubmission, juce::Time lastDismissal,
                        const juce::StringArray& arguments)
{
    if (arguments.contains ("--request-feedback"))
        return true;

    // A time in the future makes the difference negative, so that limit is not reached: a
    // submission dated tomorrow keeps the request off.
    return now - lastSubmission >= juce::RelativeTime::days (daysBetweenSubmissions) &&
           now - lastDismissal >= juce::RelativeTime::days (daysAfterDismissal);
}

UserFeedbackController::FeedbackSettingsCache::FeedbackSettingsCache (Clock clockToUse)
    : clock (std::move (clockToUse))
    , file (getUserFeedbackSettingsFile(), maximumFileSize)
{
    if (const auto xml = file.readXml())
    {
        auto read = juce::ValueTree::fromXml (*xml);
        if (const auto reason = checkTimes (read))
            file.markRefused (*reason);
        else
            tree = std::move (read);
    }

    // A refused file gives no tree: it would keep the request due at every start and no answer could
    // ever be recorded, so it counts as missing and is written afresh.
    const auto isFirstStart = ! tree.isValid();

    // On first start, including after a refused file, the tree is new and empty.
    if (isFirstStart)
        tree = juce::ValueTree (feedbackType);

    // Added before the first update so that the update below already writes the file.
    tree.addListener (this);

    // Recording a dismissal now means a first start is not asked for feedback until 14 days later,
    // while the missing submission reads as the epoch.
    if (isFirstStart)
        updateTimeProperty (lastDismissalType);
}

UserFeedbackController::FeedbackSettingsCache::~FeedbackSettingsCache()
{
    tree.removeListener (this);
}

juce::Time UserFeedbackController::FeedbackSettingsCache::getTimeProperty (const juce::Identifier& childType) const
{
    // A missing child or property gives empty text, which reads as the epoch and so counts as long
    // ago.
    return juce::Time::fromISO8601 (tree.getChildWithName (childType).getProperty (timeProperty).toString());
}

void UserFeedbackController::FeedbackSettingsCache::updateTimeProperty (const juce::Identifier& childType)
{
    // No undo manager is used; the change reaches the root's listener, which writes the file.
    tree.getOrCreateChildWithName (childType, nullptr).setProperty (timeProperty, clock().toISO8601 (true), nullptr);
}

void UserFeedbackController::FeedbackSettingsCache::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // A failed write keeps the old file and is logged; the answer still holds for this run.
    if (const auto created = file.getFile().getParentDirectory().createDirectory(); created.failed())
        juce::Logger::writeToLog ("Could not create the feedback folder: " + created.getErrorMessage());

    // Every change writes the whole tree.
    file.write (tree.toXmlString());
}

UserFeedbackController::UserFeedbackController (Model modelToUse, trelvane::AsyncActionDispatcher dispatcherToUse,
                                                Clock clock)
    : model (std::move (modelToUse))
    , dispatcher (std::move (dispatcherToUse))
    , cache (std::make_unique<FeedbackSettingsCache> (std::move (clock)))
{
    dispatcher.addListener (this);
    // Decided only here; later time changes never make the request due again during this run.
    model.setUserFeedbackIsOverdue (feedbackIsOverdue());
}

UserFeedbackController::~UserFeedbackController()
{
    // The body runs before the members go, so no action can reach the cache after it is destroyed.
    dispatcher.removeListener (this);
}

bool UserFeedbackController::feedbackIsOverdue() const
{
    return isFeedbackOverdue (cache->now(), cache->getTimeProperty (lastSubmissionType),
                              cache->getTimeProperty (lastDismissalType), trelvane::getCommandLineArguments());
}

void UserFeedbackController::handleAction (const juce::Message& action)
{
    if (dynamic_cast<const actions::DismissFeedback*> (&action) != nullptr)
    {
        // Either answer clears the flag first; the time it records decides the next start.
        model.setUserFeedbackIsOverdue (false);
        cache->updateTimeProperty (lastDismissalType);
    }
    else if (dynamic_cast<const actions::GiveFeedback*> (&action) != nullptr)
    {
        model.setUserFeedbackIsOverdue (false);
        cache->updateTimeProperty (lastSubmissionType);
    }
}

} // namespace kalmora
