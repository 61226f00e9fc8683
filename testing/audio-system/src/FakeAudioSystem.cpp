/*
 * The in-process audio system behind the AudioSystem calls. Every call takes the one mutex, is
 * recorded and checked against the failure knobs by enter, then reads values through readProperty
 * or changes the device and stream tables. Each change queues a notification while the lock is
 * held. The notifier thread started in the constructor pops the notifications one at a time and
 * delivers them through listeners with the lock released, so a listener may call back in.
 * waitForNotifications waits on the same condition variable until the queue is empty and nothing
 * is being delivered.
 */
#include "audio-system/FakeAudioSystem.h"

#include <algorithm>
#include <cstring>

namespace audiosystem
{

namespace audio = Pal::audio;
namespace status = Pal::audio::status;
namespace selector = Pal::audio::selector;

namespace
{
    // Copies the offered format with the wanted rate so every field but the rate is compared at
    // once. A nonzero offered rate must then match exactly, while an offered rate of 0 defers to
    // the range, inclusive at both ends. For example, offered rate 0 with range 44100 to 96000
    // accepts a wanted 48000 with the other fields equal, and rejects 192000.
    bool formatMatches (const AudioStreamRangedDescription& offered, const AudioStreamBasicDescription& wanted)
    {
        auto sameFields = offered.format;
        sameFields.sampleRate = wanted.sampleRate;
        if (! (sameFields == wanted))
            return false;
        if (offered.format.sampleRate != 0.0)
            return offered.format.sampleRate == wanted.sampleRate;
        return wanted.sampleRate >= offered.sampleRateRange.minimum &&
               wanted.sampleRate <= offered.sampleRateRange.maximum;
    }
} // namespace

FakeAudioSystem::FakeAudioSystem()
{
    // Started in the body, so the mutex, queue and listeners that run touches are already built.
    notifier = std::thread ([this] { run(); });
    listeners.setNotificationThread (notifier.get_id());
}

FakeAudioSystem::~FakeAudioSystem()
{
    {
        // Set under the lock so run's wait predicate sees it. Run returns before popping, which is
        // how pending notifications are dropped.
        const std::lock_guard lock (mutex);
        stopping = true;
    }
    // Wakes run and also any waitForNotifications caller, whose predicate is true once stopping is
    // set.
    queueChanged.notify_all();
    notifier.join();
}

void FakeAudioSystem::run()
{
    std::unique_lock lock (mutex);
    for (;;)
    {
        // Stopping is checked before the queue, so anything still queued is never delivered.
        queueChanged.wait (lock, [this] { return stopping || ! queue.empty(); });
        if (stopping)
            return;

        auto notification = std::move (queue.front());
        queue.pop_front();
        // Set before unlocking, so waitForNotifications cannot see the empty queue and return
        // while this notification is still being handed out.
        delivering = true;
        // Released during delivery so a listener can call the locked methods without deadlocking.
        // A set made from a listener only queues, and is delivered on a later turn.
        lock.unlock();

        listeners.deliver (notification.objectId, notification.addresses);

        lock.lock();
        delivering = false;
        // Wakes waiters after each delivery; they recheck, because the queue may have grown
        // meanwhile.
        queueChanged.notify_all();
    }
}

bool FakeAudioSystem::waitForNotifications (std::chrono::milliseconds timeout)
{
    // On the notifier the wait could not succeed, because its own delivery keeps delivering true.
    if (std::this_thread::get_id() == notifier.get_id())
        return false; // it would wait for itself

    std::unique_lock lock (mutex);
    // True when drained and also when the system is stopping; false only on time-out.
    return queueChanged.wait_for (lock, timeout, [this] { return stopping || (queue.empty() && ! delivering); });
}

std::thread::id FakeAudioSystem::notificationThreadId() const
{
    return notifier.get_id();
}

// The caller holds the mutex, which guards the queue. Each notification carries one address,
// always global scope and main element.
void FakeAudioSystem::notify (ObjectId objectId, FourCharCode changedSelector)
{
    queue.push_back ({ objectId, { { changedSelector, audio::scope::global, audio::element::main } } });
    queueChanged.notify_all();
}

Status FakeAudioSystem::enter (Operation operation, ObjectId objectId, const PropertyAddress& address)
{
    // Recorded before the failure check, so failing calls appear in calls() too. The mask selects
    // operations: with get and set failing (0b110), a getSize still goes through.
    callRecord.push_back ({ operation, objectId, address });
    const auto failure = failures.find ({ objectId, address.selector });
    if (failure != failures.end() && (failure->second.second & std::uint32_t (operation)) != 0)
        return failure->second.first;
    return status::ok;
}

Status FakeAudioSystem::readProperty (ObjectId objectId, const PropertyAddress& address, std::vector<std::byte>& bytes,
                                      std::uint32_t& unitSize) const
{
    const audio::PropertyValueWriter write { bytes, unitSize };
    const auto setBytes = [&] (const auto& items) { return write.items (items); };
    const auto setScalar = [&] (const auto& value) { return write.scalar (value); };
    const auto setText = [&] (const std::string& text) { return write.text (text); };

    // The system object answers only the device list, in the order devices were added.
    if (objectId == audio::systemObject)
        return address.selector == selector::devices ? setBytes (deviceOrder) : status::unknownProperty;

    if (const auto device = deviceTable.find (objectId); device != deviceTable.end())
    {
        const auto& config = device->second.config;
        switch (address.selector)
        {
        case selector::name:
            return setText (config.name);
        case selector::manufacturer:
            return setText (config.manufacturer);
        case selector::nominalSampleRate:
            return setScalar (config.nominalSampleRate);
        case selector::clockSource:
            return setScalar (config.clockSource);
        case selector::clockSources:
            return setBytes (config.clockSources);
        case selector::streams:
            return setBytes (device->second.streams);
        default:
            return status::unknownProperty;
        }
    }

    if (const auto stream = streamTable.find (objectId); stream != streamTable.end())
    {
        switch (address.selector)
        {
        case selector::virtualFormat:
            return setScalar (stream->second.config.format);
        case selector::availableVirtualFormats:
            return setBytes (stream->second.config.availableFormats);
        default:
            return status::unknownProperty;
        }
    }

    // Neither the system object nor a known device or stream.
    return status::badObject;
}

Status FakeAudioSystem::getPropertyDataSize (ObjectId objectId, const PropertyAddress& address, std::uint32_t& dataSize)
{
    const std::lock_guard lock (mutex);
    if (const auto failure = enter (Operation::getSize, objectId, address); failure != status::ok)
        return failure;

    std::vector<std::byte> bytes;
    std::uint32_t unitSize = 0;
    const auto result = readProperty (objectId, address, bytes, unitSize);
    // The size is written only on success; on failure the caller's value is left as it was.
    if (result == status::ok)
        dataSize = std::uint32_t (bytes.size());
    return result;
}

Status FakeAudioSystem::getPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t& ioDataSize,
                                         void* outData)
{
    const std::lock_guard lock (mutex);
    if (const auto failure = enter (Operation::get, objectId, address); failure != status::ok)
        return failure;

    std::vector<std::byte> bytes;
    std::uint32_t unitSize = 0;
    const auto result = readProperty (objectId, address, bytes, unitSize);
    if (result != status::ok)
        return result;
    // The whole value is built first, then sized against the caller's buffer.
    return audio::copyPropertyData (bytes, unitSize, ioDataSize, outData);
}

