/*
 * Keeps the application's view of a device's app space. Construction parses the metadata and
 * builds the member directory. It then reads the whole app space into a Cache that the serialiser
 * and deserialiser share, and throws when that read fails. A write either sends the member's
 * encoded bytes and the member's device message, or goes through the parameter buffer as an index
 * and value pair. Device notifications reread the changed members. Each cache update that changes
 * bytes, or covers a range not yet marked valid, reaches listeners with the old and new bytes.
 * Most calls assert that they run on the creating thread.
 */
#include "apx/AppSpace.h"

#include "apx/PalDeviceWrapper.h"

#include <utils/IndexArithmetic.h>
#include <utils/Log.h>

namespace apx
{

using namespace appspace;

namespace
{
    // Reads from 0 to the end of the last member in one request; a failed read throws, so no
    // AppSpace exists without an initial image.
    std::shared_ptr<Cache> readWholeAppSpace (const AppSpace::Device& device, const MembersAccess& members)
    {
        auto image = device.getAppSpace (members.getAppSpaceRange());
        if (! image)
            image.error().throwException();
        return std::make_shared<Cache> (*image);
    }

    // Wraps the error in a failed result so that the library's description formatting can be
    // reused.
    std::string messageOf (const ada::Error& error)
    {
        return ada::result::description (ada::Result<void> (std::unexpected (error)));
    }
} // namespace

// Values are decoded only when asked for, from the bytes captured at the change.
juce::var AppSpace::Listener::ValueChange::oldValue() const
{
    return deserialise (oldBytes, type);
}

juce::var AppSpace::Listener::ValueChange::newValue() const
{
    return deserialise (newBytes, type);
}

std::pair<juce::var, juce::var> AppSpace::Listener::ValueChange::values() const
{
    return { oldValue(), newValue() };
}

AppSpace::AppSpace (Pal::Device& platformDevice, const metadata::Metadata& metadata)
    : AppSpace (std::make_unique<PalDeviceWrapper> (platformDevice, metadata))
{
}

// Each initialiser uses earlier ones: the parser reads the device's metadata, members need the
// parser, the cache needs members for its range, and both codecs share the cache. This relies on
// the members being declared in this order.
AppSpace::AppSpace (std::unique_ptr<Device> adaptor)
    : device (std::move (adaptor))
    , parser (device->getMetadata())
    , saveToFlashImmediateMessage (parser.getSaveToFlashImmediateNotification())
    , saveToFlashDeferredMessage (parser.getSaveToFlashDeferredNotification())
    , members (parser)
    , cache (readWholeAppSpace (*device, members))
    , deserialiser (cache)
    , serialiser (cache)
{
}

ada::Result<Member> AppSpace::findMember (const juce::String& memberName) const
{
    KALMORA_ASSERT (creatingThread.isCurrent(), "an app space is used only on the thread that made it");
    if (auto member = members.getMember (memberName))
        return std::move (*member);
    return ada::result::error (ada::MemberDoesNotExist (memberName.toStdString()));
}

ada::Result<void> AppSpace::setAndNotifyDevice (const Member& member, const juce::var& value, const Index& index)
{
    // Direct path: encode the element over its cached bytes, send them, then send the member's
    // device message.
    if (! member.setViaParameterBuffer)
    {
        auto slice = serialiser.serialise (member, value, index);
        if (! slice)
            return std::unexpected (slice.error());

        if (auto written = device->setAppSpace (*slice); ! written)
            return written;

        // The device holds the bytes now, whether or not it takes the message.
        auto notified = device->notify (member.notifyDevice);
        // The cache changes only after setAppSpace succeeds; a failed notify still updates the
        // cache and listeners, because the bytes were written.
        updateCachedSlice (member, *slice, index);
        return notified;
    }

    // A list sent through the parameter buffer goes element by element, each flat position
    // unflattened to an index of the member's shape. It stops at the first refusal, and earlier
    // elements stay set.
    if (const auto* list = value.getArray())
    {
        // A scalar member takes no list, and the list length must equal the product of the shape's
        // dimensions.
        if (! member.arrayShape || utils::numberOfElements (*member.arrayShape) != list->size())
            return ada::result::error ("Array sizes don't match");

        for (int i = 0; i < list->size(); ++i)
            if (auto r = requestToSet (member, list->getReference (i), utils::unflatten (i, *member.arrayShape)); ! r)
                return r;
        return {};
    }

    return requestToSet (member, value, index);
}

ada::Result<void> AppSpace::requestToSet (const Member& member, const juce::var& value, const Index& index)
{
    // Requires both named parameter-buffer members to exist in the metadata.
    const auto buffer = members.getParameterBuffer();
    if (! buffer)
        return ada::result::error ("Parameter buffer is not available");

    // The value member's range is generic; the target's own range still holds.
    if (! isWithinValueRange (member, value))
        return ada::result::error ("Value outside of valid range");

    const auto& shape = member.shapeOrSingle();
    // An empty index addresses element 0.
    const auto& position = index.empty() ? indexOfFirstElement : index;
    if (position.size() > shape.size())
        return ada::result::error ("Index does not fit the member's shape");

    const auto flat = utils::flatten (position, shape);

    // Both slices are encoded before anything is sent, so an encoding failure leaves the device
    // untouched.
    auto valueSlice = serialiser.serialise (buffer->value, value, indexOfFirstElement);
    if (! valueSlice)
        return std::unexpected (valueSlice.error());
    auto indexSlice = serialiser.serialise (buffer->index, flat, indexOfFirstElement);
    if (! indexSlice)
        return std::unexpected (indexSlice.error());

    // The index goes first and the value second; the message sent is the target member's, not the
    // buffer's.
    if (auto r = device->setAppSpace (*indexSlice); ! r)
        return r;
    if (auto r = device->setAppSpace (*valueSlice); ! r)
        return r;
    return device->notify (member.notifyDevice);
}

// These requests answer nothing: a refusal is only logged, with the member it was meant for.
void AppSpace::requestToSetBool (const juce::String& memberName, bool value, int elementIndex)
{
    requestToSetLogged (memberName, value, elementIndex);
}

void AppSpace::requestToSetInt (const juce::String& memberName, std::int32_t value, int elementIndex)
{
    requestToSetLogged (memberName, value, elementIndex);
}

// A missing member and a refused request are both only logged; the element index is used as a
// one-entry index.
void AppSpace::requestToSetLogged (const juce::String& memberName, const juce::var& value, int elementIndex)
{
    KALMORA_ASSERT (creatingThread.isCurrent(), "an app space is used only on the thread that made it");
    const auto member = members.getMember (memberName);
    if (! member)
    {
        utils::log::warning ("app space: request to set " + memberName.toStdString() + "[" +
                             std::to_string (elementIndex) + "] dropped: no such member");
        return;
    }

    if (const auto r = requestToSet (*member, value, { elementIndex }); ! r)
        utils::log::warning ("app space: request to set " + memberName.toStdString() + "[" +
                             std::to_string (elementIndex) + "] refused: " + messageOf (r.error()));
}

void AppSpace::notify (NotificationFromDevice mask)
{
    KALMORA_ASSERT (creatingThread.isCurrent(), "an app space is used only on the thread that made it");
    // Each changed member is reread whole; a failed read leaves that member's cached value as it
    // was, and the loop goes on to the next member.
    for (const auto& [name, member] : members.getChangedMembers (mask))
    {
        const auto read = device->getAppSpace (member.range);
        if (! read)
        {
            utils::log::warning ("app space: " + messageOf (read.error()) + "; " + name.toStdString() +
                                 " keeps its cached value");
            continue;
        }

        // The read is split per element so that listeners get one change per element index;
        // indices whose bytes are empty or outside the read are skipped.
        for (const auto& index : utils::generateAllIndices (member.shapeOrSingle()))
        {
            const auto range = member.getRangeForIndex (index);
            if (! range || ! read->range().contains (*range) || range->isEmpty())
                continue;

            // Copies the element's bytes out of the member read, at the element's offset relative
            // to the start of the read.
            Slice slice { range->getStart(), juce::MemoryBlock (static_cast<const char*> (read->bytes.getData()) +
                                                                    (range->getStart() - read->offset),
                                                                static_cast<std::size_t> (range->getLength())) };
            updateCachedSlice (member, slice, index);
        }
    }
}

void AppSpace::updateCachedSlice (const Member& member, const Slice& slice, const Index& index)
{
    const auto range = slice.range();
    if (range.isEmpty())
        return;

    // The old bytes are copied before store overwrites them; bytes past the image read as 0.
    Slice old { slice.offset, cache->bytesOf (range) };
    const auto changed = cache->store (slice);
    // A range outside the ranges marked valid is reported even when its bytes equal the cache, so
    // its first read reaches listeners.
    const auto firstSeen = ! cache->isValid (range);
    if (firstSeen)
        cache->markValid (range);

    // With no listeners there is no type lookup and no copy of the change.
    if ((! changed && ! firstSeen) || listeners.isEmpty())
        return;

    // Listeners hear only of indices that resolve to a type inside the member's type.
    if (auto type = getTypeAtIndex (member.type, index))
    {
        const Listener::ValueChange change { std::move (*type), std::move (old), slice };
        listeners.call (&Listener::onAppSpaceMemberChanged, member, change, index);
    }
}

ada::Result<void> AppSpace::saveToFlashImmediate()
{
    KALMORA_ASSERT (creatingThread.isCurrent(), "an app space is used only on the thread that made it");
    // The save-to-flash messages come from the metadata; without one the request fails before
    // anything reaches the device.
    if (! saveToFlashImmediateMessage)
        return ada::result::error (ada::SaveToFlashError());
    return device->notify (*saveToFlashImmediateMessage);
}

ada::Result<void> AppSpace::saveToFlashDeferred()
{
    KALMORA_ASSERT (creatingThread.isCurrent(), "an app space is used only on the thread that made it");
    if (! saveToFlashDeferredMessage)
        return ada::result::error (ada::SaveToFlashError());
    return device->notify (*saveToFlashDeferredMessage);
}

bool AppSpace::hasMember (const juce::String& memberName) const
{
    return members.getMember (memberName).has_value();
}

std::vector<juce::String> AppSpace::getMemberNames() const
{
    return members.getMemberNames();
}

ada::Result<Enum> AppSpace::getEnum (const juce::String& enumName) const
{
    // Parses the enum afresh from the metadata on each call.
    return parser.parseEnum (enumName);
}

std::optional<Shape> AppSpace::getMemberArrayShape (const juce::String& memberName) const
{
    return members.getMemberArrayShape (memberName);
}

void AppSpace::addListener (Listener& listener) const
{
    // The method is const yet changes the listener list, so a listener can be added through a
    // const reference.
    KALMORA_ASSERT (creatingThread.isCurrent(), "an app space is used only on the thread that made it");
    listeners.add (listener);
}

void AppSpace::removeListener (Listener& listener) const
{
    KALMORA_ASSERT (creatingThread.isCurrent(), "an app space is used only on the thread that made it");
    listeners.remove (listener);
}

} // namespace apx
