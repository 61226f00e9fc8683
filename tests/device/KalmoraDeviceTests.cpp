// The product device over a fake device: model facts, meter sorting, the poll and its listeners, and
// the enhance filters it writes.
#include <device/DeviceConstants.h>
#include <device/KalmoraDevice.h>
#include <enhance/DeviceFilters.h>

#include <testsupport/FakeDevice.h>
#include <testsupport/MessageLoop.h>

#include <ada/KalmoraProducts.h>
#include <apx/AdaErrors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using kalmora::KalmoraDevice;
using kalmora::MixerChannelRole;
using kalmora::PreampRole;
using testsupport::FakeDevice;
using Levels = std::vector<float>;

// A product id that the tests expect to match neither model, so it gives no preamps, no channel
// strips, no meters and an empty reading map.
constexpr unsigned int notAKalmora = 0x8211;

// The preset lookup handed to every KalmoraDevice below; the last test shows that a
// default-constructed lookup is refused at construction.
const kalmora::FilterPresetForDeviceIndex presets = kalmora::enhance::filterPresetForDeviceIndex;

// Reading i carries level (i + 1) / 100, so each value names its meter index: with 13 readings
// index 0 is 0.01 and index 12 is 0.13. The expected maps below rely on this to show which index
// landed on which strip.
std::vector<ada::MeterLevel> readingsOfCount (int count)
{
    std::vector<ada::MeterLevel> readings;
    for (int i = 0; i < count; ++i)
        readings.push_back ({ .level = utils::Level (float (i + 1) / 100.0f) });

    return readings;
}

// Flattens LevelsByRole into an ordered map of role to gains, so a test can compare it with a map
// literal whatever the order of the source container.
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
    // Changes only the fake's state; each test case builds a fresh KalmoraDevice afterwards, so
    // that device sees the new id.
    void setProductId (unsigned int productId)
    {
        fake->withState ([productId] (FakeDevice::State& state) { state.productId = productId; });
    }

    // Replaces the meter readings the fake answers with; polls that run after this see the new
    // values.
    void setReadings (std::vector<ada::MeterLevel> readings)
    {
        fake->withState ([&readings] (FakeDevice::State& state) { state.meterLevels = readings; });
    }

    // Shared with the handle below, so a test can change state or inject failures on the same
    // object the device talks to.
    std::shared_ptr<FakeDevice> fake = std::make_shared<FakeDevice>();
    ada::Device handle { fake };
};

// On a Kalmora One with 13 readings, index 12 (0.13) goes to host, 1 to aux, 2–3 to loopback1, 4–5
// to loopback2 and 6–7 to showMix; reading 0 (0.01) lands on no strip. On a Kalmora Two, host and
// guest read indices 16 and 17. With only 12 readings those two strips show zero while the others
// are still filled.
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

    // Every case reuses the same fake, so the failure injected in one case must be cleared before
    // the next; that is why stopFailing runs at the end of each pass.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setProductId (c.productId);
        // A negative count selects a failed read. The readings from the previous case stay in the
        // fake's state, but the failure hides them, and every strip is expected at zero while
        // still present.
        if (c.readings < 0)
            fake->failOperation ("getMeterLevels", ada::Error (ada::DeviceDisconnected()));
        else
            setReadings (readingsOfCount (c.readings));

        // Built after the product id is set, so the strips and meter indices follow this case's
        // model.
        const KalmoraDevice device (handle, presets);
        EXPECT_EQ (gains (device.readMeterLevels()), c.expected);
        fake->stopFailing ("getMeterLevels");
    }
}

