// The product device over a fake device: model facts, meter sorting, the poll and its listeners.
#include <device/DeviceConstants.h>
#include <device/KalmoraDevice.h>

#include <testsupport/FakeDevice.h>
#include <testsupport/MessageLoop.h>

#include <ada/KalmoraProducts.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::KalmoraDevice;
using kalmora::MixerChannelRole;
using kalmora::PreampRole;
using testsupport::FakeDevice;
using Levels = std::vector<float>;

constexpr unsigned int notAKalmora = 0x8211;

std::vector<ada::MeterLevel> readingsOfCount (int count)
{
    std::vector<ada::MeterLevel> readings;
    for (int i = 0; i < count; ++i)
        readings.push_back ({ .level = utils::Level (float (i + 1) / 100.0f) });

    return readings;
}

std::map<int, Levels> gains (const KalmoraDevice::LevelsByRole& levels)
{
    std::map<int, Levels> result;
    for (const auto& [role, strip] : levels)
        for (const auto& level : strip)
            result[role].push_back (level.toGain());

    return result;
}

class KalmoraDeviceTests : public testing::Test
{
protected:
    void setProductId (unsigned int productId)
    {
        fake->withState ([productId] (FakeDevice::State& state) { state.productId = productId; });
    }

    void setReadings (std::vector<ada::MeterLevel> readings)
    {
        fake->withState ([&readings] (FakeDevice::State& state) { state.meterLevels = readings; });
    }

    std::shared_ptr<FakeDevice> fake = std::make_shared<FakeDevice>();
    ada::Device handle { fake };
};

