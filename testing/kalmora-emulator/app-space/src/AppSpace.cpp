/*
 * The firmware side of the emulated app space. Firmware is the command handler for category 0x800
 * and owns the member image, the served metadata text, the save and message counters and the fault
 * knobs. AppSpace's methods reach into it under the emulator's lock through withState. Each
 * command, and each call that reads or changes the image or the saves, first runs followResets, so
 * a reset since the last look reboots the image before anything else happens. A message either
 * saves to flash or goes to the member whose notify-device message it is, and parameter-buffer
 * members then take their value from the buffer.
 */
#include "kalmora-emulator/app-space/AppSpace.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace kalmora::emulator::appspace
{

namespace
{

    // "App_Settings" holds: u32 magic, u32 image size, the image. Anything else (an erased segment
    // included) is no settings.
    constexpr std::uint32_t settingsMagic = 0x4B534131;
    // The magic word and the size word that come before the image in "App_Settings"; savedImage
    // and saveSettings both skip these 8 bytes.
    constexpr std::uint32_t settingsHeader = 8;

    // Little-endian: the bytes 01 02 00 00 give 0x201. Callers check that four bytes exist at
    // offset before calling.
    std::uint32_t u32At (const std::vector<std::uint8_t>& bytes, std::size_t offset)
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t> (bytes[offset + i]) << (8 * i);
        return v;
    }

    void putU32 (std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t v)
    {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t> (v >> (8 * i));
    }

    // Every reply built here carries 0 in its second field; only the code and the data vary.
    Reply answer (std::int32_t code, std::vector<std::uint8_t> data = {})
    {
        return Reply { code, 0, std::move (data) };
    }

    // Half-open ranges: a read at 10 of length 4 overlaps a member at 13 of size 2 (10 < 15 and 13
    // < 14), but not one at 14.
    bool overlaps (std::uint64_t start, std::uint64_t length, const Member& member)
    {
        return start < member.offset + member.size && member.offset < start + length;
    }

    // Bad names and indexes throw here, before any caller takes the emulator's lock. An example of
    // the text is "no element gain.x at that index".
    Location locateOrThrow (const MemberTable& table, std::string_view member, const AppSpace::Index& index,
                            std::string_view field = {}, std::uint32_t fieldElement = 0)
    {
        if (auto location = table.locate (member, index, field, fieldElement))
            return *location;
        throw std::out_of_range ("no element " + std::string (member) + (field.empty() ? "" : ".") +
                                 std::string (field) + " at that index");
    }

} // namespace

// Held by shared_ptr so the emulator can hold the same handler through setHandler.
struct AppSpace::Firmware : CommandHandler
{
    // times 0 shortens every matching read until replaced; an empty member matches any read.
    struct ShortRead
    {
        std::size_t missingBytes = 0;
        int times = 1;
        std::string member;
    };

    // The members are initialised in declaration order, and each one here depends on the one
    // before it: table, then json, then intactStored, then served. image stays empty until
    // AppSpace's constructor calls boot.
    Firmware (Emulator& e, const Options& options)
        : emulator (e)
        , table (options.table ? *options.table : MemberTable::forModel (e.model()))
        , json (options.documentText ? *options.documentText : metadataJson (table, options.document))
        , publishes (options.publishesMetadata)
        , intactStored (encodeStoredMetadata (json))
        , served (intactStored)
    {
    }

    // followResets comes first, so a command sent after a reset already sees the rebooted image.
    // When the firmware does not publish metadata, the metadata commands answer exactly like an
    // unknown index.
    Reply handle (DeviceState& state, const Request& request) override
    {
        followResets (state);
        switch (request.index)
        {
        case command::read:
            return read (state, request.payload);
        case command::write:
            return write (request.payload);
        case command::message:
            return receiveMessage (state, request.payload);
        case command::metadataInfo:
            return publishes ? metadataInfo (request.payload) : answer (result::unknownCommand);
        case command::metadataChunk:
            return publishes ? metadataChunk (request.payload) : answer (result::unknownCommand);
        default:
            return answer (result::unknownCommand);
        }
    }