// For each id, this checks the preamp set, the meter count of each strip, the static per-id info,
// and that the mixer layout lists the same roles as the channel strips.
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
        const KalmoraDevice device (handle, presets);

        // True exactly for the two known models, which are the ones with preamps.
        EXPECT_EQ (KalmoraDevice::isKalmoraDevice (handle), ! c.preamps.empty());
        EXPECT_EQ (device.getPreampRoles(), c.preamps);
        const auto counts = kalmora::getNumMetersMap (device);
        // The container that getNumMetersMap returns is not compared for order, so it is copied
        // into a std::map before comparing.
        const std::map<int, int> sortedCounts (counts.begin(), counts.end());
        EXPECT_EQ (sortedCounts, c.metersPerStrip);
        // The counts from the static per-id info must equal those taken from a constructed device
        // of the same id.
        EXPECT_EQ (kalmora::getNumMetersMap (KalmoraDevice::getInfoForPid (c.productId)), counts);

        // The mixer layout's roles and the device's channel strip roles must match in the same
        // order.
        std::vector<int> layoutRoles;
        for (const auto role : device.getMixer().getLayout().getRoles())
            layoutRoles.push_back (role);
        const std::vector<int> stripRoles (device.getChannelStripRoles().begin(), device.getChannelStripRoles().end());
        EXPECT_EQ (layoutRoles, stripRoles);
    }

    // After the loop the fake still holds notAKalmora, so this device has no host strip and asking
    // for its metering indices throws.
    EXPECT_THROW ((void)KalmoraDevice (handle, presets).getMeteringIndicesForChannelStripRole (MixerChannelRole::host),
                  std::out_of_range);
    EXPECT_EQ (KalmoraDevice::getCorrespondingChannelStripRole (PreampRole::guest), MixerChannelRole::guest);
    EXPECT_EQ (KalmoraDevice::getCorrespondingChannelStripRole (PreampRole::host), MixerChannelRole::host);
}

// A failed product id read is treated like an unknown model: no strips and an empty mixer layout.
TEST_F (KalmoraDeviceTests, AFailedProductIdReadIsNotAKalmora)
{
    fake->failOperation ("getProductId", ada::Error (ada::DeviceDisconnected()));
    const KalmoraDevice device (handle, presets);

    EXPECT_FALSE (KalmoraDevice::isKalmoraDevice (handle));
    EXPECT_TRUE (device.getChannelStripRoles().empty());
    EXPECT_TRUE (device.getMixer().getLayout().getRoles().empty());
}

// Only a serial that begins with exactly the lowercase "virtual" counts as virtual. A capitalised
// prefix, or the word later in the serial, does not. A failed serial read also gives false.
TEST_F (KalmoraDeviceTests, OnlyASerialNumberStartingWithTheExactPrefixIsVirtual)
{
    for (const auto& [serialNumber, expected] : std::vector<std::pair<std::string, bool>> {
             { "virtual-0001", true }, { "Virtual-0001", false }, { "KT2-virtual", false } })
    {
        SCOPED_TRACE (serialNumber);
        fake->withState ([&] (FakeDevice::State& state) { state.serialNumber = serialNumber; });
        EXPECT_EQ (KalmoraDevice (handle, presets).isVirtual(), expected);
    }

    fake->failOperation ("getSerialNumber", ada::Error (ada::DeviceDisconnected()));
    EXPECT_FALSE (KalmoraDevice (handle, presets).isVirtual());
}

/** Answers a Kalmora Two once, then fails: the device leaves after the first product-id read. */
class LeavingKalmoraTwo : public FakeDevice
{
public:
    // The reads counter is mutable so that this const override can count its calls. Every call
    // after the first fails.
    ada::Result<unsigned int> getProductId() const override
    {
        if (reads++ == 0)
            return ada::kalmoraTwoProductId;

        return std::unexpected<ada::Error> (ada::Error (ada::DeviceDisconnected()));
    }

    mutable std::atomic<int> reads = 0;
};

// The device reads the product id once and fixes its model from that read. The copy reads nothing
// more, yet still reports the seven Kalmora Two strips and a guest mixer level.
TEST (KalmoraDeviceLeaving, OneProductIdReadDecidesFactsAndMixerAndACopyKeepsThem)
{
    const auto fake = std::make_shared<LeavingKalmoraTwo>();
    const ada::Device handle { fake };

    const KalmoraDevice device (handle, presets);
    const KalmoraDevice copy (device);

    // A second read would have failed and left an empty model, so this count of one is what makes
    // the checks below meaningful.
    EXPECT_EQ (fake->reads.load(), 1);
    for (const auto* each : { &device, &copy })
    {
        EXPECT_EQ (each->getChannelStripRoles().size(), 7u);
        EXPECT_EQ (each->getMixer().getLayout().getRoles().size(), 7u);
        EXPECT_NO_THROW ((void)each->getMixer().getMixerLevel (MixerChannelRole::guest));
    }
}

