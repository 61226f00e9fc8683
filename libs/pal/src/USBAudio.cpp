// The USB device's audio side: finding its audio device, following and changing rate and clock source.

#include "pal/USBDevice.h"

#include "pal/Log.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <optional>
#include <stdexcept>

namespace Pal
{

namespace
{
    using audio::AudioStreamBasicDescription;
    using audio::AudioStreamRangedDescription;
    using audio::ObjectId;
    using audio::PropertyAddress;
    using audio::Status;

    const PropertyAddress devicesAddress { audio::selector::devices, audio::scope::wildcard, audio::element::main };
    // The list is read at the main element, but the listener uses the wildcard element so that any
    // change to the device list is reported.
    const PropertyAddress devicesListenerAddress { audio::selector::devices, audio::scope::wildcard,
                                                   audio::element::wildcard };
    const PropertyAddress nameAddress { audio::selector::name, audio::scope::wildcard, audio::element::main };
    const PropertyAddress makerAddress { audio::selector::manufacturer, audio::scope::wildcard, audio::element::main };
    const PropertyAddress rateAddress { audio::selector::nominalSampleRate, audio::scope::global,
                                        audio::element::main };
    const PropertyAddress clockAddress { audio::selector::clockSource, audio::scope::global, audio::element::main };
    const PropertyAddress clockListAddress { audio::selector::clockSources, audio::scope::global,
                                             audio::element::main };
    const PropertyAddress streamsAddress { audio::selector::streams, audio::scope::global, audio::element::main };
    const PropertyAddress formatAddress { audio::selector::virtualFormat, audio::scope::global, audio::element::main };
    const PropertyAddress formatsAddress { audio::selector::availableVirtualFormats, audio::scope::global,
                                           audio::element::main };

    const char* const notFound = "Device not found in Core Audio";

    /** Which USB device each audio device belongs to, so that two identical units never share one. */
    struct AudioBindings
    {
        std::mutex mutex;
        // Keyed by audio system and object id; the value is the owning USBDevice's address.
        std::map<std::pair<const audio::AudioSystem*, ObjectId>, const void*> owners;

        bool bind (const audio::AudioSystem* system, ObjectId id, const void* owner)
        {
            std::lock_guard lock (mutex);
            // try_emplace inserts only when the key is free. Binding succeeds for a new entry or
            // when the same owner binds again, and fails when another owner holds it.
            const auto [it, inserted] = owners.try_emplace ({ system, id }, owner);
            return inserted || it->second == owner;
        }

        void unbind (const audio::AudioSystem* system, ObjectId id, const void* owner)
        {
            std::lock_guard lock (mutex);
            // Only the current owner can release a binding.
            if (auto it = owners.find ({ system, id }); it != owners.end() && it->second == owner)
                owners.erase (it);
        }
    };

    AudioBindings& audioBindings()
    {
        static AudioBindings bindings;
        return bindings;
    }

    std::uint32_t toWholeHertz (double rate)
    {
        // NaN, infinities, zero and negatives give 0. Other values are clamped to the uint32
        // maximum, then truncated: 44100.9 gives 44100.
        if (! std::isfinite (rate) || rate <= 0.0)
            return 0;
        return static_cast<std::uint32_t> (std::min (rate, 4294967295.0));
    }

    bool fieldMatches (std::uint32_t wanted, std::uint32_t offered)
    {
        // A zero in the requested format means any value is accepted for that field.
        return wanted == 0 || wanted == offered;
    }

    bool formatMatches (const AudioStreamBasicDescription& target, const AudioStreamRangedDescription& range)
    {
        const auto& f = range.format;
        if (! fieldMatches (target.formatId, f.formatId) || ! fieldMatches (target.formatFlags, f.formatFlags) ||
            ! fieldMatches (target.bytesPerPacket, f.bytesPerPacket) ||
            ! fieldMatches (target.framesPerPacket, f.framesPerPacket) ||
            ! fieldMatches (target.bytesPerFrame, f.bytesPerFrame) ||
            ! fieldMatches (target.channelsPerFrame, f.channelsPerFrame) ||
            ! fieldMatches (target.bitsPerChannel, f.bitsPerChannel))
            return false;

        // Rates are compared as truncated integers. A range whose format rate is 0 accepts any
        // rate inside its bounds. For example, a target of 48000 matches a format at 48000, or a
        // format at 0 with bounds 44100 to 96000, but not a format at 44100.
        const auto wanted = static_cast<std::int64_t> (target.sampleRate);
        return wanted == 0 || wanted == static_cast<std::int64_t> (f.sampleRate) ||
               (f.sampleRate == 0.0 && target.sampleRate >= range.sampleRateRange.minimum &&
                target.sampleRate <= range.sampleRateRange.maximum);
    }

