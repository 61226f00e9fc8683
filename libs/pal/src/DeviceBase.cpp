/*
 * Implements the transport-independent part of a device. Every request goes through send, which
 * wraps the transport's dcpCommand, zeroes the response buffer and caps the reported length.
 * initialise may run once. It checks the transfer size, asks which command categories the device
 * supports, and caches the system, router, mixer, meter and non-volatile memory descriptions that
 * the later getters read at fixed offsets. Router, mixer, meter and memory operations split their
 * ranges into chunks that fit the transfer size, and memory operations report percentages to the
 * delegate unless a serial number read has suppressed them. shutdown tells the delegate to unmount
 * at most once.
 */
#include "pal/DeviceBase.h"

#include "pal/LittleEndian.h"
#include "pal/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace Pal
{

// Names used only in log messages, indexed by the category number itself, as readCategorySupport
// does.
const char* const dcp_category_name[9] = { "System",   "Peak",      "Mixer",     "Router",  "NVM",
                                           "DD2 Name", "DD2 Clock", "DD2 Audio", "DD2 MIDI" };

namespace
{
    // Answer of getSegmentIndex when no record has the requested name.
    constexpr std::uint32_t noSegment = 0xFFFFFFFF;

    using le::get16;
    using le::get32;
    using le::put16;
    using le::put32;
    namespace command = dcp::command;

    // Integer percentage, rounded down: 3 of 4 gives 75. An empty total counts as finished (100),
    // so a zero-length transfer never divides by zero.
    std::uint32_t percentOf (std::uint64_t done, std::uint64_t total)
    {
        return total == 0 ? 100u : static_cast<std::uint32_t> (done * 100 / total);
    }

    // Built at compile time for the table-driven, bit-reflected CRC: each entry is its index
    // shifted through eight rounds, XOR-ing the constant whenever the low bit is set.
    constexpr std::array<std::uint32_t, 256> crc32Lookup = []
    {
        std::array<std::uint32_t, 256> table {};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            auto c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return table;
    }();

    // Scales a float gain to the device's signed 16-bit coefficient. With a scale of 32768, the
    // value 0.5 gives 16384, and 1.0 gives 32768, which is clamped to 32767. NaN maps to 0,
    // because casting it would be undefined.
    std::int16_t toCoefficient (float value, double scale)
    {
        const auto scaled = static_cast<double> (value) * scale;
        if (std::isnan (scaled))
            return 0;
        return static_cast<std::int16_t> (std::clamp (scaled, -32768.0, 32767.0));
    }

    // The sum is taken in 64 bits so it cannot wrap. First 0xFFF0 with count 0x20 gives 0x10010
    // and throws, which keeps every index sent within the requests' 16-bit start field.
    void requireRange (std::uint32_t first, std::uint32_t count, const char* what)
    {
        if (static_cast<std::uint64_t> (first) + count > 0x10000)
            throw std::out_of_range (std::string (what) + " out of range");
    }
} // namespace

DeviceBase::DeviceBase()
    : DeviceBase (Timing {})
{
}

DeviceBase::DeviceBase (Timing t)
    : timing (t)
{
}

DeviceBase::~DeviceBase() = default;

// Continues from the given checksum with no initial or final inversion, so calls over consecutive
// spans give the checksum of the whole. The memory functions start from 0.
std::uint32_t DeviceBase::crc32 (std::uint32_t checksum, std::span<const std::uint8_t> bytes)
{
    for (auto byte : bytes)
        checksum = (checksum >> 8) ^ crc32Lookup[(checksum ^ byte) & 0xFF];
    return checksum;
}

// `length` carries the response capacity in and the transport's reported byte count out. The
// result is passed back unchanged, so callers decide whether a failure matters.
DeviceBase::Reply DeviceBase::send (dcp::Command c, std::span<const std::uint8_t> request,
                                    std::span<std::uint8_t> response)
{
    // Zeroed first, so any bytes the transport does not write read as zero, whether the request
    // fails or is short.
    std::ranges::fill (response, std::uint8_t { 0 });
    std::size_t length = response.size();
    const auto result = dcpCommand (c.category, c.index, request.empty() ? nullptr : request.data(), request.size(),
                                    response.empty() ? nullptr : response.data(), &length);

    // A transport that reports more than fits is not believed; nothing past the capacity is read.
    const auto received = std::min (length, response.size());
    // If the capacity is 256 and the transport reports 300, `received` is 256. If it reports 10,
    // bytes 10 to 255 are zeroed again.
    std::fill (response.begin() + static_cast<std::ptrdiff_t> (received), response.end(), std::uint8_t { 0 });
    return { result, received };
}

// Queried afresh by every chunked operation. A size outside the allowed range throws before any
// request is built, so chunk arithmetic such as size / 4 - 1 never sees a value below the minimum.
std::uint32_t DeviceBase::checkedTransferSize()
{
    const auto size = maxTransferSize();
    if (size < minTransferSize || size > maxTransferSizeLimit)
        throw std::runtime_error ("Invalid maximum transfer size: " + std::to_string (size));
    return size;
}

// Atomic, so the owner can swap the delegate while another thread reports progress or mounts.
void DeviceBase::setDelegate (DeviceDelegate* d)
{
    currentDelegate.store (d);
}

// Categories that were never asked, or whose question failed, count as unsupported.
bool DeviceBase::supportsDcpCategory (std::uint16_t category)
{
    const auto it = categorySupport.find (category);
    return it != categorySupport.end() && it->second;
}

std::int32_t DeviceBase::resetDevice()
{
    return send (command::reset, {}, {}).result;
}

// Fixed offsets into the system information. initialise rejects a reply shorter than the buffer,
// so these reads stay inside valid data once initialise has run.
std::uint16_t DeviceBase::getFirmwareBuild()
{
    return get16 (systemInfo.data() + 8);
}

std::uint32_t DeviceBase::getProductId()
{
    return get32 (systemInfo.data() + 52);
}

std::uint32_t DeviceBase::getVendorId()
{
    return get32 (systemInfo.data() + 48);
}

// Default for transports without sample rate control. The clock and lock queries below throw in
// the same way.
bool DeviceBase::canSampleRate (std::uint32_t)
{
    throw std::runtime_error ("Sample rate not implemented");
}

void DeviceBase::setSampleRate (std::uint32_t)
{
    throw std::runtime_error ("Sample rate not implemented");
}

std::uint32_t DeviceBase::getSampleRate()
{
    throw std::runtime_error ("Sample rate not implemented");
}

void DeviceBase::setClockSource (std::uint32_t)
{
    throw std::runtime_error ("Clock source not supported");
}

std::uint32_t DeviceBase::getClockSource()
{
    throw std::runtime_error ("Clock source not supported");
}

bool DeviceBase::isClockLocked()
{
    throw std::runtime_error ("Clock lock not supported");
}

// Router ------------------------------------------------------------------------------------------

bool DeviceBase::routerIsSupported()
{
    return supportsDcpCategory (dcp::category::router);
}

void DeviceBase::requireRouter()
{
    if (! routerIsSupported())
        throw std::runtime_error ("Routing not supported by this device");
}

// Flag bit 0x02 gives buffer 1 its own count at offset 2, and bit 0x04 gives buffer 2 its own
// count at offset 4. Without its flag, a buffer reports buffer 0's count.
std::uint16_t DeviceBase::numRoutes (DCP_ROUTER_BUFFER buffer)
{
    requireRouter();
    const auto flags = routerCapabilities[8];
    const auto count0 = get16 (routerCapabilities.data());
    switch (buffer)
    {
    case DCP_ROUTER_BUFFER_0:
        return count0;
    case DCP_ROUTER_BUFFER_1:
        return (flags & 0x02) != 0 ? get16 (routerCapabilities.data() + 2) : count0;
    case DCP_ROUTER_BUFFER_2:
        return (flags & 0x04) != 0 ? get16 (routerCapabilities.data() + 4) : count0;
    }
    return 0;
}

// Each request is {first as 16 bits, count byte, buffer byte}. The reply must hold exactly four
// bytes per entry, or the whole read throws. Entries filled before the throw stay written.
void DeviceBase::getRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t first, std::uint32_t* entries, std::uint32_t count)
{
    requireRouter();
    requireRange (first, count, "Router entries");
    // At most 128 entries per request, so the count fits its byte. A transfer size of 256 gives 64
    // entries, and 1024 gives 128.
    const auto chunkSize = std::min<std::uint32_t> (checkedTransferSize() / 4, 128);
    std::vector<std::uint8_t> response (chunkSize * 4);
    std::uint32_t done = 0;

    while (done < count)
    {
        const auto n = std::min (count - done, chunkSize);
        std::array<std::uint8_t, 4> request {};
        put16 (request.data(), first);
        request[2] = static_cast<std::uint8_t> (n);
        request[3] = static_cast<std::uint8_t> (buffer);

        const auto reply = send (command::readRouter, request, std::span (response.data(), n * 4));
        if (reply.result != 0 || reply.received != n * 4)
            throw std::runtime_error ("Didn't receive correct number of routes");

        for (std::uint32_t i = 0; i < n; ++i)
            entries[done + i] = get32 (response.data() + 4 * i);

        first += n;
        done += n;
    }
}

