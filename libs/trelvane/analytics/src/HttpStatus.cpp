/*
 * Wraps an integer status code with range tests, named constructors for common codes and a
 * readable, translated reason text. The reason texts live in one map built on the first toString
 * call. Besides HTTP codes it also covers -200, -1 and 0, which no HTTP reply carries.
 */
#include "trelvane/analytics/HttpStatus.h"

#include <map>

namespace trelvane::analytics
{

namespace
{
    // C++ builds a function-local static once, even when the first calls come from several
    // threads, so the texts stay in the language active at that first call.
    const std::map<int, juce::String>& reasonTexts()
    {
        // Translated once, on first use, and kept.
        static const std::map<int, juce::String> texts = []
        {
            // One row per code; a code missing here falls to the unknown-code text in toString.
            const std::pair<int, const char*> rows[] = {
                { -200, "Uninitialized object" },
                { -1, "Connection failure" },
                { 0, "No internet connection" },
                { 100, "Continue" },
                { 101, "Switching Protocols" },
                { 102, "Processing" },
                { 200, "OK" },
                { 201, "Created" },
                { 202, "Accepted" },
                { 203, "Non-Authoritative Information" },
                { 204, "No Content" },
                { 205, "Reset Content" },
                { 206, "Partial Content" },
                { 207, "Multi-Status" },
                { 208, "Already Reported" },
                { 226, "IM Used" },
                { 300, "Multiple Choices" },
                { 301, "Moved Permanently" },
                { 302, "Found" },
                { 303, "See Other" },
                { 304, "Not Modified" },
                { 305, "Use Proxy" },
                { 306, "(Unused)" },
                { 307, "Temporary Redirect" },
                { 308, "Permanent Redirect (experimental)" },
                { 400, "Bad Request" },
                { 401, "Invalid username or password" },
                { 402, "Payment Required" },
                { 403, "Forbidden" },
                { 404, "Not Found" },
                { 405, "Method Not Allowed" },
                { 406, "Not Acceptable" },
                { 407, "Proxy Authentication Required" },
                { 408, "Request Timeout" },
                { 409, "Conflict" },
                { 410, "Gone" },
                { 411, "Length Required" },
                { 412, "Precondition Failed" },
                { 413, "Request Entity Too Large" },
                { 414, "Request-URI Too Long" },
                { 415, "Unsupported Media Type" },
                { 416, "Requested Range Not Satisfiable" },
                { 417, "Expectation Failed" },
                { 418, "I'm a teapot (RFC 2324)" },
                { 420, "Enhance Your Calm (Twitter)" },
                { 422, "Unprocessable Entity" },
                { 423, "Locked" },
                { 424, "Failed Dependency" },
                { 425, "Reserved for WebDAV" },
                { 426, "Upgrade Required" },
                { 428, "Precondition Required" },
                { 429, "Too Many Requests" },
                { 431, "Request Header Fields Too Large" },
                { 444, "No Response (Nginx)" },
                { 449, "Retry With (Microsoft)" },
                { 450, "Blocked by Windows Parental Controls (Microsoft)" },
                { 451, "Unavailable For Legal Reasons" },
                { 499, "Client Closed Request (Nginx)" },
                { 500, "Internal Server Error" },
                { 501, "Not Implemented" },
                { 502, "Bad Gateway" },
                { 503, "Service Unavailable" },
                { 504, "Gateway Timeout" },
                { 505, "HTTP Version Not Supported" },
                { 506, "Variant Also Negotiates (Experimental)" },
                { 507, "Insufficient Storage" },
                { 508, "Loop Detected" },
                { 509, "Bandwidth Limit Exceeded (Apache)" },
                { 510, "Not Extended" },
                { 511, "Network Authentication Required" },
                { 598, "Network read timeout error" },
                { 599, "Network connect timeout error" },
            };
            std::map<int, juce::String> table;
            // TRANS looks each text up in the current translation and falls back to the English
            // row when there is none.
            for (const auto& [code, text] : rows)
                table.emplace (code, TRANS (text));
            return table;
        }();
        return texts;
    }
} // namespace

HttpStatus::HttpStatus (int codeToUse)
    : code (codeToUse)
{
}

bool HttpStatus::isOk() const
{
    // Only 200: other 2xx codes such as 204 are success but not ok.
    return code == 200;
}

bool HttpStatus::isSuccess() const
{
    // Redirects from 300 to 399 count as success, while 1xx codes and the zero and negative codes
    // do not.
    return code >= 200 && code <= 399;
}

bool HttpStatus::isRedirect() const
{
    return code >= 300 && code <= 399;
}

bool HttpStatus::isError() const
{
    // Everything outside 200 to 399, so 1xx, 0 and negative codes are errors too.
    return ! isSuccess();
}

bool HttpStatus::isClientError() const
{
    return code >= 400 && code <= 499;
}

bool HttpStatus::isServerError() const
{
    // No upper bound: 598, 599 and any larger code are server errors.
    return code >= 500;
}

bool HttpStatus::isUnauthenticated() const
{
    // 401 here, against 403 for isUnauthorised.
    return code == 401;
}

bool HttpStatus::isUnauthorised() const
{
    return code == 403;
}

bool HttpStatus::isNotFound() const
{
    return code == 404;
}

bool HttpStatus::isTimeout() const
{
    return code == 408;
}

bool HttpStatus::isOffline() const
{
    // Tests only the two named constants, not any range of codes.
    return code == connectionFailure || code == noInternetConnection;
}

HttpStatus HttpStatus::offline()
{
    // Answers with noInternetConnection, one of the two codes isOffline accepts.
    return noInternetConnection;
}

HttpStatus HttpStatus::ok()
{
    return 200;
}

HttpStatus HttpStatus::clientError()
{
    return 400;
}

// 403, the code isUnauthorised tests; 401 has no named constructor here.
HttpStatus HttpStatus::unathorised()
{
    return 403;
}

HttpStatus HttpStatus::notFound()
{
    return 404;
}

HttpStatus HttpStatus::timeout()
{
    return 408;
}

HttpStatus HttpStatus::serverError()
{
    return 500;
}

juce::String HttpStatus::toString (bool withCode) const
{
    const auto& texts = reasonTexts();
    const auto codeText = " (" + juce::String (code) + ")";
    // A known code gives its text, with " (code)" only when withCode is set: 404 gives "Not Found"
    // or "Not Found (404)".
    if (const auto found = texts.find (code); found != texts.end())
        return withCode ? found->second + codeText : found->second;
    // An unknown code always carries its number, whatever withCode says: 299 gives "Unknown error
    // code (299)" in the English text.
    return TRANS ("Unknown error code") + codeText;
}

} // namespace trelvane::analytics
