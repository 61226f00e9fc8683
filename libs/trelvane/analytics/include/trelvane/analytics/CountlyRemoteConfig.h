#pragma once

#include <trelvane/analytics/CountlyUser.h>
#include <trelvane/analytics/DownloadServer.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>

namespace trelvane::analytics
{

namespace constant
{
/** The wait before the next fetch after a good one. */
inline constexpr std::chrono::milliseconds successRetryInterval = std::chrono::minutes (15);
/** The wait before the next fetch after a failed or unreadable one. */
inline constexpr std::chrono::milliseconds failureReturnInterval = std::chrono::minutes (5);
} // namespace constant

/** The service's output address: the base address without its trailing "/", then "o". */
juce::URL getCountlyOutputUrl (const juce::String& baseAddress);

/** The named values the analytics service hands out: keeps the last set received, answers lookups
    with a default, tells its change listeners when a new set arrives and fetches again on its
    timer (15 minutes after a good fetch, 5 after a failed one).

    Lives on the message thread and is destroyed there by its owner, who keeps the download service
    and the user alive meanwhile and makes the first fetch. Replies still on their way when it is
    destroyed do nothing. */
class CountlyRemoteConfig : public juce::Timer
    , public juce::ChangeBroadcaster
{
public:
    /** Stores its arguments; fetches nothing and starts no timer. */
    CountlyRemoteConfig (DownloadServer& downloadServer, const CountlyUser& user, juce::String applicationKey,
                         const juce::String& baseAddress);
    ~CountlyRemoteConfig() override;

    CountlyRemoteConfig (const CountlyRemoteConfig&) = delete;
    CountlyRemoteConfig& operator= (const CountlyRemoteConfig&) = delete;

    /** Stops the timer and fetches. */
    void timerCallback() override;

    /** Starts one download of the whole set. */
    void fetch();

    /** The value of key in the last set received, or defaultValue when there is none. */
    juce::var getValue (const juce::String& key, const juce::var& defaultValue) const;

    /** The request a fetch sends, with the user's current id. */
    DownloadRequest makeRequest() const;

private:
    void received (const DownloadJob::DownloadResult& result);
    void failed (const DownloadJob::DownloadResult& result);

    DownloadServer& downloadServer;
    const CountlyUser& user;
    const juce::String applicationKey;
    const juce::URL outputUrl;
    juce::var configuration;

    // Replies capture it weakly: the download service may outlive this object.
    const std::shared_ptr<const bool> lifetime = std::make_shared<const bool> (true);
};

} // namespace trelvane::analytics
