#pragma once

#include <device/VirtualDevice.h>
#include <device/mediation/AdaMediator.h>

#include <trelvane/e2e/CommandHandler.h>
#include <trelvane/e2e/TestCentre.h>

#include <ada/Device.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace kalmora
{

/** "productId" as text read as hexadecimal digits (other characters skipped, so "0x" does no harm);
    0 when absent. A JSON number is read by its decimal digits: 10 gives 0x10. */
std::uint32_t getProductId (const trelvane::e2e::Command& command);

/** "headphonesMuted" as a value; nothing when it is absent. */
std::optional<bool> getHeadphonesMuted (const trelvane::e2e::Command& command);

VirtualDevice::Options getDeviceOptions (const trelvane::e2e::Command& command);

/** The application's automation commands: plugs virtual devices in and out, sets and reads their
    headphone mute, and reads the toggle state of the product's buttons. Owns the automation centre,
    which connects to a driver only when the command line names a port.

    Made, used and destroyed on the message thread by the application object, which owns it and
    destroys it before the mediator. */
class TestCentre : private trelvane::e2e::CommandHandler
{
public:
    /** Creates the centre (silent) and registers with it; with a port on the command line the
        centre's built-in commands come first. */
    explicit TestCentre (AdaMediator& mediator);

    /** Unregisters, then lets the centre (and its connection) go. */
    ~TestCentre() override;

    TestCentre (const TestCentre&) = delete;
    TestCentre& operator= (const TestCentre&) = delete;

    /** An answer for "connectDevice", "disconnectDevice", "setHeadphoneMute", "getHeadphoneMute"
        and "getButtonToggleState" (names compared exactly); nothing for any other command. Blocks
        the message thread while the device library or the device works. */
    std::optional<trelvane::e2e::Response> process (const trelvane::e2e::Command& command) override;

private:
    trelvane::e2e::Response connectDevice (const trelvane::e2e::Command& command);
    trelvane::e2e::Response disconnectDevice();
    trelvane::e2e::Response setHeadphonesMuted (const trelvane::e2e::Command& command);
    trelvane::e2e::Response getHeadphonesMuted();
    trelvane::e2e::Response getButtonToggleState (const trelvane::e2e::Command& command);

    /** The mirrored device when it is a virtual one: a real device is never touched. */
    std::optional<ada::Device> getConnectedVirtualDevice() const;

    AdaMediator& mediator;
    std::unique_ptr<trelvane::e2e::TestCentre> centre;
};

} // namespace kalmora
