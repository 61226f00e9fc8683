// Arrival and departure through the device library, with virtual devices and no platform.
#include "MediatorFixture.h"

#include <device/VirtualDevice.h>
#include <device/mediation/AdaMediator.h>
#include <device/mediation/KalmoraDeviceSupport.h>

#include <testsupport/AdaWithoutPlatform.h>
#include <testsupport/RecordingModelListener.h>

#include <ada/Ada.h>
#include <pal/System.h>

#include <atomic>
#include <stdexcept>

namespace
{

using namespace mediationtest;

class AdaMediatorTest : public testing::Test
{
protected:
    // The model is attached in the constructor, before any test connects a device, so that every
    // arrival has a model to be mirrored into.
    AdaMediatorTest() { mediator->setModel (model); }

    // The destructor body runs before any member is destroyed, so the mediator goes first, then
    // this fixture's reference to the library, and the model member last of all.
    ~AdaMediatorTest() override
    {
        mediator.reset();
        library.reset();
    }

    // The arrival is reported through the message loop rather than during this call, so each test
    // runs or drains the loop before it checks the model.
    void connectVirtual() { mediator->connectVirtualDevice ({ .productId = ada::kalmoraTwoProductId }); }

    /** The first listed device other than those. */
    std::optional<ada::Device> deviceOtherThan (std::vector<ada::Device> known) const
    {
        // This is a linear search over the library's list, in the library's order; it gives
        // nullopt when no device is connected or when every connected device is in known.
        for (const auto& device : library->getConnectedDevices())
            if (std::ranges::find (known, device) == known.end())
                return device;

        return std::nullopt;
    }

    kalmora::Model model;
    // The library is declared before the mediator, so it is already built when the mediator's
    // initialiser passes it in.
    std::shared_ptr<ada::Ada> library =
        std::make_shared<ada::Ada> (std::make_unique<kalmora::KalmoraDeviceSupport>(), testsupport::adaWithoutPlatform());
    std::unique_ptr<kalmora::AdaMediator> mediator = std::make_unique<kalmora::AdaMediator> (library);
};

TEST_F (AdaMediatorTest, AVirtualDeviceIsMirroredUntilItIsDisconnected)
{
    connectVirtual();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return model.hasDevice(); }, "the device is mirrored"));

    // The mediator reports the device it added itself, so the test can read that device's serial
    // number.
    const auto held = mediator->getConnectedVirtualDevice();
    ASSERT_TRUE (held.has_value());
    const auto serial = held->getSerialNumber().get();
    ASSERT_TRUE (serial.has_value());
    // Only the prefix of the serial is checked.
    EXPECT_TRUE (serial->starts_with ("virtual"));
    EXPECT_EQ (kalmora::getProductId (model.findDeviceTree()), ada::kalmoraTwoProductId);

    mediator->disconnectVirtualDevice();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! model.hasDevice(); }, "the model is cleared"));
    EXPECT_FALSE (mediator->getConnectedVirtualDevice().has_value());
    // An empty library shows that disconnecting removed the device from the library as well as
    // from the model.
    EXPECT_TRUE (library->getConnectedDevices().empty());
}

TEST_F (AdaMediatorTest, TheFirstDeviceWinsAndLaterOnesStayIgnored)
{
    connectVirtual();
    // Each connect is drained before the next one, so that the first arrival is settled and held
    // before any later device exists.
    drainMessageLoop();
    const auto first = mediator->getConnectedVirtualDevice();
    ASSERT_TRUE (first.has_value());

    connectVirtual();
    drainMessageLoop();
    // The mediator reports only the device it holds, so later devices are found by excluding the
    // known ones from the library's list.
    const auto second = deviceOtherThan ({ *first });
    ASSERT_TRUE (second.has_value());
    connectVirtual();
    drainMessageLoop();
    const auto third = deviceOtherThan ({ *first, *second });
    ASSERT_TRUE (third.has_value());
    EXPECT_EQ (mediator->getConnectedVirtualDevice(), first);

    // An ignored device leaves: nothing changes.
    library->removeVirtualDevice (*third);
    drainMessageLoop();
    EXPECT_TRUE (model.hasDevice());
    EXPECT_EQ (mediator->getConnectedVirtualDevice(), first);

    // The mirrored one leaves: the one still plugged in is not taken up.
    library->removeVirtualDevice (*first);
    drainMessageLoop();
    EXPECT_FALSE (model.hasDevice());
    // Only the second device is left, and the model stays empty: the mediator did not take up the
    // device that was still plugged in.
    EXPECT_EQ (library->getConnectedDevices(), std::vector<ada::Device> { *second });
}

