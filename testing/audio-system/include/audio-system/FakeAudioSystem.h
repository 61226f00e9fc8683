#pragma once

#include "pal/audio/AudioSystem.h"
#include "pal/audio/PropertyListeners.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** An in-process audio system for tests and the emulator: devices are registered by hand, and
    listeners hear about changes on one notification thread of its own. */
namespace audiosystem
{

using Pal::audio::AudioStreamBasicDescription;
using Pal::audio::AudioStreamRangedDescription;
using Pal::audio::FourCharCode;
using Pal::audio::ObjectId;
using Pal::audio::PropertyAddress;
using Pal::audio::Status;

struct StreamConfig
{
    AudioStreamBasicDescription format;
    std::vector<AudioStreamRangedDescription> availableFormats;
};

struct DeviceConfig
{
    std::string name;         // 'lnam'
    std::string manufacturer; // 'lmak'
    double nominalSampleRate = 48000.0;
    std::vector<std::uint32_t> clockSources; // 'csc#'
    std::uint32_t clockSource = 0;           // 'csrc'
    std::vector<StreamConfig> streams;       // 'stm#', in this order
};

struct DeviceIds
{
    ObjectId device = 0;
    std::vector<ObjectId> streams;
};

enum class Operation : std::uint32_t
{
    getSize = 1u << 0,
    get = 1u << 1,
    set = 1u << 2,
    addListener = 1u << 3,
    removeListener = 1u << 4
};

constexpr std::uint32_t allOperations = 0x1F;

struct Call
{
    Operation operation;
    ObjectId objectId = 0;
    PropertyAddress address;
};

/** Property semantics:
    - system object 1: 'dev#' (device ids in the order they were added);
    - device: 'lnam', 'lmak', 'nsrt' (double), 'csrc' (u32), 'csc#', 'stm#';
    - stream: 'sfmt', 'sfma'.
    Any scope and element is answered (the calls are recorded, so tests check them); an unknown
    object gives '!obj', an unknown selector 'who?'. Settable: a stream's 'sfmt' (40 bytes; must match
    one of its available formats, else '!dat'), which also sets the device's 'nsrt', and a device's
    'csrc' (4 bytes; must be in 'csc#', else 'nope'). Anything else set gives 'nope'. A set that
    changes a value notifies it ('sfmt' on the stream, 'nsrt' and 'csrc' on the device, always with
    scope 'glob' and element 0); a set to the current value notifies nothing. Adding or removing a
    device notifies 'dev#' on the system object. Notifications are queued and delivered in order on
    the notification thread, never on the caller's. Ids are never reused. */
class FakeAudioSystem final : public Pal::audio::AudioSystem
{
public:
    FakeAudioSystem();
    ~FakeAudioSystem() override; // pending notifications are dropped

    FakeAudioSystem (const FakeAudioSystem&) = delete;
    FakeAudioSystem& operator= (const FakeAudioSystem&) = delete;

    // AudioSystem
    Status getPropertyDataSize (ObjectId objectId, const PropertyAddress& address, std::uint32_t& dataSize) override;
    Status getPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t& ioDataSize,
                            void* outData) override;
    Status setPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t dataSize,
                            const void* data) override;
    Status addPropertyListener (ObjectId objectId, const PropertyAddress& address,
                                Pal::audio::PropertyListenerProc proc, void* clientData) override;
    Status removePropertyListener (ObjectId objectId, const PropertyAddress& address,
                                   Pal::audio::PropertyListenerProc proc, void* clientData) override;

    // Devices
    DeviceIds addDevice (DeviceConfig config);

    /** Drops the device, its streams and their listeners; false when there is no such device. */
    bool removeDevice (ObjectId device);

    std::vector<ObjectId> devices() const;

    /** A change made on the device itself (not through a set): the rate of the device and of every
        stream. Notifies like a set. */
    void changeSampleRate (ObjectId device, double rate);
    void changeClockSource (ObjectId device, std::uint32_t clockSource);

    std::optional<double> nominalSampleRate (ObjectId device) const;
    std::optional<std::uint32_t> clockSource (ObjectId device) const;
    std::optional<AudioStreamBasicDescription> streamFormat (ObjectId stream) const;

    // Knobs
    /** Every later operation in `operations` (a mask of Operation) on (object, selector) fails with
        `failure`; status 0 clears it. */
    void failProperty (ObjectId objectId, FourCharCode selector, Status failure,
                       std::uint32_t operations = allOperations);

    /** A 'csrc' set on the device still changes the value but is never notified. */
    void setClockSourceChangesSilent (ObjectId device, bool silent);

    /** Every call of the AudioSystem functions, in order. */
    std::vector<Call> calls() const;
    void clearCalls();

    // Notifications
    /** Waits until every notification queued so far has been delivered and no listener runs.
        False on time-out. Never call it from a listener. */
    bool waitForNotifications (std::chrono::milliseconds timeout = std::chrono::seconds (5));

    std::thread::id notificationThreadId() const;

private:
    struct Stream
    {
        ObjectId device = 0;
        StreamConfig config;
    };

    struct Device
    {
        DeviceConfig config;
        std::vector<ObjectId> streams;
        bool silentClockSource = false;
    };

    struct Notification
    {
        ObjectId objectId = 0;
        std::vector<PropertyAddress> addresses;
    };

    /** Records the call and applies the failure knob; ok when the call may go on. */
    Status enter (Operation operation, ObjectId objectId, const PropertyAddress& address);
    Status readProperty (ObjectId objectId, const PropertyAddress& address, std::vector<std::byte>& bytes,
                         std::uint32_t& unitSize) const;
    void notify (ObjectId objectId, FourCharCode selector);
    void run();

    mutable std::mutex mutex;
    std::map<ObjectId, Device> deviceTable;
    std::vector<ObjectId> deviceOrder;
    std::map<ObjectId, Stream> streamTable;
    ObjectId nextId = 0x20;
    std::map<std::pair<ObjectId, FourCharCode>, std::pair<Status, std::uint32_t>> failures;
    std::vector<Call> callRecord;

    std::condition_variable queueChanged;
    std::deque<Notification> queue;
    bool delivering = false;
    bool stopping = false;

    Pal::audio::PropertyListeners listeners;
    std::thread notifier;
};

} // namespace audiosystem
