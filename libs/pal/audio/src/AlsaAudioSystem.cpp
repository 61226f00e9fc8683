/*
 * Serves the property interface from the kernel's ALSA card listings, read again on every call.
 * refresh reads the cards through alsa::readCards and builds an immutable Snapshot of devices and
 * their PCM streams, giving each card and stream an id that stays stable while it remains listed;
 * the id maps are guarded by idMutex. readProperty answers every get from a fresh snapshot through
 * PropertyValueWriter and copyPropertyData, while every set is refused. The first successful
 * listener add starts one poller thread that refreshes each pollInterval, compares the result with
 * the previous snapshot and delivers device-list and nominal-rate changes; the destructor sets
 * stopping and joins that thread.
 */
#include "pal/audio/AlsaAudioSystem.h"

#include "AlsaCards.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace Pal::audio
{

// One refresh's view of the cards. It is never changed once built and is shared as const, so the
// poll loop can keep the previous one while readers take new ones.
struct AlsaAudioSystem::Snapshot
{
    struct Stream
    {
        ObjectId id = 0;
        std::vector<AudioStreamRangedDescription> available;
        // Empty when no substream's hw_params could be parsed; 'sfmt' then answers notRunning.
        std::optional<AudioStreamBasicDescription> current;
    };

    struct Device
    {
        ObjectId id = 0;
        std::string name;
        std::string manufacturer;
        // Stays defaultSampleRate unless some stream has a current format; refresh then takes the
        // rate of the first such stream.
        double nominalSampleRate = defaultSampleRate;
        std::vector<Stream> streams;
    };

    std::vector<Device> devices;

    const Device* findDevice (ObjectId id) const
    {
        // Ids are unique within a snapshot because idFor hands out one id per key from a single
        // counter.
        const auto found = std::ranges::find (devices, id, &Device::id);
        return found == devices.end() ? nullptr : &*found;
    }

    const Stream* findStream (ObjectId id) const
    {
        // Devices and streams draw ids from the same counter, so a stream id never equals a device
        // id; readProperty relies on this when it tries devices before streams.
        for (const auto& device : devices)
            for (const auto& stream : device.streams)
                if (stream.id == id)
                    return &stream;
        return nullptr;
    }
};

AlsaAudioSystem::AlsaAudioSystem()
    : AlsaAudioSystem (Options {})
{
}

AlsaAudioSystem::AlsaAudioSystem (Options options_)
    : options (std::move (options_))
{
}

// stopping is set under pollMutex so the poller's wait predicate cannot miss it; it also stops
// startPolling from starting a new thread. After join, no thread of this object is left running.
AlsaAudioSystem::~AlsaAudioSystem()
{
    {
        const std::lock_guard lock (pollMutex);
        stopping = true;
    }
    pollWake.notify_all();
    if (poller.joinable())
        poller.join();
}

// The card files are read before idMutex is taken; only the id assignment is serialised. For
// example, card 1 with id "Two" gets the key "1\nTwo\n<long name>", and its stream folder pcm0p
// gets that key plus "\npcm0p". On the next refresh the same keys yield the same ids.
std::shared_ptr<const AlsaAudioSystem::Snapshot> AlsaAudioSystem::refresh()
{
    const auto cards = alsa::readCards (options.procRoot, options.usbDevicesRoot);

    const std::lock_guard lock (idMutex);
    auto snapshot = std::make_shared<Snapshot>();
    std::set<std::string> listedDevices, listedStreams;

    // try_emplace stores nextId only for a key not seen before, and the counter advances only
    // then, so a card that is still listed keeps its id across refreshes.
    const auto idFor = [this] (std::map<std::string, ObjectId>& ids, const std::string& key)
    {
        const auto [position, added] = ids.try_emplace (key, nextId);
        if (added)
            ++nextId;
        return position->second;
    };

    for (const auto& card : cards)
    {
        // A card is the same card while its index, id and long name stay.
        const auto deviceKey = std::to_string (card.index) + '\n' + card.id + '\n' + card.longName;
        listedDevices.insert (deviceKey);

        Snapshot::Device device;
        device.id = idFor (deviceIds, deviceKey);
        device.name = alsa::cardName (card);
        device.manufacturer = alsa::cardManufacturer (card);
        bool rateKnown = false;
        for (const auto& pcm : card.streams)
        {
            const auto streamKey = deviceKey + '\n' + pcm.directory;
            listedStreams.insert (streamKey);
            device.streams.push_back ({ idFor (streamIds, streamKey), pcm.available, pcm.current });
            // Streams arrive sorted by device number with playback first, so the first open stream
            // in that order sets the device's rate.
            if (pcm.current && ! rateKnown)
            {
                device.nominalSampleRate = pcm.current->sampleRate;
                rateKnown = true;
            }
        }
        snapshot->devices.push_back (std::move (device));
    }

    // A card that has gone gets a new id should it come back.
    std::erase_if (deviceIds, [&] (const auto& entry) { return ! listedDevices.contains (entry.first); });
    // Stream keys begin with their card's key, so a card's streams drop out together with the
    // card.
    std::erase_if (streamIds, [&] (const auto& entry) { return ! listedStreams.contains (entry.first); });

    return snapshot;
}

// Only the selector is consulted; scope and element are ignored. Each call builds a new snapshot,
// so a size query and the following data query may see different cards; getPropertyList copes with
// this by trimming to the returned size.
Status AlsaAudioSystem::readProperty (ObjectId objectId, const PropertyAddress& address, std::vector<std::byte>& bytes,
                                      std::uint32_t& unitSize)
{
    const auto snapshot = refresh();
    const PropertyValueWriter write { bytes, unitSize };
    const auto setBytes = [&] (const auto& items) { return write.items (items); };
    const auto setScalar = [&] (const auto& value) { return write.scalar (value); };
    const auto setText = [&] (const std::string& text) { return write.text (text); };

    // The system object answers only 'dev#', listing devices in the order the cards listing gives
    // them.
    if (objectId == systemObject)
    {
        if (address.selector != selector::devices)
            return status::unknownProperty;
        std::vector<ObjectId> ids;
        for (const auto& device : snapshot->devices)
            ids.push_back (device.id);
        return setBytes (ids);
    }

    if (const auto* device = snapshot->findDevice (objectId))
    {
        switch (address.selector)
        {
        case selector::name:
            return setText (device->name);
        case selector::manufacturer:
            return setText (device->manufacturer);
        case selector::nominalSampleRate:
            return setScalar (device->nominalSampleRate);
        // A single fixed clock source 0 is reported, and the 'csc#' list is always empty.
        case selector::clockSource:
            return setScalar (std::uint32_t (0));
        case selector::clockSources:
            return setBytes (std::vector<std::uint32_t>());
        case selector::streams:
        {
            std::vector<ObjectId> ids;
            for (const auto& stream : device->streams)
                ids.push_back (stream.id);
            return setBytes (ids);
        }
        default:
            return status::unknownProperty;
        }
    }

    if (const auto* stream = snapshot->findStream (objectId))
    {
        switch (address.selector)
        {
        case selector::virtualFormat:
            if (! stream->current)
                return status::notRunning;
            return setScalar (*stream->current);
        case selector::availableVirtualFormats:
            return setBytes (stream->available);
        default:
            return status::unknownProperty;
        }
    }

    // Also the answer for an id whose card has gone, since a card that returns gets a new id.
    return status::badObject;
}

Status AlsaAudioSystem::getPropertyDataSize (ObjectId objectId, const PropertyAddress& address, std::uint32_t& dataSize)
{
    std::vector<std::byte> bytes;
    std::uint32_t unitSize = 0;
    const auto result = readProperty (objectId, address, bytes, unitSize);
    if (result == status::ok)
        dataSize = std::uint32_t (bytes.size());
    return result;
}

Status AlsaAudioSystem::getPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t& ioDataSize,
                                         void* outData)
{
    std::vector<std::byte> bytes;
    std::uint32_t unitSize = 0;
    const auto result = readProperty (objectId, address, bytes, unitSize);
    if (result != status::ok)
        return result;
    // A unitSize of 0 gives the all-or-nothing copy used for scalars and text; otherwise a list is
    // cut to whole items.
    return copyPropertyData (bytes, unitSize, ioDataSize, outData);
}