// Appends its name to a log it shares with other recorders, so the order of log entries shows the
// order in which listeners were told. It also keeps the last levels it received.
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
    // A reference; the log must outlive every recorder that writes to it.
    std::vector<std::string>& log;
    KalmoraDevice::LevelsByRole last;
};

/** How many meter reads the fake has answered. */
std::size_t meterReads (FakeDevice& fake)
{
    // Counted from the fake's record of calls, so this counts reads that were answered, whether or
    // not their levels were posted yet.
    const auto calls = fake.recordedCalls();
    return static_cast<std::size_t> (std::ranges::count_if (calls, [] (const testsupport::FakeDeviceCall& call)
                                                            { return call.operation == "getMeterLevels"; }));
}

/** Lets the poll read the meters a few more times, then runs everything those reads posted. */
void letSomePollsPass (FakeDevice& fake)
{
    const auto before = meterReads (fake);
    // Waits for four more reads, so several polls with the current readings have run.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return meterReads (fake) >= before + 4; }, "four more polls"));
    bool flushed = false;
    // Levels the polls posted were queued before this marker, so once the marker has run they have
    // all been delivered.
    juce::MessageManager::callAsync ([&flushed] { flushed = true; });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return flushed; }, "what the polls posted"));
}

TEST_F (KalmoraDeviceTests, ListenersAreToldNewestFirstAndOnlyWhenTheLevelsChange)
{
    setProductId (ada::kalmoraTwoProductId);
    setReadings (readingsOfCount (18));
    std::vector<std::string> log;
    Recorder first ("first", log), second ("second", log);

    const KalmoraDevice device (handle, presets);
    // Adding first a second time does not add a second telling: the log below holds one "first"
    // per poll, and first is still told after second.
    device.addMeteringListener (first);
    device.addMeteringListener (second);
    device.addMeteringListener (first);

    // The first poll tells both listeners; guest is meter index 17, so it reads 0.18.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.size() >= 2; }, "the first levels"));
    EXPECT_EQ (gains (first.last).at (MixerChannelRole::guest), Levels { 0.18f });
    letSomePollsPass (*fake);
    // Several further polls with the same readings add nothing to the log.
    EXPECT_EQ (log, (std::vector<std::string> { "second", "first" })) << "levels that stand still are told once";

    auto louder = readingsOfCount (18);
    // Changing index 17 alters only the guest strip, and that one change is enough for both
    // listeners to be told again, making four entries.
    louder[17].level = utils::Level (0.5f);
    setReadings (louder);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.size() >= 4; }, "the changed levels"));
    EXPECT_EQ (gains (second.last).at (MixerChannelRole::guest), Levels { 0.5f });

    // A listener added hears the next poll, changed or not; only this object's listeners are told.
    device.removeMeteringListener (second);
    // second is no longer a listener, so the expected log holds only third and first.
    Recorder third ("third", log);
    log.clear();
    device.addMeteringListener (third);
    // The levels have not changed since the last telling, yet both remaining listeners are told
    // once when third is added. The polls after that add nothing.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.size() >= 2; }, "the levels again"));
    letSomePollsPass (*fake);
    EXPECT_EQ (log, (std::vector<std::string> { "third", "first" }));
    EXPECT_EQ (gains (third.last).at (MixerChannelRole::guest), Levels { 0.5f });
}

