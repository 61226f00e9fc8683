// The keyboard shortcut that plugs a virtual Kalmora in and out, with keys through a window's peer.
#include <device/mediation/AdaMediator.h>
#include <device/mediation/KalmoraDeviceSupport.h>
#include <device/mediation/VirtualDeviceConnector.h>

#include <testsupport/AdaWithoutPlatform.h>
#include <testsupport/FakeDevice.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/ui/TestWindow.h>

#include <ada/Ada.h>
#include <ada/KalmoraProducts.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{

using Modifiers = juce::ModifierKeys;

// The shortcut wants exactly these two flags together; the other-keys test shows that dropping
// one, or adding alt, stops the key being taken.
constexpr int shiftAndCommand = Modifiers::shiftModifier | Modifiers::commandModifier;

/** Runs the message loop until everything posted before this call has run. */
void drainMessageLoop()
{
    // The flag lives in a shared pointer copied into the task, so it stays valid even if the wait
    // gives up and returns first. Posted tasks run in order, so once this one has set the flag,
    // every earlier one has run too.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([done] { return *done; }, "the posted tasks have run"));
}

class VirtualDeviceConnectorTest : public testing::Test
{
protected:
    // The model is set on the mediator before the connector is made, so an arrival from the first
    // key press already has a model to reach.
    VirtualDeviceConnectorTest()
    {
        mediator->setModel (model);
        connector.emplace (*mediator, model, window.getContent());
    }

    // Resetting here, before any member is destroyed, removes the connector before the mediator it
    // was made over, and the mediator before the library it was made from, while the window and
    // model still exist.
    ~VirtualDeviceConnectorTest() override
    {
        connector.reset();
        mediator.reset();
        library.reset();
    }

    /** Presses the key through the window and lets the posted arrival or departure reach the
        model; true when something used the key. */
    bool press (int keyCode, int modifiers)
    {
        // pressKey reports whether anything took the key. The arrival or departure it starts is
        // posted, so the loop is drained before the test looks at the model.
        const auto used = window.pressKey (juce::KeyPress (keyCode, Modifiers (modifiers), 0));
        drainMessageLoop();
        return used;
    }

    // With no device, nullopt makes a product-id comparison fail instead of reading a device tree
    // that is not there.
    std::optional<unsigned int> mirroredProductId() const
    {
        if (! model.hasDevice())
            return std::nullopt;

        return kalmora::getProductId (model.findDeviceTree());
    }

    kalmora::Model model;
    std::shared_ptr<ada::Ada> library =
        std::make_shared<ada::Ada> (std::make_unique<kalmora::KalmoraDeviceSupport>(), testsupport::adaWithoutPlatform());
    std::unique_ptr<kalmora::AdaMediator> mediator = std::make_unique<kalmora::AdaMediator> (library);
    testsupport::TestWindow window;
    // Optional so the connector is made only after the mediator has its model, and so a test can
    // destroy it early.
    std::optional<kalmora::VirtualDeviceConnector> connector;
};

// Each connection key code plugs in, is refused a second time, and is unplugged through the
// mediator, so the next code starts with no device.
TEST_F (VirtualDeviceConnectorTest, ShiftCommandWithPlusOrEqualsPlugsAKalmoraTwoInWhileNoneIsThere)
{
    for (const int keyCode : kalmora::VirtualDeviceConnector::getConnectionKeyCodes())
    {
        SCOPED_TRACE (keyCode);
        EXPECT_TRUE (press (keyCode, shiftAndCommand));
        ASSERT_TRUE (model.hasDevice());
        EXPECT_EQ (mirroredProductId(), ada::kalmoraTwoProductId);
        // value_or(true) turns an unknown mute state into a failure, so the plugged device must
        // report its headphones as explicitly unmuted.
        EXPECT_FALSE (mediator->getConnectedVirtualDevice()->getHeadphoneMute().get().value_or (true));

        // Held already: the shortcut is not taken and nothing more is plugged in.
        EXPECT_FALSE (press (keyCode, shiftAndCommand));
        EXPECT_EQ (library->getConnectedDevices().size(), 1u);

        mediator->disconnectVirtualDevice();
        drainMessageLoop();
        ASSERT_FALSE (model.hasDevice());
    }
}

TEST_F (VirtualDeviceConnectorTest, ShiftCommandWithMinusOrUnderscoreUnplugsTheVirtualDevice)
{
    for (const int keyCode : kalmora::VirtualDeviceConnector::getDisconnectionKeyCodes())
    {
        SCOPED_TRACE (keyCode);
        EXPECT_FALSE (press (keyCode, shiftAndCommand)) << "nothing to unplug";

        // The device is plugged in through the mediator as a Kalmora One, so the key under test
        // only has to unplug it.
        mediator->connectVirtualDevice ({ .productId = ada::kalmoraOneProductId, .headphonesMuted = {} });
        drainMessageLoop();
        ASSERT_TRUE (model.hasDevice());

        EXPECT_TRUE (press (keyCode, shiftAndCommand));
        EXPECT_FALSE (model.hasDevice());
        EXPECT_TRUE (library->getConnectedDevices().empty());
    }
}

TEST_F (VirtualDeviceConnectorTest, OtherKeysAndOtherModifiersAreNotTaken)
{
    struct Row
    {
        int keyCode;
        int modifiers;
    };
    // Each row differs from a taken shortcut in one way: a missing shift or command, no modifiers,
    // an extra alt, or a key that is not a shortcut key.
    const Row rows[] = {
        { '=', Modifiers::commandModifier },
        { '+', Modifiers::shiftModifier },
        { '=', 0 },
        { '=', shiftAndCommand | Modifiers::altModifier },
        { 'a', shiftAndCommand },
        { '0', shiftAndCommand },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::KeyPress (row.keyCode, Modifiers (row.modifiers), 0).getTextDescription());
        EXPECT_FALSE (press (row.keyCode, row.modifiers));
        EXPECT_FALSE (model.hasDevice());
    }

    mediator->connectVirtualDevice ({ .productId = ada::kalmoraTwoProductId, .headphonesMuted = {} });
    drainMessageLoop();

    // With a device held, a minus that has only command, or has alt added, leaves the device in
    // place.
    for (const int modifiers : { static_cast<int> (Modifiers::commandModifier), shiftAndCommand | Modifiers::altModifier })
    {
        EXPECT_FALSE (press ('-', modifiers));
        EXPECT_TRUE (model.hasDevice());
    }
}

TEST_F (VirtualDeviceConnectorTest, AHeldRealDeviceStaysThoughTheShortcutIsTaken)
{
    auto real = std::make_unique<testsupport::FakeDevice>();
    real->withState ([] (testsupport::FakeDevice::State& state) { state.productId = ada::kalmoraTwoProductId; });
    // The device is added straight to the library, not through the mediator's virtual connect, so
    // the unplug shortcut has no virtual device of its own to remove.
    library->addVirtualDevice (std::move (real));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return model.hasDevice(); }, "the device is mirrored"));

    // The key is still taken, but the library keeps its one device and the model keeps mirroring
    // it.
    EXPECT_TRUE (press ('-', shiftAndCommand));
    EXPECT_TRUE (model.hasDevice());
    EXPECT_EQ (library->getConnectedDevices().size(), 1u);
}

TEST_F (VirtualDeviceConnectorTest, OnceDestroyedItNoLongerListens)
{
    connector.reset();
    // After the connector is gone, the key goes unused and nothing is plugged in.
    EXPECT_FALSE (press ('=', shiftAndCommand));
    EXPECT_FALSE (model.hasDevice());
}

} // namespace
