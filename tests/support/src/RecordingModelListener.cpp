/*
 * Records, as strings, each call a model listener receives: into its own list, into an optional
 * journal shared between listeners with the listener's name in front, and into an optional
 * callback. The listener joins the model when built and leaves it at most once. Also builds a
 * device specification for a product id from that product's device info.
 */
#include "testsupport/RecordingModelListener.h"

#include <device/KalmoraDevice.h>

namespace testsupport
{

RecordingModelListener::RecordingModelListener (const kalmora::Model& handle, std::string listenerName)
    : model (handle)
    , name (std::move (listenerName))
{
    model.addListener (*this);
}

RecordingModelListener::~RecordingModelListener()
{
    stopListening();
}

void RecordingModelListener::stopListening()
{
    // The exchange clears the flag and returns its old value, so removeListener runs only on the
    // first call, whether that comes early or from the destructor.
    if (std::exchange (listening, false))
        model.removeListener (*this);
}

void RecordingModelListener::record (const std::string& call)
{
    calls.push_back (call);

    // The shared journal keeps the order of calls across listeners: a listener named "a" recording
    // "x" adds "a:x".
    if (sharedJournal != nullptr)
        sharedJournal->push_back (name + ":" + call);

    if (onCall)
        onCall (call);
}

kalmora::DeviceSpecification specificationFor (std::uint32_t productId)
{
    const auto info = kalmora::KalmoraDevice::getInfoForPid (productId);

    kalmora::DeviceSpecification deviceSpecification;
    deviceSpecification.serialNumber = "KZ-0001";
    deviceSpecification.productId = productId;
    deviceSpecification.firmwareVersion = "1769.0";
    deviceSpecification.preampRoles = info.preampRoles;
    deviceSpecification.channelStripRoles = info.channelStripRoles;
    deviceSpecification.numMetersPerRole = kalmora::getNumMetersMap (info);

    return deviceSpecification;
}

} // namespace testsupport