Status FakeAudioSystem::setPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t dataSize,
                                         const void* data)
{
    const std::lock_guard lock (mutex);
    if (const auto failure = enter (Operation::set, objectId, address); failure != status::ok)
        return failure;

    // Streams are looked up first, then devices, then the system object.
    if (const auto stream = streamTable.find (objectId); stream != streamTable.end())
    {
        if (address.selector != selector::virtualFormat)
            return status::illegalOperation;
        if (dataSize != sizeof (AudioStreamBasicDescription) || data == nullptr)
            return status::badPropertySize;

        AudioStreamBasicDescription wanted;
        std::memcpy (&wanted, data, sizeof (wanted));
        auto& config = stream->second.config;
        // A stream with no available formats rejects every set.
        if (std::ranges::none_of (config.availableFormats, [&] (const AudioStreamRangedDescription& offered)
                                  { return formatMatches (offered, wanted); }))
            return status::unsupportedFormat;

        // An unchanged format returns before the device rate is synced, so no rate notification is
        // queued either.
        if (config.format == wanted)
            return status::ok;
        config.format = wanted;
        // Queued before the device's rate notification, so listeners hear the format change first.
        notify (objectId, selector::virtualFormat);

        auto& device = deviceTable.at (stream->second.device);
        if (device.config.nominalSampleRate != wanted.sampleRate)
        {
            device.config.nominalSampleRate = wanted.sampleRate;
            notify (stream->second.device, selector::nominalSampleRate);
        }
        return status::ok;
    }

    if (const auto device = deviceTable.find (objectId); device != deviceTable.end())
    {
        if (address.selector != selector::clockSource)
            return status::illegalOperation;
        if (dataSize != sizeof (std::uint32_t) || data == nullptr)
            return status::badPropertySize;

        std::uint32_t wanted = 0;
        std::memcpy (&wanted, data, sizeof (wanted));
        auto& config = device->second.config;
        // An empty clock source list rejects every value.
        if (std::ranges::find (config.clockSources, wanted) == config.clockSources.end())
            return status::illegalOperation;

        if (config.clockSource == wanted)
            return status::ok;
        config.clockSource = wanted;
        // A silent device still takes the new value but queues nothing.
        if (! device->second.silentClockSource)
            notify (objectId, selector::clockSource);
        return status::ok;
    }

    return objectId == audio::systemObject ? status::illegalOperation : status::badObject;
}