/** Unplugs each virtual device as soon as it is announced, once armed. */
class Unplugger : public ada::Ada::Listener
{
public:
    explicit Unplugger (ada::Ada& a)
        : library (a)
    {
    }

    // Because exchange clears the flag as it reads it, arming once removes only the next device
    // announced.
    void onAdaDeviceConnected (const ada::Device& device) override
    {
        if (armed.exchange (false))
            library.removeVirtualDevice (device);
    }

    // The flag is atomic, so the test and the callback can each read and set it in a single step.
    std::atomic<bool> armed { false };

private:
    ada::Ada& library;
};

TEST_F (AdaMediatorTest, ConnectingReturnsWhenTheDeviceIsNeverReportedAndItsArrivalStillPasses)
{
    Unplugger unplugger (*library);
    // The unplugger is added to the library before the connect, so it hears about the device that
    // connect creates.
    library->addListener (unplugger);
    testsupport::RecordingModelListener listener (model);

    unplugger.armed = true;
    connectVirtual();

    // Gone before the mediator could look at it: it is mirrored, then cleared.
    ASSERT_TRUE (testsupport::runMessageLoopUntil (
        [&] { return std::ranges::count (listener.calls, std::string ("modelKalmoraDeviceRemoved()")) == 1; },
        "the device has come and gone"));
    EXPECT_EQ (std::ranges::count (listener.calls, std::string ("modelKalmoraDeviceAdded()")), 1);
    EXPECT_FALSE (model.hasDevice());

    // The listener is removed here, before the local unplugger is destroyed at the end of the
    // scope.
    library->removeListener (unplugger);
}

TEST_F (AdaMediatorTest, DisconnectingLeavesARealDeviceAlone)
{
    auto real = std::make_unique<FakeDevice>();
    real->withState ([] (FakeDevice::State& s) { s.productId = ada::kalmoraTwoProductId; });
    // The device is added straight to the library and not through the mediator, so the mediator
    // does not count it as its own virtual device.
    library->addVirtualDevice (std::move (real));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return model.hasDevice(); }, "the device is mirrored"));

    EXPECT_FALSE (mediator->getConnectedVirtualDevice().has_value());
    mediator->disconnectVirtualDevice();
    drainMessageLoop();

    EXPECT_TRUE (model.hasDevice());
    // The device is still connected, which shows that disconnecting removes only a virtual device
    // that the mediator added itself.
    EXPECT_EQ (library->getConnectedDevices().size(), 1u);
}

TEST_F (AdaMediatorTest, WithNoDeviceHeldThereIsNothingToDisconnect)
{
    // With no device held, both calls are expected to do nothing and not throw.
    EXPECT_NO_THROW (mediator->disconnectVirtualDevice());
    std::optional<ada::Device> found;
    EXPECT_NO_THROW (found = mediator->getConnectedVirtualDevice());
    EXPECT_FALSE (found.has_value());
}

TEST_F (AdaMediatorTest, DestroyingTheMediatorWithAnArrivalQueuedIsSafe)
{
    connectVirtual();
    // The arrival is still queued when the mediator is destroyed, and draining the loop afterwards
    // must not mirror it into the model.
    mediator.reset();

    drainMessageLoop();
    EXPECT_FALSE (model.hasDevice());
}

TEST (KalmoraDeviceSupport, AdmitsTheTwoKalmoraModelsOnly)
{
    const kalmora::KalmoraDeviceSupport support;
    // Only the two Kalmora product ids are expected to be admitted; every other id listed, zero
    // included, is rejected.
    const std::vector<std::pair<unsigned int, bool>> cases {
        { ada::kalmoraOneProductId, true },
        { ada::kalmoraTwoProductId, true },
        { 0x5A03, false },
        { 0x8211, false },
        { 0, false },
    };

    for (const auto& [productId, supported] : cases)
        EXPECT_EQ (support.supportsUsbDeviceWithProductId (productId), supported) << std::hex << productId;
}

} // namespace