TEST_F (KalmoraDeviceTests, AStoppedPollTellsNothingAndACopyPollsByItself)
{
    setProductId (ada::kalmoraOneProductId);
    std::vector<std::string> log;
    Recorder ofSource ("source", log), ofCopy ("copy", log);

    KalmoraDevice source (handle, presets);
    source.addMeteringListener (ofSource);
    // Stopped before the message loop ever ran: whatever the poll had posted is dropped too.
    source.stopMetering();

    // Copied from a stopped source, the copy still polls for its own listener; stopping is not
    // carried over.
    const KalmoraDevice copy (source);
    copy.addMeteringListener (ofCopy);

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.size() >= 1; }, "the copy's first levels"));
    // A new set of readings gives the copy a second telling, so the copy keeps polling while the
    // source stays silent.
    auto changed = readingsOfCount (12);
    changed[0].level = utils::Level (0.75f);
    setReadings (changed);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.size() >= 2; }, "the copy's changed levels"));
    letSomePollsPass (*fake);
    EXPECT_EQ (std::count (log.begin(), log.end(), "source"), 0);

    // Started again, the source tells its levels once more.
    source.startMetering();
    // Exactly one source entry: the restart tells the source's listener once.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return std::ranges::count (log, "source") == 1; },
                                                  "the restarted source's levels"));
}

/** The host levels of each telling, in order. */
struct HostLevels : KalmoraDevice::MeteringListener
{
    // Keeps only the first host gain. The at calls throw if a telling lacks the host strip, which
    // each model here has.
    void onMeterLevelsUpdated (const KalmoraDevice::LevelsByRole& levels) override
    {
        told.push_back (gains (levels).at (MixerChannelRole::host).at (0));
    }
    std::vector<float> told;
};

TEST_F (KalmoraDeviceTests, CollectedReadingsWaitForTheCollectorWhoHearsEachInTurn)
{
    setProductId (ada::kalmoraOneProductId);
    // Sets all 18 readings to one gain, so the host strip shows that gain on either model.
    const auto readAll = [this] (float gain) { setReadings (std::vector (18, ada::MeterLevel { .level = utils::Level (gain) })); };
    readAll (0.125f);
    HostLevels host;

    KalmoraDevice device (handle, presets);
    // Collection is switched on before the listener is added, so not even the first levels are
    // posted.
    device.setLevelsCollected (true);
    device.addMeteringListener (host);

    // Polls run and the levels change, but nothing is posted: each reading waits for the collector,
    // a brief peak too.
    for (const auto gain : { 1.0f, 0.25f })
    {
        readAll (gain);
        letSomePollsPass (*fake);
    }
    EXPECT_TRUE (host.told.empty());

    // collectLevels tells the waiting readings at once on this thread; the checks that follow do
    // not run the message loop.
    device.collectLevels();
    // At least two, because the first 0.125 reading may also have waited. The last two must be 1.0
    // and then 0.25.
    ASSERT_GE (host.told.size(), 2U);
    EXPECT_EQ (std::vector (host.told.end() - 2, host.told.end()), (Levels { 1.0f, 0.25f }))
        << "every reading, oldest first";
    const auto toldSoFar = host.told.size();
    // Nothing new has been read since the last collect, so this call tells nothing.
    device.collectLevels();
    EXPECT_EQ (host.told.size(), toldSoFar) << "each reading is told once";

    // No longer collected: what waits is posted, and so is each change from then on.
    readAll (0.75f);
    letSomePollsPass (*fake);
    EXPECT_EQ (host.told.size(), toldSoFar);
    // Turning collection off posts the waiting 0.75 through the message loop rather than telling
    // it here, so the test runs the loop to see it.
    device.setLevelsCollected (false);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return host.told.size() == toldSoFar + 1; },
                                                  "the reading that waited"));
    EXPECT_EQ (host.told.back(), 0.75f);
    readAll (0.5f);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return host.told.size() == toldSoFar + 2; }, "the next change"));

    // Started again, a device tells only new readings, not those that waited when it stopped.
    device.setLevelsCollected (true);
    readAll (0.0625f);
    letSomePollsPass (*fake);
    device.stopMetering();
    readAll (0.03125f);
    device.startMetering();
    letSomePollsPass (*fake);
    device.collectLevels();
    EXPECT_EQ (std::vector (host.told.begin() + static_cast<std::ptrdiff_t> (toldSoFar) + 2, host.told.end()),
               Levels { 0.03125f });
}