// A request is a 4-byte header {first, buffer, 0} followed by the entries. The device's answer to
// each chunk is not checked.
void DeviceBase::setRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t first, const std::uint32_t* entries,
                            std::uint32_t count)
{
    requireRouter();
    requireRange (first, count, "Router entries");
    const auto size = checkedTransferSize();
    // One slot goes to the header. A transfer size of 512 carries 127 entries per request.
    const auto chunkSize = size / 4 - 1;
    // Rounded up to whole 4-byte words so the last entry of a full chunk fits. A size of 510 gives
    // a 512-byte buffer.
    std::vector<std::uint8_t> request ((size + 3) / 4 * 4);
    std::uint32_t done = 0;

    while (done < count)
    {
        const auto n = std::min (count - done, chunkSize);
        put16 (request.data(), first);
        request[2] = static_cast<std::uint8_t> (buffer);
        request[3] = 0;
        for (std::uint32_t i = 0; i < n; ++i)
            put32 (request.data() + 4 + 4 * i, entries[done + i]);

        send (command::writeRouter, std::span (request.data(), 4 + 4 * n), {});
        first += n;
        done += n;
    }
}

// Mixer -------------------------------------------------------------------------------------------

bool DeviceBase::mixerIsSupported()
{
    return supportsDcpCategory (dcp::category::mixer);
}

