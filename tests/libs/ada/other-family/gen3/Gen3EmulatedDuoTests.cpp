// The third-generation strategy against the emulated units: operations on the strategy checked on the
// unit's own app space, and a control-protocol device that mounts the strategy (through a factory that
// makes only it) hearing switches turned on the unit and running its meter timer.
#include "Gen3Support.h"

#include <ada/Device.h>
#include <ada/apx-device/ApxDevice.h>
#include <kalmora-emulator/other-family/ThirdGen.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>

using namespace gen3test;
using testing::ElementsAre;
namespace emu = kalmora::emulator::otherfamily;

namespace
{

/** A unit of the generation as its platform device, with the strategy mounted over it directly. */
struct Gen3OnUnit
{
    // Third-generation unit with the strategy built directly over its proxy, broadcasting its
    // callbacks to a fake device that a recording listener hears.
    explicit Gen3OnUnit (std::uint32_t productId)
        : unit (emu::thirdgen::model (productId))
        , face (std::make_shared<emu::UnitFace> (unit))
        , proxy (face)
    {
        face->initialise();
        // The listener is added before the strategy exists, so no callback raised after
        // construction is lost.
        sink.addListener (listener);
        strategy =
            std::make_unique<ada::Ardentis3rdGenApxDeviceStrategy> (proxy, ada::ApxDevice::ChangeBroadcaster (&sink));
    }

    ~Gen3OnUnit()
    {
        // The strategy goes first so nothing broadcasts to the sink or reads through the face once
        // they are torn down.
        strategy.reset();
        sink.removeListener (listener);
        face->shutdown();
    }

    std::vector<Event> events()
    {
        // Waits for broadcasts still in flight, so every callback raised so far is in the result.
        sink.waitUntilIdle();
        std::vector<Event> result;
        for (const auto& event : listener.events())
            result.emplace_back (event.callback, event.arguments);
        return result;
    }