    struct PropertyWait
    {
        std::mutex mutex;
        std::condition_variable changed;
        // The flag records a change reported before the waiter starts waiting, and it filters
        // spurious wake-ups.
        bool flag = false;
    };

    Status devicePropertyChanged (ObjectId, std::uint32_t, const PropertyAddress*, void* client)
    {
        auto& wait = *static_cast<PropertyWait*> (client);
        {
            std::lock_guard lock (wait.mutex);
            wait.flag = true;
        }
        wait.changed.notify_one();
        return audio::status::ok;
    }

    /** Sets a property and waits, at most `timeout`, until the system reports the change. A wait that
        ends by time-out is not an error. */
    Status AudioObjectSetPropertyDataSync (audio::AudioSystem& system, ObjectId id, const PropertyAddress& address,
                                           std::uint32_t size, const void* data, std::chrono::milliseconds timeout)
    {
        // Shared by every call in the process, so only one caller at a time waits for its
        // notification.
        static std::mutex processWide;

        PropertyWait wait;
        // The listener is added before the value is set, so a notification sent during the set is
        // not lost. If adding fails, nothing is set and that status is returned.
        auto result = system.addPropertyListener (id, address, &devicePropertyChanged, &wait);
        if (result == audio::status::ok)
            result = system.setPropertyData (id, address, size, data);

        if (result == audio::status::ok)
        {
            std::lock_guard serial (processWide);
            std::unique_lock lock (wait.mutex);
            wait.changed.wait_for (lock, timeout, [&] { return wait.flag; });
        }

        // Removed on every path before wait, which the callback points at, goes out of scope.
        system.removePropertyListener (id, address, &devicePropertyChanged, &wait);
        return result;
    }
} // namespace

void USBDevice::subscribeToCoreAudioDevices()
{
    auto& system = *audioSystem;
    // Device-list changes call findCoreAudioObject, so an audio device that appears later is still
    // picked up.
    if (const auto result = system.addPropertyListener (audio::systemObject, devicesListenerAddress,
                                                        &USBDevice::devicesChangedProc, this);
        result != audio::status::ok)
        PAL_WRN ("Unable to follow the audio device list: %d", result);

    // Removes the list listener when this function returns or throws.
    struct StopListening
    {
        USBDevice& device;
        ~StopListening()
        {
            device.audioSystem->removePropertyListener (audio::systemObject, devicesListenerAddress,
                                                        &USBDevice::devicesChangedProc, &device);
        }
    } stopListening { *this };

    // Finds the audio device if it is already present. Otherwise the wait below relies on the
    // listener finding it within audioDeviceTimeout.
    findCoreAudioObject();

    if (audioObjectId.get() == 0 &&
        ! audioObjectId.waitForMatchingCondition ([] (ObjectId id) { return id != 0; }, timing.audioDeviceTimeout)
              .first)
    {
        PAL_ERR ("Timeout waiting for Core Audio object to arrive");
        throw std::runtime_error ("Timeout waiting for Core Audio object to arrive");
    }
}

Status USBDevice::devicesChangedProc (ObjectId, std::uint32_t, const PropertyAddress*, void* client)
{
    static_cast<USBDevice*> (client)->findCoreAudioObject();
    return audio::status::ok;
}

void USBDevice::findCoreAudioObject()
{
    // Runs on the worker and on the audio notification thread; one search at a time.
    std::lock_guard lock (audioSearchMutex);
    // Once an id is held, later list notifications do nothing until detachFromAudioDevice clears
    // it.
    if (audioObjectId.get() != 0)
        return;

    auto& system = *audioSystem;
    const auto product = getProductName();
    const auto manufacturer = getManufacturerName();

    std::vector<ObjectId> devices;
    audio::getPropertyList (system, audio::systemObject, devicesAddress, devices);

    for (const auto id : devices)
    {
        std::string name;
        std::string maker;
        audio::getPropertyString (system, id, nameAddress, name);
        audio::getPropertyString (system, id, makerAddress, maker);
        // A candidate must match both the product name and the manufacturer name exactly.
        if (name != product || maker != manufacturer)
            continue;

        // With two identical units, the second skips the device already bound to the first and
        // keeps looking.
        if (! audioBindings().bind (&system, id, this))
        {
            PAL_INF ("Audio device %u belongs to another unit", id);
            continue;
        }

        // The non-zero value ends the wait in subscribeToCoreAudioDevices.
        audioObjectId.exchange (id);
        // Rate and clock changes reported by the audio system both go to audioPropertiesChanged.
        system.addPropertyListener (id, rateAddress, &USBDevice::hardwareListenerProc, this);
        system.addPropertyListener (id, clockAddress, &USBDevice::hardwareListenerProc, this);
        PAL_INF ("Subscribing to CoreAudio device: %u", id);
        return;
    }
}

void USBDevice::detachFromAudioDevice()
{
    // The exchange to 0 means only one caller sees the old id and runs the teardown.
    const auto id = audioObjectId.exchange (0);
    if (id == 0)
        return;
    audioSystem->removePropertyListener (id, rateAddress, &USBDevice::hardwareListenerProc, this);
    audioSystem->removePropertyListener (id, clockAddress, &USBDevice::hardwareListenerProc, this);
    // Releasing the binding lets another unit with the same names claim this audio device.
    audioBindings().unbind (audioSystem.get(), id, this);
}

std::uint32_t USBDevice::getSampleRateFromDevice()
{
    const auto id = audioObjectId.get();
    if (id == 0)
    {
        PAL_ERR ("%s", notFound);
        throw std::runtime_error (notFound);
    }

    double rate = 0.0;
    if (const auto result = audio::getPropertyValue (*audioSystem, id, rateAddress, rate); result != audio::status::ok)
    {
        PAL_ERR ("Error getting device sample rate: %d", result);
        throw std::runtime_error ("Error getting device sample rate: " + audio::codeText (result));
    }
    // The nominal rate is returned in whole hertz, with any fraction dropped.
    return toWholeHertz (rate);
}

std::uint32_t USBDevice::getClockSourceIdFromDevice()
{
    const auto id = audioObjectId.get();
    if (id == 0)
    {
        PAL_ERR ("%s", notFound);
        throw std::runtime_error (notFound);
    }

    std::uint32_t clock = 0;
    if (const auto result = audio::getPropertyValue (*audioSystem, id, clockAddress, clock);
        result != audio::status::ok)
    {
        PAL_ERR ("Error getting device clock source: %d", result);
        throw std::runtime_error ("Error getting device clock source: " + audio::codeText (result));
    }
    // The raw clock source id is returned; setClockSource compares only its top 8 bits.
    return clock;
}

void USBDevice::cacheAvailableClockSources()
{
    const auto id = audioObjectId.get();
    if (id == 0)
    {
        PAL_ERR ("Attempt to query clock source IDs for a device that hasn't been found in CoreAudio");
        throw std::runtime_error (notFound);
    }

    std::uint32_t size = 0;
    if (const auto result = audioSystem->getPropertyDataSize (id, clockListAddress, size); result != audio::status::ok)
    {
        PAL_ERR ("Unable to query clock source IDs: %i", result);
        throw std::runtime_error ("Unabled to query available clock source IDs: " + audio::codeText (result));
    }

    // One slot per 32-bit id, for example 12 bytes gives 3 ids.
    std::vector<std::uint32_t> list (size / sizeof (std::uint32_t));
    auto ioSize = static_cast<std::uint32_t> (list.size() * sizeof (std::uint32_t));
    if (! list.empty())
    {
        // A list that cannot be read is left empty rather than filled with made-up ids.
        if (const auto result = audioSystem->getPropertyData (id, clockListAddress, ioSize, list.data());
            result != audio::status::ok)
        {
            PAL_WRN ("Unable to read clock source IDs: %i", result);
            ioSize = 0;
        }
        // The read updates ioSize, so the list is cut to the ids actually returned.
        list.resize (ioSize / sizeof (std::uint32_t));
    }

    // The new list replaces the old one under the mutex that setClockSource reads it with.
    std::lock_guard lock (clockSourcesMutex);
    clockSources = std::move (list);
}

Status USBDevice::hardwareListenerProc (ObjectId, std::uint32_t, const PropertyAddress*, void* client)
{
    static_cast<USBDevice*> (client)->audioPropertiesChanged();
    return audio::status::ok;
}

void USBDevice::audioPropertiesChanged()
{
    try
    {
        const auto rate = getSampleRateFromDevice();
        // Delegates hear only of real changes. The rate is checked before the clock, and a failed
        // rate read skips the clock check.
        if (const auto old = sampleRate.exchange (rate); old != rate)
        {
            PAL_INF ("Sample rate changed: %u->%u", old, rate);
            if (auto* d = delegate())
                d->sampleRateChanged();
        }

        const auto clock = getClockSourceIdFromDevice();
        if (const auto old = clockSourceId.exchange (clock); old != clock)
        {
            PAL_INF ("Clock source ID changed: %u->%u", old, clock);
            if (auto* d = delegate())
                d->clockSourceChanged();
        }
    }
    catch (const std::exception&)
    {
        PAL_ERR ("Error getting audio properties from device");
    }
}

void USBDevice::setSampleRate (std::uint32_t rate)
{
    const auto id = audioObjectId.get();
    if (id == 0)
    {
        PAL_ERR ("Attempt to change sample rate of device that hasn't been found in CoreAudio");
        throw std::runtime_error (notFound);
    }

    auto& system = *audioSystem;
    AudioStreamBasicDescription target {};
    // Every other field stays 0, which formatMatches treats as matching anything.
    target.sampleRate = static_cast<double> (rate);

    // A stream whose format cannot be read (on Linux, one that nothing has open) runs at the device's
    // rate, read when first needed; an unreadable device rate matches no request.
    std::optional<double> deviceRateRead;
    // Read at most once per call, and only when it is needed.
    const auto deviceRate = [&]
    {
        if (! deviceRateRead)
        {
            double read = 0.0;
            deviceRateRead = audio::getPropertyValue (system, id, rateAddress, read) == audio::status::ok ? read : 0.0;
        }
        return *deviceRateRead;
    };

    std::vector<ObjectId> streams;
    const auto listed = audio::getPropertyList (system, id, streamsAddress, streams);
    // With no streams to change, a request for the rate already in effect succeeds quietly; any
    // other request throws.
    if (listed != audio::status::ok || streams.empty())
    {
        // Nothing can carry a new rate; the one in effect needs nothing.
        if (deviceRate() == target.sampleRate)
            return;
        if (listed != audio::status::ok)
        {
            PAL_ERR ("Error reading the streams of the device: %i", listed);
            throw std::runtime_error ("Unable to read the device's streams: " + audio::codeText (listed));
        }
        PAL_ERR ("Error no suitable format found for samplerate: %f", target.sampleRate);
        throw std::runtime_error ("Error no suitable format found for samplerate: " + std::to_string (rate));
    }

    for (const auto stream : streams)
    {
        AudioStreamBasicDescription current {};
        if (audio::getPropertyValue (system, stream, formatAddress, current) != audio::status::ok)
        {
            current = {};
            current.sampleRate = deviceRate();
        }
        // Streams already at the requested rate are left alone.
        if (current.sampleRate == target.sampleRate)
            continue;

        // Carried over to the following streams as well.
        target.bitsPerChannel = current.bitsPerChannel;

        std::vector<AudioStreamRangedDescription> ranges;
        // A list that cannot be read stays empty, so this stream ends in the error below.
        audio::getPropertyList (system, stream, formatsAddress, ranges);

        std::vector<AudioStreamBasicDescription> candidates;
        for (const auto& range : ranges)
            if (formatMatches (target, range))
            {
                auto candidate = range.format;
                candidate.sampleRate = target.sampleRate;
                candidates.push_back (candidate);
            }

        if (candidates.empty())
        {
            PAL_ERR ("Error no suitable format found for samplerate: %f", target.sampleRate);
            throw std::runtime_error ("Error no suitable format found for samplerate: " + std::to_string (rate));
        }

        // Most channels first, with ties kept in device order. Candidates of 2, 8 and 2 channels
        // give the 8-channel format.
        std::ranges::stable_sort (candidates, std::ranges::greater {}, &AudioStreamBasicDescription::channelsPerFrame);
        const auto& chosen = candidates.front();
        // An error on one stream throws and leaves the remaining streams unchanged.
        if (const auto result = audio::setPropertyValue (system, stream, formatAddress, chosen);
            result != audio::status::ok)
        {
            PAL_ERR ("Error setting Core Audio stream format to samplerate %f channels %i bit-depth %i: %i",
                     chosen.sampleRate, int (chosen.channelsPerFrame), int (chosen.bitsPerChannel), result);
            throw std::runtime_error ("Unable to change stream format: " + audio::codeText (result));
        }
    }
}

void USBDevice::setClockSource (std::uint32_t number)
{
    const auto id = audioObjectId.get();
    if (id == 0)
    {
        PAL_ERR ("Attempt to change sample rate of device that hasn't been found in CoreAudio");
        throw std::runtime_error (notFound);
    }

    // Clock source numbers are the top 8 bits of an id, so 0x03000001 is number 3. Asking for the
    // source already in use does nothing.
    if ((clockSourceId.load() >> 24) == number)
        return;

    std::uint32_t chosen = 0;
    {
        std::lock_guard lock (clockSourcesMutex);
        // If no cached source has that number, the first cached source is used. If the cache is
        // empty, 0 is sent.
        const auto match = std::ranges::find_if (clockSources, [&] (std::uint32_t c) { return (c >> 24) == number; });
        if (match != clockSources.end())
            chosen = *match;
        else if (! clockSources.empty())
            chosen = clockSources.front();
    }

    // Waits at most clockSourceTimeout for the change to be reported; a timeout still counts as
    // success.
    const auto result = AudioObjectSetPropertyDataSync (*audioSystem, id, clockAddress, sizeof (chosen), &chosen,
                                                        timing.clockSourceTimeout);
    if (result != audio::status::ok)
    {
        PAL_ERR ("Error setting clock source to %i: %i", int (chosen), result);
        throw std::runtime_error ("Unable to change clock source: " + audio::codeText (result));
    }
}

} // namespace Pal