std::uint8_t DeviceBase::numMixerOutputs()
{
    return mixerCapabilities[0];
}

std::uint8_t DeviceBase::numMixerInputs()
{
    return mixerCapabilities[1];
}

std::uint8_t DeviceBase::mixerBitResolution()
{
    return mixerCapabilities[2];
}

// Capability byte 4, bit 0x04.
bool DeviceBase::mixerIsSigned()
{
    return (mixerCapabilities[4] & 0x04) != 0;
}

// The low five bits of capability byte 3 are the shift of unity gain. A shift of 15 gives 32768.
// The same shift scales coefficients in both directions.
std::uint32_t DeviceBase::mixerUnityGainCoeff()
{
    return 1u << (mixerCapabilities[3] & 0x1F);
}

// Also rejects a mixer with no inputs or outputs, because the position arithmetic divides by the
// input count.
void DeviceBase::requireMixer()
{
    if (! mixerIsSupported())
        throw std::runtime_error ("Mixing not supported by this device");
    if (numMixerInputs() == 0 || numMixerOutputs() == 0)
        throw std::runtime_error ("Device reported a mixer without inputs or outputs");
}

namespace
{
    // Coefficients run output by output, `inputs` to each. The count may reach from the start
    // position to the last coefficient. With 8 inputs and 4 outputs, starting at input 3 of output
    // 2, it may be at most (4 - 2) * 8 - 3 = 13.
    void requireMixerRange (std::uint32_t firstInput, std::uint32_t firstOutput, std::uint32_t count,
                            std::uint32_t inputs, std::uint32_t outputs)
    {
        if (firstInput >= inputs || firstOutput >= outputs || count > (outputs - firstOutput) * inputs - firstInput)
            throw std::out_of_range ("Mixer coefficients out of range");
    }
} // namespace

