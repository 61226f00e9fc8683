/*
 * Gives Device and DeviceDelegate their out-of-line destructors and empty default handlers for
 * firmware progress and buffer size changes.
 */
#include "pal/Device.h"

namespace Pal
{

DeviceDelegate::~DeviceDelegate() = default;

void DeviceDelegate::firmwareProgress (std::uint32_t, FirmwareOperation) {}

void DeviceDelegate::bufferSizeChanged() {}

Device::~Device() = default;

} // namespace Pal
