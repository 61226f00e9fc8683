#include "device/mediation/DeviceMediator.h"

#include <device/FirmwareConstants.h>
#include <utils/Containers.h>

#include <ada/KalmoraFirmware.h>

#include <BinaryData.h>

#include <juce_events/juce_events.h>

#include <string>
#include <string_view>
#include <utility>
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
    const auto embedded = [type]() -> std::pair<const char*, int>
    {
        switch (type)
        {
        case deviceConstants::kalmoraOne:
            return { BinaryData::km1firmware_bin, BinaryData::km1firmware_binSize };
        case deviceConstants::kalmoraTwo:
            return { BinaryData::km2firmware_bin, BinaryData::km2firmware_binSize };
        }
        return { nullptr, 0 };
    }();

    if (embedded.first == nullptr)
        return {};

    // A build without the real images carries stand-ins of their size, which no device may be given.
    const std::string_view image (embedded.first, static_cast<std::size_t> (embedded.second));
    if (image.starts_with (ada::kalmoraFirmwarePlaceholderMark))
        return {};

    return { image.data(), image.size() };
}

bool DeviceMediator::hasFirmwareImageFor (std::uint32_t productId)
{
    if (! m_firmwareImages (deviceConstants::getDeviceTypeForPid (productId)).isEmpty())
        return true;

    if (! m_missingImageLogged)
        juce::Logger::writeToLog ("No firmware update is offered: no firmware image in this build");
    m_missingImageLogged = true;
    return false;
}

void DeviceMediator::modelDeviceUpdateStarted()
{
    // Without an image, only a factory reset runs this sequence.
    const bool nothingToDo =
        ! m_device || (! m_model.deviceFirmwareImageAvailable() && ! m_model.getFactoryDefaultRequested());
    if (nothingToDo)
    {
        if (m_device)
            juce::Logger::writeToLog ("The device update was not started: no firmware image in this build");

        // The flag is cleared once everyone has heard that it was set.
        juce::MessageManager::callAsync (
            [alive = std::weak_ptr<DeviceMediator*> (m_alive)]
            {
                if (const auto mediator = alive.lock())
                    (*mediator)->m_model.cancelDeviceUpdate();
            });
        return;
    }

    m_device->stopMetering();
    m_onDeviceUpdateTimedOut->start (m_timing.updateTimeout,
                                     [this]
                                     {
                                         juce::Logger::writeToLog (
                                             "The device did not come back from its update in time: the update is over");
                                         m_model.cancelDeviceUpdate();
                                     });
    // Leaving mass-storage mode saves the settings at once, which also settles the saves the device was
    // asked to make later: none of them is left to write the old settings back after the erase below.
    m_device->setMsdMode (false);

    if (factoryDefaultRequired (readFirmwareVersion (*m_device)) || m_model.getFactoryDefaultRequested())
        m_device->restoreFactoryDefaults();

    // Only the device this update started on is written and reset, never one that came since.
    m_updatingDeviceIdentity = m_device->getIdentity();
    m_writeFirmwareAndReset->start (m_timing.firmwareWriteDelay, [this] { writeFirmwareAndReset(); });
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

    const auto image = m_firmwareImages (m_model.getTypeOfConnectedDevice());
    if (image.isEmpty())
    {
        juce::Logger::writeToLog ("No firmware written: no firmware image in this build");
        return;
    }

    const auto* first = static_cast<const unsigned char*> (image.getData());
    const std::vector<unsigned char> bytes (first, first + image.getSize());

    m_device->updateFirmwareSegment (applicationUpgradeSegment, utils::vector::cast<std::byte> (bytes));
}

} // namespace kalmora
