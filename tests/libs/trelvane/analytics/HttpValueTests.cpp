/*
 * Checks the HTTP value types by table: HttpStatus's reason texts and predicates for chosen codes,
 * negative, zero and out-of-range ones included, and HttpHeaders' case-insensitive merging,
 * ordering and text form, with the fixed request headers and the helpers beside them.
 */
#include <trelvane/analytics/DownloadJob.h>
#include <trelvane/analytics/HttpHeaders.h>
#include <trelvane/analytics/HttpStatus.h>

#include <gmock/gmock.h>

using namespace trelvane::analytics;

TEST (HttpStatus, ReasonTexts)
{
    struct Case
    {
        int code;
        bool withCode;
        const char* text;
    };
    // An unknown code shows its number even when withCode is false, as 299 and 600 do; codes below
    // 100 have their own texts, with -200 as the unset status.
    const Case cases[] {
        { 404, true, "Not Found (404)" },
        { 404, false, "Not Found" },
        { 299, true, "Unknown error code (299)" },
        { 299, false, "Unknown error code (299)" },
        { -200, false, "Uninitialized object" },
        { -1, true, "Connection failure (-1)" },
        { 0, false, "No internet connection" },
        { 226, false, "IM Used" },
        { 401, false, "Invalid username or password" },
        { 450, false, "Blocked by Windows Parental Controls (Microsoft)" },
        { 599, true, "Network connect timeout error (599)" },
        { 600, false, "Unknown error code (600)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HttpStatus (c.code).toString (c.withCode), c.text) << c.code;

    // A default-constructed status holds -200, the code whose text is "Uninitialized object".
    EXPECT_EQ (HttpStatus().getHttpCode(), -200);
}

TEST (HttpStatus, Predicates)
{
    // Columns: ok, success, redirect, error, client error, server error, unauthenticated,
    // unauthorised, not found, timeout, offline.
    struct Case
    {
        int code;
        std::string truths;
    };
    // Each string has one character per predicate in the column order above, 'x' for true: 401
    // reads as error, client error and unauthenticated. -1 and 0 both count as offline errors, 199
    // is only an error, 3xx codes are both success and redirect, and only 200 is ok.
    const Case cases[] {
        { -200, "...x......." },
        { -1, "...x......x" },
        { 0, "...x......x" },
        { 199, "...x......." },
        { 200, "xx........." },
        { 204, ".x........." },
        { 301, ".xx........" },
        { 399, ".xx........" },
        { 400, "...xx......" },
        { 401, "...xx.x...." },
        { 403, "...xx..x..." },
        { 404, "...xx...x.." },
        { 408, "...xx....x." },
        { 499, "...xx......" },
        { 500, "...x.x....." },
        { 999, "...x.x....." },
    };
    for (const auto& c : cases)
    {
        const HttpStatus s (c.code);
        // The order here must match the columns, since position alone ties a character to its
        // predicate.
        const bool values[] { s.isOk(),          s.isSuccess(),         s.isRedirect(),   s.isError(),
                              s.isClientError(), s.isServerError(),     s.isUnauthenticated(), s.isUnauthorised(),
                              s.isNotFound(),    s.isTimeout(),         s.isOffline() };
        std::string truths;
        for (const auto value : values)
            truths += value ? 'x' : '.';
        EXPECT_EQ (truths, c.truths) << c.code;
    }

    // The named factories build the same statuses as their codes.
    EXPECT_EQ (HttpStatus::offline(), HttpStatus (0));
    EXPECT_EQ (HttpStatus::ok(), HttpStatus (200));
    EXPECT_EQ (HttpStatus::clientError(), HttpStatus (400));
    EXPECT_EQ (HttpStatus::unathorised(), HttpStatus (403));
    EXPECT_EQ (HttpStatus::notFound(), HttpStatus (404));
    EXPECT_EQ (HttpStatus::timeout(), HttpStatus (408));
    EXPECT_EQ (HttpStatus::serverError(), HttpStatus (500));
    EXPECT_NE (HttpStatus::ok(), HttpStatus::serverError());
}

TEST (HttpHeaders, NamesIgnoreCaseAndKeepTheirFirstPlace)
{
    // The lower-case "accept" repeats "Accept": its value b replaces a, the header keeps its first
    // place and spelling, and the empty X-Empty is named but left out of toString.
    const HttpHeaders headers { { "Accept", "a" }, { "X-Empty", "" }, { "accept", "b" }, { "Last", "z" } };

    EXPECT_EQ (headers.getNames().joinIntoString ("|"), "Accept|X-Empty|Last");
    EXPECT_EQ (headers.getValues().joinIntoString ("|"), "b||z");
    EXPECT_EQ (headers.get ("ACCEPT"), "b");
    EXPECT_EQ (headers.get ("Missing"), "");
    EXPECT_EQ (headers.toString(), "Accept: b\r\nLast: z\r\n");

    // withHeader and append return new objects and leave headers as it was; a name already present
    // keeps its place whatever its case, and New, appended, goes last.
    const auto more = headers.withHeader ("x-empty", "now").append (HttpHeaders ({ "New", "n" })).withHeader ("LAST", "y");
    EXPECT_EQ (more.toString(), "Accept: b\r\nX-Empty: now\r\nLast: y\r\nNew: n\r\n");
    EXPECT_EQ (headers.toString(), "Accept: b\r\nLast: z\r\n");
    // The pair array is looked up by lower-case "new" and still finds New's value.
    EXPECT_EQ (more.toStringPairArray()["new"], "n");
}

TEST (HttpHeaders, TheFixedHeadersGoFirst)
{
    // Accept-Language comes before User-Agent in the fixed set.
    EXPECT_EQ (getFixedRequestHeaders().getNames().joinIntoString ("|"), "Accept-Language|User-Agent");
    EXPECT_EQ (getFixedRequestHeaders().get ("Accept-Language"), "en-GB");
    // getOsVersion joins its four parts with "; " inside parentheses.
    EXPECT_EQ (getOsVersion ("v", "m", "os", "r"), "(v; m; os; r)");
    // true puts parameters in the post body, false in the address.
    EXPECT_EQ (getParameterHandling (true), juce::URL::ParameterHandling::inPostData);
    EXPECT_EQ (getParameterHandling (false), juce::URL::ParameterHandling::inAddress);
}
