/*
 * Implements the fake bus behind every connection to one service. A command arrives at command(),
 * which checks its scalars, stops at any gate rule, then answers from a failure or result rule, or
 * routes the command to the attached unit with that device id, or to busCommand for device id 0.
 * Configuration, knobs, units and rules share one mutex that is never held while a unit or gate is
 * called. Notifications go through a shared Link holding the attached port and the registered
 * callback address, so bus changes and unit notifications are dropped until both setPort and
 * registerCallback have supplied them.
 */
#include "pcie-fake-driver/FakePcieDriver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>

namespace kalmora::pciefake
{

namespace
{
    namespace status = Pal::pcie::status;

    // The driver's own names for the bus commands of category 0x400 (device id 0).
    constexpr std::uint16_t busCategory = 0x400;
    namespace busCommand
    {
        // Indices within busCategory, which busCommand answers when the command's device id is 0;
        // the missing indices (7, 8, 10) fall through to badArgument.
        constexpr std::uint16_t start = 1;
        constexpr std::uint16_t stop = 2;
        constexpr std::uint16_t registerCallback = 3;
        constexpr std::uint16_t readConfiguration = 4;
        constexpr std::uint16_t setSampleRate = 5;
        constexpr std::uint16_t setClockSource = 6;
        constexpr std::uint16_t setBufferSize = 9;
        constexpr std::uint16_t canSampleRate = 11;
    } // namespace busCommand

    namespace flag
    {
        // Argument 0 of a notification: attach and detach send 0x01 then 0x10, configuration
        // changes send 0x08 then 0x10, and unit notifications send 0x20 with the unit's bits and
        // id.
        constexpr std::uint32_t devicesChanged = 0x01;
        constexpr std::uint32_t configurationChanged = 0x08;
        constexpr std::uint32_t updateComplete = 0x10;
        constexpr std::uint32_t deviceNotification = 0x20;
    } // namespace flag

    // The unit's notification bit for "clock information changed".
    constexpr std::uint32_t clockInformationBit = 0x04;

    // configurationSize is the length of the encoded configuration, with up to maxListedIds ids at
    // offsets 40 to 79; registrationSize is the exact parameter length registerCallback accepts.
    constexpr std::size_t configurationSize = 88;
    constexpr std::size_t maxListedIds = 5;
    constexpr std::size_t versionSize = 16;
    constexpr std::size_t registrationSize = 24;

    // Writes `width` bytes little-endian, low byte first: value 0x1234 with width 2 gives 0x34,
    // 0x12. The caller keeps offset plus width within the buffer.
    void put (std::uint8_t* bytes, std::size_t offset, std::uint64_t value, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i)
            bytes[offset + i] = static_cast<std::uint8_t> (value >> (8 * i));
    }

    // Reads `width` bytes little-endian, the inverse of put; callers check the vector's length
    // first (wordParameter needs 4 bytes, registerCallback exactly 24).
    std::uint64_t get (const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= static_cast<std::uint64_t> (bytes[offset + i]) << (8 * i);
        return value;
    }

    // canSampleRate answers 1 only for these six rates; setSampleRate accepts any value.
    bool isPossibleRate (std::uint32_t rate)
    {
        constexpr std::array rates { 44100u, 48000u, 88200u, 96000u, 176400u, 192000u };
        return std::ranges::find (rates, rate) != rates.end();
    }

    /** (category, index, device id or any) */
    using RuleKey = std::tuple<std::uint16_t, std::uint16_t, std::optional<std::uint64_t>>;

    // Looks up the device-specific rule first, then the rule for any device. A rule made with no
    // device id therefore also catches bus commands (device id 0), while a rule made with id 0
    // catches only bus commands.
    template <typename Map>
    const typename Map::mapped_type* findRule (const Map& rules, std::uint16_t category, std::uint16_t index,
                                               std::uint64_t deviceId)
    {
        // A rule for the device itself wins over one for every device.
        if (auto it = rules.find (RuleKey { category, index, deviceId }); it != rules.end())
            return &it->second;
        if (auto it = rules.find (RuleKey { category, index, std::nullopt }); it != rules.end())
            return &it->second;
        return nullptr;
    }
} // namespace

