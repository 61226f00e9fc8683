/*
 * Implements the built-in command categories of the emulated firmware and the state helpers they
 * use: system, meters, mixer, router, non-volatile memory and clock. Each category is a
 * CommandHandler that reads little-endian fields from the request payload and writes them into the
 * reply. registerSystemCommands installs them on an Emulator, which calls them under its lock. The
 * memory category and the reset work together: erase polling, chunked writes and the placeholder
 * check track a programmed run in App_Upgrade, and a reset installs the upgrade image only once
 * that run covers its size. makeInitialState builds the state of a freshly powered model.
 */
#include "SystemCommands.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kalmora::emulator
{

namespace
{
    // Little-endian field access of the firmware's own.
    std::uint32_t read (const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width)
    {
        // Byte i fills bits 8i and up, so {0x34, 0x12} at width 2 gives 0x1234. Every caller here
        // passes width 2 or 4, after checking that the payload is long enough.
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= static_cast<std::uint32_t> (bytes[offset + i]) << (8 * i);
        return value;
    }

    void write (std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value, std::size_t width)
    {
        // The buffer grows as needed, so a reply can be built field by field from an empty vector;
        // bytes skipped over stay zero.
        if (bytes.size() < offset + width)
            bytes.resize (offset + width);
        // Only the low width bytes are kept: 0x12345678 at width 2 stores 0x78, 0x56.
        for (std::size_t i = 0; i < width; ++i)
            bytes[offset + i] = static_cast<std::uint8_t> (value >> (8 * i));
    }

    Reply ok (std::vector<std::uint8_t> data = {})
    {
        // Replies leave the sequence at 0; Emulator::handle sets it afterwards.
        return { result::ok, 0, std::move (data) };
    }

    Reply fail (std::int32_t code)
    {
        return { code, 0, {} };
    }

    bool tooShort (const Request& request, std::size_t length)
    {
        return request.payload.size() < length;
    }

    std::uint32_t imageSizeOf (const DeviceState& state)
    {
        // Without a configured image, the model's own image length counts as whole, so partial
        // writes are still recognised.
        return state.upgradeImage ? state.upgradeImage->size : firmwareImageSizeOf (state.model);
    }

    /** An image begun in "App_Upgrade" after an erase and broken off before its end: the boot
        loader will not start it, and says so instead of restarting. */
    bool holdsPartOfAnImage (const DeviceState& state)
    {
        const auto index = state.findSegment ("App_Upgrade");
        if (index < 0)
            return false;
        const auto& run = state.segments[static_cast<std::size_t> (index)].programmedRun;
        // A run of 0 (erased, nothing written) or of at least the image size is not a partial
        // image. With the One's 166400-byte image, a run of 65536 blocks the reset.
        return run && *run > 0 && *run < imageSizeOf (state);
    }

    /** The boot loader's part of a reset: a whole image in "App_Upgrade" becomes the running firmware. */
    void startWrittenImage (DeviceState& state)
    {
        const auto index = state.findSegment ("App_Upgrade");
        if (index < 0 || ! state.upgradeImage)
            return;
        const auto& run = state.segments[static_cast<std::size_t> (index)].programmedRun;
        // Without an upgrade image nothing installs. A run longer than the size, from extra
        // trailing chunks, still counts as whole.
        if (run && *run >= state.upgradeImage->size)
            state.firmwareVersion = state.upgradeImage->version;
    }

    bool startsWithPlaceholderMark (const std::vector<std::uint8_t>& payload, std::size_t dataStart)
    {
        const auto mark = placeholderImageMark;
        // Compares the mark's characters with payload bytes from dataStart; a payload too short to
        // hold the mark never matches.
        return payload.size() >= dataStart + mark.size() &&
               std::equal (mark.begin(), mark.end(), payload.begin() + static_cast<std::ptrdiff_t> (dataStart),
                           [] (char c, std::uint8_t b) { return static_cast<std::uint8_t> (c) == b; });
    }

    class SystemCategory : public CommandHandler
    {
    public:
        Reply handle (DeviceState& state, const Request& request) override
        {
            switch (request.index)
            {
            case 0: // flush
                return ok();
            case 1:
            {
                if (tooShort (request, 2))
                    return fail (result::badRequest);
                // Answers 1 only for a category listed as advertised. Unlisted categories, and
                // those listed false, answer 0.
                const auto category = static_cast<std::uint16_t> (read (request.payload, 0, 2));
                const auto it = state.categories.find (category);
                return ok ({ static_cast<std::uint8_t> (it != state.categories.end() && it->second ? 1 : 0) });
            }
            case 2:
            {
                // A fixed 88-byte record that is zero elsewhere: build at 8, board name from 16,
                // vendor id at 48, product id at 52 and serial at 72. The name needs no
                // terminator, since the bytes after it are already zero.
                std::vector<std::uint8_t> info (88, 0);
                write (info, 8, state.firmwareBuild, 2);
                const char* board = state.model == Model::One ? "Kalmora One" : "Kalmora Two";
                std::memcpy (info.data() + 16, board, std::strlen (board));
                write (info, 48, state.vendorId, 4);
                write (info, 52, state.productId, 4);
                write (info, 72, state.serialNumber, 4);
                return ok (std::move (info));
            }
            case 3: // reset: volatile meters start again; the emulator tells the faces
                // A partly written image refuses the reset, so the count, meters and firmware stay
                // as they were and the reset handler is not called.
                if (holdsPartOfAnImage (state))
                    return fail (result::notAnImage);
                ++state.resetCount;
                std::ranges::fill (state.peaks, 0u);
                // This comes after the count and meter clear; a whole image in App_Upgrade becomes
                // firmwareVersion now.
                startWrittenImage (state);
                return ok();
            default:
                return fail (result::unknownCommand);
            }
        }
    };

    class MeterCategory : public CommandHandler
    {
    public:
        Reply handle (DeviceState& state, const Request& request) override
        {
            if (request.index == 0)
            {
                // Meter count in 2 bytes, bit resolution in byte 2, and byte 3 zero.
                std::vector<std::uint8_t> caps (4, 0);
                write (caps, 0, static_cast<std::uint32_t> (state.peaks.size()), 2);
                caps[2] = state.meterBitResolution;
                return ok (std::move (caps));
            }
            if (request.index != 1)
                return fail (result::unknownCommand);
            if (tooShort (request, 8))
                return fail (result::badRequest);

            // Payload: first meter (2 bytes), count (2) and clear flag (4). On the One's 13
            // meters, first 10 with count 4 fails because 14 > 13.
            const auto first = read (request.payload, 0, 2);
            const auto count = read (request.payload, 2, 2);
            const bool clear = read (request.payload, 4, 4) != 0;
            if (first + count > state.peaks.size())
                return fail (result::outOfRange);

            std::vector<std::uint8_t> data;
            for (std::uint32_t i = 0; i < count; ++i)
                write (data, 4 * i, state.peaks[first + i], 4);
            // The clear zeroes every meter, not just those read, and only after the values were
            // copied.
            if (clear)
                std::ranges::fill (state.peaks, 0u);
            return ok (std::move (data));
        }
    };

    class MixerCategory : public CommandHandler
    {
    public:
        Reply handle (DeviceState& state, const Request& request) override
        {
            switch (request.index)
            {
            case 0:
                // Output count, input count, bit resolution, unity shift and flags, then three
                // zero bytes.
                return ok ({ state.mixerOutputs, state.mixerInputs, state.mixerBitResolution, state.mixerUnityShift,
                             state.mixerFlags, 0, 0, 0 });
            case 1:
            {
                if (tooShort (request, 4))
                    return fail (result::badRequest);
                // Payload: output, input, count (2 bytes). Reading follows the row-major array, so
                // a count past a row's end continues into the next output's row.
                const auto count = read (request.payload, 2, 2);
                const auto start = position (state, request);
                if (start == notOnMixer || start + count > state.coefficients.size())
                    return fail (result::outOfRange);
                std::vector<std::uint8_t> data;
                for (std::uint32_t i = 0; i < count; ++i)
                    write (data, 2 * i, static_cast<std::uint16_t> (state.coefficients[start + i]), 2);
                return ok (std::move (data));
            }
            case 2:
            {
                // Payload: output, input, then 16-bit coefficients, and an odd length is refused.
                // With only two bytes the count is 0 and nothing changes, but the position is
                // still checked.
                if (tooShort (request, 2) || request.payload.size() % 2 != 0)
                    return fail (result::badRequest);
                const auto count = (request.payload.size() - 2) / 2;
                const auto start = position (state, request);
                if (start == notOnMixer || start + count > state.coefficients.size())
                    return fail (result::outOfRange);
                for (std::size_t i = 0; i < count; ++i)
                    state.coefficients[start + i] = static_cast<std::int16_t> (read (request.payload, 2 + 2 * i, 2));
                return ok();
            }
            default:
                return fail (result::unknownCommand);
            }
        }

    private:
        // All bits set, which no position can equal, since a position is always below inputs ×
        // outputs.
        static constexpr std::size_t notOnMixer = ~std::size_t { 0 };

        /** Row-major position of {output, input}. */
        static std::size_t position (const DeviceState& state, const Request& request)
        {
            const auto output = request.payload[0];
            const auto input = request.payload[1];
            if (input >= state.mixerInputs || output >= state.mixerOutputs)
                return notOnMixer;
            // On the One (8 inputs), output 2 input 3 gives 2 × 8 + 3 = 19.
            return static_cast<std::size_t> (output) * state.mixerInputs + input;
        }
    };

    class RouterCategory : public CommandHandler
    {
    public:
        Reply handle (DeviceState& state, const Request& request) override
        {
            switch (request.index)
            {
            case 0:
            {
                // Counts of buffers 0 to 2 as 16-bit values at bytes 0, 2 and 4, flags at byte 8,
                // the rest zero. Buffer 2 starts empty, so its count reads 0.
                std::vector<std::uint8_t> caps (12, 0);
                for (std::size_t b = 0; b < 3; ++b)
                    write (caps, 2 * b, static_cast<std::uint32_t> (state.routes[b].size()), 2);
                caps[8] = state.routerFlags;
                return ok (std::move (caps));
            }
            case 1:
            {
                if (tooShort (request, 4))
                    return fail (result::badRequest);
                const auto first = read (request.payload, 0, 2);
                // Payload: first entry (2 bytes), count (1) and buffer (1). The buffer is checked
                // first, so routes is never indexed with a buffer above 2.
                const auto count = request.payload[2];
                const auto buffer = request.payload[3];
                if (buffer > 2 || first + count > state.routes[buffer].size())
                    return fail (result::outOfRange);
                std::vector<std::uint8_t> data;
                for (std::uint32_t i = 0; i < count; ++i)
                    write (data, 4 * i, state.routes[buffer][first + i], 4);
                return ok (std::move (data));
            }
            case 2:
            {
                // Payload: first entry (2 bytes), buffer (1), a byte not read, then 32-bit
                // entries; the length must be a multiple of four.
                if (tooShort (request, 4) || request.payload.size() % 4 != 0)
                    return fail (result::badRequest);
                const auto first = read (request.payload, 0, 2);
                const auto buffer = request.payload[2];
                const auto count = (request.payload.size() - 4) / 4;
                if (buffer > 2 || first + count > state.routes[buffer].size())
                    return fail (result::outOfRange);
                for (std::size_t i = 0; i < count; ++i)
                    state.routes[buffer][first + i] = read (request.payload, 4 + 4 * i, 4);
                return ok();
            }
            default:
                return fail (result::unknownCommand);
            }
        }
    };

    class NvmCategory : public CommandHandler
    {
    public:
        Reply handle (DeviceState& state, const Request& request) override
        {
            switch (request.index)
            {
            case 0:
            {
                // Total size of all segments, then the segment count, then 8 zero bytes. The
                // initial state gives 262144 + 1024 + 4096 = 267264 bytes in 3 segments.
                std::vector<std::uint8_t> caps (16, 0);
                write (caps, 0, state.nvmSize(), 4);
                write (caps, 4, static_cast<std::uint32_t> (state.segments.size()), 4);
                return ok (std::move (caps));
            }
            case 1:
            {
                if (tooShort (request, 4))
                    return fail (result::badRequest);
                auto* segment = find (state, request);
                if (segment == nullptr)
                    return fail (result::outOfRange);
                // 24-byte record: segment size at 0 and the name from 8. At most 15 name bytes are
                // copied, so a zero byte always follows the name.
                std::vector<std::uint8_t> record (24, 0);
                write (record, 0, static_cast<std::uint32_t> (segment->data.size()), 4);
                std::memcpy (record.data() + 8, segment->name.data(), std::min<std::size_t> (segment->name.size(), 15));
                return ok (std::move (record));
            }
            case 2:
            case 3:
            {
                if (tooShort (request, 8))
                    return fail (result::badRequest);
                auto* segment = find (state, request);
                if (segment == nullptr)
                    return fail (result::outOfRange);
                // Index 2 only starts the erase. The data is unchanged, and the run is dropped
                // until a poll reaches the final step.
                if (request.index == 2)
                {
                    segment->erasing = true;
                    segment->erasePolls = 0;
                    segment->programmedRun.reset();
                    return ok();
                }
                return ok ({ pollErase (*segment) });
            }
            case 4:
            {
                if (tooShort (request, 12))
                    return fail (result::badRequest);
                auto* segment = find (state, request);
                // Payload: segment index (4 bytes), offset (4), 4 bytes not read here, then the
                // data to write.
                const auto offset = read (request.payload, 4, 4);
                const auto length = request.payload.size() - 12;
                // Writing 1024 bytes at offset 261120 into App_Upgrade (262144 bytes) fits
                // exactly, while one byte more is out of range.
                if (segment == nullptr || offset + length > segment->data.size())
                    return fail (result::outOfRange);
                // Only a chunk at offset 0 of App_Upgrade is checked. It is refused and nothing is
                // copied; the run is dropped, so a later reset neither refuses nor installs.
                if (segment->name == "App_Upgrade" && offset == 0 && startsWithPlaceholderMark (request.payload, 12))
                {
                    segment->programmedRun.reset();
                    return fail (result::notAnImage);
                }
                // The run grows only when a chunk starts exactly where the run ends. After an
                // erase the run is 0; chunks of 1024 at 0 and then at 1024 make it 2048, and a
                // chunk at 4096 drops it. Writes with no finished erase never start a run.
                std::copy (request.payload.begin() + 12, request.payload.end(),
                           segment->data.begin() + static_cast<std::ptrdiff_t> (offset));
                // A chunk that does not continue the run leaves a hole or overwrites: no whole image.
                if (segment->programmedRun && *segment->programmedRun == offset)
                    *segment->programmedRun += length;
                else
                    segment->programmedRun.reset();
                return ok();
            }
            case 5:
            {
                if (tooShort (request, 12))
                    return fail (result::badRequest);
                // Payload: segment index, offset and length, 4 bytes each. The offset is widened
                // to 64 bits so that offset + length cannot wrap.
                const auto index = read (request.payload, 0, 4);
                const auto offset = std::uint64_t { read (request.payload, 4, 4) };
                const auto length = read (request.payload, 8, 4);
                // An index past the segments reads the memory as a whole.
                std::vector<std::uint8_t> whole;
                const std::vector<std::uint8_t>* source = &whole;
                // Whole-memory reads join the segments in order. In the initial state that is
                // App_Upgrade, App_Env, App_Settings, so offset 262144 is App_Env's first byte.
                if (index < state.segments.size())
                    source = &state.segments[index].data;
                else
                    for (const auto& s : state.segments)
                        whole.insert (whole.end(), s.data.begin(), s.data.end());
                // A length above maxTransferSize is refused as out of range before anything is
                // copied.
                if (length > state.maxTransferSize || offset + length > source->size())
                    return fail (result::outOfRange);
                const auto begin = source->begin() + static_cast<std::ptrdiff_t> (offset);
                return ok (std::vector<std::uint8_t> (begin, begin + length));
            }
            case 6:
            {
                // Payload: segment index, offset, running checksum and bytes still to cover, 4
                // bytes each.
                if (tooShort (request, 16))
                    return fail (result::badRequest);
                auto* segment = find (state, request);
                const auto offset = read (request.payload, 4, 4);
                const auto crc = read (request.payload, 8, 4);
                const auto remaining = read (request.payload, 12, 4);
                if (segment == nullptr || offset > segment->data.size())
                    return fail (result::outOfRange);
                // One step covers at most crcStepSize bytes and never runs past the segment, so an
                // offset equal to the size covers 0 and returns the checksum unchanged. Example:
                // 3000 remaining from offset 0 with steps of 1024 covers 1024, and the reply's
                // value and count let the next request continue from offset 1024 with 1976
                // remaining.
                const auto covered =
                    std::min<std::size_t> ({ remaining, state.crcStepSize, segment->data.size() - offset });
                std::vector<std::uint8_t> data;
                write (data, 0, firmwareCrc (crc, segment->data.data() + offset, covered), 4);
                write (data, 4, static_cast<std::uint32_t> (covered), 4);
                return ok (std::move (data));
            }
            default:
                return fail (result::unknownCommand);
            }
        }

    private:
        static Segment* find (DeviceState& state, const Request& request)
        {
            const auto index = read (request.payload, 0, 4);
            return index < state.segments.size() ? &state.segments[index] : nullptr;
        }

        static std::uint8_t pollErase (Segment& segment)
        {
            // A segment that is not erasing, or that has no steps, reads 255 and erases nothing.
            if (! segment.erasing || segment.eraseSteps.empty())
                return 255;
            // The step index stops at the last entry, so the default steps read 0, 128, 255, then
            // 255 again.
            const auto step = std::min (segment.erasePolls, segment.eraseSteps.size() - 1);
            ++segment.erasePolls;
            const auto status = segment.eraseSteps[step];
            // The erase takes effect only on reading 255: the data turns to 0xFF and a run starts
            // at 0. Steps without a 255 never finish.
            if (status == 255)
            {
                std::ranges::fill (segment.data, std::uint8_t { 0xFF });
                segment.erasing = false;
                segment.programmedRun = 0;
            }
            return status;
        }
    };

    class ClockCategory : public CommandHandler
    {
    public:
        Reply handle (DeviceState& state, const Request& request) override
        {
            std::vector<std::uint8_t> data;
            switch (request.index)
            {
            // The rate is truncated to whole Hz (44100.7 reports 44100). The source id loses its
            // top bits, and two zero bytes end the 8-byte reply.
            case 2:
                // The clock word is the rate in Hz; the source id travels in 16 bits.
                write (data, 0, static_cast<std::uint32_t> (state.sampleRate), 4);
                write (data, 4, state.clockSource & 0xFFFFu, 2);
                write (data, 6, 0, 2);
                return ok (std::move (data));
            case 4:
                // Lock state as a 4-byte 1 or 0.
                write (data, 0, state.clockLocked ? 1u : 0u, 4);
                return ok (std::move (data));
            case 5:
                write (data, 0, state.clockAuxiliary, 4);
                return ok (std::move (data));
            default:
                return fail (result::unknownCommand);
            }
        }
    };
} // namespace

std::uint32_t firmwareCrc (std::uint32_t crc, const std::uint8_t* bytes, std::size_t length)
{
    // A bit-at-a-time reflected checksum with no final inversion, so a value returned for one step
    // continues directly in the next. 0u - (crc & 1u) is all ones when the low bit is set and zero
    // otherwise, which decides whether the constant is XORed in.
    for (std::size_t i = 0; i < length; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void registerSystemCommands (Emulator& emulator)
{
    // setHandler gives category 0 no support answer. Categories 5, 7 and 8 keep makeInitialState's
    // false and have no handler, so their commands answer unknownCommand.
    emulator.setHandler (0, std::make_shared<SystemCategory>(), false);
    emulator.setHandler (1, std::make_shared<MeterCategory>(), true);
    emulator.setHandler (2, std::make_shared<MixerCategory>(), true);
    emulator.setHandler (3, std::make_shared<RouterCategory>(), true);
    emulator.setHandler (4, std::make_shared<NvmCategory>(), true);
    // The clock lock is always answered; the category itself is not advertised.
    emulator.setHandler (6, std::make_shared<ClockCategory>(), false);
}

// State -------------------------------------------------------------------------------------------

std::uint32_t DeviceState::nvmSize() const
{
    std::size_t total = 0;
    for (const auto& s : segments)
        total += s.data.size();
    // The sum of the segment lengths, narrowed to 32 bits.
    return static_cast<std::uint32_t> (total);
}

int DeviceState::findSegment (const std::string& name) const
{
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i].name == name)
            return static_cast<int> (i);
    // The first match wins, and callers check for -1 before indexing.
    return -1;
}

std::string DeviceState::environmentText() const
{
    const auto i = findSegment ("App_Env");
    if (i < 0)
        return {};
    const auto& data = segments[static_cast<std::size_t> (i)].data;
    // The text ends at the first zero byte, or at the segment's end when there is none.
    const auto end = std::ranges::find (data, std::uint8_t { 0 });
    return std::string (data.begin(), end);
}

void DeviceState::setEnvironmentText (const std::string& text)
{
    const auto i = findSegment ("App_Env");
    if (i < 0)
        return;
    auto& data = segments[static_cast<std::size_t> (i)].data;
    // The segment is zeroed first and at most size - 1 bytes are copied, so a zero byte always
    // ends the text. The 1024-byte App_Env keeps at most 1023 characters, and longer text is cut.
    std::ranges::fill (data, std::uint8_t { 0 });
    std::copy_n (text.begin(), std::min (text.size(), data.size() - 1), data.begin());
}

DeviceState makeInitialState (Model model, std::uint32_t serialNumber, std::uint32_t maxTransferSize,
                              FirmwareVersion firmwareVersion, std::optional<FirmwareImage> upgradeImage)
{
    // Such an image would install after an erase alone, or never.
    if (upgradeImage && (upgradeImage->size == 0 || upgradeImage->size > upgradeSegmentSize))
        throw std::invalid_argument ("an upgrade image of " + std::to_string (upgradeImage->size) +
                                     " bytes cannot be written whole into a segment of " +
                                     std::to_string (upgradeSegmentSize) + " bytes");

    const bool two = model == Model::Two;
    DeviceState s;
    s.firmwareVersion = firmwareVersion;
    s.upgradeImage = upgradeImage;
    s.model = model;
    s.firmwareBuild = 1042;
    s.vendorId = vendorId;
    s.productId = productIdOf (model);
    s.serialNumber = serialNumber;
    s.maxTransferSize = maxTransferSize;
    // Categories 1 to 4 are advertised and 5 to 8 answer 0. The Emulator constructor then sets 1
    // to 4 and 6 again through setHandler.
    s.categories = { { 1, true },  { 2, true },  { 3, true },  { 4, true },
                     { 5, false }, { 6, false }, { 7, false }, { 8, false } };

    // Every meter starts at 0: 13 on the One, 18 on the Two.
    s.peaks.assign (peakCountOf (model), 0);

    s.mixerInputs = mixerInputCountOf (model);
    s.mixerOutputs = mixerOutputCountOf (model);
    // One: 8 × 8 = 64 coefficients; Two: 12 × 10 = 120; all start at 0.
    s.coefficients.assign (static_cast<std::size_t> (s.mixerInputs) * s.mixerOutputs, 0);

    // Buffer 0 holds the identity mapping 0..15 (One) or 0..23 (Two). Buffer 1 holds 8 zeros, and
    // buffer 2 stays empty.
    s.routes[0].resize (two ? 24 : 16);
    for (std::uint32_t i = 0; i < s.routes[0].size(); ++i)
        s.routes[0][i] = i;
    s.routes[1].assign (8, 0);
    s.routerFlags = 0x02; // buffer 1 has its own count, buffer 2 shares buffer 0's

    // App_Upgrade starts erased (all 0xFF) but with no run, so writes made before an erase can
    // never complete an image.
    s.segments.push_back ({ "App_Upgrade", std::vector<std::uint8_t> (upgradeSegmentSize, 0xFF) });
    s.segments.push_back ({ "App_Env", std::vector<std::uint8_t> (1024, 0) });
    s.segments.push_back ({ "App_Settings", std::vector<std::uint8_t> (4 * 1024, 0) });
    // For serial 42 on a One this gives serial_str=KLM1-42 and model=Kalmora One, each ending in a
    // newline.
    s.setEnvironmentText (std::string ("serial_str=") + (two ? "KLM2-" : "KLM1-") + std::to_string (serialNumber) +
                          "\nmodel=" + (two ? "Kalmora Two" : "Kalmora One") + "\n");
    return s;
}

} // namespace kalmora::emulator
