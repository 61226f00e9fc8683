// Emulated Kalmoras found, mounted and driven through the whole stack: discovery, device handle,
// device task thread, Kalmora strategy, app space, USB transport, libusb shim and the emulator.
#include <ada/Ada.h>
#include <ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h>
#include <testsupport/KalmoraOnly.h>
#include <testsupport/RecordingDeviceListener.h>
#include <testsupport/ThreadCount.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>
#include <usbshim/Bus.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

namespace
{

namespace emu = kalmora::emulator;
using emu::Model;
using namespace std::chrono_literals;

using testsupport::KalmoraOnly;

/** Records announcements and lets the test wait for them (bounded). */
class Announcements : public ada::Ada::Listener
{
public:
    // Each device callback appends under the shared mutex and then wakes every waiter, so a
    // condition passed to waitFor sees the list change as soon as it is notified.
    void onAdaDeviceConnected (const ada::Device& device) override { add (connected, device); }
    void onAdaDeviceDisconnected (const ada::Device& device) override { add (disconnected, device); }
    // Unsupported products only give a product id, so they go to their own list, with the same
    // lock and notify as the device lists.
    void onUnsupportedDeviceConnected (unsigned int productId) override
    {
        std::lock_guard lock (mutex);
        unsupported.push_back (productId);
        changed.notify_all();
    }

    // The condition runs with the mutex held, so it may read the lists directly; it returns false
    // only if the condition is still false after the scaled ten seconds.
    bool waitFor (const std::function<bool()>& condition)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (10s), condition);
    }

    // This one mutex guards connected, disconnected and unsupported alike; changed is notified
    // after every append to any of them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ada::Device> connected, disconnected;
    std::vector<unsigned int> unsupported;

private:
    void add (std::vector<ada::Device>& list, const ada::Device& device)
    {
        std::lock_guard lock (mutex);
        list.push_back (device);
        changed.notify_all();
    }
};

using testsupport::threadCount;

/** One emulated unit with its app space and front panel, on a clock the test moves. */
struct Unit
{
    // usb is bound to the unit the bench creates, and firmware and behaviour are both built on
    // that unit's emulator, so knob turns and firmware reads reach the same device the host sees.
    Unit (emu::UsbTestBench& bench, emu::UsbKalmora::Options options)
        : usb (bench.add (options))
        , firmware (usb.emulator())
        , behaviour (usb.emulator(), firmware, { clock })
    {
    }

    // Declared first because members initialise in declaration order and behaviour's initialiser
    // reads clock; moved below behaviour it would hand over an empty pointer.
    std::shared_ptr<emu::behaviour::ManualScheduler> clock = std::make_shared<emu::behaviour::ManualScheduler>();
    emu::UsbKalmora& usb;
    emu::appspace::AppSpace firmware;
    emu::behaviour::DeviceBehaviour behaviour;
};

class DeviceEndToEnd : public testing::Test
{
protected:
    // Units are held by unique_ptr so the reference returned here stays valid when later addUnit
    // calls grow the vector.
    Unit& addUnit (Model model, emu::UsbFace::Options usb = {})
    {
        units.push_back (std::make_unique<Unit> (bench, emu::UsbKalmora::Options { .model = model, .usb = usb }));
        return *units.back();
    }

    // The listener is registered only after Ada exists, so devices plugged before start are
    // reported when the listener is added, and later plugs as they happen.
    void start()
    {
        ada = std::make_unique<ada::Ada> (std::make_unique<KalmoraOnly>());
        ada->addListener (announcements);
    }

    // Removing the listener before destroying Ada keeps callbacks from reaching announcements
    // after this point; once ada is null, a second call such as the one from TearDown does
    // nothing.
    void stop()
    {
        if (ada != nullptr)
        {
            ada->removeListener (announcements);
            ada.reset();
        }
    }

    void TearDown() override { stop(); }