// The data is never looked at. Properties that exist but cannot be changed here answer
// unsupportedOperation; every other address, including any on the system object, answers
// illegalOperation.
Status AlsaAudioSystem::setPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t, const void*)
{
    const auto snapshot = refresh();
    const bool isDevice = snapshot->findDevice (objectId) != nullptr;
    const bool isStream = snapshot->findStream (objectId) != nullptr;
    if (! isDevice && ! isStream && objectId != systemObject)
        return status::badObject;

    // Linux sets the rate when a stream is opened and offers no clock choice: saying yes would be a lie.
    if ((isDevice && (address.selector == selector::clockSource || address.selector == selector::nominalSampleRate)) ||
        (isStream && address.selector == selector::virtualFormat))
        return status::unsupportedOperation;
    return status::illegalOperation;
}

Status AlsaAudioSystem::addPropertyListener (ObjectId objectId, const PropertyAddress& address,
                                             PropertyListenerProc proc, void* clientData)
{
    const auto result = listeners.add (objectId, address, proc, clientData);
    // startPolling returns at once after the first start, so calling it on every add is harmless.
    if (result == status::ok)
        startPolling();
    return result;
}

Status AlsaAudioSystem::removePropertyListener (ObjectId objectId, const PropertyAddress& address,
                                                PropertyListenerProc proc, void* clientData)
{
    return listeners.remove (objectId, address, proc, clientData);
}

