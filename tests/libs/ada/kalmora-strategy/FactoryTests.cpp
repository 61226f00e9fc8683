// The strategy factory chooses by USB product id.
#include "StrategyTestSupport.h"

#include <ada/strategy-factory/DefaultApxDeviceStrategyFactory.h>

#include <gmock/gmock.h>

using namespace kalmora::strategytest;

namespace
{

// The factory is tested with these two constants, so they must equal the product ids the emulator
// reports for each model.
TEST (ProductIds, AreTheOnesTheEmulatedDevicesReport)
{
    EXPECT_EQ (ada::kalmoraOneProductId, emu::productIdOf (Model::One));
    EXPECT_EQ (ada::kalmoraTwoProductId, emu::productIdOf (Model::Two));
}

// Running each test once per model covers both product ids the factory recognises.
class KalmoraIds : public testing::TestWithParam<Model>
{
};

INSTANTIATE_TEST_SUITE_P (Models, KalmoraIds, testing::Values (Model::One, Model::Two));

TEST_P (KalmoraIds, MakeTheKalmoraStrategyAfterReadingTheMetadata)
{
    EmulatedKalmora device (GetParam());
    // The log is cleared after the device is set up, so the search below sees only the commands
    // the factory sends.
    device.emulator.clearCommands();
    ada::DefaultApxDeviceStrategyFactory factory;

    const auto strategy = factory.makeDeviceStrategy (device.proxy, {});

    // dynamic_cast yields null unless the factory built the Kalmora type, and the ASSERT stops the
    // test before that pointer is used.
    auto* kalmora = dynamic_cast<ada::KalmoraApxDeviceStrategy*> (strategy.get());
    ASSERT_NE (kalmora, nullptr);
    EXPECT_EQ (kalmora->getProductName(), GetParam() == Model::One ? "Kalmora One" : "Kalmora Two");
    EXPECT_FALSE (strategy->getMeterReadFrequency().has_value());

    const auto commands = device.emulator.commands();
    // Commands are logged in order, so find_if yields the earliest one in category 0x800, the
    // category the next test treats as the app space.
    const auto firstAppSpaceCommand =
        std::find_if (commands.begin(), commands.end(), [] (const auto& c) { return c.category == 0x800; });
    ASSERT_NE (firstAppSpaceCommand, commands.end());
    EXPECT_EQ (firstAppSpaceCommand->index, 12) << "the metadata's information word comes first";
}

TEST (OtherIds, GetAStrategyThatImplementsNothing)
{
    EmulatedKalmora device (Model::One);
    // The id is changed before the new face is initialised, so the proxy built on that face sees
    // an id that matches neither model.
    device.emulator.withState ([] (emu::DeviceState& state) { state.productId = 0x8215; });
    auto face = std::make_shared<RatedFace> (device.emulator);
    face->initialise();
    apx::PalDeviceProxy proxy (face);
    device.emulator.clearCommands();

    const auto strategy = ada::DefaultApxDeviceStrategyFactory().makeDeviceStrategy (proxy, {});

    ASSERT_NE (strategy, nullptr);
    EXPECT_EQ (dynamic_cast<ada::KalmoraApxDeviceStrategy*> (strategy.get()), nullptr);
    // The fallback strategy answers each operation with an error whose text is the operation's
    // name, as these two calls show.
    EXPECT_EQ (errorText (strategy->getProductName()), "getProductName");
    EXPECT_EQ (errorText (strategy->setPreampGainForChannel (0, utils::Level (1.0f))), "setPreampGainForChannel");
    EXPECT_FALSE (strategy->getMetadata().has_value());
    EXPECT_FALSE (strategy->getMeterReadFrequency().has_value());
    // Because the log was cleared before the factory ran, no command in category 0x800 means
    // neither construction nor the calls above touched the app space.
    for (const auto& command : device.emulator.commands())
        EXPECT_NE (command.category, 0x800) << "nothing of the app space is read";
}

TEST (FailedConstruction, LeavesTheFactoryToFailTheMount)
{
    EmulatedKalmora device (Model::Two);
    // Without metadata chunk 0 the metadata cannot be read, so the factory throws instead of
    // returning a strategy that implements nothing.
    device.firmware.dropMetadataChunk (0);
    EXPECT_THROW (ada::DefaultApxDeviceStrategyFactory().makeDeviceStrategy (device.proxy, {}), ada::Exception);

    // Over a control-protocol device the mount fails and nobody hears of the device.
    auto face = std::make_shared<RatedFace> (device.emulator);
    auto apxDevice = std::make_shared<ada::ApxDevice> (face);
    bool announced = false;
    apxDevice->setMountHandler ([&] { announced = true; });
    // Initialising the face mounts the ApxDevice through the same failing factory path, so the
    // device stays unmounted and its mount handler never runs.
    face->initialise(); // mounts
    EXPECT_FALSE (apxDevice->isMounted());
    EXPECT_FALSE (announced);
}

} // namespace
