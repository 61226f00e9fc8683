// The USB transport over the shim with the behaviour the Linux stack showed switched on: endpoint
// addresses chosen by the controller, devices announced before they are configured, pending transfers
// failing with a plain error on departure, and a reset answered before the device leaves. The real-stack test
// (tests/real-usb) covers the same path.
#include <kalmora-emulator/UsbTestBench.h>
#include <pal/System.h>
#include <usbshim/Bus.h>

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace
{

namespace emu = kalmora::emulator;
using namespace std::chrono_literals;

/** The platform's announcements in order ("added", "mount", "user", "unmount", "removed"). */
class Announcements : public Pal::SystemDelegate, public Pal::DeviceDelegate
{
public:
    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        device->setDelegate (this);
        std::lock_guard lock (mutex);
        devices.push_back (device);
        addLocked ("added");
    }
    void deviceRemoved (std::shared_ptr<Pal::Device>) override { add ("removed"); }
    bool supportsUsb() override { return true; }
    bool supportsUsbDevice (std::uint32_t) override { return true; }

    void mount() override { add ("mount"); }
    void unmount() override { add ("unmount"); }
    void sampleRateChanged() override {}
    void clockSourceChanged() override {}
    void clockLockChanged() override {}
    void userDcpReceived (std::uint32_t mask) override { add ("user " + std::to_string (mask)); }

    /** Waits until the log holds exactly these entries. */
    bool waitFor (const std::vector<std::string>& expected)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (10s), [&] { return log == expected; });
    }

    std::shared_ptr<Pal::Device> last()
    {
        std::lock_guard lock (mutex);
        return devices.back();
    }

private:
    void add (const std::string& entry)
    {
        std::lock_guard lock (mutex);
        addLocked (entry);
    }
    void addLocked (const std::string& entry)
    {
        log.push_back (entry);
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    std::vector<std::shared_ptr<Pal::Device>> devices;
};

TEST (TransportOverTheKernelsBehaviour, mountsNotifiesResetsAndLeavesCleanly)
{
    emu::UsbTestBench bench;
    usbshim::Bus::instance().setControllerEndpointAddresses (true);
    // Every enumeration, the re-enumeration after the reset too, arrives before it is configured.
    usbshim::Bus::instance().setConfiguredLate (true);
    auto& unit = bench.plug (emu::Model::Two);

    Announcements announced;
    auto system = Pal::System::createSystem (&announced);
    ASSERT_TRUE (announced.waitFor ({ "added", "mount" }));

    // Notification words arrive on the endpoint the descriptor names, not on the emulator's own address.
    unit.notify (0x200000);
    ASSERT_TRUE (announced.waitFor ({ "added", "mount", "user 2097152" }));

    EXPECT_EQ (announced.last()->resetDevice(), 0) << "the reply was sent before the device left";
    ASSERT_TRUE (announced.waitFor ({ "added", "mount", "user 2097152", "unmount", "removed", "added", "mount" }));
    std::uint16_t category = 4;
    std::uint8_t answer[4] {};
    std::size_t length = sizeof (answer);
    EXPECT_EQ (announced.last()->vendorDcpCommand (0, 1, &category, sizeof (category), answer, &length), 0);

    unit.unplug();
    ASSERT_TRUE (announced.waitFor (
        { "added", "mount", "user 2097152", "unmount", "removed", "added", "mount", "unmount", "removed" }));
    system.reset();
    EXPECT_TRUE (usbshim::lastExitReport().clean()) << usbshim::lastExitReport().describe();
}

} // namespace