    // A device whose product id cannot be read counts as 0, so it never matches a real id; if
    // nothing matches within ten seconds the test fails by exception.
    ada::Device deviceWithProductId (unsigned int productId)
    {
        auto found = ada->waitForMatchingDevice (
            [productId] (const ada::Device& d) { return d.getProductId().get().value_or (0) == productId; }, 10s);
        if (! found)
            throw std::runtime_error ("no such device announced");
        return *found;
    }

    // Members are destroyed in reverse order: ada goes first, then announcements, then units, and
    // the bench last, because every Unit refers into it.
    emu::UsbTestBench bench;
    std::vector<std::unique_ptr<Unit>> units;
    Announcements announcements;
    std::unique_ptr<ada::Ada> ada;
};

// get() blocks until the device task thread has answered the operation.
ada::Result<void> asVoid (const ada::AsyncResult<void>& r)
{
    return r.get();
}

TEST_F (DeviceEndToEnd, BothModelsPluggedBeforeStartAreAnnouncedAndIdentified)
{
    addUnit (Model::One).usb.plug();
    addUnit (Model::Two).usb.plug();
    start(); // both are mounted before discovery exists, and listed on registration

    ASSERT_TRUE (announcements.waitFor ([&] { return announcements.connected.size() == 2; }));
    for (const auto& [model, name] :
         { std::pair { Model::One, "Kalmora One" }, std::pair { Model::Two, "Kalmora Two" } })
    {
        const auto device = deviceWithProductId (emu::productIdOf (model));
        EXPECT_EQ (device.getProductName().get().value_or (""), name);
        EXPECT_EQ (device.getFirmwareVersion().get().value_or (""), "1769.0");
    }
}

TEST_F (DeviceEndToEnd, OperationsThroughTheHandleReachTheDevice)
{
    auto& unit = addUnit (Model::Two);
    unit.usb.plug();
    start();
    auto device = deviceWithProductId (ada::kalmoraTwoProductId);
    testsupport::RecordingDeviceListener listener;
    device.addListener (listener);

    struct Case
    {
        const char* what;
        std::function<ada::Result<void>()> act;
        std::function<std::int64_t()> read;
        std::int64_t expected;
    };
    // Phantom power is read as bit 1 of the word at index 0: guest on with host off gives 2,
    // shifted and masked to 1.
    const std::vector<Case> cases {
        { "gain of the guest preamp",
          [&] { return asVoid (device.setPreampGainForChannel (1, utils::Level::fromDecibels (37.0f, -128.0f))); },
          [&] { return unit.firmware.get ("preampGainStage", { 1 }); }, 37 },
        { "host mute", [&] { return asVoid (device.setPreampMuteForChannel (0, true)); },
          [&] { return unit.firmware.get ("inputMutes", { 0 }); }, 1 },
        { "phantom power of the guest", [&] { return asVoid (device.setPhantomPowerForChannel (1, true)); },
          [&] { return (unit.firmware.get ("enablePhantomPower", { 0 }) >> 1) & 1; }, 1 },
        { "enhance of the host", [&] { return asVoid (device.setDspForChannel (0, true)); },
          [&] { return unit.firmware.get ("inputDSP", { 0 }); }, 1 },
    };

    // waitForEvents takes a running total, so each case raises the expected count by one instead
    // of resetting the listener.
    std::size_t events = 0;
    for (const auto& c : cases)
    {
        const auto result = c.act();
        ASSERT_TRUE (result.has_value()) << c.what << ": " << ada::result::description (result);
        // A parameter-buffer request lands on the device; its notification confirms it back.
        ASSERT_TRUE (listener.waitForEvents (++events)) << c.what;
        EXPECT_EQ (c.read(), c.expected) << c.what;
    }

    // After the device confirms the change, the handle's own getters return the new values without
    // asking the test to poll.
    EXPECT_FLOAT_EQ (device.getPreampGainForChannel (1).get()->toGain(),
                     utils::Level::fromDecibels (37.0f, -128.0f).toGain());
    EXPECT_EQ (device.getPreampMuteForChannel (0).get(), true);
    device.removeListener (listener);
}