// Gate ---------------------------------------------------------------------------------------------

bool Gate::waitUntilReached (std::chrono::milliseconds timeout)
{
    // Returns true at once if any command has already reached the gate, since `reached` is never
    // reset; false when the timeout passes first.
    std::unique_lock lock (mutex);
    return changed.wait_for (lock, timeout, [this] { return reached; });
}

void Gate::open()
{
    std::lock_guard lock (mutex);
    // `opened` stays set, so every later pass marks the gate reached and returns without blocking.
    opened = true;
    changed.notify_all();
}

// Sets `reached` before blocking so that waitUntilReached wakes, then parks the commanding thread
// until open. command calls it with the bus mutex released, so other commands and test calls go on
// meanwhile.
void Gate::pass()
{
    std::unique_lock lock (mutex);
    reached = true;
    changed.notify_all();
    changed.wait (lock, [this] { return opened; });
}

// FakeBus ------------------------------------------------------------------------------------------

namespace
{
    /*  What reaches the host: the attached port and the registered callback. Units hold it from their
        notification handlers, so a late unit notification finds it even once the bus is gone. */
    struct Link
    {
        std::mutex mutex;
        std::shared_ptr<Pal::pcie::NotificationPort> port;
        // The callback address from registerCallback; 0 means none is registered and every send is
        // dropped.
        std::uint64_t entry = 0;
        // Handed back to the callback as its first argument unless a send supplies its own.
        std::uint64_t reference = 0;

        /** Delivered under the lock so that notifications from different threads keep one order. */
        void send (std::optional<std::uint64_t> withReference, std::vector<std::uint64_t> arguments)
        {
            // The closure captures the callback, reference and arguments by value, so it does not
            // read Link once it is handed to the port.
            std::lock_guard lock (mutex);
            // No port (never attached, attached as null, or cleared) or no callback: the
            // notification is lost, not queued.
            if (! port || entry == 0)
                return;
            // The driver holds the callback as the plain address it was registered with.
            const auto callback = reinterpret_cast<Pal::pcie::AsyncCallback> (static_cast<std::uintptr_t> (entry));
            const auto ref = withReference.value_or (reference);
            port->deliver (
                [callback, ref, arguments = std::move (arguments)]
                { callback (ref, status::success, arguments.data(), static_cast<std::uint32_t> (arguments.size())); });
        }

        // After clearing, notifications stay dropped until a port is attached and a callback
        // registered again.
        void clear()
        {
            std::lock_guard lock (mutex);
            port.reset();
            entry = 0;
            reference = 0;
        }
    };
} // namespace

/*  Lives as long as its bus, which the driver and every connection to the bus share. Guarded by
    `mutex`; units are called outside it (a unit may hold a command at a fault gate). */
struct FakeBus::Impl
{
    // Guards configuration, knobs, units and the three rule maps; Link's fields are guarded by its
    // own mutex instead.
    mutable std::mutex mutex;
    Configuration configuration;
    Knobs knobs;
    // Kept in attach order, each id unique and non-zero (attach enforces both); listedIds and
    // encodeConfiguration report them in this order.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<kalmora::emulator::Emulator>>> units;
    // The next id tried for an attach with no id; attaches with an explicit id do not move it.
    std::uint64_t nextId = 1;

    std::map<RuleKey, Status> failures;
    std::map<RuleKey, std::uint32_t> results;
    std::map<RuleKey, std::shared_ptr<Gate>> gates;

    // Shared with every attached unit's notification handler, which keeps it alive after this Impl
    // is destroyed.
    const std::shared_ptr<Link> link = std::make_shared<Link>();

