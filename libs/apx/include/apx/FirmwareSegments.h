#pragma once

#include <ada/DeviceTypes.h>
#include <ada/Result.h>
#include <pal/Device.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace apx
{

/** The names of the device's firmware segments. */
namespace firmwareSegments
{
    /** A new firmware image; the device is reset after it is written. */
    inline const ada::FirmwareSegment appUpgrade { "App_Upgrade" };
    /** The environment variables ("key=value" lines). */
    inline const ada::FirmwareSegment appEnv { "App_Env" };
    /** The device's stored settings; erased by factory resets. */
    inline const ada::FirmwareSegment appSettings { "App_Settings" };
    /** Not a non-volatile segment: the co-processor image, sent through its own handshake. */
    inline const ada::FirmwareSegment esp32 { "ESP32" };
} // namespace firmwareSegments

/** The device's index of the named segment; none when the device does not list it. */
std::optional<std::uint32_t> getSegmentIndex (Pal::Device& device, const ada::FirmwareSegment& name);

/** Erases the named segment, then programs the whole image into it. Errors: "invalid segment
    index" and an image larger than the segment (nothing erased or written), "failed to update
    segment" (the segment may be left erased). */
ada::Result<void> updateNvmSegment (Pal::Device& device, const std::vector<std::byte>& image,
                                    const ada::FirmwareSegment& name);

/** The whole segment, or the error "invalid segment index" or "failed to download segment". A
    read that does not bring back exactly the segment's size is a failure, never partial data. */
ada::Result<std::vector<std::byte>> downloadNvmSegment (Pal::Device& device, const ada::FirmwareSegment& name);

/** Errors: "invalid segment index", "failed to erase segment". */
ada::Result<void> eraseNvmSegment (Pal::Device& device, const ada::FirmwareSegment& name);

/** Resets the device; a failure is ignored. */
void resetDevice (Pal::Device& device);

/** One named segment of one device. */
class FirmwareSegment
{
public:
    FirmwareSegment (Pal::Device& device, ada::FirmwareSegment name);
    virtual ~FirmwareSegment();

    static FirmwareSegment appSettings (Pal::Device& device);
    static FirmwareSegment appEnv (Pal::Device& device);

    ada::Result<void> update (const std::vector<std::byte>& image) const;
    ada::Result<std::vector<std::byte>> download() const;
    ada::Result<void> erase() const;

    const ada::FirmwareSegment& getName() const noexcept { return name; }

private:
    Pal::Device& device;
    ada::FirmwareSegment name;
};

} // namespace apx
