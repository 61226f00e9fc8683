/*
 * Adapts a Pal::Device to app-space access. Reads, writes and device messages are each built by
 * the commands helpers and sent as vendor DCP commands in the app-space category. Any nonzero
 * status or short read becomes an error result. Long ranges are split into chunks no longer than
 * the command's read or write limit.
 */
#include "apx/PalDeviceWrapper.h"

#include "apx/Commands.h"

#include <string>

namespace apx
{

namespace
{
    std::string describe (juce::Range<std::uint64_t> range)
    {
        // Formats the range as half-open for error messages, e.g. [16, 48).
        return "[" + std::to_string (range.getStart()) + ", " + std::to_string (range.getEnd()) + ")";
    }
} // namespace

PalDeviceWrapper::PalDeviceWrapper (Pal::Device& d, metadata::Metadata m)
    : device (d)
    , metadata (std::move (m))
{
}

metadata::Metadata PalDeviceWrapper::getMetadata() const
{
    return metadata;
}

ada::Result<appspace::Slice> PalDeviceWrapper::getAppSpace (juce::Range<std::uint64_t> range) const
{
    // The block is zero-initialised and sized to the whole range up front, and each chunk is
    // received straight into its place.
    appspace::Slice slice { range.getStart(), juce::MemoryBlock (static_cast<std::size_t> (range.getLength()), true) };
    auto* bytes = static_cast<std::uint8_t*> (slice.bytes.getData());

    for (std::uint64_t done = 0; done < range.getLength();)
    {
        // Each request covers at most maxReadLength bytes, so a range two and a half times that
        // limit takes three requests, the last one half a limit long.
        const auto length = std::min<std::uint64_t> (commands::maxReadLength, range.getLength() - done);
        const auto request = commands::makeReadRequest (static_cast<std::uint32_t> (range.getStart() + done),
                                                        static_cast<std::uint32_t> (length));
        // Holds the buffer capacity on entry and the received count on return. A short answer
        // fails the whole read, so a partly read slice is never returned.
        std::size_t received = static_cast<std::size_t> (length);
        const auto result = device.vendorDcpCommand (commands::appSpaceCategory, commands::readAppSpace, request.data(),
                                                     request.size(), bytes + done, &received);
        if (result != 0 || received != length)
            return ada::result::error ("Could not read the app space at " + describe (range));
        done += length;
    }

    return slice;
}

ada::Result<void> PalDeviceWrapper::setAppSpace (const appspace::Slice& slice)
{
    const auto* bytes = static_cast<const std::uint8_t*> (slice.bytes.getData());
    const auto size = slice.bytes.getSize();

    for (std::size_t done = 0; done < size;)
    {
        // Writes are chunked by maxWriteLength, and each record carries its own absolute offset,
        // slice.offset + done.
        const auto length = std::min (commands::maxWriteLength, size - done);
        const auto record = commands::makeWriteRecord (slice.offset + done, bytes + done, length);
        if (device.vendorDcpCommand (commands::appSpaceCategory, commands::writeAppSpace, record.bytes.data(),
                                     record.length, nullptr, nullptr) != 0)
            return ada::result::error ("Could not write the app space at " + describe (slice.range()));
        done += length;
    }

    return {};
}

ada::Result<void> PalDeviceWrapper::notify (appspace::NotificationToDevice message)
{
    // Message 0 counts as nothing to send and succeeds without touching the device.
    if (message == 0)
        return {};

    const auto bytes = commands::makeMessage (message);
    if (device.vendorDcpCommand (commands::appSpaceCategory, commands::messageToDevice, bytes.data(), bytes.size(),
                                 nullptr, nullptr) != 0)
        return ada::result::error ("Could not send message " + std::to_string (message) + " to the device");
    return {};
}

} // namespace apx