TEST_F (KalmoraDeviceTests, LevelsOnTheirWayWhenTheDeviceEndsAreDropped)
{
    setProductId (ada::kalmoraTwoProductId);
    std::vector<std::string> log;
    Recorder recorder ("recorder", log);
    {
        // Scoped, so the device ends at the closing brace while its first poll's levels are still
        // queued.
        const KalmoraDevice device (handle, presets);
        device.addMeteringListener (recorder);
        // The first poll is held in the read, then let go: its levels are posted while the message
        // loop is not running, and the end of the device waits for that poll to finish.
        fake->holdAtGate ("getMeterLevels");
        fake->blockingGate().close();
        // The test goes on only once the poll is inside the held read, so the read is certainly
        // under way when the device is destroyed.
        ASSERT_TRUE (fake->blockingGate().waitUntilOccupied());
        fake->blockingGate().open();
        fake->releaseFromGate ("getMeterLevels");
    }
    // The marker runs after anything the poll posted, so the empty log below shows those posted
    // levels were dropped and not delivered late.
    bool flushed = false;
    juce::MessageManager::callAsync ([&flushed] { flushed = true; });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return flushed; }, "what the polls posted"));
    EXPECT_TRUE (log.empty());
}

//==============================================================================
// Enhance filters

/** One filter or preset-index write as the fake received it; slot is the preset index for the
    latter. */
struct Write
{
    std::string operation;
    int channel = 0;
    int slot = 0;
    ada::FilterParameters filter;

    // Defaulted equality lets whole vectors of writes be compared with EXPECT_EQ.
    bool operator== (const Write&) const = default;
};

// Used by gtest to print a Write in failure messages. The generic lambdas in std::visit need every
// filter alternative to have frequency and q members.
void PrintTo (const Write& write, std::ostream* stream)
{
    *stream << write.operation << " (" << write.channel << ", " << write.slot << ", type " << write.filter.index()
            << " at " << std::visit ([] (const auto& f) { return f.frequency; }, write.filter) << " Hz, q "
            << std::visit ([] (const auto& f) { return f.q; }, write.filter) << ")";
}

// Keeps only filter and preset-index writes, in the order the fake received them. A preset-index
// write stores its index in slot and carries a default filter.
std::vector<Write> writesOf (FakeDevice& fake)
{
    std::vector<Write> writes;
    for (const auto& call : fake.recordedCalls())
    {
        if (call.operation == "setFilterParametersForChannel")
        {
            // The arguments are unpacked in the order the device passed them: channel, slot,
            // filter.
            const auto [channel, slot, filter] = call.argumentsAs<int, int, ada::FilterParameters>();
            writes.push_back ({ call.operation, channel, slot, filter });
        }
        else if (call.operation == "setDspPresetIndexForChannel")
        {
            const auto [channel, index] = call.argumentsAs<int, int>();
            writes.push_back ({ call.operation, channel, index, {} });
        }
    }

    return writes;
}

// Builds the expected order of writes: two high-pass sections in slots 0 and 1, the three preset
// bands in slots 2–4, then the preset index only when one is given. One channel's load is
// therefore five or six writes.
std::vector<Write> presetWrites (int channel, const kalmora::enhance::Preset& preset, std::optional<int> index)
{
    std::vector<Write> writes;
    const auto sections = kalmora::generateHighPassFilterParameters (preset.highPassFrequency);
    // sections.at throws if generateHighPassFilterParameters gives fewer than two sections.
    for (int i = 0; i < 2; ++i)
        writes.push_back ({ "setFilterParametersForChannel", channel, i, sections.at (std::size_t (i)) });
    for (int band = 0; band < 3; ++band)
        writes.push_back ({ "setFilterParametersForChannel", channel, band + 2, preset.bands.at (std::size_t (band)) });
    if (index.has_value())
        writes.push_back ({ "setDspPresetIndexForChannel", channel, *index, {} });

    return writes;
}

