// The default factory chooses the other family's strategies by USB product id. Each unit is mounted the
// way discovery mounts a device (a control-protocol device made with the one-argument constructor), and
// the strategy it got is told apart by what it answers.
#include <ada/Device.h>
#include <ada/apx-device/ApxDevice.h>
#include <ada/apx-device/ApxDeviceStrategy.h>
#include <ada/other-family/ArdentisProducts.h>
#include <ada/strategy-factory/DefaultApxDeviceStrategyFactory.h>
#include <apx/PalDeviceProxy.h>
#include <kalmora-emulator/other-family/FourthGen.h>
#include <kalmora-emulator/other-family/ThirdGen.h>
#include <testsupport/ThreadCount.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

namespace emu = kalmora::emulator::otherfamily;

/** Not in any of the family's id sets, but in its byte of the default product rule. */
constexpr std::uint32_t unknownOtherFamilyId = 0x7C4F;

template <typename T>
std::string errorText (const ada::Result<T>& result)
{
    return result.has_value() ? std::string ("no error") : ada::result::description (result);
}

template <typename T>
bool isNotImplemented (const ada::Result<T>& result)
{
    if (result.has_value())
        return false;
    try
    {
        result.error().throwException();
    }
    catch (const ada::NotImplemented&)
    {
        return true;
    }
    catch (...)
    {
    }
    return false;
}

emu::ModelDescription modelOf (std::uint32_t productId)
{
    if (productId == emu::ardentisDuo3rdGenProductId || productId == emu::ardentis3rdGenOtherProductId)
        return emu::thirdgen::model (productId);
    if (productId == unknownOtherFamilyId)
    {
        auto model = emu::fourthgen::model (emu::ardentis4thGenFirstProductId);
        model.productId = unknownOtherFamilyId;
        return model;
    }
    return emu::fourthgen::model (productId);
}

/** One unit behind a control-protocol device with the default factory. The test's thread plays the
    platform's: initialising the face mounts the device, which runs the factory on its task thread. */
struct MountedUnit
{
    explicit MountedUnit (emu::ModelDescription model)
        : unit (std::move (model))
        , face (std::make_shared<emu::UnitFace> (unit))
        , device (std::make_shared<ada::ApxDevice> (face))
    {
        device->setMountHandler ([this] { announced = true; });
    }

    ~MountedUnit()
    {
        handle.reset();
        device.reset();
        face->shutdown();
    }

    /** Mounts; the handle exists only when the mount succeeded. */
    void mount()
    {
        face->initialise();
        if (device->isMounted())
            handle.emplace (device);
    }

    emu::Unit unit;
    std::shared_ptr<emu::UnitFace> face;
    std::shared_ptr<ada::ApxDevice> device;
    std::atomic<bool> announced { false };
    std::optional<ada::Device> handle;
};

//==============================================================================
// Each id set gives its strategy

struct Row
{
    const char* name;
    std::uint32_t productId;
    /** The product name, or the error text when the strategy answers none. */
    std::string productName;
    /** The firmware segments listed, or the error text alone. */
    std::vector<std::string> segments;
    /** Whether getEsp32FirmwareVersion answers NotImplemented (the decorator's answer, and the plain one's). */
    bool esp32NotImplemented;
};

void PrintTo (const Row& row, std::ostream* os)
{
    *os << row.name;
}

class EachIdSet : public testing::TestWithParam<Row>
{
};

TEST_P (EachIdSet, MountsWithItsStrategy)
{
    const auto& row = GetParam();
    MountedUnit mounted (modelOf (row.productId));
    mounted.mount();
    ASSERT_TRUE (mounted.handle.has_value()) << "the unit mounts";
    EXPECT_TRUE (mounted.announced);
    auto& device = *mounted.handle;

    const auto name = device.getProductName().get();
    EXPECT_EQ (name.has_value() ? *name : errorText (name), row.productName);

    const auto segments = device.getFirmwareSegments().get();
    std::vector<std::string> segmentNames;
    if (segments.has_value())
        for (const auto& segment : *segments)
            segmentNames.push_back (segment.name);
    else
        segmentNames.push_back (errorText (segments));
    EXPECT_EQ (segmentNames, row.segments);

    EXPECT_EQ (isNotImplemented (device.getEsp32FirmwareVersion().get()), row.esp32NotImplemented)
        << errorText (device.getEsp32FirmwareVersion().get());
}

std::string fourthGenName (std::uint32_t productId)
{
    return emu::fourthgen::model (productId).productName;
}

// The units' own segments; the multi-processor decorator adds the co-processor's last.
const std::vector<std::string> single { "App_Upgrade", "App_Env", "App_Settings" };
const std::vector<std::string> withCoProcessor { "App_Upgrade", "App_Env", "App_Settings", "ESP32" };

