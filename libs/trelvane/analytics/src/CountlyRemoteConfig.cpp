/*
 * Polls the Countly remote configuration. fetch sends a GET request through the download server,
 * and exactly one of the two callbacks, received or failed, handles the result. A successful parse
 * replaces the stored configuration, sends a change message and restarts the timer with the
 * success interval; a failure keeps the old configuration and restarts it with the failure
 * interval. When the timer fires it stops itself and fetches again, so only one request is in
 * flight at a time. The callbacks hold a weak reference to the object's lifetime token and do
 * nothing once it has expired.
 */
#include <trelvane/JsonDocument.h>
#include <trelvane/analytics/CountlyRemoteConfig.h>

namespace trelvane::analytics
{

namespace
{
int toTimerInterval (std::chrono::milliseconds interval)
{
    return static_cast<int> (interval.count());
}
} // namespace

// Trailing slashes are removed so the child path does not double them: "base//" becomes "base/o".
juce::URL getCountlyOutputUrl (const juce::String& baseAddress)
{
    auto base = baseAddress;
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return juce::URL (base).getChildURL ("o");
}

CountlyRemoteConfig::CountlyRemoteConfig (DownloadServer& downloadServer_, const CountlyUser& user_,
                                          juce::String applicationKey_, const juce::String& baseAddress)
    : downloadServer (downloadServer_)
    , user (user_)
    , applicationKey (std::move (applicationKey_))
    , outputUrl (getCountlyOutputUrl (baseAddress))
{
}

CountlyRemoteConfig::~CountlyRemoteConfig()
{
    stopTimer();
}

void CountlyRemoteConfig::timerCallback()
{
    // The timer is used as a one-shot; the next start comes only from received or failed, after
    // the result is in.
    stopTimer();
    fetch();
}

DownloadRequest CountlyRemoteConfig::makeRequest() const
{
    DownloadRequest request;
    // Produces ".../o/sdk?app_key=...&device_id=...&method=fetch_remote_config"; inAddress keeps
    // the parameters in the URL instead of a POST body.
    request.url = outputUrl.getChildURL ("sdk")
                      .withParameter ("app_key", applicationKey)
                      .withParameter ("device_id", user.getUserId())
                      .withParameter ("method", "fetch_remote_config");
    request.parameterHandling = juce::URL::ParameterHandling::inAddress;
    return request;
}

void CountlyRemoteConfig::fetch()
{
    // The weak_ptr expires when the owning shared_ptr is destroyed with this object, so a late
    // callback skips calling into a dead object.
    const std::weak_ptr<const bool> alive = lifetime;
    DownloadJob::Callbacks callbacks;
    callbacks.onFinished = [this, alive] (DownloadJob::DownloadResult result)
    {
        if (! alive.expired())
            received (result);
    };
    callbacks.onFailed = [this, alive] (DownloadJob::DownloadResult result)
    {
        if (! alive.expired())
            failed (result);
    };
    downloadServer.download (makeRequest(), callbacks);
}

juce::var CountlyRemoteConfig::getValue (const juce::String& key, const juce::var& defaultValue) const
{
    // Before the first successful fetch, or if the document is not an object, every key gets the
    // default. A present key is returned whatever its value.
    if (const auto* object = configuration.getDynamicObject())
        if (object->hasProperty (key))
            return object->getProperty (key);
    return defaultValue;
}

void CountlyRemoteConfig::received (const DownloadJob::DownloadResult& result)
{
    const auto text = result.data.toString();
    const JsonDocument document (text);
    if (! document.parsedCorrectly())
    {
        juce::Logger::writeToLog ("Failed to parse remote config from Countly:");
        juce::Logger::writeToLog (text);
        startTimer (toTimerInterval (constant::failureReturnInterval));
        return;
    }

    // The configuration is replaced before the change message goes out, so listeners read the new
    // values.
    configuration = document.getDocumentElement().getElement();
    juce::Logger::writeToLog ("Remote config = \n" + document.toString (false));
    sendChangeMessage();
    startTimer (toTimerInterval (constant::successRetryInterval));
}

void CountlyRemoteConfig::failed (const DownloadJob::DownloadResult& result)
{
    // Being offline is not worth a line every five minutes.
    if (! result.status.isOffline())
    {
        juce::Logger::writeToLog ("Failed to fetch remote config from Countly ["
                                  + juce::String (result.status.getHttpCode()) + "]");
        juce::Logger::writeToLog (result.data.toString());
    }
    // Every failure reschedules, offline included, so polling never stops.
    startTimer (toTimerInterval (constant::failureReturnInterval));
}

} // namespace trelvane::analytics