    // Attached ids come first, then the knob's extra ids, so extras raise the reported count and
    // fill the remaining slots.
    std::vector<std::uint64_t> listedIds() const
    {
        std::vector<std::uint64_t> ids;
        for (const auto& [id, unit] : units)
            ids.push_back (id);
        ids.insert (ids.end(), knobs.extraDeviceIds.begin(), knobs.extraDeviceIds.end());
        return ids;
    }

    // Caller holds the mutex. Bytes 0 to 7, 32 to 39 and 84 to 87 stay zero. Example: two units
    // and four extra ids give six ids; the first five go at offsets 40 to 79 and the count at 80
    // is 6 unless reportedDeviceCount overrides it.
    std::array<std::uint8_t, configurationSize> encodeConfiguration() const
    {
        std::array<std::uint8_t, configurationSize> bytes {};
        put (bytes.data(), 8, configuration.clockSourceId, 4);
        put (bytes.data(), 12, configuration.sampleRate, 4);
        put (bytes.data(), 16, configuration.busState, 4);
        put (bytes.data(), 20, configuration.bufferSize, 4);
        put (bytes.data(), 24, configuration.minBufferSize, 4);
        put (bytes.data(), 28, configuration.maxBufferSize, 4);
        const auto ids = listedIds();
        for (std::size_t i = 0; i < std::min (ids.size(), maxListedIds); ++i)
            put (bytes.data(), 40 + 8 * i, ids[i], 8);
        put (bytes.data(), 80, knobs.reportedDeviceCount.value_or (static_cast<std::uint32_t> (ids.size())), 4);
        return bytes;
    }

    // A copy, so callers can call into the units after releasing the mutex.
    std::vector<std::shared_ptr<kalmora::emulator::Emulator>> unitList() const
    {
        std::vector<std::shared_ptr<kalmora::emulator::Emulator>> list;
        for (const auto& [id, unit] : units)
            list.push_back (unit);
        return list;
    }

    // Sends the flags with mask and device id zero, under the registered reference.
    void tell (std::uint32_t flags) { link->send ({}, { flags, 0, 0 }); }

    /** A clock change reaches every unit's own state, and each unit tells the host about it. */
    void changeClock (std::optional<std::uint32_t> rate, std::optional<std::uint32_t> source)
    {
        std::vector<std::shared_ptr<kalmora::emulator::Emulator>> list;
        Configuration now;
        {
            std::lock_guard lock (mutex);
            if (rate)
                configuration.sampleRate = *rate;
            if (source)
                configuration.clockSourceId = *source;
            now = configuration;
            list = unitList();
        }
        for (const auto& unit : list)
            unit->withState (
                [&] (kalmora::emulator::DeviceState& s)
                {
                    s.sampleRate = now.sampleRate;
                    s.clockSource = now.clockSourceId;
                });
        tell (flag::configurationChanged);
        tell (flag::updateComplete);
        for (const auto& unit : list)
            unit->raiseNotification (clockInformationBit);
    }

    // Unlike a clock change, no unit is told; only the two flags go to the host.
    void changeBuffer (std::uint32_t size)
    {
        {
            std::lock_guard lock (mutex);
            configuration.bufferSize = size;
        }
        tell (flag::configurationChanged);
        tell (flag::updateComplete);
    }