    // The payload is an offset and a length, 8 bytes in all. The sum is taken in 64 bits: offset
    // 0xFFFFFFFF with length 2 gives 0x100000001, which is out of range rather than small.
    Reply read (const DeviceState& state, const std::vector<std::uint8_t>& payload)
    {
        if (payload.size() != 8)
            return answer (result::badRequest);
        const std::uint64_t offset = u32At (payload, 0);
        const std::uint64_t length = u32At (payload, 4);
        if (length > state.maxTransferSize)
            return answer (result::badRequest);
        if (offset + length > image.size())
            return answer (result::outOfRange);

        std::vector<std::uint8_t> data (image.begin() + static_cast<std::ptrdiff_t> (offset),
                                        image.begin() + static_cast<std::ptrdiff_t> (offset + length));
        // Example: with missingBytes 3, an 8-byte read returns 5 bytes and still answers ok. A
        // zero-length read never uses up a count, and times 0 is never decremented.
        if (shortRead && length > 0)
        {
            const auto* member = shortRead->member.empty() ? nullptr : table.find (shortRead->member);
            if (member == nullptr || overlaps (offset, length, *member))
            {
                data.resize (data.size() - std::min (shortRead->missingBytes, data.size()));
                if (shortRead->times > 0 && --shortRead->times == 0)
                    shortRead.reset();
            }
        }
        return answer (result::ok, std::move (data));
    }

    // The payload is an offset and a count, followed by exactly that many data bytes; a count
    // above 1016 is refused.
    Reply write (const std::vector<std::uint8_t>& payload)
    {
        if (payload.size() < 8)
            return answer (result::badRequest);
        const std::uint64_t offset = u32At (payload, 0);
        const std::uint64_t n = u32At (payload, 4);
        if (n > command::maxWriteBytes || payload.size() != 8 + n)
            return answer (result::badRequest);
        if (offset + n > image.size())
            return answer (result::outOfRange);
        // The firmware's own values (version, boot mode, auto-gain status) are not the host's to change.
        for (const auto& member : table.members())
            if (member.access == Access::readOnly && overlaps (offset, n, member))
                return answer (result::badRequest);
        // Reached only when no byte of the range touches a read-only member; otherwise nothing at
        // all was copied.
        std::copy (payload.begin() + 8, payload.end(), image.begin() + static_cast<std::ptrdiff_t> (offset));
        return answer (result::ok);
    }

    // The payload is a single 4-byte message value. message::none is accepted but is neither
    // counted nor shown to the observer.
    Reply receiveMessage (DeviceState& state, const std::vector<std::uint8_t>& payload)
    {
        if (payload.size() != 4)
            return answer (result::badRequest);
        const auto value = u32At (payload, 0);
        if (value == message::none)
            return answer (result::ok);

        std::uint32_t bits = 0;
        // The event starts with no member, which is how the flash messages reach the observer.
        std::optional<MessageEvent> event = MessageEvent { value, {}, std::nullopt, 0 };
        if (value == table.flashMessage())
        {
            ++saves.immediate;
            // saveSettings writes nothing when the segment is missing or too small, yet the save
            // is still counted.
            saveSettings (state);
            // The image just written holds every change a deferred save was asked for: the save timer
            // has nothing left to write (and must not write after a later erase of the settings).
            deferredPending = false;
        }
        else if (value == table.flashDeferredMessage())
        {
            ++saves.deferredRequests;
            deferredPending = true;
        }
        else if (const auto* member = table.memberForMessage (value))
        {
            // A direct write's message makes the device use the stored bytes; nothing else shows.
            event->member = member->name;
            // A member that is not set through the buffer raises no notification; its event
            // carries only the member name.
            if (member->setViaParameterBuffer)
            {
                const auto applied = applyParameterBuffer (*member);
                bits = applied.bits;
                if (applied.element)
                {
                    event->element = applied.element;
                    event->value = applied.value;
                }
                else
                {
                    // The buffer index named nothing, so the observer is skipped. The message is
                    // still counted below.
                    event.reset();
                }
            }
        }
        else
        {
            return answer (result::badRequest);
        }
        // Counts every accepted value, including buffer writes that were dropped.
        ++messageCounts[value];
        if (event && observer)
            observer (*event);
        // Raised after the observer has run, and only when a buffer write was applied.
        if (bits != 0)
            emulator.raiseNotification (bits);
        return answer (result::ok);
    }

