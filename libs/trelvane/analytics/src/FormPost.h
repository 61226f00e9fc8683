#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace trelvane::analytics
{

/** One form-encoded HTTP POST over libcurl, made for the sender: a whole-request time-out (connecting,
    sending and the reply's first bytes together), no redirect followed, no "Expect: 100-continue"
    wait, and a wait that any thread can wake. The time-out covers the name lookup too: a lookup
    still running when the request ends is left to finish on its own, never waited for.

    Built and run by one thread; wake may be called from any thread while the object lives. */
class FormPost
{
public:
    struct Reply
    {
        /** The service answered with a status line. */
        bool answered = false;
        long status = 0;
        /** The reply body's first bytes, up to the size asked for. */
        std::string head;
    };

    FormPost (const std::string& address, const std::string& body, std::chrono::milliseconds timeout,
              std::size_t headBytes);
    ~FormPost();

    FormPost (const FormPost&) = delete;
    FormPost& operator= (const FormPost&) = delete;

    /** Runs the request until the reply's head has come (or the reply ended), the time-out ran out,
        or whileWaiting returned false. whileWaiting runs on this thread each time the wait is woken
        and at least once a second. */
    Reply run (const std::function<bool()>& whileWaiting);

    /** Any thread: wakes run's wait, so that it calls whileWaiting at once. */
    void wake();

private:
    struct Handles;
    std::unique_ptr<Handles> handles;
    std::string head;
    std::size_t headBytes;
    std::chrono::steady_clock::time_point deadline;
};

} // namespace trelvane::analytics
