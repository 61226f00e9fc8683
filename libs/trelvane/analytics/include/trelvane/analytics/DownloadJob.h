#pragma once

#include <trelvane/analytics/HttpHeaders.h>
#include <trelvane/analytics/HttpStatus.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace trelvane::analytics
{

/** What to fetch. A value type. */
struct DownloadRequest
{
    /** The address with its parameters. */
    juce::URL url;
    juce::URL::ParameterHandling parameterHandling = juce::URL::ParameterHandling::inPostData;
    /** Extra request headers, set on top of the fixed ones. */
    juce::StringPairArray headers;
    /** The HTTP command; empty for the framework's choice (GET with the parameters in the address,
        POST with them in the body). */
    juce::String httpVerb;
};

/** true: the parameters go in the request body. */
juce::URL::ParameterHandling getParameterHandling (bool inRequestBody);

/** "(vendor; model; operating system; region)", as the user agent carries it. */
juce::String getOsVersion (const juce::String& processorVendor, const juce::String& processorModel,
                           const juce::String& operatingSystem, const juce::String& region);

/** The headers every download sends, before the request's own: "Accept-Language" and
    "User-Agent". Built once, on first use, from any thread. */
const HttpHeaders& getFixedRequestHeaders();

/** One download: connects, reads the whole reply into memory and reports through callbacks that
    it posts to the message thread, in order: starting, progress, then exactly one outcome,
    finished or failed. A job that is removed before it ran reports only its failure, when it is
    destroyed.

    Reports go out only while the owner given at construction lives; once the owner is gone,
    reports still queued on the message thread do nothing, so callbacks may capture the owner
    itself. The owner must be destroyed on the message thread.

    Runs on a thread pool's thread, which also destroys it when it is done; an interruption
    (ThreadPoolJob::signalJobShouldExit, from any thread) cancels the connection. */
class DownloadJob : public juce::ThreadPoolJob
    , private juce::Thread::Listener
    , private juce::WebInputStream::Listener
{
public:
    struct DownloadResult
    {
        /** The reply body read so far. */
        juce::MemoryBlock data;
        juce::StringPairArray headers;
        HttpStatus status;
    };

    /** Any of them may be empty; an empty one is never posted. */
    struct Callbacks
    {
        std::function<void (DownloadResult)> onFinished;
        std::function<void (DownloadResult)> onFailed;
        /** From 0 to 1. */
        std::function<void (float)> onProgress;
        std::function<void()> onStarting;
    };

    DownloadJob (DownloadRequest request, Callbacks callbacks, std::weak_ptr<const void> owner);
    ~DownloadJob() override;

    JobStatus runJob() override;

    DownloadRequest getRequest() const;
    bool didTimeout() const;
    bool seemsToBeOffline() const;

    /** Bytes read per step. */
    static constexpr int readSize = 8192;
    /** Progress is reported when it moved by more than this since the last report. */
    static constexpr float progressStep = 0.15f;

private:
    void openStream();
    void readStream();
    void reportProgress();
    void reportFinished();
    void reportFailed();
    void post (std::function<void()> report);
    DownloadResult makeResult() const;

    /** Whether the pool asked the job to stop; if so, the job fails as cancelled. */
    bool shouldThreadExit();
    /** Whether a stream exists; if not, the job fails. */
    bool isInputStreamValid();

    void exitSignalSent() override;
    bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes) override;

    const DownloadRequest request;
    const Callbacks callbacks;
    const std::weak_ptr<const void> owner;

    // Set and cleared on the job's thread under the lock; cancelled under it from any thread.
    juce::CriticalSection streamLock;
    std::unique_ptr<juce::InputStream> inputStream;
    juce::WebInputStream* webStream = nullptr;

    // Grows geometrically: appending to a memory block would copy the whole reply on every read.
    juce::MemoryOutputStream received;
    juce::StringPairArray replyHeaders { true };
    std::atomic<int> statusCode { -1 };
    float lastProgress = -1.0f;
    bool outcomeReported = false;
};

} // namespace trelvane::analytics