// The error that makes a filter read look uninitialised; only this kind of failure causes a reload
// at construction.
const ada::Error uninitialised { ada::UninitialisedValue ("Filter parameters uninitialised") };

TEST_F (KalmoraDeviceTests, HighPassSectionsCarryTheReciprocalOfTheirButterworthQ)
{
    setProductId (ada::kalmoraTwoProductId);
    KalmoraDevice device (handle, presets);
    // A Kalmora Two whose filters read fine writes nothing when constructed, so every write
    // counted below comes from setHighPassFrequency.
    ASSERT_TRUE (writesOf (*fake).empty());

    device.setHighPassFrequency (PreampRole::guest, 80.0f);

    const auto writes = writesOf (*fake);
    // Two sections of a fourth-order Butterworth high-pass have Q values of about 0.5412 and
    // 1.3066. Their reciprocals are the values written here.
    const std::vector<float> expectedQ { 1.847759f, 0.7653669f };
    ASSERT_EQ (writes.size(), expectedQ.size());
    for (std::size_t i = 0; i < writes.size(); ++i)
    {
        SCOPED_TRACE (i);
        // The guest preamp maps to filter channel 1; later tests use channel 0 for host.
        EXPECT_EQ (writes[i].channel, 1);
        EXPECT_EQ (writes[i].slot, int (i));
        const auto* section = std::get_if<ada::filters::HighPass> (&writes[i].filter);
        ASSERT_NE (section, nullptr);
        EXPECT_EQ (section->frequency, 80.0f);
        EXPECT_FLOAT_EQ (section->q, expectedQ[i]);
    }
}

TEST_F (KalmoraDeviceTests, APresetGoesOutAsHighPassThenBandsThenItsIndexWhenBuiltIn)
{
    // Changing one band of the Warm preset makes it an edited preset, which is written without a
    // preset index.
    auto edited = kalmora::enhance::buildWarmPreset();
    edited.bands[1] = ada::filters::Peaking { 700.0f, 0.9f, utils::Level (1.5f) };

    struct Case
    {
        const char* name;
        kalmora::enhance::Preset preset;
        std::optional<int> index;
    };

    const std::vector<Case> cases {
        { "built-in Warm", kalmora::enhance::buildWarmPreset(), 2 },
        { "built-in Bright", kalmora::enhance::buildBrightPreset(), 3 },
        { "edited: no index", edited, std::nullopt },
    };

    setProductId (ada::kalmoraTwoProductId);
    KalmoraDevice device (handle, presets);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same fake collects every case's writes, so only the writes made by this load are
        // compared.
        const auto before = writesOf (*fake).size();
        kalmora::enhance::loadFilterParameters (device, c.preset, PreampRole::guest);

        const auto writes = writesOf (*fake);
        EXPECT_EQ (std::vector<Write> (writes.begin() + std::ptrdiff_t (before), writes.end()),
                   presetWrites (1, c.preset, c.index));
    }
}

TEST_F (KalmoraDeviceTests, TheHighPassFrequencyIsFilterZerosOrOneHertzOnAFailedRead)
{
    struct Case
    {
        const char* name;
        std::optional<ada::FilterParameters> stored; // none: the read fails
        float expected;
    };

    const std::vector<Case> cases {
        { "high-pass", ada::filters::HighPass { 90.0f, 1.8f }, 90.0f },
        { "high shelf", ada::filters::HighShelf { 120.0f, 0.7f, utils::Level (1.0f) }, 120.0f },
        { "failed read", std::nullopt, 1.0f },
    };

    setProductId (ada::kalmoraOneProductId);
    const KalmoraDevice device (handle, presets);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.stored.has_value())
            fake->withState ([&c] (FakeDevice::State& state) { state.filters[{ 0, 0 }] = *c.stored; });
        else
            fake->failOperation ("getFilterParametersForChannel", ada::Error (ada::DeviceDisconnected()));

        EXPECT_EQ (device.getHighPassFrequency (PreampRole::host), c.expected);
        // Cleared after each case so that the injected read failure does not reach the next case.
        fake->stopFailing ("getFilterParametersForChannel");
    }
}

