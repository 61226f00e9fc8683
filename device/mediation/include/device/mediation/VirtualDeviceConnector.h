#pragma once

#include <model/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kalmora
{

class AdaMediator;

/** A keyboard shortcut for plugging a virtual Kalmora in and out: shift and command with "=" or
    "+" plugs a Kalmora Two in while the model holds no device; with "-" or "_" it unplugs the
    mediator's device when that is a virtual one.

    Lives on the message thread; its owner destroys it before the mediator and the component.
    The application keeps an empty place for one: nothing constructs it there. */
class VirtualDeviceConnector : private juce::KeyListener
{
public:
    /** Listens to the component's keys until destroyed. */
    VirtualDeviceConnector (AdaMediator& mediator, Model model, juce::Component& component);
    ~VirtualDeviceConnector() override;

    VirtualDeviceConnector (const VirtualDeviceConnector&) = delete;
    VirtualDeviceConnector& operator= (const VirtualDeviceConnector&) = delete;

    /** The key codes that plug a device in, and those that unplug it. */
    static std::array<int, 2> getConnectionKeyCodes();
    static std::array<int, 2> getDisconnectionKeyCodes();

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    AdaMediator& m_mediator;
    Model m_model;
    juce::Component& m_component;
};

} // namespace kalmora