// Each request is {output, input} followed by 16-bit coefficients. A run may cross into later
// outputs, and the start position advances per chunk. Zero coefficients sends nothing.
void DeviceBase::setMixerCoeffs (std::uint32_t input, std::uint32_t output, const float* values, std::uint32_t count)
{
    requireMixer();
    if (count == 0)
        return;
    const std::uint32_t inputs = numMixerInputs();
    requireMixerRange (input, output, count, inputs, numMixerOutputs());

    const auto size = checkedTransferSize();
    // The 2-byte header takes one coefficient slot. A transfer size of 64 carries 31 coefficients.
    const auto chunkSize = size / 2 - 1;
    // 2 to the power of the unity shift, so a gain of 1.0 becomes the unity coefficient before
    // clamping.
    const auto scale = std::ldexp (1.0, mixerCapabilities[3] & 0x1F);
    std::vector<std::uint8_t> request ((size + 3) / 4 * 4);
    std::uint32_t done = 0;

    while (done < count)
    {
        const auto n = std::min (count - done, chunkSize);
        request[0] = static_cast<std::uint8_t> (output);
        request[1] = static_cast<std::uint8_t> (input);
        for (std::uint32_t i = 0; i < n; ++i)
            put16 (request.data() + 2 + 2 * i, static_cast<std::uint16_t> (toCoefficient (values[done + i], scale)));

        send (command::writeMixer, std::span (request.data(), 2 + 2 * n), {});
        // Moves the start past the chunk and carries whole rows into the output. From input 6 with
        // 5 coefficients and 8 inputs, the next chunk starts at output + 1, input 3.
        output += (input + n) / inputs;
        input = (input + n) % inputs;
        done += n;
    }
}

// Requests {output, input, 16-bit count}. A chunk the device refuses leaves its values untouched,
// and a short reply fills only what arrived. Neither case throws.
void DeviceBase::getMixerCoeffs (std::uint32_t input, std::uint32_t output, float* values, std::uint32_t count)
{
    requireMixer();
    if (count == 0)
        return;
    const std::uint32_t inputs = numMixerInputs();
    requireMixerRange (input, output, count, inputs, numMixerOutputs());

    // Rounded down to an even byte count so each chunk holds whole 16-bit coefficients.
    const auto size = checkedTransferSize() & ~1u;
    const auto chunkSize = size / 2;
    // The inverse scale: the unity coefficient reads back as 1.0.
    const auto scale = std::ldexp (1.0, -(mixerCapabilities[3] & 0x1F));
    std::vector<std::uint8_t> response (size);
    std::uint32_t done = 0;

    while (done < count)
    {
        const auto n = std::min (count - done, chunkSize);
        std::array<std::uint8_t, 4> request {};
        request[0] = static_cast<std::uint8_t> (output);
        request[1] = static_cast<std::uint8_t> (input);
        put16 (request.data() + 2, n);

        const auto reply = send (command::readMixer, request, std::span (response.data(), 2 * n));
        if (reply.result == 0)
            for (std::uint32_t i = 0; i < reply.received / 2; ++i)
                values[done + i] =
                    static_cast<float> (static_cast<std::int16_t> (get16 (response.data() + 2 * i)) * scale);

        output += (input + n) / inputs;
        input = (input + n) % inputs;
        done += n;
    }
}

// Meters ------------------------------------------------------------------------------------------

bool DeviceBase::peakIsSupported()
{
    return supportsDcpCategory (dcp::category::peak);
}

std::uint16_t DeviceBase::numPeaks()
{
    return get16 (meterCapabilities.data());
}

std::uint8_t DeviceBase::peakBitResolution()
{
    return meterCapabilities[2];
}

// Requests {first, count, clear flag} in chunks of a quarter of the transfer size. Values of
// refused or short chunks are left as they were.
void DeviceBase::getPeaks (std::uint32_t first, std::uint32_t* values, std::uint32_t count, bool clear)
{
    requireRange (first, count, "Meters");
    const auto chunkSize = checkedTransferSize() / 4;
    std::vector<std::uint8_t> response (chunkSize * 4);
    std::uint32_t done = 0;

    while (done < count)
    {
        const auto n = std::min (count - done, chunkSize);
        // The clear flag is sent only with the final chunk, so all meters in the range are read
        // before the device is asked to clear them.
        const bool last = done + n == count;
        std::array<std::uint8_t, 8> request {};
        put16 (request.data(), first);
        put16 (request.data() + 2, n);
        put32 (request.data() + 4, clear && last ? 1u : 0u);

        const auto reply = send (command::readMeters, request, std::span (response.data(), 4 * n));
        if (reply.result == 0)
            for (std::uint32_t i = 0; i < reply.received / 4; ++i)
                values[done + i] = get32 (response.data() + 4 * i);

        first += n;
        done += n;
    }
}