    // Id 0 is refused because a command with device id 0 goes to the bus. Example: units 1 and 2
    // attached with nextId 1, an attach without id skips to 3, returns 3 and leaves nextId at 4.
    std::uint64_t attach (std::shared_ptr<kalmora::emulator::Emulator> unit, std::optional<std::uint64_t> id)
    {
        if (! unit)
            throw std::invalid_argument ("no unit to attach");
        std::uint64_t chosen = 0;
        Configuration now;
        {
            std::lock_guard lock (mutex);
            const auto inUse = [this] (std::uint64_t candidate)
            { return std::ranges::any_of (units, [candidate] (const auto& u) { return u.first == candidate; }); };
            if (id)
            {
                if (*id == 0 || inUse (*id))
                    throw std::invalid_argument ("device id " + std::to_string (*id) + " cannot be attached");
                chosen = *id;
            }
            else
            {
                while (inUse (nextId))
                    ++nextId;
                chosen = nextId++;
            }
            units.emplace_back (chosen, unit);
            // Snapshot taken under the lock; the unit's own state is written after it is released,
            // since units are never called with the mutex held.
            now = configuration;
        }
        // The unit runs on the bus's clock from now on.
        unit->withState (
            [&] (kalmora::emulator::DeviceState& s)
            {
                s.sampleRate = now.sampleRate;
                s.clockSource = now.clockSourceId;
            });
        // The handler captures the Link and the chosen id, so each of the unit's bits reaches the
        // host as 0x20 with that id.
        unit->setNotificationHandler (
            [link = link, chosen] (std::uint32_t bits) {
                link->send ({}, { flag::deviceNotification, bits, chosen });
            });
        return chosen;
    }

    // Throws for an id not on the bus. The unit leaves the list before its handler is cleared;
    // telling the host is left to the caller.
    void detach (std::uint64_t id)
    {
        std::shared_ptr<kalmora::emulator::Emulator> unit;
        {
            std::lock_guard lock (mutex);
            const auto it = std::ranges::find_if (units, [id] (const auto& u) { return u.first == id; });
            if (it == units.end())
                throw std::invalid_argument ("no device " + std::to_string (id) + " on the bus");
            unit = it->second;
            units.erase (it);
        }
        unit->setNotificationHandler ({});
    }

    // Handles commands to device id 0. `capacity` is the caller's output buffer size; `parameters`
    // is the command's struct input.
    Status busCommand (std::uint16_t category, std::uint16_t index, const std::vector<std::uint8_t>& parameters,
                       std::uint64_t* scalarsOut, std::uint32_t* scalarOutCount, void* structOut, std::size_t capacity,
                       std::size_t* structOutSize)
    {
        if (category != busCategory)
            return status::badArgument;

        // Copies at most `capacity` bytes and reports how many were copied.
        const auto answer = [&] (const std::uint8_t* bytes, std::size_t size)
        {
            const auto copied = std::min (size, capacity);
            if (copied > 0)
                std::memcpy (structOut, bytes, copied);
            if (structOutSize)
                *structOutSize = copied;
        };
        // Every successful bus command answers one scalar of 0; command has already checked there
        // is room for one.
        const auto acknowledge = [&]
        {
            scalarsOut[0] = 0;
            *scalarOutCount = 1;
            return status::success;
        };
        const auto wordParameter = [&]() -> std::optional<std::uint32_t>
        {
            if (parameters.size() < 4)
                return std::nullopt;
            return static_cast<std::uint32_t> (get (parameters, 0, 4));
        };

        switch (index)
        {
        case busCommand::start:
        case busCommand::stop:
            return acknowledge();

        case busCommand::registerCallback:
        {
            // Entry 0 unregisters and also zeroes the reference, so registeredReference then
            // reports none.
            if (parameters.size() != registrationSize)
                return status::badArgument;
            {
                // Takes only Link's mutex; the bus mutex is not held here.
                std::lock_guard lock (link->mutex);
                link->entry = get (parameters, 0, 8);
                link->reference = link->entry == 0 ? 0 : get (parameters, 8, 8);
            }
            return acknowledge();
        }

        case busCommand::readConfiguration:
        {
            std::array<std::uint8_t, configurationSize> bytes;
            std::size_t size = configurationSize;
            {
                std::lock_guard lock (mutex);
                bytes = encodeConfiguration();
                // busConfigBytes shortens the reply; values above 88 are capped at 88. Example: 40
                // gives the clock, rate, state and buffer fields but no device ids or count.
                size = std::min (knobs.busConfigBytes.value_or (configurationSize), configurationSize);
            }
            answer (bytes.data(), size);
            return acknowledge();
        }

        case busCommand::setSampleRate:
        case busCommand::setClockSource:
        case busCommand::setBufferSize:
        {
            // The first four parameter bytes, little-endian; shorter input is badArgument and
            // extra bytes are ignored.
            const auto value = wordParameter();
            if (! value)
                return status::badArgument;
            // changeClock and changeBuffer take the bus mutex themselves, which is free here
            // because command calls busCommand after releasing it.
            if (index == busCommand::setSampleRate)
                changeClock (*value, std::nullopt);
            else if (index == busCommand::setClockSource)
                changeClock (std::nullopt, *value);
            else
                changeBuffer (*value);
            return acknowledge();
        }

        case busCommand::canSampleRate:
        {
            const auto value = wordParameter();
            if (! value)
                return status::badArgument;
            std::uint8_t bytes[4];
            // A four-byte word, 1 for a possible rate and 0 otherwise.
            put (bytes, 0, isPossibleRate (*value) ? 1 : 0, 4);
            answer (bytes, sizeof (bytes));
            return acknowledge();
        }

        default:
            return status::badArgument;
        }
    }
};

