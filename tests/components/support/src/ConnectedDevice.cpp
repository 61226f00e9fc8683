/*
 * Fills a model the way a connected device would appear, in up to three steps. First an identity
 * is added with addDevice, then a specification is set with setDeviceSpecification, and
 * connectKalmora also sets non-default gain, phantom power and meter values. Each entry point
 * throws std::logic_error when the model already holds a device; connectKalmora throws through
 * announceKalmora. The identity fields are copied from specificationFor, so the identity and the
 * specification agree on serial number, product id and firmware.
 */
#include "testsupport/ui/ConnectedDevice.h"

#include "ada/KalmoraProducts.h"
#include "testsupport/RecordingModelListener.h"

#include <stdexcept>

namespace testsupport
{

void announceKalmora (kalmora::Model& model, std::uint32_t productId)
{
    if (model.hasDevice())
        throw std::logic_error ("announceKalmora: the model already holds a device");

    // The identity is what the device reports before its model is known.
    const auto offered = specificationFor (productId);
    kalmora::DeviceIdentity identity;
    identity.serialNumber = offered.serialNumber;
    identity.productId = offered.productId;
    identity.firmwareVersion = offered.firmwareVersion;
    model.addDevice (identity);
}

void connectWithDriverVersion (kalmora::Model& model, std::uint32_t productId, const juce::String& driverVersion)
{
    if (model.hasDevice())
        throw std::logic_error ("connectWithDriverVersion: the model already holds a device");

    auto offered = specificationFor (productId);
    // The driver version goes into both the specification and the identity; no gains or meters are
    // set on this path.
    offered.driverVersion = driverVersion;

    kalmora::DeviceIdentity identity;
    identity.serialNumber = offered.serialNumber;
    identity.productId = offered.productId;
    identity.firmwareVersion = offered.firmwareVersion;
    identity.driverVersion = driverVersion;
    model.addDevice (identity);
    model.setDeviceSpecification (offered);
}

void connectKalmora (kalmora::Model& model, std::uint32_t productId)
{
    const auto deviceSpecification = specificationFor (productId);
    announceKalmora (model, productId);
    model.setDeviceSpecification (deviceSpecification);

    // Values a page shows differently from an untouched model: a gain per preamp, meters with
    // signal, phantom power on the first preamp.
    auto decibels = -30.0f;
    // Preamps get -30, -20, -10 dB and so on, in the order getPreampRoles yields them, each with
    // -128 as the second argument to fromDecibels.
    for (const auto role : model.getPreampRoles())
    {
        model.setPreampGainLevel (role, utils::Level::fromDecibels (decibels, -128.0f));
        decibels += 10.0f;
    }

    if (const auto preamps = model.getPreampRoles(); ! preamps.empty())
        model.setPhantomPowerEnabled (*preamps.begin(), true);

    for (const auto role : model.getChannelStripRoles())
    {
        model.setMixerGainLevel (role, utils::Level::fromDecibels (-6.0f, -128.0f));
        const auto meters = deviceSpecification.numMetersPerRole.find (role);
        // A role missing from numMetersPerRole gets zero meters, which means an empty vector of
        // levels.
        const auto numMeters = meters == deviceSpecification.numMetersPerRole.end() ? 0 : meters->second;
        model.setMeterLevels (role, std::vector<utils::Level> (static_cast<std::size_t> (numMeters),
                                                               utils::Level::fromDecibels (-12.0f, -128.0f)));
    }
}

void connectKalmoraOne (kalmora::Model& model)
{
    connectKalmora (model, ada::kalmoraOneProductId);
}

void connectKalmoraTwo (kalmora::Model& model)
{
    connectKalmora (model, ada::kalmoraTwoProductId);
}

} // namespace testsupport
