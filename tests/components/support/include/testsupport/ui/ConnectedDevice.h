#pragma once

#include "model/Model.h"

namespace testsupport
{

/** Fills the model as the device mediator does when a Kalmora One is connected and known: the
    device, what it offers, and a few values away from the defaults (gains, meters, one phantom
    power). The model must hold no device yet. */
void connectKalmoraOne (kalmora::Model& model);

/** The same for a Kalmora Two. */
void connectKalmoraTwo (kalmora::Model& model);

/** The same for the product given by its USB product id. */
void connectKalmora (kalmora::Model& model, std::uint32_t productId);

/** The product announced and described with a driver version, as a platform that reports one would
    (the device layer on Linux reports none). The model must hold no device yet. */
void connectWithDriverVersion (kalmora::Model& model, std::uint32_t productId, const juce::String& driverVersion);

/** Only the device as it is announced, before what it offers is known. The model must hold no device
    yet. */
void announceKalmora (kalmora::Model& model, std::uint32_t productId);

} // namespace testsupport