Status FakeAudioSystem::addPropertyListener (ObjectId objectId, const PropertyAddress& address,
                                             audio::PropertyListenerProc proc, void* clientData)
{
    {
        const std::lock_guard lock (mutex);
        if (const auto failure = enter (Operation::addListener, objectId, address); failure != status::ok)
            return failure;
        // Existence is checked under the lock, but the listener is added after it is released.
        if (objectId != audio::systemObject && ! deviceTable.contains (objectId) && ! streamTable.contains (objectId))
            return status::badObject;
    }
    return listeners.add (objectId, address, proc, clientData);
}

Status FakeAudioSystem::removePropertyListener (ObjectId objectId, const PropertyAddress& address,
                                                audio::PropertyListenerProc proc, void* clientData)
{
    {
        const std::lock_guard lock (mutex);
        if (const auto failure = enter (Operation::removeListener, objectId, address); failure != status::ok)
            return failure;
    }
    // Outside our lock: it may wait for a listener that is calling back into us.
    return listeners.remove (objectId, address, proc, clientData);
}

DeviceIds FakeAudioSystem::addDevice (DeviceConfig config)
{
    const std::lock_guard lock (mutex);
    DeviceIds ids;
    // nextId only grows, so ids are never reused. A first device with two streams gets 0x20, and
    // its streams 0x21 and 0x22.
    ids.device = nextId++;

    Device device;
    for (auto& stream : config.streams)
    {
        const auto streamId = nextId++;
        streamTable[streamId] = { ids.device, std::move (stream) };
        device.streams.push_back (streamId);
    }
    // The streams now live in streamTable, so the device's config keeps none.
    config.streams.clear();
    device.config = std::move (config);
    ids.streams = device.streams;

    deviceTable[ids.device] = std::move (device);
    deviceOrder.push_back (ids.device);
    notify (audio::systemObject, selector::devices);
    return ids;
}

