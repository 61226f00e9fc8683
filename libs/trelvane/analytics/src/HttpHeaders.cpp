/*
 * Keeps request headers as name and value pairs in one StringPairArray, where setting a name
 * already present replaces its value. Every constructor and append go through set, so a later pair
 * overrides an earlier one. The with-methods change a copy and leave the original as it was.
 */
#include "trelvane/analytics/HttpHeaders.h"

namespace trelvane::analytics
{

HttpHeaders::HttpHeaders (std::initializer_list<Header> list)
{
    // A name listed twice keeps its last value.
    for (const auto& [name, value] : list)
        set (name, value);
}

HttpHeaders::HttpHeaders (const juce::StringPairArray& pairs)
{
    for (int i = 0; i < pairs.size(); ++i)
        set (pairs.getAllKeys()[i], pairs.getAllValues()[i]);
}

HttpHeaders::HttpHeaders (const Header& header)
{
    set (header.first, header.second);
}

void HttpHeaders::set (const juce::String& name, const juce::String& value)
{
    headers.set (name, value);
}

juce::String HttpHeaders::get (const juce::String& name) const
{
    return headers.getValue (name, {});
}

HttpHeaders HttpHeaders::withHeader (const juce::String& name, const juce::String& value) const
{
    auto copy = *this;
    copy.set (name, value);
    return copy;
}

HttpHeaders HttpHeaders::withHeader (const Header& header) const
{
    return withHeader (header.first, header.second);
}

HttpHeaders HttpHeaders::append (const HttpHeaders& other) const
{
    auto copy = *this;
    // On a name both hold, the value from other wins.
    for (int i = 0; i < other.headers.size(); ++i)
        copy.set (other.headers.getAllKeys()[i], other.headers.getAllValues()[i]);
    return copy;
}

juce::StringArray HttpHeaders::getNames() const
{
    return headers.getAllKeys();
}

juce::StringArray HttpHeaders::getValues() const
{
    return headers.getAllValues();
}

juce::StringPairArray HttpHeaders::toStringPairArray() const
{
    return headers;
}

juce::String HttpHeaders::toString() const
{
    juce::String text;
    // Pairs with an empty value are skipped, so Accept: json and X with no value give just
    // "Accept: json\r\n".
    for (int i = 0; i < headers.size(); ++i)
        if (headers.getAllValues()[i].isNotEmpty())
            text << headers.getAllKeys()[i] << ": " << headers.getAllValues()[i] << "\r\n";
    return text;
}

} // namespace trelvane::analytics