FakeBus::FakeBus (ServiceHandle service)
    : handle (service)
    , impl (std::make_unique<Impl>())
{
}

FakeBus::~FakeBus()
{
    // Clears every unit's handler before the Link, so units still alive stop sending through this
    // bus.
    for (const auto& unit : impl->unitList())
        unit->setNotificationHandler ({});
    impl->link->clear();
}

std::uint64_t FakeBus::attach (std::shared_ptr<kalmora::emulator::Emulator> unit, std::optional<std::uint64_t> id)
{
    const auto chosen = impl->attach (std::move (unit), id);
    // Told after the unit is in the list, so a configuration read made on this notification
    // already lists it.
    impl->tell (flag::devicesChanged);
    impl->tell (flag::updateComplete);
    return chosen;
}

void FakeBus::detach (std::uint64_t id)
{
    impl->detach (id);
    impl->tell (flag::devicesChanged);
    impl->tell (flag::updateComplete);
}

std::shared_ptr<kalmora::emulator::Emulator> FakeBus::unit (std::uint64_t id) const
{
    std::lock_guard lock (impl->mutex);
    for (const auto& [unitId, unit] : impl->units)
        if (unitId == id)
            return unit;
    return nullptr;
}

std::uint64_t FakeBus::attachQuietly (std::shared_ptr<kalmora::emulator::Emulator> unit,
                                      std::optional<std::uint64_t> id)
{
    // No flags are sent; the host sees the unit only at its next configuration read.
    return impl->attach (std::move (unit), id);
}

void FakeBus::detachQuietly (std::uint64_t id)
{
    impl->detach (id);
}

void FakeBus::changeSampleRate (std::uint32_t rate)
{
    impl->changeClock (rate, std::nullopt);
}

void FakeBus::changeClockSource (std::uint32_t clockSourceId)
{
    impl->changeClock (std::nullopt, clockSourceId);
}

void FakeBus::changeBufferSize (std::uint32_t size)
{
    impl->changeBuffer (size);
}

// Like a buffer change, no unit is told; only 0x08 then 0x10 reach the host.
void FakeBus::changeBusState (std::uint32_t state)
{
    {
        std::lock_guard lock (impl->mutex);
        impl->configuration.busState = state;
    }
    impl->tell (flag::configurationChanged);
    impl->tell (flag::updateComplete);
}

FakeBus::Configuration FakeBus::configuration() const
{
    std::lock_guard lock (impl->mutex);
    return impl->configuration;
}

void FakeBus::notify (std::uint32_t flags, std::uint32_t mask, std::uint64_t deviceId, std::uint32_t argumentCount)
{
    // Pads with zeros or truncates: a count of 2 sends flags and mask, 5 sends flags, mask, id, 0,
    // 0, and 0 sends no arguments.
    std::vector<std::uint64_t> arguments (argumentCount, 0);
    const std::uint64_t values[] = { flags, mask, deviceId };
    std::copy_n (values, std::min<std::size_t> (argumentCount, 3), arguments.begin());
    impl->link->send ({}, std::move (arguments));
}

