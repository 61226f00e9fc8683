#include "FormPost.h"

#include <curl/curl.h>

#include <algorithm>

namespace trelvane::analytics
{

struct FormPost::Handles
{
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
};

namespace
{
    size_t keepHead (char* data, size_t size, size_t count, void* user)
    {
        auto& [head, limit] = *static_cast<std::pair<std::string*, std::size_t>*> (user);
        const auto length = size * count;
        head->append (data, std::min (length, limit - std::min (limit, head->size())));
        return length;
    }
} // namespace

FormPost::FormPost (const std::string& address, const std::string& body, std::chrono::milliseconds timeout,
                    std::size_t headBytesToKeep)
    : handles (std::make_unique<Handles>())
    , headBytes (headBytesToKeep)
    , deadline (std::chrono::steady_clock::now() + timeout)
{
    handles->body = body;
    handles->multi = curl_multi_init();
    handles->easy = curl_easy_init();

    if (handles->multi == nullptr || handles->easy == nullptr)
        return;

    // No wait for a "100 Continue" that a service may never send.
    handles->headers = curl_slist_append (handles->headers, "Expect:");
    handles->headers = curl_slist_append (handles->headers, "Content-Type: application/x-www-form-urlencoded");

    auto* easy = handles->easy;
    const auto milliseconds = std::max<long> (1, static_cast<long> (timeout.count()));
    curl_easy_setopt (easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    // A service that asks to be reached elsewhere has not taken the request; the retry rules decide.
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_POST, 1L);
    curl_easy_setopt (easy, CURLOPT_POSTFIELDS, handles->body.c_str());
    curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t> (handles->body.size()));
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, handles->headers);
    curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, milliseconds);
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, keepHead);
    // A name lookup still running when the request times out or is removed is let go rather than
    // waited for: the resolver's thread ends on its own once the system's lookup returns, and frees
    // only what it owns. Without it a silent name server holds the time-out and the stop for as long
    // as its lookup takes.
    curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L);
    curl_multi_add_handle (handles->multi, easy);
}

FormPost::~FormPost()
{
    if (handles->multi != nullptr && handles->easy != nullptr)
        curl_multi_remove_handle (handles->multi, handles->easy);

    if (handles->easy != nullptr)
        curl_easy_cleanup (handles->easy);

    if (handles->multi != nullptr)
        curl_multi_cleanup (handles->multi);

    curl_slist_free_all (handles->headers);
}

FormPost::Reply FormPost::run (const std::function<bool()>& whileWaiting)
{
    Reply reply;

    if (handles->multi == nullptr || handles->easy == nullptr)
        return reply;

    std::pair<std::string*, std::size_t> sink { &head, headBytes };
    curl_easy_setopt (handles->easy, CURLOPT_WRITEDATA, &sink);

    bool finished = false;

    for (;;)
    {
        int running = 0;

        if (curl_multi_perform (handles->multi, &running) != CURLM_OK)
            break;

        int left = 0;
        while (auto* message = curl_multi_info_read (handles->multi, &left))
            if (message->msg == CURLMSG_DONE)
                finished = true;

        // Only the head counts: a service that goes on talking need not be heard out.
        if (finished || running == 0 || head.size() >= headBytes)
            break;

        if (! whileWaiting())
            break;

        const auto now = std::chrono::steady_clock::now();

        // The client's own time-out ends the request; this bound only keeps a stuck client from waiting on.
        if (now >= deadline + std::chrono::milliseconds (100))
            break;

        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - now).count();
        curl_multi_poll (handles->multi, nullptr, 0, static_cast<int> (std::clamp<long long> (wait + 1, 1, 1000)),
                         nullptr);
    }

    long status = 0;
    curl_easy_getinfo (handles->easy, CURLINFO_RESPONSE_CODE, &status);
    reply.answered = status != 0;
    reply.status = status;
    reply.head = head;
    return reply;
}

void FormPost::wake()
{
    if (handles->multi != nullptr)
        curl_multi_wakeup (handles->multi);
}

} // namespace trelvane::analytics
