/*
 * Exercises DownloadServer against a local TestServer. Each job's callbacks go to a Recorder,
 * which notes the events in order with the progress values and the result. awaitOutcome runs the
 * message loop until a finished or failed result arrives. deliverPosted then flushes whatever else
 * was posted, so callbacks that arrive late are counted too. The cases cover the body with its
 * progress, one outcome for each kind of reply, the headers and verb sent, cancelling a running or
 * queued job, queue order with downloadFirst, and tearing down the service or its owner while a
 * job is open.
 */
#include <trelvane/Project.h>
#include <trelvane/analytics/DownloadServer.h>

#include "testsupport/MessageLoop.h"
#include "testsupport/http/TestServer.h"

#include <juce_events/juce_events.h>

#include <gmock/gmock.h>

#include <memory>

using namespace trelvane::analytics;
using namespace testsupport::http;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace
{

/** What the callbacks of one job saw, on the message thread. */
struct Recorder
{
    // Event names in arrival order; "progress" is added once for each progress report.
    std::vector<std::string> events;
    std::vector<float> progress;
    // Set by whichever outcome arrives; its presence is what awaitOutcome waits for.
    std::optional<DownloadJob::DownloadResult> result;

    // Given in the order finished, failed, progress, starting; the lambdas capture this, so the
    // Recorder must outlive every report of its job.
    DownloadJob::Callbacks callbacks()
    {
        return { [this] (DownloadJob::DownloadResult r) { outcome ("finished", std::move (r)); },
                 [this] (DownloadJob::DownloadResult r) { outcome ("failed", std::move (r)); },
                 [this] (float p)
                 {
                     events.push_back ("progress");
                     progress.push_back (p);
                 },
                 [this] { events.push_back ("starting"); } };
    }

    void outcome (const char* name, DownloadJob::DownloadResult r)
    {
        events.push_back (name);
        result = std::move (r);
    }

    // Empty when no outcome has arrived yet.
    std::string body() const { return result ? result->data.toString().toStdString() : std::string(); }

    ::testing::AssertionResult awaitOutcome()
    {
        // Only a guard against a hang: the framework's stream moves what it has not handed out with
        // every read, which takes over a minute for the cut-short reply under ThreadSanitizer. Below
        // the test time-out, so that a hang still says what it waited for.
        return testsupport::runMessageLoopUntil ([this] { return result.has_value(); }, "the job's outcome",
                                                 std::chrono::seconds (110));
    }
};

/** Runs the message loop until everything posted so far has been delivered. */
::testing::AssertionResult deliverPosted()
{
    // Shared so the posted lambda still has a valid flag even if the wait gives up before the
    // lambda runs.
    auto delivered = std::make_shared<bool> (false);
    // Queued behind everything already posted, so once it has run, all earlier reports have been
    // delivered.
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return testsupport::runMessageLoopUntil ([delivered] { return *delivered; }, "the posted reports");
}

class DownloadServerTest : public ::testing::Test
{
protected:
    // Builds a request to the test server with any parameters placed in the URL rather than in a
    // body.
    DownloadRequest request (const std::string& path) const
    {
        DownloadRequest r;
        r.url = juce::URL (server.getBaseUrl() + path);
        r.parameterHandling = juce::URL::ParameterHandling::inAddress;
        return r;
    }

    TestServer server;
    std::unique_ptr<DownloadServer> service = DownloadServer::create();
};

// The number of progress reports depends on read sizes, so most checks compare only the start and
// the outcome.
std::vector<std::string> withoutProgress (std::vector<std::string> events)
{
    std::erase (events, "progress");
    return events;
}

} // namespace

TEST_F (DownloadServerTest, AReplyIsReadWholeWithProgressInStepsAndOneOutcome)
{
    // A body 64 reads long, so several progress reports are expected below.
    auto reply = Reply::withStatus (200, "OK", std::string (64 * DownloadJob::readSize, 'd'));
    reply.headers = { { "X-Reply", "yes" } };
    server.script ({ reply });
    Recorder recorder;

    service->download (request ("/file"), recorder.callbacks());

    ASSERT_TRUE (recorder.awaitOutcome());
    ASSERT_TRUE (deliverPosted());
    EXPECT_THAT (withoutProgress (recorder.events), ElementsAre ("starting", "finished"));
    EXPECT_EQ (recorder.events.front(), "starting");
    EXPECT_EQ (recorder.body(), reply.body);
    EXPECT_TRUE (recorder.result->status.isOk());
    // The header set by the server as "X-Reply" is found under its lower-case name.
    EXPECT_EQ (recorder.result->headers["x-reply"], "yes");
    ASSERT_GE (recorder.progress.size(), 4u);
    // Reports are spaced: each one is more than progressStep above the one before.
    for (std::size_t i = 1; i < recorder.progress.size(); ++i)
        EXPECT_GT (recorder.progress[i] - recorder.progress[i - 1], DownloadJob::progressStep) << i;
    EXPECT_GE (recorder.progress.front(), 0.0f);
    EXPECT_LE (recorder.progress.back(), 1.0f);
}