    // An empty element means the write was dropped, and bits then stays 0.
    struct Applied
    {
        std::uint32_t bits = 0;
        std::optional<std::int64_t> element;
        std::int64_t value = 0;
    };

    /** Applies "parameterValue" to the element (or bit) "parameterChannel" names. */
    Applied applyParameterBuffer (const Member& target)
    {
        // Both buffer members are read as int32 whatever their declared type. The table must
        // contain both members, and the target must be a primitive member.
        const auto p = readValue (image, table.find (parameterIndexMember)->offset, Primitive::Int32);
        auto value = readValue (image, table.find (parameterValueMember)->offset, Primitive::Int32);
        const auto type = *target.primitive();

        // Example: p 2 with value 5 makes the mask 4, turns an old 0b0001 into 0b0101, and reports
        // the value 1. For a uint8 the valid p runs from 0 to 7.
        if (target.indexSelectsBit)
        {
            if (p < 0 || p >= static_cast<std::int64_t> (8 * primitiveSize (type)))
            {
                ++ignoredWrites;
                return {};
            }
            const auto mask = std::int64_t { 1 } << p;
            const auto old = readValue (image, target.offset, type);
            writeValue (image, target.offset, type, value != 0 ? old | mask : old & ~mask);
            return { target.notifyClient, p, value != 0 ? 1 : 0 };
        }

        // Example: with range {-10, 60}, a value of 75 is stored as 60. The value is read back
        // afterwards so the event shows what the type kept: 300 into a uint8 with no range reads
        // back as 44.
        if (p < 0 || p >= static_cast<std::int64_t> (target.elementCount()))
        {
            ++ignoredWrites;
            return {};
        }
        if (target.range)
            value = std::clamp (value, target.range->first, target.range->second);
        writeValue (image, target.offset + static_cast<std::uint32_t> (p) * target.elementSize(), type, value);
        return { target.notifyClient, p,
                 readValue (image, target.offset + static_cast<std::uint32_t> (p) * target.elementSize(), type) };
    }

    // Version in the low 16 bits, text length in the high 16 bits: version 0 with 3000 characters
    // gives 0x0BB80000.
    Reply metadataInfo (const std::vector<std::uint8_t>& payload) const
    {
        if (! payload.empty())
            return answer (result::badRequest);
        std::vector<std::uint8_t> data (4);
        putU32 (data, 0, version | static_cast<std::uint32_t> (served.size()) << 16);
        return answer (result::ok, std::move (data));
    }

    // Example: for a 2500-byte text, chunk 2 returns bytes 2048 to 2499 and chunk 3 answers ok
    // with no data. The dropped chunk fails even when it lies past the end.
    Reply metadataChunk (const std::vector<std::uint8_t>& payload) const
    {
        if (payload.size() != 4)
            return answer (result::badRequest);
        const auto chunk = u32At (payload, 0);
        if (droppedChunk == chunk)
            return answer (result::outOfRange);
        const std::uint64_t start = std::uint64_t { chunk } * command::chunkSize;
        if (start >= served.size())
            return answer (result::ok);
        const auto end = std::min<std::uint64_t> (start + command::chunkSize, served.size());
        return answer (result::ok, std::vector<std::uint8_t> (served.begin() + static_cast<std::ptrdiff_t> (start),
                                                              served.begin() + static_cast<std::ptrdiff_t> (end)));
    }

