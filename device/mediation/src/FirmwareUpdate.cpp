#include "device/mediation/DeviceMediator.h"

#include <device/FirmwareConstants.h>
#include <utils/Containers.h>

#include <BinaryData.h>

#include <juce_events/juce_events.h>

#include <string>
#include <vector>

namespace kalmora
{

namespace
{

    const ada::FirmwareSegment applicationUpgradeSegment { "App_Upgrade" };

    ada::Result<juce::String> readFirmwareVersion (const ada::Device& device)
    {
        const auto pending = device.getFirmwareVersion();
        const auto& result = pending.get();

        if (! result.has_value())
            return std::unexpected (result.error());

        return juce::String::fromUTF8 (result->c_str());
    }

} // namespace

juce::MemoryBlock getBinaryFirmwareDataForDeviceType (deviceConstants::DeviceType type)
{
    switch (type)
    {
    case deviceConstants::kalmoraOne:
        return { BinaryData::km1firmware_bin, static_cast<std::size_t> (BinaryData::km1firmware_binSize) };
    case deviceConstants::kalmoraTwo:
        return { BinaryData::km2firmware_bin, static_cast<std::size_t> (BinaryData::km2firmware_binSize) };
    }

    return {};
}

void DeviceMediator::modelDeviceUpdateStarted()
{
    if (! m_device)
    {
        // Nothing to update. The flag is cleared once everyone has heard that it was set.
        juce::MessageManager::callAsync (
            [alive = std::weak_ptr<DeviceMediator*> (m_alive)]
            {
                if (const auto mediator = alive.lock())
                    (*mediator)->m_model.cancelDeviceUpdate();
            });
        return;
    }

    m_device->stopMetering();
    m_onDeviceUpdateTimedOut.invokeAfter (std::chrono::duration<double> (m_timing.updateTimeout).count());
    // Leaving mass-storage mode saves the settings at once, which also settles the saves the device was
    // asked to make later: none of them is left to write the old settings back after the erase below.
    m_device->setMsdMode (false);

    if (factoryDefaultRequired (readFirmwareVersion (*m_device)) || m_model.getFactoryDefaultRequested())
        m_device->restoreFactoryDefaults();

    // Only the device this update started on is written and reset, never one that came since.
    m_updatingDeviceIdentity = m_device->getIdentity();
    m_writeFirmwareAndReset.invokeAfter (std::chrono::duration<double> (m_timing.firmwareWriteDelay).count());
}

void DeviceMediator::writeFirmwareAndReset()
{
    auto* device = heldDevice (m_updatingDeviceIdentity);
    if (device == nullptr)
        return;

    updateDeviceFirmware();
    device->reset();
}

void DeviceMediator::updateDeviceFirmware()
{
    if (! m_device || ! m_model.deviceFirmwareNeedsUpdate())
        return;

    const auto image = getBinaryFirmwareDataForDeviceType (m_model.getTypeOfConnectedDevice());
    const auto* first = static_cast<const unsigned char*> (image.getData());
    const std::vector<unsigned char> bytes (first, first + image.getSize());

    m_device->updateFirmwareSegment (applicationUpgradeSegment, utils::vector::cast<std::byte> (bytes));
}

} // namespace kalmora