// Non-volatile memory -----------------------------------------------------------------------------

bool DeviceBase::isNvmSupported()
{
    return supportsDcpCategory (dcp::category::nvm);
}

void DeviceBase::requireNvm()
{
    if (! isNvmSupported())
        throw std::runtime_error ("NVM not supported for this device");
}

std::uint32_t DeviceBase::nvmSize()
{
    return get32 (nvmCapabilities.data());
}

std::uint32_t DeviceBase::numNvmSegments()
{
    // The records that were read, never more: the reported count may be larger.
    return static_cast<std::uint32_t> (segmentRecords.size());
}

// Checks the index against the records that were actually read. The erase and checksum paths call
// it only for this check.
const tcat::DCP_NVM_INFO_OUT& DeviceBase::segment (std::uint32_t index) const
{
    if (index >= segmentRecords.size())
        throw std::out_of_range ("NVM segment index out of range: " + std::to_string (index));
    return segmentRecords[index];
}

std::uint32_t DeviceBase::getSegmentIndex (const std::string& name)
{
    requireNvm();
    for (std::uint32_t i = 0; i < segmentRecords.size(); ++i)
    {
        const auto& record = segmentRecords[i];
        // Record names are compared up to their zero byte or the array's end, whichever comes
        // first. The first match wins.
        if (std::string_view (record.name, strnlen (record.name, sizeof (record.name))) == name)
            return i;
    }
    return noSegment;
}

std::string DeviceBase::getSegmentName (std::uint32_t index)
{
    const auto& record = segment (index);
    return std::string (record.name, strnlen (record.name, sizeof (record.name)));
}

std::uint32_t DeviceBase::getSegmentSize (std::uint32_t index)
{
    return segment (index).size;
}

// Suppressed while getSerialNumber reads memory, so the delegate sees no progress for that
// internal read.
void DeviceBase::reportProgress (std::uint32_t percent, DeviceDelegate::FirmwareOperation operation)
{
    if (progressSuppressed.load())
        return;
    if (auto* d = delegate())
        d->firmwareProgress (percent, operation);
}

// The same 8-byte request {index, zeros} starts the erase and then polls its progress. The device
// answers the polls with one status byte, where 255 means finished.
void DeviceBase::eraseNvmSegment (std::uint32_t index)
{
    requireNvm();
    segment (index);

    reportProgress (0, DeviceDelegate::Erase);
    std::array<std::uint8_t, 8> request {};
    put32 (request.data(), index);
    if (const auto started = send (command::startErase, request, {}).result; started != dcp::result::success)
        throw std::runtime_error ("NVM erase of segment " + std::to_string (index) +
                                  " refused: " + dcp::result::describe (started));

    // Bounded by time, not by a number of polls: one poll of a device that does not answer takes long.
    const auto deadline = std::chrono::steady_clock::now() + timing.eraseTimeout;
    // Kept across polls. A refused or short poll reports the last known status again instead of
    // dropping to zero.
    std::uint8_t status = 0;
    for (;;)
    {
        std::array<std::uint8_t, 1> response {};
        const auto reply = send (command::eraseProgress, request, response);
        // A device that is gone or does not answer will not finish; a refusal of its own may pass.
        if (dcp::result::isTransportFailure (reply.result))
            throw std::runtime_error ("NVM erase of segment " + std::to_string (index) +
                                      " stopped: " + dcp::result::describe (reply.result));
        if (reply.result == dcp::result::success && reply.received == 1)
            status = response[0];

        // Maps status 0 to 255 onto 0 to 99, keeping 100 for the end. A status of 128 reports 49.
        reportProgress (status * 99u / 255u, DeviceDelegate::Erase);
        if (status == 255)
            break;
        // Checked after the finish test, so an erase that completes on the poll that crosses the
        // deadline still succeeds.
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error ("Timeout waiting for NVM erase");
        std::this_thread::sleep_for (timing.nvmPollInterval);
    }

    reportProgress (100, DeviceDelegate::Erase);
}

