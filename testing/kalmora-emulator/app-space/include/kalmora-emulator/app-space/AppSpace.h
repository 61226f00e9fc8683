#pragma once

#include "kalmora-emulator/app-space/MemberTable.h"
#include "kalmora-emulator/app-space/MetadataDocument.h"

#include <kalmora-emulator/Emulator.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmora::emulator::appspace
{

/** The app-space commands (category 0x800) of the firmware. */
namespace command
{
    inline constexpr std::uint16_t category = 0x800;
    inline constexpr std::uint16_t read = 0;
    inline constexpr std::uint16_t write = 1;
    inline constexpr std::uint16_t message = 2;
    inline constexpr std::uint16_t metadataInfo = 12;
    inline constexpr std::uint16_t metadataChunk = 13;

    inline constexpr std::uint32_t chunkSize = 1024;
    /** Data bytes one write record carries at most. */
    inline constexpr std::uint32_t maxWriteBytes = 1016;
} // namespace command

/** The app space of an emulated Kalmora: the member image, the metadata document built from the model's
    member table, the app-space commands, the parameter buffer, flash saves and change notification.

    Constructing it installs the command handler of category 0x800 on the emulator and boots the app
    space (saved settings from "App_Settings" when valid, else defaults; then powerCycleCounter + 1,
    saved at once). After a reset command (0/3) the next app-space command or call boots it again, and a
    deferred save still pending is lost. An immediate save writes the whole image, so it also settles
    the deferred saves asked for before it: only a deferred request made after it is still pending. The
    emulator must outlive every call made through this object; the handler stays installed when this
    object goes.

    Test calls address a member element by its name and index ({0} for a scalar, {row, column} for a
    two-dimensional member); a struct member adds the field's name and the position inside an array
    field. A bad name or index throws std::out_of_range. */
class AppSpace
{
public:
    using Index = std::vector<std::uint32_t>;

    struct Options
    {
        DocumentOptions document;
        /** Another firmware's member table in place of the emulator model's own. */
        std::optional<MemberTable> table;
        /** The JSON served in place of the document built from the table. */
        std::optional<std::string> documentText;
        /** False: the metadata commands are unknown, as on firmware that publishes no metadata. */
        bool publishesMetadata = true;
    };

    struct FlashSaves
    {
        /** "eMSG_FLASH_CTRL" messages: each wrote "App_Settings" at once and settled a pending deferred save. */
        int immediate = 0;
        /** "eMSG_FLASH_CTRL_DEFERRED" messages received. */
        int deferredRequests = 0;
        /** Deferred saves carried out: many requests before runDeferredSave() make one write. */
        int deferredWrites = 0;
    };

    /** A message the firmware accepted. For a parameter-buffer write that was applied, the element (the
        bit for "enablePhantomPower") and the value stored; for a direct write's message, the member alone;
        for the flash messages, no member. */
    struct MessageEvent
    {
        std::uint32_t message = 0;
        std::string member;
        std::optional<std::int64_t> element;
        std::int64_t value = 0;
    };

    /** Called inside the command, with the emulator's lock held: it must not call back into the emulator
        or this app space. */
    using MessageObserver = std::function<void (const MessageEvent&)>;

    explicit AppSpace (Emulator& emulator);
    AppSpace (Emulator& emulator, Options options);
    ~AppSpace();

    AppSpace (const AppSpace&) = delete;
    AppSpace& operator= (const AppSpace&) = delete;

    const MemberTable& table() const;
    /** The document's JSON text and its stored Base64 text, undamaged. */
    std::string documentJson() const;
    std::string storedText() const;

    /** The element as the device holds it, sign-extended by its type. */
    std::int64_t get (std::string_view member, const Index& index = { 0 }) const;
    std::int64_t getField (std::string_view member, const Index& index, std::string_view field,
                           std::uint32_t fieldElement = 0) const;
    /** The whole image, from offset 0. */
    std::vector<std::uint8_t> image() const;

    /** A change made on the device itself (a knob, a button, a phone): the element takes the value's low
        bits whatever the member's range or access, and the member's notify-client bits are raised, if it
        has any, even when the value was already there. */
    void set (std::string_view member, const Index& index, std::int64_t value);
    void setField (std::string_view member, const Index& index, std::string_view field, std::int64_t value,
                   std::uint32_t fieldElement = 0);
    /** Ends an auto-gain run in one step: gain, exit status and in-progress cleared, then one
        notification with the bits of all three members. */
    void finishAutoGain (std::uint32_t channel, std::int64_t gainDb, std::int64_t exitStatus);
    /** The same, only while the channel's run is still in progress and `stillWanted` (called under the
        emulator's lock) agrees; false when nothing changed. */
    bool finishAutoGainIf (std::uint32_t channel, std::int64_t gainDb, std::int64_t exitStatus,
                           const std::function<bool()>& stillWanted);

    FlashSaves flashSaves() const;
    bool deferredSavePending() const;
    /** The device's save timer fires: a pending deferred save writes "App_Settings". */
    void runDeferredSave();
    /** The element in "App_Settings"; none while it holds no valid settings. */
    std::optional<std::int64_t> savedValue (std::string_view member, const Index& index = { 0 }) const;

    /** How many times each message value was accepted. */
    std::uint32_t messageCount (std::uint32_t messageValue) const;
    /** Parameter-buffer writes dropped because the index named no element (or bit) of the target. */
    std::uint32_t ignoredParameterWrites() const;

    /** Replaces the observer (an empty one removes it). */
    void setMessageObserver (MessageObserver observer);

    // Fault knobs.
    /** Damages the stored metadata from now on (MetadataFault::none restores it). */
    void setMetadataFault (MetadataFault fault);
    /** The format version the information word reports (0 unless changed). */
    void setMetadataVersion (std::uint16_t version);
    /** The command for this chunk index fails (result outOfRange, no data); none serves them all again. */
    void dropMetadataChunk (std::optional<std::uint32_t> chunk);
    /** The next `times` reads (0: every read) that overlap `member` (empty: any read) answer result 0 with
        `missingBytes` fewer bytes than asked for. */
    void shortenReads (std::size_t missingBytes, int times = 1, std::string member = {});

private:
    struct Firmware;
    bool finish (std::uint32_t channel, std::int64_t gainDb, std::int64_t exitStatus,
                 const std::function<bool()>* stillWanted);

    Emulator& emulator;
    std::shared_ptr<Firmware> firmware;
};

} // namespace kalmora::emulator::appspace