    // Starts from zeros and writes the non-zero initial values of primitive members. initialBytes
    // are laid over them afterwards, cut to the member's size; struct members get their contents
    // only this way.
    std::vector<std::uint8_t> defaultImage() const
    {
        std::vector<std::uint8_t> fresh (table.imageSize(), 0);
        for (const auto& member : table.members())
            if (const auto type = member.primitive(); type && member.initialValue != 0)
                for (std::uint32_t i = 0; i < member.elementCount(); ++i)
                    writeValue (fresh, member.offset + i * member.elementSize(), *type, member.initialValue);
        for (const auto& member : table.members())
            std::copy_n (member.initialBytes.begin(), std::min<std::size_t> (member.initialBytes.size(), member.size),
                         fresh.begin() + member.offset);
        return fresh;
    }

    // Returns no settings when the segment is missing or too short, when the magic word differs,
    // or when the size word differs from this table's image size, so a save from a table of
    // another size is ignored.
    std::optional<std::vector<std::uint8_t>> savedImage (const DeviceState& state) const
    {
        const auto segment = state.findSegment ("App_Settings");
        if (segment < 0)
            return std::nullopt;
        const auto& data = state.segments[static_cast<std::size_t> (segment)].data;
        if (data.size() < settingsHeader + table.imageSize() || u32At (data, 0) != settingsMagic ||
            u32At (data, 4) != table.imageSize())
            return std::nullopt;
        return std::vector<std::uint8_t> (data.begin() + settingsHeader,
                                          data.begin() + settingsHeader + table.imageSize());
    }

    // Writes the header, then the image; any bytes after the image stay as they were.
    void saveSettings (DeviceState& state)
    {
        const auto segment = state.findSegment ("App_Settings");
        if (segment < 0)
            return;
        auto& data = state.segments[static_cast<std::size_t> (segment)].data;
        if (data.size() < settingsHeader + image.size())
            return;
        putU32 (data, 0, settingsMagic);
        putU32 (data, 4, static_cast<std::uint32_t> (image.size()));
        std::ranges::copy (image, data.begin() + settingsHeader);
    }

    // Uses the saved settings when valid, else the defaults, but read-only members always take
    // their default bytes. The image is then saved at once, so every boot adds one to the stored
    // counter: a saved 4 becomes 5 both in the image and in flash.
    void boot (DeviceState& state)
    {
        const auto fresh = defaultImage();
        image = savedImage (state).value_or (fresh);
        for (const auto& member : table.members())
            if (member.access == Access::readOnly)
                std::copy_n (fresh.begin() + member.offset, member.size, image.begin() + member.offset);
        // The version is the running firmware's, which a reset may have replaced.
        for (const auto& [name, part] : { std::pair { "versionStageRelease", state.firmwareVersion.stageRelease },
                                          std::pair { "versionBuildNr", state.firmwareVersion.build } })
            if (const auto* member = table.find (name))
                writeValue (image, member->offset, Primitive::Uint16, part);

        if (const auto* counter = table.find ("powerCycleCounter"))
            writeValue (image, counter->offset, Primitive::Uint32,
                        readValue (image, counter->offset, Primitive::Uint32) + 1);
        saveSettings (state);
    }

    /** A reset restarts the firmware: the next thing it does is boot again. */
    void followResets (DeviceState& state)
    {
        if (state.resetCount == seenResetCount)
            return;
        seenResetCount = state.resetCount;
        deferredPending = false;
        boot (state);
    }

    Emulator& emulator;
    const MemberTable table;
    const std::string json;
    const bool publishes;
    const std::string intactStored;
    std::string served;
    std::uint16_t version = 0;
    std::optional<std::uint32_t> droppedChunk;
    std::optional<ShortRead> shortRead;

    // The live member image; commands, tests and saves all read and write this buffer.
    std::vector<std::uint8_t> image;
    std::uint32_t seenResetCount = 0;
    FlashSaves saves;
    bool deferredPending = false;
    // Keyed by message value; a value that never arrived has no entry.
    std::map<std::uint32_t, std::uint32_t> messageCounts;
    std::uint32_t ignoredWrites = 0;
    MessageObserver observer;
};

