/*
 * Bridges the device library's connect and disconnect notifications to a DeviceMediator. Each
 * notification captures the device by value and is replayed on the JUCE message thread. There, a
 * supported device is handed over only while the model holds none, and a leaving device clears the
 * mediator only if it is the one held. Queued tasks lock a weak handle made from m_alive and do
 * nothing once it has expired. Virtual devices can also be added through the library, and a held
 * virtual device can be removed again.
 */
#include "device/mediation/AdaMediator.h"

#include "device/mediation/KalmoraDeviceSupport.h"

#include <device/KalmoraDevice.h>
#include <enhance/DeviceFilters.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace kalmora
{

namespace
{

    // Upper bound passed to waitForMatchingDevice in connectVirtualDevice.
    constexpr auto virtualDeviceWait = std::chrono::seconds (3);

    // Rejects a null library before it is stored: the destructor and every other method
    // dereference m_ada unchecked.
    std::shared_ptr<ada::Ada> checked (std::shared_ptr<ada::Ada> ada)
    {
        if (ada == nullptr)
            throw std::invalid_argument ("AdaMediator needs a device library");

        return ada;
    }

} // namespace

// KalmoraDeviceSupport accepts only the product ids in deviceConstants::supportedPids.
AdaMediator::AdaMediator()
    : AdaMediator (ada::Ada::create (std::make_unique<KalmoraDeviceSupport>()))
{
}

AdaMediator::AdaMediator (std::shared_ptr<ada::Ada> ada, DeviceUpdateTiming timing,
                          FirmwareImageSource firmwareImages)
    : m_ada (checked (std::move (ada)))
    , m_deviceMediator (timing, std::move (firmwareImages))
{
    // Last: the devices already connected are announced from here on, maybe before this returns.
    m_ada->addListener (*this);
}

// After this no new callbacks arrive; tasks already queued rely on the weak handle instead.
AdaMediator::~AdaMediator()
{
    m_ada->removeListener (*this);
}

void AdaMediator::setModel (const Model& model)
{
    m_model = model;
    m_deviceMediator.setModel (model);
}

void AdaMediator::onAdaDeviceConnected (const ada::Device& device)
{
    // Unsupported devices are dropped here, on the calling thread, before any task is queued.
    if (! deviceIsSupported (device))
        return;

    juce::MessageManager::callAsync (
        [alive = std::weak_ptr<AdaMediator*> (m_alive), device]
        {
            JUCE_ASSERT_MESSAGE_THREAD
            const auto mediator = alive.lock();

            // A device that comes while another is mirrored stays ignored until it is plugged in again.
            if (mediator == nullptr || (*mediator)->m_model.hasDevice())
                return;

            const KalmoraDevice product (device, enhance::filterPresetForDeviceIndex);
            (*mediator)->m_deviceMediator.setDevice (product);
        });
}

void AdaMediator::onAdaDeviceDisconnected (const ada::Device& device)
{
    juce::MessageManager::callAsync (
        [alive = std::weak_ptr<AdaMediator*> (m_alive), device]
        {
            JUCE_ASSERT_MESSAGE_THREAD
            const auto mediator = alive.lock();
            if (mediator == nullptr || ! (*mediator)->m_model.hasDevice())
                return;

            auto& deviceMediator = (*mediator)->m_deviceMediator;

            // An ignored second device may leave without effect.
            if (! deviceMediator.hasDevice() || deviceMediator.getDevice() != device)
                return;

            deviceMediator.clearDevice();
        });
}

bool AdaMediator::deviceIsSupported (const ada::Device& device) const
{
    return KalmoraDevice::isKalmoraDevice (device);
}

// The serial number is taken before ownership moves into the library, since the pointer is empty
// after the move; the predicate then finds the announced device by that serial number.
void AdaMediator::connectVirtualDevice (VirtualDevice::Options options)
{
    auto device = std::make_unique<VirtualDevice> (options);
    const auto serialNumber = device->getSerialNumberText().toStdString();
    m_ada->addVirtualDevice (std::move (device));

    // Whether it came in time is not reported: a late arrival is mirrored all the same.
    m_ada->waitForMatchingDevice (
        [serialNumber] (const ada::Device& candidate)
        {
            const auto pending = candidate.getSerialNumber();
            const auto& result = pending.get();
            return result.has_value() && *result == serialNumber;
        },
        virtualDeviceWait);
}

void AdaMediator::disconnectVirtualDevice()
{
    // Does nothing when no device is held or the held one is real.
    if (const auto device = getConnectedVirtualDevice())
        m_ada->removeVirtualDevice (*device);
}

std::optional<ada::Device> AdaMediator::getConnectedVirtualDevice() const
{
    if (! m_deviceMediator.hasDevice() || ! m_deviceMediator.getDevice().isVirtual())
        return std::nullopt;

    return ada::Device (m_deviceMediator.getDevice());
}

} // namespace kalmora