    emu::Unit unit;
    std::shared_ptr<emu::UnitFace> face;
    apx::PalDeviceProxy proxy;
    testsupport::FakeDevice sink;
    testsupport::RecordingDeviceListener listener;
    std::unique_ptr<ada::Ardentis3rdGenApxDeviceStrategy> strategy;
};

TEST (Gen3OnTheEmulatedDuo, WritesEachOperationToItsMember)
{
    Gen3OnUnit duo (duoId);
    auto& s = *duo.strategy;
    // Set on the unit without telling the strategy, so its cached bits still show channel 0 off.
    duo.unit.set ("enableAirInput", { 0 }, 0b01);
    // The strategy writes the whole bitmask from its cache: clearing bit 1 over a cached 0 writes
    // 0, overwriting the unit's 0b01.
    ASSERT_TRUE (s.setAirForChannel (1, false).has_value());
    EXPECT_EQ (duo.unit.get ("enableAirInput"), 0) << "the other bits come from the strategy's cache, not yet told";
    duo.unit.set ("enableAirInput", { 0 }, 0b01);
    // The switches notification refreshes the cache, which now holds 0b01.
    s.userDcpReceived (emu::thirdgen::switchesChanged);

    // Bit 1 set over the cached 0b01 gives 0b11; clearing bit 0 next gives 0b10.
    ASSERT_TRUE (s.setAirForChannel (1, true).has_value());
    EXPECT_EQ (duo.unit.get ("enableAirInput"), 0b11);
    ASSERT_TRUE (s.setAirForChannel (0, false).has_value());
    EXPECT_EQ (duo.unit.get ("enableAirInput"), 0b10);

    ASSERT_TRUE (s.setInputTypeForChannel (1, ada::InputType::instrument).has_value());
    // Bit i stands for channel i: instrument on channel 1 gives 0b10.
    EXPECT_EQ (duo.unit.get ("enableInstInput"), 0b10);
    ASSERT_TRUE (s.setPhantomPowerForChannel (1, true).has_value());
    // Phantom power is one value for the unit rather than a bit per channel, so channel 1 writes
    // 1.
    EXPECT_EQ (duo.unit.get ("enablePhantomPower"), 1);
    ASSERT_TRUE (s.setDirectMonitor (ada::DirectMonitor::mono).has_value());
    EXPECT_EQ (duo.unit.get ("enableDirectMonitor"), 1);
    ASSERT_TRUE (s.setMsdMode (true).has_value());
    EXPECT_EQ (duo.unit.get ("enableMSD"), 1);
    ASSERT_TRUE (s.setPhantomPowerPersist (true).has_value());
    EXPECT_EQ (duo.unit.get ("enablePhantomPersist"), 1);
    ASSERT_TRUE (s.setGainHaloColour ({ 1 }, { true, false, true }).has_value());
    // The three colour flags true, false, true are stored as 5, i.e. 0b101.
    EXPECT_EQ (duo.unit.get ("haloColours", { 1 }), 5);

    duo.unit.set ("haloColours", { 2 }, 6);
    s.userDcpReceived (emu::thirdgen::switchesChanged); // the colours carry no bit: read at mount only
    // Colour 2 still reads as the default, since the 6 written on the unit was never read back.
    EXPECT_EQ (s.getGainHaloColour ({ 2 }), ada::GainHaloColour {});
}

TEST (Gen3OnTheEmulatedDuo, ReadsItsRoutesAndPeaks)
{
    Gen3OnUnit duo (duoId);
    auto& s = *duo.strategy;
    // Pins 128 and 129 name channels 0 and 1; the pins 12, 13 and 0 name no channel, so those
    // routes read as empty routings.
    duo.unit.setRoutes (0, { emu::wire::route (129, 128), emu::wire::route (128, 129), emu::wire::route (12, 13),
                             emu::wire::route (0, 0) });

    EXPECT_THAT (*s.getRoutings(), ElementsAre (ada::Routing { ada::ChannelId (1), ada::ChannelId (0) },
                                                ada::Routing { ada::ChannelId (0), ada::ChannelId (1) },
                                                ada::Routing { {}, {} }, ada::Routing { {}, {} }));
    // The strategy asks for meter reads at 30 per second.
    EXPECT_EQ (s.getMeterReadFrequency(), 30.0);
    EXPECT_EQ (s.getMetadata()->getVar()["device-specification"]["product-name"].toString(),
               juce::String (duo.unit.description().productName));
}

TEST (Gen3OnTheEmulatedDuo, HearsEachSwitchTurnedOnTheUnitAsItsCallbacks)
{
    struct Row
    {
        const char* member;
        std::int64_t value;
        std::uint32_t mask;
        std::vector<Event> expected;
    };
    // Each row sets one member, then sends the mask the unit would raise; enableDirectMonitor uses
    // a different mask bit from the others.
    const Row rows[] = {
        { "enablePhantomPower",
          1,
          0x800000,
          { { "onPhantomPowerChanged", "0, true" }, { "onPhantomPowerChanged", "1, true" } } },
        { "enablePhantomPower",
          0,
          0x800000,
          { { "onPhantomPowerChanged", "0, false" }, { "onPhantomPowerChanged", "1, false" } } },
        { "enableAirInput", 0b10, 0x800000, { { "onAirChanged", "0, false" }, { "onAirChanged", "1, true" } } },
        { "enableInstInput", 0b01, 0x800000, { { "onInputTypeChanged", "0, 1" }, { "onInputTypeChanged", "1, 0" } } },
        { "enableDirectMonitor", 2, 0x1000000, { { "onDirectMonitorChanged", "2" } } },
        { "enableMSD", 1, 0x800000, {} },
    };

    Gen3OnUnit duo (duoId);
    std::size_t seen = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.member) + " = " + std::to_string (row.value));
        // One phantom value yields a callback for both inputs, as the switch is shared.
        duo.unit.set (row.member, { 0 }, row.value);
        duo.strategy->userDcpReceived (row.mask);
        const auto all = duo.events();
        // Only the events raised by this row are compared, by skipping the seen events from
        // earlier rows.
        EXPECT_EQ (std::vector<Event> (all.begin() + static_cast<std::ptrdiff_t> (seen), all.end()), row.expected);
        seen = all.size();
    }
}

// The other id has no document, so reads fail with the errors below while the product id is still
// known.
TEST (Gen3OnTheOtherEmulatedId, MountsWithoutADocument)
{
    Gen3OnUnit other (otherGen3Id);
    auto& s = *other.strategy;
    EXPECT_EQ (errorText (s.getProductName()), "Unknown product name");
    EXPECT_EQ (errorText (s.getAirForChannel (0)), "Invalid channel index");
    EXPECT_EQ (errorText (s.getMsdMode()), "Member enableMSD does not exist");
    EXPECT_EQ (s.getProductId(), otherGen3Id);
    // Four routings come back, all empty, since no channel names any pin.
    EXPECT_EQ (*s.getRoutings(), (std::vector<ada::Routing> (4))) << "no channels to name the pins";

    other.unit.set ("enablePhantomPower", { 0 }, 1);
    s.userDcpReceived (emu::thirdgen::switchesChanged);
    // With no channels, a switch turned on the unit raises no callback.
    EXPECT_TRUE (other.events().empty());
}