bool FakeAudioSystem::removeDevice (ObjectId deviceId)
{
    std::vector<ObjectId> gone;
    {
        const std::lock_guard lock (mutex);
        const auto device = deviceTable.find (deviceId);
        if (device == deviceTable.end())
            return false;

        // Collects the device and stream ids so their listeners can be dropped after the lock is
        // released, as in removePropertyListener.
        gone = device->second.streams;
        gone.push_back (deviceId);
        for (const auto stream : device->second.streams)
            streamTable.erase (stream);
        deviceTable.erase (device);
        std::erase (deviceOrder, deviceId);
        // Queued under the lock, while the listeners of the removed objects are still registered.
        notify (audio::systemObject, selector::devices);
    }
    for (const auto id : gone)
        listeners.removeObject (id);
    return true;
}

std::vector<ObjectId> FakeAudioSystem::devices() const
{
    const std::lock_guard lock (mutex);
    return deviceOrder;
}

void FakeAudioSystem::changeSampleRate (ObjectId deviceId, double rate)
{
    const std::lock_guard lock (mutex);
    // An unknown device makes at throw std::out_of_range. Each stream is notified only when its
    // rate changes, and all streams are notified before the device.
    auto& device = deviceTable.at (deviceId);
    for (const auto streamId : device.streams)
    {
        auto& format = streamTable.at (streamId).config.format;
        if (format.sampleRate != rate)
        {
            format.sampleRate = rate;
            notify (streamId, selector::virtualFormat);
        }
    }
    if (device.config.nominalSampleRate != rate)
    {
        device.config.nominalSampleRate = rate;
        notify (deviceId, selector::nominalSampleRate);
    }
}

void FakeAudioSystem::changeClockSource (ObjectId deviceId, std::uint32_t clockSource)
{
    const std::lock_guard lock (mutex);
    auto& config = deviceTable.at (deviceId).config;
    // Unlike a set, this checks neither the clock source list nor the silent flag.
    if (config.clockSource == clockSource)
        return;
    config.clockSource = clockSource;
    notify (deviceId, selector::clockSource);
}

std::optional<double> FakeAudioSystem::nominalSampleRate (ObjectId deviceId) const
{
    const std::lock_guard lock (mutex);
    const auto device = deviceTable.find (deviceId);
    return device == deviceTable.end() ? std::nullopt : std::optional (device->second.config.nominalSampleRate);
}

std::optional<std::uint32_t> FakeAudioSystem::clockSource (ObjectId deviceId) const
{
    const std::lock_guard lock (mutex);
    const auto device = deviceTable.find (deviceId);
    return device == deviceTable.end() ? std::nullopt : std::optional (device->second.config.clockSource);
}

std::optional<AudioStreamBasicDescription> FakeAudioSystem::streamFormat (ObjectId streamId) const
{
    const std::lock_guard lock (mutex);
    const auto stream = streamTable.find (streamId);
    return stream == streamTable.end() ? std::nullopt : std::optional (stream->second.config.format);
}

void FakeAudioSystem::failProperty (ObjectId objectId, FourCharCode failing, Status failure, std::uint32_t operations)
{
    const std::lock_guard lock (mutex);
    // Either a status of ok or an empty mask clears the knob for that object and selector.
    if (failure == status::ok || operations == 0)
        failures.erase ({ objectId, failing });
    else
        failures[{ objectId, failing }] = { failure, operations };
}

void FakeAudioSystem::setClockSourceChangesSilent (ObjectId deviceId, bool silent)
{
    const std::lock_guard lock (mutex);
    // Throws std::out_of_range for an unknown device.
    deviceTable.at (deviceId).silentClockSource = silent;
}

std::vector<Call> FakeAudioSystem::calls() const
{
    const std::lock_guard lock (mutex);
    return callRecord;
}

void FakeAudioSystem::clearCalls()
{
    const std::lock_guard lock (mutex);
    callRecord.clear();
}

} // namespace audiosystem