// The baseline snapshot is taken here while pollMutex is held, before the thread runs. Lock order
// is pollMutex then idMutex, and poll calls refresh without holding pollMutex.
void AlsaAudioSystem::startPolling()
{
    const std::lock_guard lock (pollMutex);
    if (poller.joinable() || stopping)
        return;

    // Changes are measured from the cards as they were when the first listener came.
    poller = std::thread ([this, baseline = refresh()] { poll (baseline); });
}

// The thread registers itself first so that a listener removing itself during delivery does not
// wait on its own call. Deliveries run with no lock of this class held. A card that leaves and
// returns changes the id list, so it is reported as a 'dev#' change.
void AlsaAudioSystem::poll (std::shared_ptr<const Snapshot> previous)
{
    listeners.setNotificationThread (std::this_thread::get_id());

    for (;;)
    {
        {
            std::unique_lock lock (pollMutex);
            // Returns true only when stopping is set; the destructor's notify_all ends the wait
            // early instead of letting it run out the interval.
            if (pollWake.wait_for (lock, options.pollInterval, [this] { return stopping; }))
                return;
        }

        const auto current = refresh();

        std::vector<ObjectId> before, after;
        for (const auto& device : previous->devices)
            before.push_back (device.id);
        for (const auto& device : current->devices)
            after.push_back (device.id);

        // This compares the ordered lists, so a change in order counts as a change just like an
        // added or removed id.
        if (before != after)
        {
            const PropertyAddress changed { selector::devices, scope::global, element::main };
            listeners.deliver (systemObject, std::span (&changed, 1));
        }

        for (const auto& device : current->devices)
        {
            const auto* old = previous->findDevice (device.id);
            // Only devices present in both snapshots are compared; a new device is already covered
            // by the 'dev#' notification.
            if (old != nullptr && old->nominalSampleRate != device.nominalSampleRate)
            {
                const PropertyAddress changed { selector::nominalSampleRate, scope::global, element::main };
                listeners.deliver (device.id, std::span (&changed, 1));
            }
        }
        previous = current;
    }
}

} // namespace Pal::audio
