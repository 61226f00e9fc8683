#pragma once

#include <juce_core/juce_core.h>

namespace trelvane::analytics
{

/** An HTTP status code, with the client's own codes below 100: -200 not initialised, -1 no
    connection (also a cancelled download), 0 no internet connection. A value type. */
class HttpStatus
{
public:
    static constexpr int uninitialised = -200;
    static constexpr int connectionFailure = -1;
    static constexpr int noInternetConnection = 0;

    HttpStatus() = default;
    HttpStatus (int code);
    HttpStatus (const HttpStatus&) = default;
    HttpStatus& operator= (const HttpStatus&) = default;

    bool operator== (const HttpStatus& other) const { return code == other.code; }
    bool operator!= (const HttpStatus& other) const { return code != other.code; }

    int getHttpCode() const { return code; }

    bool isOk() const;
    bool isSuccess() const;
    bool isRedirect() const;
    /** Every code outside 200 to 399, the client's own codes included. */
    bool isError() const;
    bool isClientError() const;
    bool isServerError() const;
    bool isUnauthenticated() const;
    bool isUnauthorised() const;
    bool isNotFound() const;
    bool isTimeout() const;
    bool isOffline() const;

    static HttpStatus offline();
    static HttpStatus ok();
    static HttpStatus clientError();
    static HttpStatus unathorised();
    static HttpStatus notFound();
    static HttpStatus timeout();
    static HttpStatus serverError();

    /** The reason text of a known code, with " (code)" when asked; for an unknown code, "Unknown
        error code (code)" whatever is asked. Texts are translated once, on first use. */
    juce::String toString (bool withCode) const;

private:
    int code = uninitialised;
};

} // namespace trelvane::analytics