//==============================================================================
// Mounted in a control-protocol device, as discovery mounts it

/** The unit's notifications reach the device from the test's thread, as the platform's USB worker would
    hand them over; the device runs the strategy, its meter timer and its listeners on its task thread. */
struct MountedDuo
{
    MountedDuo()
        : unit (emu::thirdgen::model (duoId))
        , face (std::make_shared<emu::UnitFace> (unit))
        , device (std::make_shared<ada::ApxDevice> (face)) // the default factory chooses by product id
    {
        face->initialise(); // the device is the face's delegate: this mounts it
        // Throwing here stops a test from using a device that never mounted.
        if (! device->isMounted())
            throw std::runtime_error ("the emulated Duo did not mount");
        handle.emplace (device);
        handle->addListener (listener);
    }

    ~MountedDuo()
    {
        // The listener is removed and the handle dropped before the device, and the face shuts
        // down last.
        handle->removeListener (listener);
        handle.reset();
        device.reset();
        face->shutdown();
    }

    /** The unit's notification is one task and the events it raises are later ones: two rounds. */
    void settle() const
    {
        // Each wait returns once the empty task has run, i.e. after every task queued before it.
        device->getTaskSequencer().push ([] {}).wait();
        device->getTaskSequencer().push ([] {}).wait();
    }

    std::vector<Event> eventsOf (const std::string& callback)
    {
        settle();
        std::vector<Event> result;
        for (const auto& event : listener.events())
            if (event.callback == callback)
                result.emplace_back (event.callback, event.arguments);
        return result;
    }

    emu::Unit unit;
    std::shared_ptr<emu::UnitFace> face;
    std::shared_ptr<ada::ApxDevice> device;
    std::optional<ada::Device> handle;
    testsupport::RecordingDeviceListener listener;
};

TEST (Gen3MountedDuo, HearsThePhantomSwitchTurnedOnTheUnitForBothInputs)
{
    MountedDuo duo;
    // Only the unit changes here; the device hears of it through the face's notification, not a
    // direct call.
    duo.unit.set ("enablePhantomPower", { 0 }, 1);

    EXPECT_THAT (duo.eventsOf ("onPhantomPowerChanged"), ElementsAre (Event { "onPhantomPowerChanged", "0, true" },
                                                                      Event { "onPhantomPowerChanged", "1, true" }));
    // The getter answers from the state the notification refreshed, so channel 1 also reads true.
    EXPECT_EQ (duo.handle->getPhantomPowerForChannel (1).get(), true);
    EXPECT_EQ (duo.handle->getProductName().get(), "Ardentis Duo 3rd Gen");
}

TEST (Gen3MountedDuo, ReadsThePeaksOnItsMeterTimer)
{
    MountedDuo duo;
    // Only the second peak is set, to full scale.
    duo.unit.setPeak (1, 0xFFFFFF);

    const auto reached = [&]
    {
        for (const auto& event : duo.listener.events())
            if (event.callback == "onMeterLevelsChanged" && event.arguments != "[0 0 0 0]")
                return true;
        return false;
    };
    // Waits at most 1000 times for 100 ms each, for one event more than already recorded, until a
    // non-zero meter event shows up.
    for (int tries = 0; tries < 1000 && ! reached(); ++tries)
        duo.listener.waitForEvents (duo.listener.events().size() + 1, std::chrono::milliseconds (100));
    ASSERT_TRUE (reached()) << "a peak set on the unit reaches the listeners";

    // Peak i goes with route i: the second meter is the only one that moved.
    for (const auto& event : duo.listener.events())
        if (event.callback == "onMeterLevelsChanged" && event.arguments != "[0 0 0 0]")
        {
            // Starting with "[0 " and ending with " 0 0]" leaves only the second of four levels
            // non-zero.
            EXPECT_TRUE (event.arguments.starts_with ("[0 ")) << event.arguments;
            EXPECT_TRUE (event.arguments.ends_with (" 0 0]")) << event.arguments;
            break;
        }
}

} // namespace
