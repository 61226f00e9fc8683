/*
 * Wraps a device's NVM segments, found by name, in erase, program and download operations, plus a
 * device reset. Device exceptions are logged and turned into error results. Each segment operation
 * first resolves the name to an index and fails if the device reports no such segment.
 * FirmwareSegment binds a device to a segment name and forwards to these functions, with factories
 * for the appSettings and appEnv segments.
 */
#include <apx/FirmwareSegments.h>

#include <utils/Log.h>

#include <exception>
#include <string>
#include <utility>

namespace apx
{

namespace
{
    // Index the device returns for a segment name it does not know.
    constexpr std::uint32_t noSegment = 0xFFFFFFFF;
}

std::optional<std::uint32_t> getSegmentIndex (Pal::Device& device, const ada::FirmwareSegment& name)
{
    const auto index = device.getSegmentIndex (name.name);
    // Only this one value counts as missing; every other index is passed on.
    if (index == noSegment)
        return std::nullopt;
    return index;
}

ada::Result<void> updateNvmSegment (Pal::Device& device, const std::vector<std::byte>& image,
                                    const ada::FirmwareSegment& name)
{
    const auto index = getSegmentIndex (device, name);
    if (! index)
        return ada::result::error ("invalid segment index");

    // Checked before the erase: an image that does not fit would cost the segment's old content.
    if (const auto capacity = device.getSegmentSize (*index); image.size() > capacity)
        return ada::result::error ("image of " + std::to_string (image.size()) + " bytes does not fit segment " +
                                   name.name + " of " + std::to_string (capacity) + " bytes");

    try
    {
        // Erasing comes before programming, so if programming throws, the segment is left erased.
        device.eraseNvmSegment (*index);
        device.programNvmSegment (*index, reinterpret_cast<const std::uint8_t*> (image.data()),
                                  static_cast<std::uint32_t> (image.size()), false);
    }
    catch (const std::exception& e)
    {
        utils::log::error (std::string ("Updating segment ") + name.name + " failed: " + e.what());
        return ada::result::error ("failed to update segment");
    }
    return {};
}

ada::Result<std::vector<std::byte>> downloadNvmSegment (Pal::Device& device, const ada::FirmwareSegment& name)
{
    const auto index = getSegmentIndex (device, name);
    if (! index)
        return ada::result::error ("invalid segment index");

    try
    {
        // The proxy answers a failed read with 0 bytes and zeros; only the whole segment counts.
        const auto expected = device.getSegmentSize (*index);
        std::vector<std::uint8_t> bytes;
        // The reported count, the buffer length and the segment size must all agree, and a segment
        // of size zero is also an error.
        const auto received = device.downloadNvm (bytes, *index, 0);

        if (expected == 0 || received != expected || bytes.size() < expected)
            return ada::result::error ("failed to download segment");

        // Only the first expected bytes are kept; any extra bytes in the buffer are dropped.
        std::vector<std::byte> result (expected);
        for (std::uint32_t i = 0; i < expected; ++i)
            result[i] = static_cast<std::byte> (bytes[i]);
        return result;
    }
    catch (const std::exception& e)
    {
        utils::log::error (std::string ("Downloading segment ") + name.name + " failed: " + e.what());
        return ada::result::error ("failed to download segment");
    }
}

ada::Result<void> eraseNvmSegment (Pal::Device& device, const ada::FirmwareSegment& name)
{
    const auto index = getSegmentIndex (device, name);
    if (! index)
        return ada::result::error ("invalid segment index");

    try
    {
        // Unlike updateNvmSegment, nothing is written afterwards; the segment is only erased.
        device.eraseNvmSegment (*index);
    }
    catch (const std::exception& e)
    {
        utils::log::error (std::string ("Erasing segment ") + name.name + " failed: " + e.what());
        return ada::result::error ("failed to erase segment");
    }
    return {};
}

void resetDevice (Pal::Device& device)
{
    // A device that restarts may well not answer its own reset; that is no reason to stop, but it is logged.
    try
    {
        // Both std::exception and any other throw are caught, so this never lets an exception out.
        device.resetDevice();
    }
    catch (const std::exception& e)
    {
        utils::log::error (std::string ("Resetting the device failed: ") + e.what());
    }
    catch (...)
    {
        utils::log::error ("Resetting the device failed with an exception that is no std::exception");
    }
}

FirmwareSegment::FirmwareSegment (Pal::Device& d, ada::FirmwareSegment segmentName)
    : device (d)
    , name (std::move (segmentName))
{
}

FirmwareSegment::~FirmwareSegment() = default;

FirmwareSegment FirmwareSegment::appSettings (Pal::Device& device)
{
    // The device is held by reference, so it must outlive the returned segment.
    return { device, firmwareSegments::appSettings };
}

FirmwareSegment FirmwareSegment::appEnv (Pal::Device& device)
{
    return { device, firmwareSegments::appEnv };
}

ada::Result<void> FirmwareSegment::update (const std::vector<std::byte>& image) const
{
    // The size check, erase and program all happen in updateNvmSegment.
    return updateNvmSegment (device, image, name);
}

ada::Result<std::vector<std::byte>> FirmwareSegment::download() const
{
    // Succeeds only when the whole segment arrives.
    return downloadNvmSegment (device, name);
}

ada::Result<void> FirmwareSegment::erase() const
{
    // Erasing fails on an unknown segment name or a device exception.
    return eraseNvmSegment (device, name);
}

} // namespace apx
