#pragma once

#include "device/mediation/DeviceMediator.h"

#include <device/VirtualDevice.h>
#include <model/Model.h>

#include <ada/Ada.h>

#include <memory>
#include <optional>

namespace kalmora
{

/** The application's one owner of the device library: it turns the library's announcements, which
    come on its discovery thread, into calls on the message thread. The first supported device to
    reach the message thread is mirrored into the model; any other stays ignored until it is plugged
    in again. The departure of the mirrored device clears the model's device subtree.

    Made, used and destroyed on the message thread by the application object, which owns it. */
class AdaMediator : public ada::Ada::Listener
{
public:
    /** With the device library of the platform and the Kalmora product filter. */
    AdaMediator();

    /** With the given device library (which must not be null: std::invalid_argument); the
        library's announcements are mediated as for the platform's. */
    explicit AdaMediator (std::shared_ptr<ada::Ada> ada, DeviceUpdateTiming timing = {},
                          FirmwareImageSource firmwareImages = getBinaryFirmwareDataForDeviceType);

    /** Stops listening (waits for the discovery thread), then lets the device mediator, the model
        handle and the device library go, in that order. */
    ~AdaMediator() override;

    AdaMediator (const AdaMediator&) = delete;
    AdaMediator& operator= (const AdaMediator&) = delete;

    /** Hands the application's tree to the device mediator. Once, before the message loop runs. */
    void setModel (const Model& model);

    void onAdaDeviceConnected (const ada::Device& device) override;
    void onAdaDeviceDisconnected (const ada::Device& device) override;

    /** Waits for the device's product id; a failed read is not supported. */
    bool deviceIsSupported (const ada::Device& device) const;

    /** Plugs in a virtual device and waits, for at most about 3 seconds, until discovery has
        announced it. Its arrival reaches the model later, when the message loop runs. */
    void connectVirtualDevice (VirtualDevice::Options options);

    /** Unplugs the mirrored device when it is a virtual one; a real device, or none, is left alone. */
    void disconnectVirtualDevice();

    /** The mirrored device when it is a virtual one; no value otherwise, also when none is mirrored. */
    std::optional<ada::Device> getConnectedVirtualDevice() const;

    const DeviceMediator& getDeviceMediator() const noexcept { return m_deviceMediator; }

private:
    std::shared_ptr<ada::Ada> m_ada;
    Model m_model;
    DeviceMediator m_deviceMediator;

    // Posted tasks hold it weakly: they run only while this mediator exists.
    std::shared_ptr<AdaMediator*> m_alive = std::make_shared<AdaMediator*> (this);
};

} // namespace kalmora