AppSpace::AppSpace (Emulator& e)
    : AppSpace (e, Options {})
{
}

// Boots under the lock and records the current reset count so followResets does not boot a second
// time. The handler is installed after the boot, so no command is served from an empty image.
AppSpace::AppSpace (Emulator& e, Options options)
    : emulator (e)
    , firmware (std::make_shared<Firmware> (e, options))
{
    emulator.withState (
        [this] (DeviceState& state)
        {
            firmware->seenResetCount = state.resetCount;
            firmware->boot (state);
        });
    emulator.setHandler (command::category, firmware, true);
}

AppSpace::~AppSpace() = default;

const MemberTable& AppSpace::table() const
{
    return firmware->table;
}

std::string AppSpace::documentJson() const
{
    return firmware->json;
}

std::string AppSpace::storedText() const
{
    return firmware->intactStored;
}

// The location is looked up before the lock is taken, so a bad index throws without touching the
// device state.
std::int64_t AppSpace::get (std::string_view member, const Index& index) const
{
    const auto location = locateOrThrow (firmware->table, member, index);
    return emulator.withState (
        [&] (DeviceState& state)
        {
            firmware->followResets (state);
            return readValue (firmware->image, location.offset, location.type);
        });
}

std::int64_t AppSpace::getField (std::string_view member, const Index& index, std::string_view field,
                                 std::uint32_t fieldElement) const
{
    const auto location = locateOrThrow (firmware->table, member, index, field, fieldElement);
    return emulator.withState (
        [&] (DeviceState& state)
        {
            firmware->followResets (state);
            return readValue (firmware->image, location.offset, location.type);
        });
}

// Returns a copy of the image taken under the lock.
std::vector<std::uint8_t> AppSpace::image() const
{
    return emulator.withState (
        [&] (DeviceState& state)
        {
            firmware->followResets (state);
            return firmware->image;
        });
}

void AppSpace::set (std::string_view member, const Index& index, std::int64_t value)
{
    setField (member, index, {}, value, 0);
}

void AppSpace::setField (std::string_view member, const Index& index, std::string_view field, std::int64_t value,
                         std::uint32_t fieldElement)
{
    const auto location = locateOrThrow (firmware->table, member, index, field, fieldElement);
    emulator.withState (
        [&] (DeviceState& state)
        {
            firmware->followResets (state);
            writeValue (firmware->image, location.offset, location.type, value);
        });
    // Raised after the lock is released, and even when the value was already there; find cannot
    // fail because locate already succeeded.
    if (const auto bits = firmware->table.find (member)->notifyClient; bits != 0)
        emulator.raiseNotification (bits);
}

void AppSpace::finishAutoGain (std::uint32_t channel, std::int64_t gainDb, std::int64_t exitStatus)
{
    finish (channel, gainDb, exitStatus, nullptr);
}

bool AppSpace::finishAutoGainIf (std::uint32_t channel, std::int64_t gainDb, std::int64_t exitStatus,
                                 const std::function<bool()>& stillWanted)
{
    return finish (channel, gainDb, exitStatus, &stillWanted);
}