void FakeBus::notifyWithReference (std::uint64_t reference, std::uint32_t flags, std::uint32_t mask,
                                   std::uint64_t deviceId)
{
    // Always three arguments; the given reference replaces the registered one, but nothing is sent
    // while no callback is registered.
    impl->link->send (reference, { flags, mask, deviceId });
}

std::optional<std::uint64_t> FakeBus::registeredReference() const
{
    std::lock_guard lock (impl->link->mutex);
    if (impl->link->entry == 0)
        return std::nullopt;
    return impl->link->reference;
}

void FakeBus::configure (const std::function<void (Knobs&)>& change)
{
    std::lock_guard lock (impl->mutex);
    change (impl->knobs);
}

void FakeBus::failCommand (std::uint16_t category, std::uint16_t index, Status status,
                           std::optional<std::uint64_t> deviceId)
{
    std::lock_guard lock (impl->mutex);
    const RuleKey key { category, index, deviceId };
    // Success removes only the rule with this exact key; a rule for any device stays when a
    // device-specific one is removed.
    if (status == status::success)
        impl->failures.erase (key);
    else
        impl->failures[key] = status;
}

void FakeBus::answerResult (std::uint16_t category, std::uint16_t index, std::uint32_t resultCode,
                            std::optional<std::uint64_t> deviceId)
{
    std::lock_guard lock (impl->mutex);
    // Results are removed only by clearFailures, and a failure rule for the same command is
    // checked before them.
    impl->results[RuleKey { category, index, deviceId }] = resultCode;
}

std::shared_ptr<Gate> FakeBus::holdCommand (std::uint16_t category, std::uint16_t index,
                                            std::optional<std::uint64_t> deviceId)
{
    // A later hold for the same key takes this gate's place in the map.
    auto gate = std::make_shared<Gate>();
    std::lock_guard lock (impl->mutex);
    impl->gates[RuleKey { category, index, deviceId }] = gate;
    return gate;
}

void FakeBus::clearFailures()
{
    // Gates are opened after the mutex is released, since a held command may be waiting to take
    // it.
    std::vector<std::shared_ptr<Gate>> released;
    {
        std::lock_guard lock (impl->mutex);
        impl->failures.clear();
        impl->results.clear();
        for (auto& [key, gate] : impl->gates)
            released.push_back (gate);
        impl->gates.clear();
    }
    // A held command must not stay held once nobody can reach its gate.
    for (const auto& gate : released)
        gate->open();
}

Status FakeBus::version (void* output, std::size_t* outputSize)
{
    // Knobs are copied under the lock so the reply is built without holding it.
    Knobs knobs;
    {
        std::lock_guard lock (impl->mutex);
        knobs = impl->knobs;
    }
    // `outputSize` carries the buffer capacity in and the bytes written out; it is zeroed first so
    // any failure reports zero bytes.
    const auto capacity = outputSize ? *outputSize : 0;
    if (outputSize)
        *outputSize = 0;
    // A requested version failure wins over a missing or short buffer.
    if (knobs.versionStatus != status::success)
        return knobs.versionStatus;
    if (output == nullptr || capacity < versionSize)
        return status::badArgument;

    std::uint8_t bytes[versionSize] {};
    // Bytes 0 to 3 stay zero; the minimum API version sits at 4 and the driver version at 8.
    put (bytes, 4, knobs.minimumApiVersion, 4);
    put (bytes, 8, knobs.driverVersion, 8);
    std::memcpy (output, bytes, versionSize);
    *outputSize = versionSize;
    return status::success;
}

