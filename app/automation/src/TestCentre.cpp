/*
 * Answers automation commands by reading their arguments into device options or a mute flag,
 * passing them to the mediator or to the connected virtual device, and wrapping the outcome in an
 * ok or fail response. The constructor registers with the centre it creates, and the destructor
 * unregisters before releasing it, so commands reach process only while this object is whole.
 * Device calls wait on their pending result on the calling thread. A failure is logged with its
 * reason, while the response carries only a fixed message.
 */
#include "automation/TestCentre.h"

#include <widgets/Button.h>

#include <trelvane/e2e/ComponentSearch.h>

#include <ada/Result.h>

namespace kalmora
{

namespace
{
    using trelvane::e2e::Command;
    using trelvane::e2e::Response;

    // These are the argument names read from commands: "headphonesMuted" sets the options of a
    // device being plugged in, and "muted" sets the mute of one already connected.
    const juce::Identifier productIdArgument ("productId");
    const juce::Identifier headphonesMutedArgument ("headphonesMuted");
    const juce::Identifier mutedArgument ("muted");
    const juce::Identifier componentIdArgument ("componentId");

    const juce::String setMuteFailure ("Error setting Virtual Device headphone mute");
    const juce::String getMuteFailure ("Error getting Virtual Device headphone mute");

    /** A plain value as text; an object or an array has no text (the framework would give its
        address, which is no product id). */
    juce::String scalarText (const juce::var& value)
    {
        if (value.isObject() || value.isArray())
            return {};

        return value.toString();
    }

    void logFailure (const juce::String& what, const std::string& reason)
    {
        juce::Logger::writeToLog ("Automation: " + what + ": " + juce::String (reason));
    }
} // namespace

std::uint32_t getProductId (const Command& command)
{
    // getHexValue32 gives an int, so the cast keeps every bit: "FFFFFFFF" becomes 0xFFFFFFFF
    // rather than a negative number.
    return static_cast<std::uint32_t> (scalarText (command.getArgumentAsVar (productIdArgument)).getHexValue32());
}

std::optional<bool> getHeadphonesMuted (const Command& command)
{
    const auto value = command.getArgumentAsVar (headphonesMutedArgument);
    // Only a missing argument gives nothing; an explicit false or 0 reaches the options as false.
    if (value.isVoid())
        return std::nullopt;

    // A JSON true or a nonzero number gives true.
    return static_cast<bool> (value);
}

VirtualDevice::Options getDeviceOptions (const Command& command)
{
    // A command with neither argument gives product id 0 and an unset mute.
    return { .productId = getProductId (command), .headphonesMuted = getHeadphonesMuted (command) };
}

TestCentre::TestCentre (AdaMediator& adaMediator)
    : mediator (adaMediator)
    , centre (trelvane::e2e::TestCentre::create (trelvane::e2e::TestCentre::LogLevel::silent))
{
    centre->addCommandHandler (*this);
}

TestCentre::~TestCentre()
{
    // Before the centre goes: a command it still delivers must not reach a handler half destroyed.
    centre->removeCommandHandler (*this);
    centre.reset();
}

std::optional<Response> TestCentre::process (const Command& command)
{
    const auto type = command.getType();

    if (type == "connectDevice")
        return connectDevice (command);
    if (type == "disconnectDevice")
        return disconnectDevice();
    if (type == "setHeadphoneMute")
        return setHeadphonesMuted (command);
    if (type == "getHeadphoneMute")
        return getHeadphonesMuted();
    if (type == "getButtonToggleState")
        return getButtonToggleState (command);

    return std::nullopt;
}

Response TestCentre::connectDevice (const Command& command)
{
    // Answers success whatever discovery made of it: an unsupported or ignored device is the
    // mediation's business, and a late one is mirrored all the same.
    mediator.connectVirtualDevice (getDeviceOptions (command));
    return Response::ok();
}

Response TestCentre::disconnectDevice()
{
    mediator.disconnectVirtualDevice();
    return Response::ok();
}

Response TestCentre::setHeadphonesMuted (const Command& command)
{
    // A missing "muted" is void, which reads as false.
    const auto muted = static_cast<bool> (command.getArgumentAsVar (mutedArgument));

    auto device = getConnectedVirtualDevice();
    if (! device.has_value())
    {
        logFailure ("setHeadphoneMute", "no virtual device is connected");
        return Response::fail (setMuteFailure);
    }

    const auto pending = device->setHeadphoneMute (muted);
    // The result is a reference into the pending value, which stays alive until the end of the
    // function.
    const auto& result = pending.get();
    if (! result.has_value())
    {
        logFailure ("setHeadphoneMute", ada::result::description (result));
        return Response::fail (setMuteFailure);
    }

    return Response::ok();
}

Response TestCentre::getHeadphonesMuted()
{
    auto device = getConnectedVirtualDevice();
    if (! device.has_value())
    {
        logFailure ("getHeadphoneMute", "no virtual device is connected");
        return Response::fail (getMuteFailure);
    }

    const auto pending = device->getHeadphoneMute();
    const auto& result = pending.get();
    if (! result.has_value())
    {
        logFailure ("getHeadphoneMute", ada::result::description (result));
        return Response::fail (getMuteFailure);
    }

    // The mute goes back as a "muted" parameter, the same name that setHeadphoneMute reads.
    return Response::ok().withParameter ("muted", *result);
}

Response TestCentre::getButtonToggleState (const Command& command)
{
    // An absent argument gives empty text, which is refused before any search.
    const auto id = command.getArgument (componentIdArgument);
    if (id.isEmpty())
        return Response::fail ("componentId is required");

    auto* component = trelvane::e2e::ComponentSearch::findWithId (id, 0);
    if (component == nullptr)
        return Response::fail ("Couldn't find component with ID: " + id);

    // Only the product's widget itself: its inner framework button is no kalmora::Button.
    auto* button = dynamic_cast<Button*> (component);
    if (button == nullptr)
        return Response::fail ("Couldn't get toggle state for " + id);

    return Response::ok().withParameter ("toggleState", button->getToggleState());
}

std::optional<ada::Device> TestCentre::getConnectedVirtualDevice() const
{
    // Each call asks the mediator afresh, so a device unplugged between two commands is not used
    // by the second.
    return mediator.getConnectedVirtualDevice();
}

} // namespace kalmora
