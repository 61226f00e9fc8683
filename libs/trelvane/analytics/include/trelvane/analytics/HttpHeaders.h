#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace trelvane::analytics
{

/** Request headers in the order they were first set; names are compared without regard to case,
    and setting a name already present replaces its value where it stands. A value type, usable
    on any thread (one instance on one thread at a time). */
class HttpHeaders
{
public:
    using Header = std::pair<juce::String, juce::String>;

    HttpHeaders() = default;
    /** Sets the headers in order, so a later one of the same name wins at the first one's place. */
    HttpHeaders (std::initializer_list<Header> headers);
    explicit HttpHeaders (const juce::StringPairArray& headers);
    explicit HttpHeaders (const Header& header);

    void set (const juce::String& name, const juce::String& value);
    /** The value, or empty text when the name is not set. */
    juce::String get (const juce::String& name) const;

    HttpHeaders withHeader (const juce::String& name, const juce::String& value) const;
    HttpHeaders withHeader (const Header& header) const;
    /** A copy with the other set's headers set on top, in their order. */
    HttpHeaders append (const HttpHeaders& other) const;

    juce::StringArray getNames() const;
    juce::StringArray getValues() const;
    juce::StringPairArray toStringPairArray() const;

    /** "Name: value\r\n" for each header in order; headers with an empty value are left out. */
    juce::String toString() const;

private:
    juce::StringPairArray headers { true };
};

} // namespace trelvane::analytics
