#pragma once

#include <trelvane/JsonElement.h>

#include <juce_analytics/juce_analytics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace trelvane::analytics
{

using AnalyticsEntry = juce::AnalyticsDestination::AnalyticsEvent;

/** How the sender's requests are made up: the keys each entry sets, how a batch is cut, the checksum,
    the input address. Plain functions of their arguments; any thread. */

/** The batch to send from the front of the queue: up to the maximum size, ended before a second
    begin, before a begin that follows another session entry, and before a second update or end. */
int countForNextBatch (const std::vector<int>& entryTypes, int maximumSize);

/** "metrics" = the one-line JSON text of the session metrics. */
juce::StringPairArray getMetrics();

/** The keys one session entry sets: a begin gives "begin_session" = "1" then the metrics, an end
    "end_session" = "1" then its parameters, an update its parameters; other entries give nothing. */
juce::StringPairArray encodeSessionEvent (const AnalyticsEntry& entry, const juce::StringPairArray& metrics);

/** The session entries of the batch merged in order: a later value replaces an earlier one in
    place (a batch as the sender takes it never sets a key twice). */
juce::StringPairArray encodeSessionEvents (const juce::Array<AnalyticsEntry>& batch,
                                           const juce::StringPairArray& metrics);

/** "events" with the batch's custom events; empty when it holds none. */
juce::StringPairArray encodeUserEvents (const juce::Array<AnalyticsEntry>& batch);

/** "[" + each custom event's one-line JSON, in order, separated by "," + "]". */
juce::String juceAnalyticsEventsToTransmittableString (const juce::Array<AnalyticsEntry>& batch);

/** Sets each pair of from in into: a key already there (without regard to case) keeps its place and
    takes the new value, a new key goes at the end. */
void mergeInPlace (juce::StringPairArray& into, const juce::StringPairArray& from);

/** The address with "checksum256" appended: the SHA-256 (64 lower-case hexadecimal digits) of the
    form-encoded query text followed by the salt. */
juce::URL appendChecksum256 (const juce::URL& addressWithParameters, const juce::String& salt);

/** The base address without trailing "/", then "/i". */
juce::URL getCountlyInputUrl (const juce::URL& serverUrl);

/** An array of {"key", "value"} objects, in order. */
juce::var stringPairArrayToJson (const juce::StringPairArray& pairs);

/** The counterpart: missing or null "key" and "value" read as empty texts. */
juce::StringPairArray jsonToStringPairArray (const juce::var& array);

/** The element's one-line JSON text. */
juce::String jsonToTransmittableString (const trelvane::JsonElement& element);

/** True when the parameters hold exactly one key, "session_duration". */
bool updateSessionParametersValid (const juce::StringPairArray& parameters);

} // namespace trelvane::analytics
