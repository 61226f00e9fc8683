#pragma once

#include <trelvane/JsonElement.h>

#include <juce_core/juce_core.h>

#include <mutex>

namespace trelvane::analytics
{

/** Reads the identity file as a UUID (32 hexadecimal digits, with or without dashes and braces, in
    either case); when there is none (missing, empty, refused, anything else or an all-zero id), writes
    a new random one there in the dashed form, creating its folders, after keeping a file it could not
    use aside. Returns the dashed, lower-case form. A file holding a UUID in another form is left as it
    is. A failed write is logged: the new id then lasts for this run only. */
juce::String getOrCreateUuid (const juce::File& identityFile);

/** The anonymous identity of this installation, kept in the analytics folder's "user.id", and the
    user's properties sent with every request.

    Made and destroyed by the session controller on the message thread. The id is fixed at
    construction and read freely; the properties are written on the message thread and read by the
    sender's thread, so every access to them takes the lock. */
class CountlyUser
{
public:
    /** Reads or creates analyticsDirectory/"user.id". */
    explicit CountlyUser (const juce::File& analyticsDirectory);

    CountlyUser (const CountlyUser&) = delete;
    CountlyUser& operator= (const CountlyUser&) = delete;

    const juce::String& getUserId() const { return userId; }
    const juce::File& getIdentityFile() const { return identityFile; }

    /** Keys are compared without regard to case; a new key is appended, an existing one keeps its
        place. */
    void setProperty (const juce::String& key, const juce::String& value);
    /** Empty when the key is not set. */
    juce::String getProperty (const juce::String& key) const;
    bool hasProperties() const;

    /** An object with each property as a text member, in the order the keys were first set; the void
        element when there is none. */
    trelvane::JsonElement getPropertiesAsJsonElement() const;

private:
    const juce::File identityFile;
    const juce::String userId;
    mutable std::mutex lock;
    juce::StringPairArray properties;
};

} // namespace trelvane::analytics
