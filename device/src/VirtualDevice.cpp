#include "device/VirtualDevice.h"

namespace kalmora
{

const juce::String VirtualDevice::serialNumberPrefix { "virtual" };

VirtualDevice::VirtualDevice (Options options)
    : m_options (options)
    , m_serialNumber (serialNumberPrefix + juce::Uuid().toString())
{
}

VirtualDevice::~VirtualDevice() = default;

ada::Result<unsigned int> VirtualDevice::getProductId() const
{
    return m_options.productId;
}

ada::Result<std::string> VirtualDevice::getSerialNumber() const
{
    return m_serialNumber.toStdString();
}

} // namespace kalmora
