#pragma once

#include "pal/audio/AudioSystem.h"

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

/** Building blocks shared by the implementations of AudioSystem. */
namespace Pal::audio
{

/** Copies a property's bytes into a caller's buffer with the rules of AudioSystem: `unitSize` is the
    item size of a list, or the whole size for a scalar or a string (all or nothing). */
Status copyPropertyData (std::span<const std::byte> data, std::uint32_t unitSize, std::uint32_t& ioDataSize,
                         void* outData);

template <typename T>
std::span<const std::byte> propertyBytes (const std::vector<T>& items)
{
    return std::as_bytes (std::span<const T> (items));
}

/** Fills a property's raw value, and the size of one item for list properties (0 otherwise). */
struct PropertyValueWriter
{
    std::vector<std::byte>& bytes;
    std::uint32_t& unitSize;

    template <typename T>
    Status items (const std::vector<T>& values) const
    {
        const auto view = propertyBytes (values);
        bytes.assign (view.begin(), view.end());
        unitSize = std::uint32_t (sizeof (T));
        return status::ok;
    }

    template <typename T>
    Status scalar (const T& value) const
    {
        bytes.resize (sizeof (value));
        std::memcpy (bytes.data(), &value, sizeof (value));
        unitSize = 0;
        return status::ok;
    }

    Status text (const std::string& value) const
    {
        const auto view = std::as_bytes (std::span (value));
        bytes.assign (view.begin(), view.end());
        unitSize = 0;
        return status::ok;
    }
};

/** The listeners of one audio system and their delivery on one notification thread. */
class PropertyListeners
{
public:
    /** A second add of the same listener keeps one registration. */
    Status add (ObjectId objectId, const PropertyAddress& address, PropertyListenerProc proc, void* clientData);

    /** illegalOperation when no such listener is registered. Waits for a running call of the listener
        to finish, unless called from the notification thread. */
    Status remove (ObjectId objectId, const PropertyAddress& address, PropertyListenerProc proc, void* clientData);

    /** Forgets the listeners of an object that has gone, without waiting for running calls. */
    void removeObject (ObjectId objectId);

    /** Calls, one after the other, every listener of the object that matches some of the changed
        addresses, with the matching ones. Run it only on the notification thread. */
    void deliver (ObjectId objectId, std::span<const PropertyAddress> changed);

    /** The thread that delivers; removals made from it do not wait. */
    void setNotificationThread (std::thread::id id);

private:
    bool isNotificationThread();

    struct Entry
    {
        std::uint64_t serial = 0;
        ObjectId objectId = 0;
        PropertyAddress address;
        PropertyListenerProc proc = nullptr;
        void* clientData = nullptr;
    };

    std::mutex mutex;
    std::condition_variable callEnded;
    std::vector<Entry> entries;
    std::uint64_t nextSerial = 1;
    std::uint64_t runningSerial = 0;
    std::thread::id notificationThread;
};

} // namespace Pal::audio
