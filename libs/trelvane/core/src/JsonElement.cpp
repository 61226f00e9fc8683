/*
 * Wraps one juce::var as a JSON value whose named attributes are read and written through the
 * value's DynamicObject. Every getter looks the name up through findAttribute, which finds nothing
 * in a non-object or for an empty name, and most fall back to a default when the attribute is
 * absent or void. Every setter goes through setAttribute, which first replaces a non-object value
 * with a fresh empty object, and the withAttribute and withChild forms return this element so that
 * calls chain.
 */
#include "trelvane/JsonElement.h"

namespace trelvane
{

JsonElement::JsonElement (const juce::var& initialValue)
    : value (initialValue)
{
}

bool JsonElement::isValid() const
{
    // The element's kind decides the comparison, so 0, false and "" compare equal to void.
    return ! (value == juce::var());
}

bool JsonElement::operator== (const JsonElement& other) const
{
    return value == other.value;
}

const juce::var* JsonElement::findAttribute (const juce::String& name) const
{
    // No object can hold an empty name, and asking with one would trip the framework's check.
    auto* object = value.getDynamicObject();
    if (object == nullptr || name.isEmpty())
        return nullptr;

    // Null when the object lacks the name; otherwise a pointer into the object's own storage,
    // which every caller here reads at once.
    return object->getProperties().getVarPointer (juce::Identifier (name));
}

bool JsonElement::hasAttribute (const juce::String& name) const
{
    return findAttribute (name) != nullptr;
}

bool JsonElement::hasNonNullAttribute (const juce::String& name) const
{
    const auto* attribute = findAttribute (name);
    // A property holding a void var counts as absent for the typed getters below.
    return attribute != nullptr && ! attribute->isVoid();
}

bool JsonElement::getBoolAttribute (const juce::String& name, bool defaultValue) const
{
    // Converted with the var's own cast, so a present attribute of another kind, such as a string,
    // still gives a converted value rather than the default.
    return hasNonNullAttribute (name) ? static_cast<bool> (*findAttribute (name)) : defaultValue;
}

juce::String JsonElement::getStringAttribute (const juce::String& name, const juce::String& defaultValue) const
{
    return hasNonNullAttribute (name) ? findAttribute (name)->toString() : defaultValue;
}

double JsonElement::getDoubleAttribute (const juce::String& name, double defaultValue) const
{
    return hasNonNullAttribute (name) ? static_cast<double> (*findAttribute (name)) : defaultValue;
}

float JsonElement::getFloatAttribute (const juce::String& name, float defaultValue) const
{
    return hasNonNullAttribute (name) ? static_cast<float> (*findAttribute (name)) : defaultValue;
}

int JsonElement::getIntAttribute (const juce::String& name, int defaultValue) const
{
    return hasNonNullAttribute (name) ? static_cast<int> (*findAttribute (name)) : defaultValue;
}

long long JsonElement::getInt64Attribute (const juce::String& name, long long defaultValue) const
{
    return hasNonNullAttribute (name) ? static_cast<long long> (static_cast<juce::int64> (*findAttribute (name)))
                                      : defaultValue;
}

juce::Array<juce::var> JsonElement::getArrayAttribute (const juce::String& name) const
{
    const auto* attribute = findAttribute (name);
    // An absent name gives an empty array quietly; a present value that is no array, void
    // included, is logged and also gives an empty array.
    if (attribute == nullptr)
        return {};

    if (const auto* elements = attribute->getArray())
        return *elements;

    juce::Logger::writeToLog ("ERROR: Json doesn't have array property (or couldnt convert from) named " + name);
    return {};
}

juce::StringArray JsonElement::getStringArrayAttribute (const juce::String& name) const
{
    juce::StringArray texts;
    // The presence check keeps a missing name from reaching the array reader; texts are
    // de-duplicated, so ["a", "a", "b"] gives two entries.
    if (! hasAttribute (name))
        return texts;

    for (const auto& element : getArrayAttribute (name))
        texts.addIfNotAlreadyThere (element.toString());

    return texts;
}

juce::Array<JsonElement> JsonElement::getChildArray (const juce::String& name) const
{
    juce::Array<JsonElement> children;
    // Each element is wrapped as it stands, whatever its kind; a missing or non-array attribute
    // gives no children.
    for (const auto& element : getArrayAttribute (name))
        children.add (JsonElement (element));

    return children;
}

JsonElement JsonElement::getChildElement (const juce::String& name) const
{
    // Unlike the typed getters, a present void attribute is returned as an element; only an absent
    // name is logged and gives a default-constructed element.
    if (const auto* attribute = findAttribute (name))
        return JsonElement (*attribute);

    juce::Logger::writeToLog ("ERROR: Json doesn't have child named " + name);
    return {};
}

juce::Uuid JsonElement::getUuidAttribute (const juce::String& name, bool allowMissing) const
{
    // With allowMissing false, an absent attribute reaches stringToUid as empty text, which is
    // logged and gives the null uuid.
    if (allowMissing && ! hasNonNullAttribute (name))
        return juce::Uuid::null();

    return stringToUid (getStringAttribute (name, {}));
}

juce::Uuid JsonElement::stringToUid (const juce::String& text)
{
    if (text.isEmpty())
    {
        juce::Logger::writeToLog ("ERROR: String version of uuid is empty");
        return juce::Uuid::null();
    }

    // Only the 36-character dashed form passes: 8, 4, 4, 4 and 12 hex digits plus four dashes,
    // which are removed to leave 32 digits for parsing.
    if (text.length() != 36)
    {
        juce::Logger::writeToLog ("ERROR: String version of uuid length doesn't match RFC 4122");
        return juce::Uuid::null();
    }

    const juce::Uuid uuid (text.removeCharacters ("-"));
    // Text of the right length that parses to the null uuid is logged but still returned.
    if (uuid.isNull())
        juce::Logger::writeToLog ("ERROR: Uuid result is null");

    return uuid;
}

juce::URL JsonElement::getURLAttribute (const juce::String& name, bool allowEmpty) const
{
    const auto text = getStringAttribute (name, {});
    // With allowEmpty, an absent, void or empty attribute gives an empty URL without logging;
    // otherwise empty text reaches the check below and is logged.
    if (text.isEmpty() && allowEmpty)
        return {};

    const juce::URL url (text);
    if (url.isEmpty())
    {
        juce::Logger::writeToLog ("ERROR: The Url appears to be empty of poorly formed");
        return {};
    }

    // A non-empty but malformed URL is only warned about and is still returned.
    if (! url.isWellFormed())
        juce::Logger::writeToLog ("WARNING: URL Appears malformed");

    return url;
}

void JsonElement::setAttribute (const juce::String& name, const juce::var& attributeValue)
{
    // Any non-object value, an array or number included, is discarded and replaced by an empty
    // object before the property is set.
    if (value.getDynamicObject() == nullptr)
        value = juce::var (new juce::DynamicObject());

    value.getDynamicObject()->setProperty (juce::Identifier (name), attributeValue);
}

void JsonElement::setStringAttribute (const juce::String& name, const juce::String& text)
{
    setAttribute (name, text);
}

void JsonElement::setUuidAttribute (const juce::String& name, const juce::Uuid& uuid)
{
    setAttribute (name, uuid.toDashedString());
}

void JsonElement::setURLAttribute (const juce::String& name, const juce::URL& url)
{
    setAttribute (name, url.toString (false));
}

void JsonElement::setDoubleAttribute (const juce::String& name, double number)
{
    setAttribute (name, number);
}

void JsonElement::setFloatAttribute (const juce::String& name, float number)
{
    // Stored as a double, the var's floating-point kind; getFloatAttribute narrows it back.
    setAttribute (name, static_cast<double> (number));
}

void JsonElement::setIntAttribute (const juce::String& name, int number)
{
    setAttribute (name, number);
}

void JsonElement::setInt64Attribute (const juce::String& name, long long number)
{
    // Stored as the framework's 64-bit integer type so that the var keeps the full width.
    setAttribute (name, static_cast<juce::int64> (number));
}

void JsonElement::setBoolAttribute (const juce::String& name, bool flag)
{
    setAttribute (name, flag);
}

void JsonElement::setArrayAttribute (const juce::String& name, const juce::Array<juce::var>& elements)
{
    setAttribute (name, elements);
}

void JsonElement::setStringArrayAttribute (const juce::String& name, const juce::StringArray& texts)
{
    // An empty name appends to this element itself instead of setting a property, since an object
    // cannot hold an empty name.
    if (name.isEmpty())
    {
        // The framework's append turns a non-array into an array that keeps a non-void value first.
        value.append (juce::var (texts));
        return;
    }

    setAttribute (name, texts);
}

void JsonElement::setChildArray (const juce::String& name, const juce::Array<JsonElement>& children)
{
    juce::Array<juce::var> elements;
    for (const auto& child : children)
        elements.add (child.value);

    setAttribute (name, elements);
}

void JsonElement::setChildElement (const juce::String& name, const JsonElement& child)
{
    setAttribute (name, child.value);
}

// Each withAttribute overload forwards to its matching setter; the const char* overload makes a
// string literal set a string rather than convert to bool.
JsonElement& JsonElement::withAttribute (const juce::String& name, bool flag)
{
    setBoolAttribute (name, flag);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, const char* text)
{
    setStringAttribute (name, juce::String::fromUTF8 (text));
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, const juce::String& text)
{
    setStringAttribute (name, text);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, const juce::Uuid& uuid)
{
    setUuidAttribute (name, uuid);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, const juce::URL& url)
{
    setURLAttribute (name, url);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, double number)
{
    setDoubleAttribute (name, number);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, float number)
{
    setFloatAttribute (name, number);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, int number)
{
    setIntAttribute (name, number);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, long long number)
{
    setInt64Attribute (name, number);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, const juce::Array<juce::var>& elements)
{
    setArrayAttribute (name, elements);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, const juce::StringArray& texts)
{
    setStringArrayAttribute (name, texts);
    return *this;
}

JsonElement& JsonElement::withAttribute (const juce::String& name, const juce::Array<JsonElement>& children)
{
    setChildArray (name, children);
    return *this;
}

JsonElement& JsonElement::withChild (const juce::String& name, const JsonElement& child)
{
    setChildElement (name, child);
    return *this;
}

} // namespace trelvane
