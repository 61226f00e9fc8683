#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace updatertest
{

/** An HTTP server on 127.0.0.1 at a port the system picks, answering every connection with the same
    canned response on a thread of its own. It can hold its answers until released, which keeps a
    client's download waiting for as long as a test needs.

    Made and destroyed on the test thread; destruction releases held answers and joins the thread. */
class LocalFeedServer
{
public:
    LocalFeedServer (int status, std::string body);
    ~LocalFeedServer();

    LocalFeedServer (const LocalFeedServer&) = delete;
    LocalFeedServer& operator= (const LocalFeedServer&) = delete;

    juce::URL feedUrl() const;

    /** From now on a request is answered only after releaseResponses(), or after a guard limit that
        only a client stuck on this thread ever reaches. */
    void holdResponses();
    void releaseResponses();

    /** Blocks until a request has arrived; false if none came within the guard limit. */
    bool waitForRequest();

    int requestCount() const;
    int responseCount() const;

private:
    void serve();
    void answer (juce::StreamingSocket& connection);

    const std::string response;
    juce::StreamingSocket listener;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool stopping = false;
    int requests = 0;
    int responses = 0;

    std::thread thread;
};

/** A release feed listing the given <item> elements. */
std::string feedOf (const std::string& items);

/** A port on 127.0.0.1 where nothing listens (it was just given up by a listener of ours). */
int closedPort();

} // namespace updatertest