// Sends the data in chunks, each headed by {index, offset, four zero bytes}. With `verify`, it
// then compares the device's own checksum of the programmed range against one computed locally.
void DeviceBase::programNvmSegment (std::uint32_t index, const std::uint8_t* data, std::uint32_t length, bool verify)
{
    requireNvm();
    const auto capacity = segment (index).size;
    if (length > 0 && data == nullptr)
        throw std::invalid_argument ("No data to program");
    // The device would refuse the chunks past the end; nothing is sent instead.
    if (length > capacity)
        throw std::out_of_range ("NVM data of " + std::to_string (length) + " bytes does not fit segment " +
                                 std::to_string (index) + " of " + std::to_string (capacity) + " bytes");

    // Computed before sending, from the caller's bytes, starting at 0 as calculateNvmCrc32 does,
    // so the two can be compared.
    const auto checksum = verify ? crc32 (0, std::span (data, length)) : 0u;
    const auto size = checkedTransferSize();
    std::vector<std::uint8_t> request (size);
    // The index goes in once; bytes 8 to 11 stay zero from construction, and only the offset
    // changes per chunk.
    put32 (request.data(), index);

    reportProgress (0, DeviceDelegate::Program);
    std::uint32_t offset = 0;
    while (offset < length)
    {
        // Twelve header bytes per request. A transfer size of 256 carries 244 data bytes.
        const auto n = std::min (length - offset, size - 12);
        put32 (request.data() + 4, offset);
        std::memcpy (request.data() + 12, data + offset, n);
        // A chunk the device did not take leaves a hole; the rest is not sent.
        if (const auto result = send (command::programChunk, std::span (request.data(), 12 + n), {}).result;
            result != dcp::result::success)
            throw std::runtime_error ("NVM program of segment " + std::to_string (index) + " refused at offset " +
                                      std::to_string (offset) + ": " + dcp::result::describe (result));
        // Reports the offset at the start of the chunk just sent, so the percentage stays below
        // 100 until the explicit final report.
        reportProgress (percentOf (offset, length), DeviceDelegate::Program);
        offset += n;
    }
    reportProgress (100, DeviceDelegate::Program);

    if (verify && calculateNvmCrc32 (index, length) != checksum)
        throw std::runtime_error ("Device CRC doesn't match");
}

// The device computes the checksum in steps. Each request carries {index, offset, running
// checksum, bytes remaining}, and the reply gives the new checksum and how many bytes the step
// covered. A length of 1000 might take steps of 600 and 400. A length of 0 sends nothing and
// returns 0.
std::uint32_t DeviceBase::calculateNvmCrc32 (std::uint32_t index, std::uint32_t length)
{
    requireNvm();
    segment (index);

    reportProgress (0, DeviceDelegate::Verify);
    std::uint32_t offset = 0;
    std::uint32_t checksum = 0;
    std::uint32_t remaining = length;

    while (remaining != 0)
    {
        std::array<std::uint8_t, 16> request {};
        put32 (request.data(), index);
        put32 (request.data() + 4, offset);
        put32 (request.data() + 8, checksum);
        put32 (request.data() + 12, remaining);

        std::array<std::uint8_t, 8> response {};
        const auto reply = send (command::checksumStep, request, response);
        // Read even when the reply is short; the received check below rejects that case.
        const auto covered = get32 (response.data() + 4);
        // A step that covers nothing would never end.
        if (reply.received < 8 || covered > remaining || covered == 0)
            throw std::runtime_error ("Device returned invalid CRC32 size");

        checksum = get32 (response.data());
        remaining -= covered;
        offset += covered;
        reportProgress (percentOf (offset, length), DeviceDelegate::Verify);
    }

    reportProgress (100, DeviceDelegate::Verify);
    return checksum;
}

