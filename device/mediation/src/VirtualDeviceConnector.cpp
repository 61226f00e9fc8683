/*
 * Keyboard shortcuts on a component connect a virtual device with ada::kalmoraTwoProductId when
 * the model holds none, and ask the mediator to remove a held virtual one. Listening begins in the
 * constructor and ends in the destructor, so the component must outlive this object.
 */
#include "device/mediation/VirtualDeviceConnector.h"

#include "device/mediation/AdaMediator.h"

#include <ada/KalmoraProducts.h>

#include <algorithm>

namespace kalmora
{

VirtualDeviceConnector::VirtualDeviceConnector (AdaMediator& mediator, Model model, juce::Component& component)
    : m_mediator (mediator)
    , m_model (std::move (model))
    , m_component (component)
{
    m_component.addKeyListener (this);
}

VirtualDeviceConnector::~VirtualDeviceConnector()
{
    m_component.removeKeyListener (this);
}

std::array<int, 2> VirtualDeviceConnector::getConnectionKeyCodes()
{
    return { '=', '+' };
}

std::array<int, 2> VirtualDeviceConnector::getDisconnectionKeyCodes()
{
    return { '-', '_' };
}

bool VirtualDeviceConnector::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    constexpr auto shortcutModifiers = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::commandModifier;

    // Modifiers must be exactly shift plus command; an added alt or a missing shift rejects the
    // key.
    if (key.getModifiers().getRawFlags() != shortcutModifiers)
        return false;

    const auto isOneOf = [code = key.getKeyCode()] (const std::array<int, 2>& codes)
    { return std::ranges::find (codes, code) != codes.end(); };

    if (isOneOf (getConnectionKeyCodes()) && ! m_model.hasDevice())
    {
        // While a device is held this branch is skipped, and an unmatched key returns false.
        m_mediator.connectVirtualDevice ({ .productId = ada::kalmoraTwoProductId, .headphonesMuted = {} });
        return true;
    }

    if (isOneOf (getDisconnectionKeyCodes()) && m_model.hasDevice())
    {
        // Also taken when the device is a real one, which stays.
        m_mediator.disconnectVirtualDevice();
        return true;
    }

    return false;
}

} // namespace kalmora