TEST_F (DeviceEndToEnd, AKnobTurnedOnTheDeviceArrivesAsAListenerCallback)
{
    auto& unit = addUnit (Model::One);
    unit.usb.plug();
    start();
    auto device = deviceWithProductId (ada::kalmoraOneProductId);
    testsupport::RecordingDeviceListener listener;
    device.addListener (listener);

    // Turning channel 0's knob to 21 on the emulated front panel is expected to produce exactly
    // one onPreampGainChanged, with a gain equal to 21 dB.
    unit.behaviour.turnGainKnob (0, 21);
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (listener.events().front().callback, "onPreampGainChanged");
    EXPECT_FLOAT_EQ (device.getPreampGainForChannel (0).get()->toGain(),
                     utils::Level::fromDecibels (21.0f, -128.0f).toGain());
    device.removeListener (listener);
}

TEST_F (DeviceEndToEnd, APlugAfterStartIsAnnouncedAndAnUnplugDisconnectsIt)
{
    start();
    auto& unit = addUnit (Model::Two);
    unit.usb.plug();
    ASSERT_TRUE (announcements.waitFor ([&] { return announcements.connected.size() == 1; }));
    const auto device = announcements.connected.front();

    unit.usb.unplug();
    ASSERT_TRUE (announcements.waitFor ([&] { return announcements.disconnected.size() == 1; }));
    EXPECT_EQ (announcements.disconnected.front(), device);
    EXPECT_TRUE (ada->getConnectedDevices().empty());

    // A handle kept past unplugging still answers, but every query fails with the disconnected
    // description.
    const auto late = device.getProductId().get();
    ASSERT_FALSE (late.has_value());
    EXPECT_EQ (ada::result::description (late), "device disconnected");
}

TEST_F (DeviceEndToEnd, AnUnsupportedProductIsAnnouncedAndNeverOpened)
{
    // 0x5A7F is a product id that KalmoraOnly does not accept, so discovery reports it and the
    // device is never opened.
    auto& unit = addUnit (Model::One, { .productId = 0x5A7F });
    unit.usb.plug();
    start();

    ASSERT_TRUE (announcements.waitFor ([&] { return ! announcements.unsupported.empty(); }));
    EXPECT_EQ (announcements.unsupported, std::vector<unsigned int> { 0x5A7F });
    EXPECT_TRUE (ada->getConnectedDevices().empty());
    // Request numbers 0 to 3 each have a count of zero, meaning no control transfer of any kind
    // reached the unit.
    for (std::uint8_t request = 0; request < 4; ++request)
        EXPECT_EQ (unit.usb.usb().requestCount (request), 0u);
}

TEST_F (DeviceEndToEnd, AFailedMountLeavesNoThreadOrDeviceBehind)
{
    // Counted before any unit or Ada exists, so every thread started by discovery or the failed
    // mount must be gone by the end.
    const auto threadsBefore = threadCount();
    auto& unit = addUnit (Model::Two);
    // A corrupt compressed metadata block makes identification fail while the device is being
    // mounted.
    unit.firmware.setMetadataFault (emu::appspace::MetadataFault::corruptZlib);
    unit.usb.plug();
    start();

    EXPECT_TRUE (ada->getConnectedDevices().empty());
    unit.usb.unplug();
    stop();

    EXPECT_TRUE (announcements.connected.empty());
    EXPECT_TRUE (announcements.disconnected.empty());
    EXPECT_EQ (threadCount(), threadsBefore);
    // The shim's exit report checks that the USB handles opened during the failed mount were all
    // released.
    const auto report = usbshim::lastExitReport();
    EXPECT_TRUE (report.clean()) << report.describe();
}

} // namespace