Status FakeBus::command (const std::uint64_t* scalarsIn, std::uint32_t scalarInCount, const void* structIn,
                         std::size_t structInSize, std::uint64_t* scalarsOut, std::uint32_t* scalarOutCount,
                         void* structOut, std::size_t* structOutSize)
{
    // Capacity read before the size is zeroed, so every early return reports no output bytes.
    const auto capacity = structOutSize ? *structOutSize : 0;
    if (structOutSize)
        *structOutSize = 0;
    // Expects exactly three input scalars: device id, category, index; the output needs room for
    // at least one scalar.
    if (scalarsIn == nullptr || scalarInCount != 3 || scalarsOut == nullptr || scalarOutCount == nullptr ||
        *scalarOutCount < 1)
        return status::badArgument;
    if ((structIn == nullptr && structInSize > 0) || (structOut == nullptr && capacity > 0))
        return status::badArgument;
    // Category and index above 16 bits are refused rather than truncated.
    if (scalarsIn[1] > 0xFFFF || scalarsIn[2] > 0xFFFF)
        return status::badArgument;

    const auto deviceId = scalarsIn[0];
    const auto category = static_cast<std::uint16_t> (scalarsIn[1]);
    const auto index = static_cast<std::uint16_t> (scalarsIn[2]);
    const auto* in = static_cast<const std::uint8_t*> (structIn);
    const std::vector<std::uint8_t> parameters (in, in + structInSize);

    // The gate is found under the lock but passed outside it, and the rules below are read only
    // after it opens, so a test may change them while the command is held.
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock (impl->mutex);
        if (const auto* g = findRule (impl->gates, category, index, deviceId))
            gate = *g;
    }
    if (gate)
        gate->pass();

    std::shared_ptr<kalmora::emulator::Emulator> unit;
    {
        std::lock_guard lock (impl->mutex);
        // A refused command carries no bytes, whatever its status.
        if (const auto* failure = findRule (impl->failures, category, index, deviceId))
        {
            *scalarOutCount = 0;
            return *failure;
        }
        if (const auto* code = findRule (impl->results, category, index, deviceId))
        {
            scalarsOut[0] = *code;
            *scalarOutCount = 1;
            return status::success;
        }
        // An id not attached answers error, even one listed through extraDeviceIds.
        if (deviceId != 0)
        {
            for (const auto& [id, u] : impl->units)
                if (id == deviceId)
                    unit = u;
            if (! unit)
            {
                *scalarOutCount = 0;
                return status::error;
            }
        }
    }

    // Device id 0 reaches the bus commands, called with the mutex released.
    if (! unit)
        return impl->busCommand (category, index, parameters, scalarsOut, scalarOutCount, structOut, capacity,
                                 structOutSize);

    // Called outside the lock; the reply's data is truncated to the capacity and its result is
    // cast to 32 bits into the scalar.
    const auto reply = unit->handle (kalmora::emulator::Request { category, index, 0, parameters });
    const auto copied = std::min (reply.data.size(), capacity);
    if (copied > 0)
        std::memcpy (structOut, reply.data.data(), copied);
    if (structOutSize)
        *structOutSize = copied;
    scalarsOut[0] = static_cast<std::uint32_t> (reply.result);
    *scalarOutCount = 1;
    return status::success;
}

Status FakeBus::setPort (std::shared_ptr<Pal::pcie::NotificationPort> port)
{
    Status refusal = status::success;
    {
        std::lock_guard lock (impl->mutex);
        refusal = impl->knobs.setPortStatus;
    }
    // A null port, which detaches, is never refused; only attaching a port can fail.
    if (port && refusal != status::success)
        return refusal;
    // The port is set under Link's mutex, so it cannot change in the middle of a send.
    std::lock_guard lock (impl->link->mutex);
    impl->link->port = std::move (port);
    return status::success;
}

void FakeBus::disconnect()
{
    // Clears both the port and the callback, so notifications stop until both are supplied again.
    impl->link->clear();
}

} // namespace kalmora::pciefake
