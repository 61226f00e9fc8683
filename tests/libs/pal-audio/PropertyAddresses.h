/*
 * Shared selector, scope and element triples, so the tests and their listeners name the same
 * properties the same way.
 */
#pragma once

#include "pal/audio/AudioSystem.h"

// The addresses the audio system tests ask for and listen on.
namespace propertyAddresses
{

using namespace Pal::audio;

// devicesAddress uses a wildcard scope when reading the list. devicesListener also wildcards the
// element, so it matches the concrete address that device-list notifications carry.
inline const PropertyAddress devicesAddress { selector::devices, scope::wildcard, element::main };
inline const PropertyAddress devicesListener { selector::devices, scope::wildcard, element::wildcard };
inline const PropertyAddress rateAddress { selector::nominalSampleRate, scope::global, element::main };
inline const PropertyAddress clockAddress { selector::clockSource, scope::global, element::main };
inline const PropertyAddress clockListAddress { selector::clockSources, scope::global, element::main };
inline const PropertyAddress streamsAddress { selector::streams, scope::global, element::main };
// The format and available-format addresses are asked of stream objects; the other device
// properties are asked of the device.
inline const PropertyAddress formatAddress { selector::virtualFormat, scope::global, element::main };
inline const PropertyAddress availableAddress { selector::availableVirtualFormats, scope::global, element::main };

} // namespace propertyAddresses