INSTANTIATE_TEST_SUITE_P (
    OtherFamily, EachIdSet,
    testing::Values (Row { "ThirdGenDuo", emu::ardentisDuo3rdGenProductId, "Ardentis Duo 3rd Gen", single, true },
                     Row { "ThirdGenOther", emu::ardentis3rdGenOtherProductId, "Unknown product name", single, true },
                     Row { "FourthGenFirst", emu::ardentis4thGenFirstProductId,
                           fourthGenName (emu::ardentis4thGenFirstProductId), single, false },
                     Row { "FourthGenSecond", emu::ardentis4thGenSecondProductId,
                           fourthGenName (emu::ardentis4thGenSecondProductId), single, false },
                     Row { "FourthGenThird", emu::ardentis4thGenThirdProductId,
                           fourthGenName (emu::ardentis4thGenThirdProductId), single, false },
                     Row { "FourthGenMultiProcessor", emu::ardentis4thGenMultiProcessorProductId,
                           fourthGenName (emu::ardentis4thGenMultiProcessorProductId), withCoProcessor, true },
                     Row { "Unknown", unknownOtherFamilyId, "getProductName", { "getFirmwareSegments" }, true }),
    [] (const testing::TestParamInfo<Row>& rowInfo) { return std::string (rowInfo.param.name); });

//==============================================================================
// What only the strategy itself tells: metadata and the meter timer's rate

struct Direct
{
    explicit Direct (std::uint32_t productId)
        : unit (modelOf (productId))
        , face (std::make_shared<emu::UnitFace> (unit))
        , proxy (face)
    {
        face->initialise(); // no delegate: nothing mounts
        strategy = ada::DefaultApxDeviceStrategyFactory().makeDeviceStrategy (proxy, {});
    }

    ~Direct()
    {
        strategy.reset();
        face->shutdown();
    }

    emu::Unit unit;
    std::shared_ptr<emu::UnitFace> face;
    apx::PalDeviceProxy proxy;
    std::unique_ptr<ada::ApxDeviceStrategy> strategy;
};

TEST (DefaultFactory, FourthGenerationStrategiesCarryTheirMetadataAndMeterOnTheirOwnTimer)
{
    for (const auto id : { emu::ardentis4thGenThirdProductId, emu::ardentis4thGenMultiProcessorProductId })
    {
        SCOPED_TRACE (id);
        Direct direct (id);
        const auto metadata = direct.strategy->getMetadata();
        ASSERT_TRUE (metadata.has_value());
        EXPECT_EQ (direct.strategy->getMeterReadFrequency(), 30.0);
        EXPECT_EQ (direct.strategy->getProductName(), fourthGenName (id));
    }
}

TEST (DefaultFactory, AnUnknownIdGetsThePlainStrategyThatReadsNothing)
{
    Direct direct (unknownOtherFamilyId);
    direct.unit.emulator().clearCommands();
    // Made again, now that the commands of the face's own start are cleared.
    direct.strategy = ada::DefaultApxDeviceStrategyFactory().makeDeviceStrategy (direct.proxy, {});

    auto& strategy = *direct.strategy;
    EXPECT_FALSE (strategy.getMetadata().has_value());
    EXPECT_FALSE (strategy.getMeterReadFrequency().has_value()) << "no meter timer starts";
    EXPECT_TRUE (isNotImplemented (strategy.getProductName()));
    EXPECT_TRUE (isNotImplemented (strategy.getInputs()));
    EXPECT_TRUE (isNotImplemented (strategy.getMeterLevels()));
    EXPECT_TRUE (isNotImplemented (strategy.setPhantomPowerForChannel (0, true)));
    EXPECT_TRUE (isNotImplemented (strategy.getEsp32FirmwareVersion()));
    for (const auto& command : direct.unit.emulator().commands())
        EXPECT_NE (command.category, 0x800) << "nothing of the app space is read";
}

//==============================================================================
// A metadata fault fails the mount

struct Fault
{
    const char* name;
    std::uint32_t productId;
    std::function<void (std::optional<std::string>& document)> spoil;
};

void PrintTo (const Fault& fault, std::ostream* os)
{
    *os << fault.name;
}

class MetadataFault : public testing::TestWithParam<Fault>
{
};

TEST_P (MetadataFault, FailsTheMountAndLeavesNoThreadBehind)
{
    auto model = modelOf (GetParam().productId);
    GetParam().spoil (model.document);

    const auto before = testsupport::threadCount();
    {
        MountedUnit mounted (std::move (model));
        const auto withDevice = testsupport::threadCount();
        mounted.mount();

        EXPECT_FALSE (mounted.device->isMounted());
        EXPECT_FALSE (mounted.announced) << "the device stays unannounced";
        EXPECT_EQ (testsupport::threadCount(), withDevice) << "the failed mount started nothing";
    }
    EXPECT_EQ (testsupport::threadCount(), before);
}

INSTANTIATE_TEST_SUITE_P (
    OtherFamily, MetadataFault,
    testing::Values (Fault { "FourthGenWithoutMetadataCommands", emu::ardentis4thGenFirstProductId,
                             [] (auto& document) { document.reset(); } },
                     Fault { "FourthGenWithATruncatedDocument", emu::ardentis4thGenThirdProductId,
                             [] (auto& document) { document->resize (document->size() / 2); } },
                     Fault { "MultiProcessorWithATruncatedDocument", emu::ardentis4thGenMultiProcessorProductId,
                             [] (auto& document) { document->resize (document->size() / 2); } }),
    [] (const testing::TestParamInfo<Fault>& faultInfo) { return std::string (faultInfo.param.name); });

} // namespace
