/*
 * Holds the registered property listeners and calls them. add, remove and removeObject edit the
 * entry list under the mutex. deliver runs only on the thread given to setNotificationThread: it
 * copies the object's entries and calls each matching listener outside the lock. Before each call
 * it checks that the entry still exists. runningSerial and callEnded let remove, on any other
 * thread, wait until a call to the removed listener has returned.
 */
#include "pal/audio/PropertyListeners.h"

#include <utils/Debug.h>

#include <algorithm>
#include <cstring>

namespace Pal::audio
{

// Copies only whole units that fit in the smaller of ioDataSize and the data; a unit size of 0
// makes the whole data one unit. With 12 bytes, unit 4 and ioDataSize 10, it copies 8 and sets
// ioDataSize to 8. Empty data gives size 0 and ok, and a null outData is refused only when
// something would be copied.
Status copyPropertyData (std::span<const std::byte> data, std::uint32_t unitSize, std::uint32_t& ioDataSize,
                         void* outData)
{
    if (unitSize == 0)
        unitSize = std::uint32_t (std::max<std::size_t> (data.size(), 1));

    const auto wanted = std::min<std::size_t> (ioDataSize, data.size());
    const auto whole = wanted - wanted % unitSize;
    if (whole == 0 && ! data.empty())
        return status::badPropertySize;
    if (whole > 0 && outData == nullptr)
        return status::illegalOperation;

    if (whole > 0)
        std::memcpy (outData, data.data(), whole);
    ioDataSize = std::uint32_t (whole);
    return status::ok;
}

Status PropertyListeners::add (ObjectId objectId, const PropertyAddress& address, PropertyListenerProc proc,
                               void* clientData)
{
    if (proc == nullptr)
        return status::illegalOperation;

    const std::lock_guard lock (mutex);
    const auto same = [&] (const Entry& entry)
    {
        return entry.objectId == objectId && entry.address == address && entry.proc == proc &&
               entry.clientData == clientData;
    };
    // Registering the same object, address, proc and clientData again changes nothing and still
    // returns ok. Each new entry gets a fresh serial, so deliver can recognise it in its copy.
    if (std::ranges::none_of (entries, same))
        entries.push_back ({ nextSerial++, objectId, address, proc, clientData });
    return status::ok;
}

Status PropertyListeners::remove (ObjectId objectId, const PropertyAddress& address, PropertyListenerProc proc,
                                  void* clientData)
{
    std::unique_lock lock (mutex);
    const auto found = std::ranges::find_if (entries,
                                             [&] (const Entry& entry)
                                             {
                                                 return entry.objectId == objectId && entry.address == address &&
                                                        entry.proc == proc && entry.clientData == clientData;
                                             });
    // Returns illegalOperation when nothing matches; add keeps at most one such entry, so erasing
    // the first match removes it.
    if (found == entries.end())
        return status::illegalOperation;

    const auto serial = found->serial;
    entries.erase (found);

    // The caller may free the client once we return, so a call already under way must end first.
    if (std::this_thread::get_id() != notificationThread)
        callEnded.wait (lock, [&] { return runningSerial != serial; });
    return status::ok;
}

// Unlike remove, this does not wait for a call that is already running.
void PropertyListeners::removeObject (ObjectId objectId)
{
    const std::lock_guard lock (mutex);
    std::erase_if (entries, [&] (const Entry& entry) { return entry.objectId == objectId; });
}

void PropertyListeners::deliver (ObjectId objectId, std::span<const PropertyAddress> changed)
{
    KALMORA_ASSERT (isNotificationThread(), "listeners are called only on the notification thread");
    // The copy lets listeners run without the mutex held, so they may add or remove listeners
    // themselves.
    std::vector<Entry> targets;
    {
        const std::lock_guard lock (mutex);
        for (const auto& entry : entries)
            if (entry.objectId == objectId)
                targets.push_back (entry);
    }

    std::vector<PropertyAddress> matching;
    for (const auto& target : targets)
    {
        matching.clear();
        for (const auto& address : changed)
            if (addressesMatch (target.address, address))
                matching.push_back (address);
        if (matching.empty())
            continue;

        {
            const std::lock_guard lock (mutex);
            // Removed while earlier listeners of this round ran: it must not be called any more.
            if (std::ranges::none_of (entries, [&] (const Entry& entry) { return entry.serial == target.serial; }))
                continue;
            // Set before the lock is released, so a remove arriving during the call sees the call
            // as running and waits.
            runningSerial = target.serial;
        }

        target.proc (objectId, std::uint32_t (matching.size()), matching.data(), target.clientData);

        {
            const std::lock_guard lock (mutex);
            runningSerial = 0;
        }
        // Wakes every waiting remove; each one checks runningSerial against its own entry's
        // serial.
        callEnded.notify_all();
    }
}

bool PropertyListeners::isNotificationThread()
{
    const std::lock_guard lock (mutex);
    return std::this_thread::get_id() == notificationThread;
}

void PropertyListeners::setNotificationThread (std::thread::id id)
{
    const std::lock_guard lock (mutex);
    notificationThread = id;
}

} // namespace Pal::audio