// At construction, only an UninitialisedValue error on filter 0 causes a reload. The reload writes
// both channels of a Kalmora Two with the preset at the stored index. An index outside 2–3, or a
// failed index read, loads preset 0 and writes index 0.
TEST (KalmoraDeviceFilterReload, OnlyUninitialisedFiltersAreReloadedFromTheDevicesPresetIndex)
{
    struct Case
    {
        const char* name;
        std::optional<ada::Error> filterCheck; // none: filter 0 reads fine
        std::optional<int> storedIndex;        // none: the index read fails
        std::optional<int> reloadedIndex;      // none: nothing is written
    };

    const std::vector<Case> cases {
        { "filters stored", std::nullopt, 2, std::nullopt },
        { "other error: left alone", ada::Error (ada::DeviceDisconnected()), 2, std::nullopt },
        { "uninitialised, index 2", uninitialised, 2, 2 },
        { "uninitialised, index 3", uninitialised, 3, 3 },
        { "uninitialised, index 4", uninitialised, 4, 0 },
        { "uninitialised, index -1", uninitialised, -1, 0 },
        { "uninitialised, failed index read", uninitialised, std::nullopt, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fake = std::make_shared<FakeDevice>();
        fake->withState (
            [&c] (FakeDevice::State& state)
            {
                state.productId = ada::kalmoraTwoProductId;
                // Both channels store the same index; value_or only fills the state when the index
                // read is set to fail.
                state.dspPresetIndices = { { 0, c.storedIndex.value_or (0) }, { 1, c.storedIndex.value_or (0) } };
            });
        if (c.filterCheck.has_value())
            fake->failOperation ("getFilterParametersForChannel", *c.filterCheck);
        if (! c.storedIndex.has_value())
            fake->failOperation ("getDspPresetIndexForChannel", ada::Error (ada::DeviceDisconnected()));

        // A fresh fake for each case, because construction itself makes the writes being checked.
        const KalmoraDevice device (ada::Device { fake }, presets);

        std::vector<Write> expected;
        if (c.reloadedIndex.has_value())
        {
            // For the fallback cases reloadedIndex is 0, so preset 0 and index 0 are expected.
            const auto preset = kalmora::enhance::getPresets().at (std::size_t (*c.reloadedIndex));
            for (const int channel : { 0, 1 })
                for (auto& write : presetWrites (channel, preset, c.reloadedIndex))
                    expected.push_back (std::move (write));
        }
        EXPECT_EQ (writesOf (*fake), expected);
    }
}

TEST (KalmoraDeviceFilterReload, ACopyLeavesTheFiltersAlone)
{
    const auto fake = std::make_shared<FakeDevice>();
    fake->withState ([] (FakeDevice::State& state) { state.productId = ada::kalmoraOneProductId; });
    fake->failOperation ("getFilterParametersForChannel", uninitialised);

    const KalmoraDevice device (ada::Device { fake }, presets);
    const auto reloaded = writesOf (*fake).size();
    // Six writes is one channel's load: two high-pass sections, three bands and the index. A
    // Kalmora One reloads only its single channel.
    ASSERT_EQ (reloaded, 6u);

    const KalmoraDevice copy (device);
    // Copying a device makes no further filter writes, even though filter 0 still reads as
    // uninitialised.
    EXPECT_EQ (writesOf (*fake).size(), reloaded);
}

TEST (KalmoraDeviceFilterReload, AnEmptyPresetLookupIsRefused)
{
    const auto fake = std::make_shared<FakeDevice>();
    // A default-constructed preset lookup makes the constructor throw std::invalid_argument.
    EXPECT_THROW (KalmoraDevice (ada::Device { fake }, kalmora::FilterPresetForDeviceIndex {}), std::invalid_argument);
}

} // namespace
