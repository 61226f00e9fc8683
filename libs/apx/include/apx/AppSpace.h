#pragma once

#include "apx/AdaErrors.h"
#include "apx/Metadata.h"
#include "apx/appspace/Conversions.h"
#include "apx/appspace/Encoding.h"
#include "apx/appspace/Member.h"
#include "apx/appspace/MembersAccess.h"
#include "apx/appspace/MetadataParser.h"

#include <ada/Result.h>
#include <pal/Device.h>
#include <utils/Debug.h>
#include <utils/ListenerList.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace apx
{

/** The device's parameter memory: named, typed members over a cached image. Reads come from the cache;
    writes go to the device directly or through the parameter buffer, as each member's metadata says; a
    device notification re-reads the members it names and tells the listeners what changed.

    Not thread-safe: every call, and every listener callback, runs on the owning device's task thread. */
class AppSpace
{
public:
    /** The app space's view of a device. */
    class Device
    {
    public:
        virtual ~Device() = default;

        virtual metadata::Metadata getMetadata() const = 0;
        /** Writes the slice's bytes at its offset. */
        virtual ada::Result<void> setAppSpace (const appspace::Slice& slice) = 0;
        /** Reads the range; a failed or short read is an error, never zeros. */
        virtual ada::Result<appspace::Slice> getAppSpace (juce::Range<std::uint64_t> range) const = 0;
        /** Sends a message to the device; 0 sends nothing. */
        virtual ada::Result<void> notify (appspace::NotificationToDevice message) = 0;
    };

    class Listener
    {
    public:
        /** One element's bytes before and after a change, both at the element's offset. */
        struct ValueChange
        {
            appspace::Type type;
            appspace::Slice oldBytes;
            appspace::Slice newBytes;

            juce::var oldValue() const;
            juce::var newValue() const;
            std::pair<juce::var, juce::var> values() const;
        };

        virtual ~Listener() = default;
        virtual void onAppSpaceMemberChanged (const appspace::Member& member, const ValueChange& change,
                                              const appspace::Index& index) = 0;
    };

    /** Reads the whole app space through the device (the device proxy). Throws when that read fails. */
    AppSpace (Pal::Device& device, const metadata::Metadata& metadata);
    /** Takes the adaptor, reads its metadata and the whole app space. Throws when the read fails. */
    explicit AppSpace (std::unique_ptr<Device> device);

    AppSpace (const AppSpace&) = delete;
    AppSpace& operator= (const AppSpace&) = delete;

    /** The element at the index, from the cache. A scalar member takes appspace::indexOfFirstElement; the
        empty index reads the whole member. An index that addresses nothing reads as an empty value. */
    template <typename T>
    ada::Result<T> get (const juce::String& memberName, const appspace::Index& index) const
    {
        auto member = findMember (memberName);
        if (! member)
            return std::unexpected (member.error());
        if (member->accessPolicy == appspace::AccessPolicy::writeOnly)
            return ada::result::error (ada::MemberDoesNotHaveReadAccess (memberName.toStdString()));

        try
        {
            return appspace::VarConversion<T>::fromVar (deserialiser.deserialise (*member, index));
        }
        catch (const std::exception& e)
        {
            // A converter that refuses the device's bytes must not unwind through the caller.
            return ada::result::error (std::string (e.what()));
        }
    }

    /** Encodes the value and writes it: directly (the cache and listeners see it before this returns) or
        through the parameter buffer (the cache waits for the device's notification). A failed device
        command is an error; the cache then keeps its bytes. */
    template <typename T>
    ada::Result<void> set (const juce::String& memberName, const T& value, const appspace::Index& index)
    {
        auto member = findMember (memberName);
        if (! member)
            return std::unexpected (member.error());
        if (member->accessPolicy == appspace::AccessPolicy::readOnly)
            return ada::result::error (ada::MemberDoesNotHaveWriteAccess (memberName.toStdString()));

        return setAndNotifyDevice (*member, appspace::VarConversion<T>::toVar (value), index);
    }

    /** Parameter-buffer writes whose outcome nobody waits for; a refusal, or a name that is not a
        member, is logged with the member's name and changes nothing. */
    void requestToSetBool (const juce::String& memberName, bool value, int elementIndex);
    void requestToSetInt (const juce::String& memberName, std::int32_t value, int elementIndex);

    /** Re-reads every member whose notify-client mask shares a bit with the mask. A member whose read
        fails keeps its cached bytes and raises nothing. */
    void notify (appspace::NotificationFromDevice mask);

    ada::Result<void> saveToFlashImmediate();
    ada::Result<void> saveToFlashDeferred();

    bool hasMember (const juce::String& memberName) const;
    std::vector<juce::String> getMemberNames() const;
    ada::Result<appspace::Enum> getEnum (const juce::String& enumName) const;
    std::optional<appspace::Shape> getMemberArrayShape (const juce::String& memberName) const;

    /** A listener added twice is called twice; removal removes every entry. */
    void addListener (Listener& listener) const;
    void removeListener (Listener& listener) const;

private:
    ada::Result<appspace::Member> findMember (const juce::String& memberName) const;
    ada::Result<void> setAndNotifyDevice (const appspace::Member& member, const juce::var& value,
                                          const appspace::Index& index);
    ada::Result<void> requestToSet (const appspace::Member& member, const juce::var& value,
                                    const appspace::Index& index);
    void requestToSetLogged (const juce::String& memberName, const juce::var& value, int elementIndex);
    void updateCachedSlice (const appspace::Member& member, const appspace::Slice& slice, const appspace::Index& index);

    utils::CreatingThread creatingThread;
    std::unique_ptr<Device> device;
    mutable utils::ListenerList<Listener> listeners;
    appspace::MetadataParser parser;
    std::optional<appspace::NotificationToDevice> saveToFlashImmediateMessage;
    std::optional<appspace::NotificationToDevice> saveToFlashDeferredMessage;
    appspace::MembersAccess members;
    std::shared_ptr<appspace::Cache> cache;
    appspace::Deserialiser deserialiser;
    appspace::Serialiser serialiser;
};

} // namespace apx
