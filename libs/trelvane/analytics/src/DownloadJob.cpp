/*
 * Runs one download, from a URL or a local file, on a thread pool and reports it on the message
 * thread. runJob posts onStarting, opens the stream and reads it in chunks into received, posting
 * progress as it goes. Of reportFinished and reportFailed, outcomeReported lets at most one report
 * go out, and the destructor sends a failure if none did. Every report goes through post, which
 * drops it once the owner has expired. streamLock guards webStream, so exitSignalSent, called from
 * another thread, can cancel a connection while it is being made.
 */
#include "trelvane/analytics/DownloadJob.h"

#include <trelvane/Project.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <utility>

namespace trelvane::analytics
{

juce::URL::ParameterHandling getParameterHandling (bool inRequestBody)
{
    // true puts the parameters in the POST body, false in the URL.
    return inRequestBody ? juce::URL::ParameterHandling::inPostData : juce::URL::ParameterHandling::inAddress;
}

juce::String getOsVersion (const juce::String& processorVendor, const juce::String& processorModel,
                           const juce::String& operatingSystem, const juce::String& region)
{
    // For example "(GenuineIntel; some model; Linux; GB)".
    return "(" + processorVendor + "; " + processorModel + "; " + operatingSystem + "; " + region + ")";
}

const HttpHeaders& getFixedRequestHeaders()
{
    // Built once, on the first call, and shared by every request after it.
    static const HttpHeaders headers {
        { "Accept-Language", "en-GB" },
        { "User-Agent", trelvane::getProjectName() + "/" + trelvane::getProjectVersion() + " "
                            + getOsVersion (juce::SystemStats::getCpuVendor(), juce::SystemStats::getCpuModel(),
                                            juce::SystemStats::getOperatingSystemName(),
                                            juce::SystemStats::getUserRegion())
                            + " " + juce::SystemStats::getJUCEVersion().replace ("JUCE v", "JUCE/") },
    };
    return headers;
}

DownloadJob::DownloadJob (DownloadRequest requestToUse, Callbacks callbacksToUse, std::weak_ptr<const void> ownerToUse)
    : juce::ThreadPoolJob ("DownloadJob")
    , request (std::move (requestToUse))
    , callbacks (std::move (callbacksToUse))
    , owner (std::move (ownerToUse))
{
    // Listening to itself makes the pool's stop request reach exitSignalSent.
    addListener (this);
}

DownloadJob::~DownloadJob()
{
    removeListener (this);
    // Removed from the pool before it ran: the one outcome still goes out.
    if (! outcomeReported)
    {
        statusCode = HttpStatus::connectionFailure;
        reportFailed();
    }
}

juce::ThreadPoolJob::JobStatus DownloadJob::runJob()
{
    if (callbacks.onStarting)
        post ([callback = callbacks.onStarting] { callback(); });

    openStream();
    readStream();
    return jobHasFinished;
}

DownloadRequest DownloadJob::getRequest() const
{
    return request;
}

bool DownloadJob::didTimeout() const
{
    return HttpStatus (statusCode).isTimeout();
}

bool DownloadJob::seemsToBeOffline() const
{
    return HttpStatus (statusCode).isOffline();
}

void DownloadJob::openStream()
{
    // A local file has no HTTP status; readStream sets 200 once the file is read to its end.
    if (request.url.isLocalFile())
    {
        auto stream = request.url.getLocalFile().createInputStream();
        const juce::ScopedLock lock (streamLock);
        inputStream = std::move (stream);
        return;
    }

    auto stream = std::make_unique<juce::WebInputStream> (
        request.url, request.parameterHandling == juce::URL::ParameterHandling::inPostData);
    // The fixed headers come first, then the request's own headers.
    stream->withExtraHeaders (getFixedRequestHeaders().append (HttpHeaders (request.headers)).toString());
    stream->withNumRedirectsToFollow (5);
    if (request.httpVerb.isNotEmpty())
        stream->withCustomRequestCommand (request.httpVerb);

    {
        const juce::ScopedLock lock (streamLock);
        // Published before connect, so that a stop request can cancel the connection attempt.
        webStream = stream.get();
    }
    // An interruption that came before the stream was known is seen here; one that comes later
    // cancels the stream, which ends the connection attempt.
    const auto connected = ! shouldThreadExit() && stream->connect (this) && ! stream->isError();
    // If a failure was already reported during connect, its connectionFailure status stays in
    // place of the stream's code.
    if (! outcomeReported)
    {
        statusCode = stream->getStatusCode();
        replyHeaders = stream->getResponseHeaders();
    }

    const juce::ScopedLock lock (streamLock);
    // Cleared first, so that after a failed connect cancel never reaches the stream destroyed at
    // return. On success both pointers refer to the stream that inputStream now owns.
    webStream = nullptr;
    if (connected)
    {
        webStream = stream.get();
        inputStream = std::move (stream);
    }
}

void DownloadJob::readStream()
{
    juce::HeapBlock<char> buffer (readSize);
    while (! shouldThreadExit() && isInputStreamValid() && ! inputStream->isExhausted())
    {
        const auto got = inputStream->read (buffer.get(), readSize);
        if (got <= 0)
            break;
        received.write (buffer.get(), (size_t) got);
        reportProgress();
    }

    // Both cases have already reported a failure.
    if (shouldThreadExit() || ! isInputStreamValid())
        return;

    if (inputStream->isExhausted() && request.url.isLocalFile())
        statusCode = 200;

    // The web stream counts a broken connection as exhausted too: a reply cut short is no download.
    const auto broken = [this]
    {
        const juce::ScopedLock lock (streamLock);
        return webStream != nullptr && webStream->isError();
    };
    // For example, a web reply with status 404 that is read to its end still counts as failed.
    if (inputStream->isExhausted() && statusCode == 200 && ! broken())
        reportFinished();
    else
        reportFailed();
}

void DownloadJob::reportProgress()
{
    if (! callbacks.onProgress)
        return;

    const auto total = inputStream != nullptr ? inputStream->getTotalLength() : -1;
    // For example, 300 of 1200 bytes gives 0.25; an unknown length (-1) gives 0.
    const auto progress = total > 0 ? juce::jlimit (0.0f, 1.0f, (float) ((double) received.getDataSize() / (double) total)) : 0.0f;
    // Only a change larger than progressStep is posted, which keeps the message queue from
    // flooding.
    if (std::abs (progress - lastProgress) <= progressStep)
        return;

    lastProgress = progress;
    post ([callback = callbacks.onProgress, progress] { callback (progress); });
}

void DownloadJob::reportFinished()
{
    // std::exchange sets the flag and returns its old value, so a second report is ignored.
    if (std::exchange (outcomeReported, true))
        return;
    if (callbacks.onFinished)
        post ([callback = callbacks.onFinished, result = makeResult()] { callback (result); });
}

void DownloadJob::reportFailed()
{
    if (std::exchange (outcomeReported, true))
        return;
    if (callbacks.onFailed)
        post ([callback = callbacks.onFailed, result = makeResult()] { callback (result); });
}

void DownloadJob::post (std::function<void()> report)
{
    // Checked on the message thread, where the owner is destroyed, so it cannot go mid-call.
    juce::MessageManager::callAsync ([ownerAlive = owner, report = std::move (report)]
                                     {
                                         // The owner is checked when the report runs, not when it
                                         // is posted.
                                         if (ownerAlive.lock() != nullptr)
                                             report();
                                     });
}

DownloadJob::DownloadResult DownloadJob::makeResult() const
{
    return { juce::MemoryBlock (received.getData(), received.getDataSize()), replyHeaders, HttpStatus (statusCode) };
}

bool DownloadJob::shouldThreadExit()
{
    // Any caller that sees a stop request also reports the failure, so each caller can simply
    // return.
    if (! shouldExit())
        return false;
    statusCode = HttpStatus::connectionFailure;
    reportFailed();
    return true;
}

bool DownloadJob::isInputStreamValid()
{
    if (inputStream != nullptr)
        return true;
    reportFailed();
    return false;
}

void DownloadJob::exitSignalSent()
{
    const juce::ScopedLock lock (streamLock);
    // Under the lock, so the stream cannot be cleared or destroyed while it is being cancelled.
    if (webStream != nullptr)
        webStream->cancel();
}

bool DownloadJob::postDataSendProgress (juce::WebInputStream&, int, int)
{
    // Returning false cancels the sending of the request body once a stop is requested.
    return ! shouldThreadExit();
}

} // namespace trelvane::analytics
