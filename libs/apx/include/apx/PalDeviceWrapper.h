#pragma once

#include "apx/AppSpace.h"

#include <pal/Device.h>

namespace apx
{

/** The app space's device over a platform device (the device proxy): reads are split into commands of at
    most 1024 bytes, writes into records of at most 1016 bytes, and a command that fails or answers short
    is an error. */
class PalDeviceWrapper : public AppSpace::Device
{
public:
    PalDeviceWrapper (Pal::Device& device, metadata::Metadata metadata);

    metadata::Metadata getMetadata() const override;
    ada::Result<void> setAppSpace (const appspace::Slice& slice) override;
    ada::Result<appspace::Slice> getAppSpace (juce::Range<std::uint64_t> range) const override;
    ada::Result<void> notify (appspace::NotificationToDevice message) override;

private:
    Pal::Device& device;
    metadata::Metadata metadata;
};

} // namespace apx