// All three elements are located before the lock is taken, so an unknown member throws before
// anything is written. bits is the OR of the three notify-client masks.
bool AppSpace::finish (std::uint32_t channel, std::int64_t gainDb, std::int64_t exitStatus,
                       const std::function<bool()>* stillWanted)
{
    const std::pair<std::string_view, std::int64_t> changes[] = { { "preampGainStage", gainDb },
                                                                  { "autogainExitStatus", exitStatus },
                                                                  { "autogainInProgress", 0 } };
    std::vector<Location> locations;
    std::uint32_t bits = 0;
    for (const auto& [member, value] : changes)
    {
        locations.push_back (locateOrThrow (firmware->table, member, { channel }));
        bits |= firmware->table.find (member)->notifyClient;
    }
    const bool finished = emulator.withState (
        [&] (DeviceState& state)
        {
            firmware->followResets (state);
            if (stillWanted != nullptr)
            {
                // locations.back() is "autogainInProgress". stillWanted is called only while that
                // value is non-zero.
                const auto& inProgress = locations.back();
                if (readValue (firmware->image, inProgress.offset, inProgress.type) == 0 || ! (*stillWanted)())
                    return false;
            }
            // changes and locations share the same order, so entry i of one matches entry i of the
            // other.
            for (std::size_t i = 0; i < locations.size(); ++i)
                writeValue (firmware->image, locations[i].offset, locations[i].type, changes[i].second);
            return true;
        });
    if (finished)
        emulator.raiseNotification (bits);
    return finished;
}

// Does not call followResets: the counters survive resets.
AppSpace::FlashSaves AppSpace::flashSaves() const
{
    return emulator.withState ([&] (DeviceState&) { return firmware->saves; });
}

bool AppSpace::deferredSavePending() const
{
    return emulator.withState (
        [&] (DeviceState& state)
        {
            firmware->followResets (state);
            return firmware->deferredPending;
        });
}

// A write is counted even when saveSettings finds no usable segment.
void AppSpace::runDeferredSave()
{
    emulator.withState (
        [&] (DeviceState& state)
        {
            firmware->followResets (state);
            if (! firmware->deferredPending)
                return;
            firmware->deferredPending = false;
            ++firmware->saves.deferredWrites;
            firmware->saveSettings (state);
        });
}

// Reads flash rather than the live image. followResets runs first, so the save made by a reset's
// reboot is already visible.
std::optional<std::int64_t> AppSpace::savedValue (std::string_view member, const Index& index) const
{
    const auto location = locateOrThrow (firmware->table, member, index);
    return emulator.withState (
        [&] (DeviceState& state) -> std::optional<std::int64_t>
        {
            firmware->followResets (state);
            const auto saved = firmware->savedImage (state);
            if (! saved)
                return std::nullopt;
            return readValue (*saved, location.offset, location.type);
        });
}

std::uint32_t AppSpace::messageCount (std::uint32_t messageValue) const
{
    return emulator.withState (
        [&] (DeviceState&)
        {
            const auto it = firmware->messageCounts.find (messageValue);
            return it == firmware->messageCounts.end() ? 0u : it->second;
        });
}

std::uint32_t AppSpace::ignoredParameterWrites() const
{
    return emulator.withState ([&] (DeviceState&) { return firmware->ignoredWrites; });
}

void AppSpace::setMessageObserver (MessageObserver observer)
{
    emulator.withState ([&] (DeviceState&) { firmware->observer = std::move (observer); });
}

// Encodes outside the lock and only swaps the text inside it. intactStored is untouched, so
// storedText still returns the undamaged form.
void AppSpace::setMetadataFault (MetadataFault fault)
{
    auto stored = encodeStoredMetadata (firmware->json, fault);
    emulator.withState ([&] (DeviceState&) { firmware->served = std::move (stored); });
}

void AppSpace::setMetadataVersion (std::uint16_t version)
{
    emulator.withState ([&] (DeviceState&) { firmware->version = version; });
}

void AppSpace::dropMetadataChunk (std::optional<std::uint32_t> chunk)
{
    emulator.withState ([&] (DeviceState&) { firmware->droppedChunk = chunk; });
}

// The member name is checked before the lock is taken. A new call replaces any shortening still
// pending.
void AppSpace::shortenReads (std::size_t missingBytes, int times, std::string member)
{
    if (! member.empty() && firmware->table.find (member) == nullptr)
        throw std::out_of_range ("no member " + member);
    emulator.withState (
        [&] (DeviceState&) {
            firmware->shortRead = Firmware::ShortRead { missingBytes, times, std::move (member) };
        });
}

} // namespace kalmora::emulator::appspace