TEST_F (KalmoraDeviceTests, MeterReadingsAreSortedByChannelStrip)
{
    struct Case
    {
        const char* name;
        unsigned int productId;
        int readings; // -1: the read fails
        std::map<int, Levels> expected;
    };

    const std::vector<Case> cases {
        { "One, readings 0 to 12",
          ada::kalmoraOneProductId,
          13,
          { { MixerChannelRole::host, { 0.13f } },
            { MixerChannelRole::loopback1, { 0.03f, 0.04f } },
            { MixerChannelRole::loopback2, { 0.05f, 0.06f } },
            { MixerChannelRole::aux, { 0.02f } },
            { MixerChannelRole::showMix, { 0.07f, 0.08f } } } },
        { "Two, only 12 readings: host and guest zero",
          ada::kalmoraTwoProductId,
          12,
          { { MixerChannelRole::host, { 0.0f } },
            { MixerChannelRole::guest, { 0.0f } },
            { MixerChannelRole::loopback1, { 0.07f, 0.08f } },
            { MixerChannelRole::loopback2, { 0.09f, 0.10f } },
            { MixerChannelRole::aux, { 0.03f, 0.04f } },
            { MixerChannelRole::bluetooth, { 0.05f, 0.06f } },
            { MixerChannelRole::showMix, { 0.11f, 0.12f } } } },
        { "Two, all 18 readings",
          ada::kalmoraTwoProductId,
          18,
          { { MixerChannelRole::host, { 0.17f } },
            { MixerChannelRole::guest, { 0.18f } },
            { MixerChannelRole::loopback1, { 0.07f, 0.08f } },
            { MixerChannelRole::loopback2, { 0.09f, 0.10f } },
            { MixerChannelRole::aux, { 0.03f, 0.04f } },
            { MixerChannelRole::bluetooth, { 0.05f, 0.06f } },
            { MixerChannelRole::showMix, { 0.11f, 0.12f } } } },
        { "One, failed read: every strip zero",
          ada::kalmoraOneProductId,
          -1,
          { { MixerChannelRole::host, { 0.0f } },
            { MixerChannelRole::loopback1, { 0.0f, 0.0f } },
            { MixerChannelRole::loopback2, { 0.0f, 0.0f } },
            { MixerChannelRole::aux, { 0.0f } },
            { MixerChannelRole::showMix, { 0.0f, 0.0f } } } },
        { "neither model", notAKalmora, 18, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setProductId (c.productId);
        if (c.readings < 0)
            fake->failOperation ("getMeterLevels", ada::Error (ada::DeviceDisconnected()));
        else
            setReadings (readingsOfCount (c.readings));

        const KalmoraDevice device (handle);
        EXPECT_EQ (gains (device.readMeterLevels()), c.expected);
        fake->stopFailing ("getMeterLevels");
    }
}

TEST_F (KalmoraDeviceTests, ModelFactsFollowTheProductId)
{
    struct Case
    {
        unsigned int productId;
        std::set<PreampRole> preamps;
        std::map<int, int> metersPerStrip;
    };

    const std::vector<Case> cases {
        { ada::kalmoraOneProductId,
          { PreampRole::host },
          { { MixerChannelRole::host, 1 },
            { MixerChannelRole::loopback1, 2 },
            { MixerChannelRole::loopback2, 2 },
            { MixerChannelRole::aux, 1 },
            { MixerChannelRole::showMix, 2 } } },
        { ada::kalmoraTwoProductId,
          { PreampRole::host, PreampRole::guest },
          { { MixerChannelRole::host, 1 },
            { MixerChannelRole::guest, 1 },
            { MixerChannelRole::loopback1, 2 },
            { MixerChannelRole::loopback2, 2 },
            { MixerChannelRole::aux, 2 },
            { MixerChannelRole::bluetooth, 2 },
            { MixerChannelRole::showMix, 2 } } },
        { notAKalmora, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.productId);
        setProductId (c.productId);
        const KalmoraDevice device (handle);

        EXPECT_EQ (KalmoraDevice::isKalmoraDevice (handle), ! c.preamps.empty());
        EXPECT_EQ (device.getPreampRoles(), c.preamps);
        const auto counts = kalmora::getNumMetersMap (device);
        const std::map<int, int> sortedCounts (counts.begin(), counts.end());
        EXPECT_EQ (sortedCounts, c.metersPerStrip);

        std::vector<int> layoutRoles;
        for (const auto role : device.getMixer().getLayout().getRoles())
            layoutRoles.push_back (role);
        const std::vector<int> stripRoles (device.getChannelStripRoles().begin(), device.getChannelStripRoles().end());
        EXPECT_EQ (layoutRoles, stripRoles);
    }

    EXPECT_THROW ((void)KalmoraDevice (handle).getMeteringIndicesForChannelStripRole (MixerChannelRole::host),
                  std::out_of_range);
    EXPECT_EQ (KalmoraDevice::getCorrespondingChannelStripRole (PreampRole::guest), MixerChannelRole::guest);
    EXPECT_EQ (KalmoraDevice::getCorrespondingChannelStripRole (PreampRole::host), MixerChannelRole::host);
}

TEST_F (KalmoraDeviceTests, AFailedProductIdReadIsNotAKalmora)
{
    fake->failOperation ("getProductId", ada::Error (ada::DeviceDisconnected()));
    const KalmoraDevice device (handle);

    EXPECT_FALSE (KalmoraDevice::isKalmoraDevice (handle));
    EXPECT_TRUE (device.getChannelStripRoles().empty());
    EXPECT_TRUE (device.getMixer().getLayout().getRoles().empty());
}

TEST_F (KalmoraDeviceTests, OnlyASerialNumberStartingWithTheExactPrefixIsVirtual)
{
    for (const auto& [serialNumber, expected] : std::vector<std::pair<std::string, bool>> {
             { "virtual-0001", true }, { "Virtual-0001", false }, { "KT2-virtual", false } })
    {
        SCOPED_TRACE (serialNumber);
        fake->withState ([&] (FakeDevice::State& state) { state.serialNumber = serialNumber; });
        EXPECT_EQ (KalmoraDevice (handle).isVirtual(), expected);
    }

    fake->failOperation ("getSerialNumber", ada::Error (ada::DeviceDisconnected()));
    EXPECT_FALSE (KalmoraDevice (handle).isVirtual());
}

/** Answers a Kalmora Two once, then fails: the device leaves after the first product-id read. */
class LeavingKalmoraTwo : public FakeDevice
{
public:
    ada::Result<unsigned int> getProductId() const override
    {
        if (reads++ == 0)
            return ada::kalmoraTwoProductId;

        return std::unexpected<ada::Error> (ada::Error (ada::DeviceDisconnected()));
    }

    mutable std::atomic<int> reads = 0;
};

TEST (KalmoraDeviceLeaving, OneProductIdReadDecidesFactsAndMixerAndACopyKeepsThem)
{
    const auto fake = std::make_shared<LeavingKalmoraTwo>();
    const ada::Device handle { fake };

    const KalmoraDevice device (handle);
    const KalmoraDevice copy (device);

    EXPECT_EQ (fake->reads.load(), 1);
    for (const auto* each : { &device, &copy })
    {
        EXPECT_EQ (each->getChannelStripRoles().size(), 7u);
        EXPECT_EQ (each->getMixer().getLayout().getRoles().size(), 7u);
        EXPECT_NO_THROW ((void)each->getMixer().getMixerLevel (MixerChannelRole::guest));
    }
}

class Recorder : public KalmoraDevice::MeteringListener
{
public:
    Recorder (std::string nameToUse, std::vector<std::string>& logToUse)
        : name (std::move (nameToUse))
        , log (logToUse)
    {
    }

    void onMeterLevelsUpdated (const KalmoraDevice::LevelsByRole& levels) override
    {
        log.push_back (name);
        last = levels;
    }

    std::string name;
    std::vector<std::string>& log;
    KalmoraDevice::LevelsByRole last;
};

TEST_F (KalmoraDeviceTests, EachPollCallsEveryListenerOnceNewestFirst)
{
    setProductId (ada::kalmoraTwoProductId);
    setReadings (readingsOfCount (18));
    std::vector<std::string> log;
    Recorder first ("first", log), second ("second", log);

    const KalmoraDevice device (handle);
    device.addMeteringListener (first);
    device.addMeteringListener (second);
    device.addMeteringListener (first);

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.size() >= 4; }, "two polls"));
    EXPECT_EQ (std::vector<std::string> (log.begin(), log.begin() + 4),
               (std::vector<std::string> { "second", "first", "second", "first" }));
    EXPECT_EQ (gains (first.last).at (MixerChannelRole::guest), Levels { 0.18f });

    device.removeMeteringListener (second);
    log.clear();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.size() >= 2; }, "two more polls"));
    EXPECT_EQ (log[0], "first");
    EXPECT_EQ (log[1], "first");
}

TEST_F (KalmoraDeviceTests, ACopyStartsWithoutListenersAndPollsByItself)
{
    setProductId (ada::kalmoraOneProductId);
    std::vector<std::string> log;
    Recorder ofSource ("source", log), ofCopy ("copy", log);

    KalmoraDevice source (handle);
    source.addMeteringListener (ofSource);
    source.stopMetering();

    const KalmoraDevice copy (source);
    copy.addMeteringListener (ofCopy);

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.size() >= 2; }, "two polls of the copy"));
    EXPECT_EQ (std::count (log.begin(), log.end(), "source"), 0);
}

} // namespace