// Reads a segment, capped by a non-zero `maximumLength` that is no larger than the segment. An
// index with no record reads the whole memory size. Failed chunks leave zeros, and the total check
// throws afterwards.
std::uint32_t DeviceBase::downloadNvm (std::vector<std::uint8_t>& bytes, std::uint32_t index,
                                       std::uint32_t maximumLength)
{
    requireNvm();

    std::uint32_t size = nvmSize();
    if (index < segmentRecords.size())
    {
        size = segmentRecords[index].size;
        // A segment of 4096 bytes with a maximum of 75 reads 75. A maximum of 0, or one above
        // 4096, reads 4096.
        if (maximumLength != 0 && maximumLength <= size)
            size = maximumLength;
    }

    // Bounds the allocation below by the device's memory size and the fixed limit.
    if (size > std::min (nvmSize(), maxNvmSize))
        throw std::runtime_error ("Device reported an invalid NVM size: " + std::to_string (size));

    bytes.assign (size, 0);
    const auto transferSize = checkedTransferSize();
    std::vector<std::uint8_t> response (transferSize);

    reportProgress (0, DeviceDelegate::Download);
    std::uint32_t offset = 0;
    std::uint64_t total = 0;
    while (offset < size)
    {
        const auto n = std::min (size - offset, transferSize);
        std::array<std::uint8_t, 12> request {};
        put32 (request.data(), index);
        put32 (request.data() + 4, offset);
        put32 (request.data() + 8, n);

        const auto reply = send (command::readChunk, request, std::span (response.data(), n));
        // `received` never exceeds the capacity n, because send caps it, so the copy stays within
        // `bytes`.
        if (reply.result == 0)
        {
            std::memcpy (bytes.data() + offset, response.data(), reply.received);
            total += reply.received;
        }
        offset += n;
        reportProgress (percentOf (offset, size), DeviceDelegate::Download);
    }
    reportProgress (100, DeviceDelegate::Download);

    // Any refused or short chunk makes the sum fall below the expected size.
    if (total != size)
        throw std::runtime_error ("Received incorrect amount of data");
    return size;
}

// Serial number -----------------------------------------------------------------------------------

std::string DeviceBase::getSerialNumber()
{
    // The first call fills the cache, and later calls return it without talking to the device.
    std::lock_guard lock (serialMutex);
    if (! serialNumber.empty())
        return serialNumber;

    // The fallback is the decimal form of the system information word at offset 72. It is cached
    // before the memory read, so a read that throws leaves this value for later calls.
    serialNumber = std::to_string (get32 (systemInfo.data() + 72));
    if (! isNvmSupported())
        return serialNumber;

    std::vector<std::uint8_t> bytes;
    {
        // No progress for this read. A flag, not a delegate swap: the owner may change the delegate meanwhile.
        progressSuppressed.store (true);
        // Clears the flag on every exit from the block, including when downloadNvm throws.
        struct Restore
        {
            std::atomic<bool>& flag;
            ~Restore() { flag.store (false); }
        } restore { progressSuppressed };

        constexpr std::uint32_t maximum = 11 + 64;
        // 75 bytes are enough for either prefix followed by up to 64 characters.
        downloadNvm (bytes, getSegmentIndex ("App_Env"), maximum);
    }

    const std::string_view text (reinterpret_cast<const char*> (bytes.data()), bytes.size());
    // Only a prefix at the very start of the segment counts, tried in this order.
    // "SERIAL_NO=A1B2\n..." yields "A1B2". If the text has neither a line feed nor a zero byte,
    // everything after the prefix is taken.
    for (std::string_view prefix : { std::string_view ("serial_str="), std::string_view ("SERIAL_NO=") })
    {
        if (text.starts_with (prefix))
        {
            auto rest = text.substr (prefix.size());
            // The line ends at a line feed; the text itself ends at its zero byte.
            rest = rest.substr (0, rest.find_first_of (std::string_view ("\n\0", 2)));
            serialNumber = std::string (rest);
            break;
        }
    }
    return serialNumber;
}

// Pass-through, buffer sizes and lifecycle --------------------------------------------------------

std::int32_t DeviceBase::vendorDcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                           std::size_t dataLength, void* response, std::size_t* responseLength)
{
    // Unlike send, this passes buffers and lengths through as given, with no zeroing or capping.
    return dcpCommand (category, index, data, dataLength, response, responseLength);
}

// Defaults for transports without adjustable buffers. getBufferSize answers 0, and setBufferSize
// ignores its argument.
std::uint32_t DeviceBase::getMinBufferSize()
{
    return 32;
}

std::uint32_t DeviceBase::getMaxBufferSize()
{
    return 2048;
}

std::uint32_t DeviceBase::getBufferSize()
{
    return 0;
}

void DeviceBase::setBufferSize (std::uint32_t) {}

bool DeviceBase::notifyUpdates()
{
    return false;
}

void DeviceBase::onDcpNotification (std::uint32_t) {}

void DeviceBase::flushDcp()
{
    PAL_VRB ("DeviceBase::flushDcp()");
    // The result is ignored.
    send (command::flush, {}, {});
}