TEST_F (DownloadServerTest, EachReplyEndsInItsOneOutcome)
{
    // Without a known length the job reports progress as 0.0 rather than a fraction.
    auto unknownLength = Reply::success();
    unknownLength.lengthUnknown = true;
    // Large enough that the break is met while reading, not while connecting.
    auto cutShort = Reply::withStatus (200, "OK", std::string (4 << 20, 'p'));
    cutShort.headers = { { "Content-Length", std::to_string (8 << 20) } };
    cutShort.lengthUnknown = true;
    // An address where nothing accepts connections, which must end as offline.
    const RefusingPort refusing;
    const auto localFile = juce::File::createTempFile ("download");
    ASSERT_TRUE (localFile.replaceWithText ("local text"));

    struct Case
    {
        const char* name;
        std::optional<Reply> reply;
        std::optional<juce::URL> url;
        std::vector<std::string> events;
        std::string body;
        std::function<bool (HttpStatus)> status;
        /** Not checked when the reads' sizes decide it. */
        std::optional<std::vector<float>> progress;
    };
    const std::vector<Case> cases {
        { "success", Reply::success(), {}, { "starting", "progress", "finished" }, "{\"result\":\"Success\"}",
          &HttpStatus::isOk, std::vector { 1.0f } },
        { "not found", Reply::withStatus (404, "Not Found", "gone"), {}, { "starting", "progress", "failed" }, "gone",
          &HttpStatus::isNotFound, std::vector { 1.0f } },
        { "server error", Reply::serverError ("broken"), {}, { "starting", "progress", "failed" }, "broken",
          &HttpStatus::isServerError, std::vector { 1.0f } },
        { "no content", Reply::withStatus (204, "No Content", ""), {}, { "starting", "failed" }, "",
          [] (HttpStatus s) { return s.getHttpCode() == 204; }, std::vector<float> {} },
        { "unknown length", unknownLength, {}, { "starting", "progress", "finished" }, "{\"result\":\"Success\"}",
          &HttpStatus::isOk, std::vector { 0.0f } },
        { "cut short", cutShort, {}, { "starting", "failed" }, cutShort.body, &HttpStatus::isOk, std::nullopt },
        { "dropped", Reply::drop(), {}, { "starting", "failed" }, "", &HttpStatus::isOffline, std::vector<float> {} },
        { "refused", std::nullopt, juce::URL (refusing.getBaseUrl() + "/r"), { "starting", "failed" }, "",
          &HttpStatus::isOffline, std::vector<float> {} },
        { "local file", std::nullopt, juce::URL (localFile), { "starting", "progress", "finished" }, "local text",
          &HttpStatus::isOk, std::vector { 1.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only cases with a scripted reply use the test server; the others give their own URL.
        if (c.reply)
            server.script ({ *c.reply });
        // Built, not assigned: the framework's URL assignment copies from a null pointer.
        const auto r = c.url ? DownloadRequest { *c.url, juce::URL::ParameterHandling::inAddress } : request ("/case");
        Recorder recorder;

        service->download (r, recorder.callbacks());

        ASSERT_TRUE (recorder.awaitOutcome());
        ASSERT_TRUE (deliverPosted());
        // When exact progress is given, events are compared with their progress entries; otherwise
        // without them.
        EXPECT_EQ (c.progress ? recorder.events : withoutProgress (recorder.events), c.events);
        EXPECT_EQ (recorder.body(), c.body);
        // On failure the HTTP code is printed.
        EXPECT_TRUE (c.status (recorder.result->status)) << recorder.result->status.getHttpCode();
        if (c.progress)
        {
            EXPECT_EQ (recorder.progress, *c.progress);
        }
    }
    localFile.deleteFile();
}

TEST_F (DownloadServerTest, RequestsCarryTheFixedHeadersUnderTheirOwnAndTheirVerb)
{
    // The User-Agent every request must carry: project name and version, CPU vendor and model, OS
    // name and user region, then the framework version with "JUCE v" turned into "JUCE/".
    const auto fixedAgent = trelvane::getProjectName() + "/" + trelvane::getProjectVersion() + " ("
                            + juce::SystemStats::getCpuVendor() + "; " + juce::SystemStats::getCpuModel() + "; "
                            + juce::SystemStats::getOperatingSystemName() + "; " + juce::SystemStats::getUserRegion()
                            + ") " + juce::SystemStats::getJUCEVersion().replace ("JUCE v", "JUCE/");
    ASSERT_TRUE (fixedAgent.startsWith ("Kalmora Zez/1.6.0 ("));

    struct Case
    {
        const char* name;
        juce::StringPairArray headers;
        juce::URL::ParameterHandling handling;
        juce::String verb;
        std::string method;
        std::string language;
        std::string target;
        Pairs form;
    };
    // The mixed-case "accept-LANGUAGE" must replace the fixed Accept-Language rather than add a
    // second one, and a header with an empty value must not be sent.
    juce::StringPairArray own;
    own.set ("accept-LANGUAGE", "de-AT");
    own.set ("X-Empty", "");
    const auto address = juce::URL::ParameterHandling::inAddress;
    const auto body = juce::URL::ParameterHandling::inPostData;
    // With inAddress the parameter goes into the target, the space encoded as %20; with inPostData
    // it is sent as a form pair and the verb becomes POST unless one is given.
    const std::vector<Case> cases {
        { "get", {}, address, "", "GET", "en-GB", "/v?k=a%20b", {} },
        { "post", {}, body, "", "POST", "en-GB", "/v", { { "k", "a b" } } },
        { "own verb", {}, body, "PUT", "PUT", "en-GB", "/v", { { "k", "a b" } } },
        { "own headers", own, address, "", "GET", "de-AT", "/v?k=a%20b", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DownloadRequest r { juce::URL (server.getBaseUrl() + "/v").withParameter ("k", "a b"), c.handling, c.headers,
                            c.verb };
        Recorder recorder;

        service->download (r, recorder.callbacks());

        ASSERT_TRUE (recorder.awaitOutcome());
        const auto seen = server.getRequests().back();
        EXPECT_EQ (seen.method, c.method);
        EXPECT_EQ (seen.target, c.target);
        EXPECT_EQ (seen.formPairs, c.form);
        EXPECT_EQ (seen.header ("User-Agent"), fixedAgent.toStdString());
        // Exactly one Accept-Language header, counted regardless of the case of its name.
        EXPECT_EQ (std::count_if (seen.headers.begin(), seen.headers.end(),
                                  [] (const auto& h) { return juce::String (h.first).equalsIgnoreCase ("Accept-Language"); }),
                   1);
        EXPECT_EQ (seen.header ("Accept-Language"), c.language);
        EXPECT_FALSE (seen.header ("X-Empty").has_value());
    }
}

TEST_F (DownloadServerTest, AHangingDownloadEndsAsCancelledWhenCancelledOrWhenTheServiceGoes)
{
    struct Case
    {
        const char* name;
        std::function<void (DownloadServer&, const DownloadRequest&)> end;
    };
    const std::vector<Case> cases {
        { "cancel", [] (DownloadServer& s, const DownloadRequest& r) { s.cancel (r); } },
        { "cancel all", [] (DownloadServer& s, const DownloadRequest&) { s.cancelAllDownloads(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestServer hanging;
        hanging.setDefaultReply (Reply::hang());
        DownloadRequest r;
        r.url = juce::URL (hanging.getBaseUrl() + "/hang");
        Recorder recorder;
        service->download (r, recorder.callbacks());
        // Waiting until the request has arrived makes the cancel hit a running job rather than a
        // queued one.
        ASSERT_TRUE (hanging.waitForRequests (1));

        c.end (*service, r);

        ASSERT_TRUE (recorder.awaitOutcome());
        ASSERT_TRUE (deliverPosted());
        EXPECT_THAT (recorder.events, ElementsAre ("starting", "failed"));
        // A cancelled job ends as failed with status -1, and the server sees its connection
        // dropped.
        EXPECT_EQ (recorder.result->status, HttpStatus (-1));
        EXPECT_TRUE (hanging.waitForAbandoned (1));
    }

    TestServer hanging;
    hanging.setDefaultReply (Reply::hang());
    Recorder recorder;
    service->download (DownloadRequest { juce::URL (hanging.getBaseUrl() + "/hang") }, recorder.callbacks());
    ASSERT_TRUE (hanging.waitForRequests (1));

    // Destroying the service drops the connection but reports nothing: the events stay empty even
    // after posted reports are flushed.
    service.reset();

    EXPECT_TRUE (hanging.waitForAbandoned (1));
    ASSERT_TRUE (deliverPosted());
    // If an event did arrive, the first one is printed.
    EXPECT_TRUE (recorder.events.empty()) << recorder.events.front();
}

TEST_F (DownloadServerTest, CancelTakesOnlyItsAddressAndAQueuedJobStillReportsOnce)
{
    // Every pool thread hangs on a request of its own, so the next jobs wait in the queue.
    const auto threads = juce::SystemStats::getNumCpus();
    // As many hanging requests as CPUs are sent to occupy the pool threads; replies switch to
    // success once all are in.
    server.setDefaultReply (Reply::hang());
    std::vector<Recorder> hanging ((std::size_t) threads);
    for (int i = 0; i < threads; ++i)
        service->download (request ("/hang" + std::to_string (i)), hanging[(std::size_t) i].callbacks());
    ASSERT_TRUE (server.waitForRequests ((std::size_t) threads));
    server.setDefaultReply (Reply::success());

    Recorder later, first, dropped;
    service->download (request ("/later"), later.callbacks());
    service->download (request ("/dropped"), dropped.callbacks());
    // downloadFirst puts this job at the front of the queue, ahead of "/later".
    service->downloadFirst (request ("/first"), first.callbacks());

    // A queued job that is cancelled reports only "failed", with no "starting", and status -1.
    EXPECT_TRUE (service->cancel (request ("/dropped")));
    ASSERT_TRUE (dropped.awaitOutcome());
    EXPECT_THAT (dropped.events, ElementsAre ("failed"));
    EXPECT_EQ (dropped.result->status, HttpStatus (-1));

    // One thread freed: the job queued first runs before the one queued earlier.
    service->cancel (request ("/hang0"));
    ASSERT_TRUE (hanging[0].awaitOutcome());
    ASSERT_TRUE (later.awaitOutcome());
    // "/first" ran before "/later", so its result is already there once "/later" is done.
    ASSERT_TRUE (first.result.has_value());
    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), (std::size_t) threads + 2);
    // The first request after the hanging ones is "/first", then "/later".
    EXPECT_EQ (requests[(std::size_t) threads].target, "/first");
    EXPECT_EQ (requests[(std::size_t) threads + 1].target, "/later");
    for (int i = 1; i < threads; ++i)
        EXPECT_FALSE (hanging[(std::size_t) i].result.has_value()) << i;

    // Ends the remaining hanging jobs; each is awaited so none outlives its Recorder.
    service->cancelAllDownloads();
    for (auto& recorder : hanging)
        ASSERT_TRUE (recorder.awaitOutcome());
}

TEST_F (DownloadServerTest, ReportsPostedBeforeTheOwnerWentDoNothing)
{
    // The owner keeps the service and is what its callbacks capture.
    struct Owner
    {
        // The service is held by the owner whose Recorder the callbacks report to.
        std::unique_ptr<DownloadServer> service = DownloadServer::create();
        Recorder recorder;
    };
    auto owner = std::make_unique<Owner>();
    auto delivered = std::make_shared<int> (0);
    auto callbacks = owner->recorder.callbacks();
    // Wraps a callback so that every call that reaches it is counted and marks the owner's
    // Recorder before passing on.
    const auto count = [delivered, raw = owner.get()] (auto call)
    {
        return [delivered, call, raw] (auto... arguments)
        {
            ++*delivered;
            raw->recorder.events.push_back ("touched");
            call (arguments...);
        };
    };
    // Only starting, finished and progress are wrapped, the reports a successful job can post.
    callbacks.onStarting = count (callbacks.onStarting);
    callbacks.onFinished = count (callbacks.onFinished);
    callbacks.onProgress = count (callbacks.onProgress);
    owner->service->download (request ("/r"), callbacks);
    // Waiting for the request means the job is running before the owner is destroyed.
    ASSERT_TRUE (server.waitForRequests (1));

    // The service waits for its running job, which posts its reports before it ends.
    owner.reset();

    ASSERT_TRUE (deliverPosted());
    // Zero means none of the reports posted before the owner was destroyed reached a callback.
    EXPECT_EQ (*delivered, 0);
}
