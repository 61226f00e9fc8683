#pragma once

#include <juce_core/juce_core.h>

namespace trelvane
{

/** One JSON value (void, bool, number, text, array or object) with typed, defaulted attribute getters
    and chainable setters. Copies share the same object or array, so an attribute set through one copy
    is seen through the others. A plain value owned by whoever holds it; one thread at a time uses an
    element and all its copies. Never throws: what goes wrong is written to the framework's log. */
class JsonElement
{
public:
    JsonElement() = default;
    JsonElement (const juce::var& value);

    juce::var getElement() const { return value; }

    /** False for what the framework's loose comparison finds equal to void: void, 0, false and "". */
    bool isValid() const;

    bool operator== (const JsonElement& other) const;
    bool operator!= (const JsonElement& other) const { return ! operator== (other); }

    bool hasAttribute (const juce::String& name) const;
    bool hasNonNullAttribute (const juce::String& name) const;

    bool getBoolAttribute (const juce::String& name, bool defaultValue) const;
    juce::String getStringAttribute (const juce::String& name, const juce::String& defaultValue) const;
    double getDoubleAttribute (const juce::String& name, double defaultValue) const;
    float getFloatAttribute (const juce::String& name, float defaultValue) const;
    int getIntAttribute (const juce::String& name, int defaultValue) const;
    long long getInt64Attribute (const juce::String& name, long long defaultValue) const;

    juce::Array<juce::var> getArrayAttribute (const juce::String& name) const;
    /** The elements' texts in order, later duplicates dropped. */
    juce::StringArray getStringArrayAttribute (const juce::String& name) const;
    juce::Array<JsonElement> getChildArray (const juce::String& name) const;
    JsonElement getChildElement (const juce::String& name) const;
    /** With allowMissing, a missing or null attribute is the null UUID without a log line. */
    juce::Uuid getUuidAttribute (const juce::String& name, bool allowMissing) const;
    /** With allowEmpty, an empty or missing attribute is the empty URL without a log line. */
    juce::URL getURLAttribute (const juce::String& name, bool allowEmpty) const;

    /** A UUID from its 36-character text; the dashes may stand anywhere. */
    static juce::Uuid stringToUid (const juce::String& text);

    /** Turns a value that is not an object into an empty object first, dropping what it held. */
    void setAttribute (const juce::String& name, const juce::var& attributeValue);
    void setStringAttribute (const juce::String& name, const juce::String& text);
    void setUuidAttribute (const juce::String& name, const juce::Uuid& uuid);
    void setURLAttribute (const juce::String& name, const juce::URL& url);
    void setDoubleAttribute (const juce::String& name, double number);
    /** Stores the float's exact value widened to double. */
    void setFloatAttribute (const juce::String& name, float number);
    void setIntAttribute (const juce::String& name, int number);
    void setInt64Attribute (const juce::String& name, long long number);
    void setBoolAttribute (const juce::String& name, bool flag);
    void setArrayAttribute (const juce::String& name, const juce::Array<juce::var>& elements);
    /** With an empty name the element itself becomes an array (its earlier non-void value first) and
        the texts are appended to it as one more element. */
    void setStringArrayAttribute (const juce::String& name, const juce::StringArray& texts);
    void setChildArray (const juce::String& name, const juce::Array<JsonElement>& children);
    void setChildElement (const juce::String& name, const JsonElement& child);

    /** Each stores as the matching setter does and returns this element, for chaining. */
    JsonElement& withAttribute (const juce::String& name, bool flag);
    JsonElement& withAttribute (const juce::String& name, const char* text);
    JsonElement& withAttribute (const juce::String& name, const juce::String& text);
    JsonElement& withAttribute (const juce::String& name, const juce::Uuid& uuid);
    JsonElement& withAttribute (const juce::String& name, const juce::URL& url);
    JsonElement& withAttribute (const juce::String& name, double number);
    JsonElement& withAttribute (const juce::String& name, float number);
    JsonElement& withAttribute (const juce::String& name, int number);
    JsonElement& withAttribute (const juce::String& name, long long number);
    JsonElement& withAttribute (const juce::String& name, const juce::Array<juce::var>& elements);
    JsonElement& withAttribute (const juce::String& name, const juce::StringArray& texts);
    JsonElement& withAttribute (const juce::String& name, const juce::Array<JsonElement>& children);
    JsonElement& withChild (const juce::String& name, const JsonElement& child);

private:
    /** The attribute's value, or nullptr when this is not an object holding that name. */
    const juce::var* findAttribute (const juce::String& name) const;

    juce::var value;
};

} // namespace trelvane