// Asks once for each standard category from 1 upward. A failure or exception marks that category
// unsupported and moves on, so one bad answer does not stop initialisation.
void DeviceBase::readCategorySupport()
{
    for (std::uint16_t category = 1; category <= dcp::category::lastStandard; ++category)
    {
        try
        {
            std::array<std::uint8_t, 2> request {};
            put16 (request.data(), category);
            std::array<std::uint8_t, 1> response {};
            const auto reply = send (command::categorySupported, request, response);
            categorySupport[category] = reply.result == 0 && response[0] != 0;
        }
        catch (const std::exception& e)
        {
            categorySupport[category] = false;
            PAL_ERR ("Error requesting whether device supports %s: %s", dcp_category_name[category], e.what());
        }
    }
}

// Clears the old description first, so an unsupported or failed read leaves no segments and a zero
// size.
void DeviceBase::readNvmCapabilities()
{
    nvmCapabilities.fill (0);
    segmentRecords.clear();
    if (! isNvmSupported())
        return;

    if (send (command::nvmCapabilities, {}, nvmCapabilities).result != 0)
        return;

    const auto reported = get32 (nvmCapabilities.data() + 4);
    // Caps how many records are requested, whatever count the device reports.
    const auto count = std::min (reported, maxNvmSegments);
    if (count < reported)
        PAL_WRN ("Device reports %u NVM segments, reading the first %u", reported, count);

    segmentRecords.reserve (count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::array<std::uint8_t, 4> request {};
        put32 (request.data(), i);
        std::array<std::uint8_t, sizeof (tcat::DCP_NVM_INFO_OUT)> response {};
        // Only segments the device describes become records; the count alone is not trusted.
        if (send (command::segmentInformation, request, response).result != 0)
        {
            PAL_WRN ("Device reports %u NVM segments but describes only %u", reported, i);
            break;
        }

        auto& record = segmentRecords.emplace_back();
        record.size = get32 (response.data());
        record.reserved = get32 (response.data() + 4);
        std::memcpy (record.name, response.data() + 8, sizeof (record.name));
        // Forces termination so name comparisons and copies stop inside the record.
        record.name[sizeof (record.name) - 1] = 0;
    }
}

// State goes 0 to 1 while initialising, then to 2. A throw leaves it at 1, so a later call throws
// as a re-initialisation.
void DeviceBase::initialise()
{
    PAL_VRB ("++ DeviceBase::initialise()");

    int expected = 0;
    if (! state.compare_exchange_strong (expected, 1))
        throw std::runtime_error ("Trying to re-initialise a device");

    // Fails early on a bad transfer size, before any chunked request.
    checkedTransferSize();
    // Must come before the capability reads, which are each gated on the category support found
    // here.
    readCategorySupport();

    const auto info = send (command::systemInformation, {}, systemInfo);
    if (info.result != 0)
        throw std::runtime_error ("Error getting system info: " + std::to_string (info.result));
    // The getters read fixed offsets, so a short reply is rejected rather than read as zeros.
    if (info.received < systemInfo.size())
        throw std::runtime_error ("System info too short: " + std::to_string (info.received) + " bytes");

    // A router capability failure is fatal. The mixer and meter capability results below are not
    // checked.
    if (routerIsSupported())
    {
        const auto router = send (command::routerCapabilities, {}, routerCapabilities);
        if (router.result != 0)
            throw std::runtime_error ("Error getting router capabilities: " + std::to_string (router.result));
    }

    if (mixerIsSupported())
        send (command::mixerCapabilities, {}, mixerCapabilities);

    if (peakIsSupported())
        send (command::meterCapabilities, {}, meterCapabilities);

    readNvmCapabilities();

    // The delegate is told to mount only after every description is cached, and before the state
    // says initialised.
    if (auto* d = delegate())
        d->mount();

    state = 2;
    PAL_VRB ("-- DeviceBase::initialise()");
}

// The exchange lets only the first call reach the delegate. A device shut down without initialise
// also unmounts once.
void DeviceBase::shutdown()
{
    PAL_VRB ("++ DeviceBase::shutdown()");
    if (state.exchange (3) != 3)
        if (auto* d = delegate())
            d->unmount();
    PAL_VRB ("-- DeviceBase::shutdown()");
}

} // namespace Pal
