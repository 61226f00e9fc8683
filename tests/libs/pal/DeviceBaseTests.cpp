/*
 * Exercises Pal::DeviceBase through DirectFace against an in-process Kalmora emulator. The fixture
 * builds the emulator for a model and lets each test shape its DeviceState or arm Faults; it then
 * creates the device, initialises it and clears the command log, so each test inspects only the
 * requests its own calls sent. Requests are picked out by category and index with sent(), delegate
 * callbacks are recorded by RecordingDelegate, and failures are compared by their exception text
 * through messageOf. The groups cover identity, router, mixer, meters, non-volatile memory, serial
 * numbers, malformed answers, slow replies, vendor passthrough and logging.
 */
#include <kalmora-emulator/DirectFace.h>
#include <pal/DeviceBase.h>
#include <pal/Log.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

using kalmora::emulator::DeviceState;
using kalmora::emulator::DirectFace;
using kalmora::emulator::Emulator;
using kalmora::emulator::Fault;
using kalmora::emulator::Model;
using kalmora::emulator::ReplyGate;
using kalmora::emulator::Request;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{

// Records mount and unmount as strings and each firmware progress report as an (operation,
// percent) pair; the clock, sample rate and user DCP callbacks are ignored. Every access goes
// through the one mutex, so a test can read what the callbacks stored even if they ran on another
// thread.
class RecordingDelegate : public Pal::DeviceDelegate
{
public:
    void mount() override { record ("mount"); }
    void unmount() override { record ("unmount"); }
    void sampleRateChanged() override {}
    void clockSourceChanged() override {}
    void clockLockChanged() override {}
    void userDcpReceived (std::uint32_t) override {}
    void firmwareProgress (std::uint32_t percent, FirmwareOperation operation) override
    {
        std::lock_guard lock (mutex);
        progress.emplace_back (operation, percent);
    }

    // Returns a copy of the mount/unmount log, so the caller compares it without holding the lock.
    std::vector<std::string> events()
    {
        std::lock_guard lock (mutex);
        return log;
    }

    // Hands back the progress collected so far and leaves the list empty, so each call sees only
    // newer reports; initialise() uses this to drop the reports made during initialisation.
    std::vector<std::pair<FirmwareOperation, std::uint32_t>> takeProgress()
    {
        std::lock_guard lock (mutex);
        return std::exchange (progress, {});
    }

private:
    void record (std::string e)
    {
        std::lock_guard lock (mutex);
        log.push_back (std::move (e));
    }

    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::pair<FirmwareOperation, std::uint32_t>> progress;
};

// Reads a little-endian 32-bit value from the four bytes starting at offset; the caller must keep
// offset + 3 inside bytes. It is used to pull the clear flag out of peak requests.
std::uint32_t le32 (const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t> (bytes[offset]) | (static_cast<std::uint32_t> (bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t> (bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t> (bytes[offset + 3]) << 24);
}

// Runs action and returns the what() text of any std::exception it throws, or "no error" if it
// returns normally, so expectations compare error messages as strings. Exceptions not derived from
// std::exception are not caught here.
std::string messageOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no error";
}

/** One emulated Kalmora behind the direct face; tests shape the device before initialising it. */
class DeviceBaseTest : public testing::Test
{
protected:
    // The model defaults to Two; 20240117 is the number the serial tests expect back in decimal
    // form when no serial text is found.
    explicit DeviceBaseTest (Model model = Model::Two)
        : emulator (Emulator::Options { model, 20240117, 1024 })
    {
    }

    // Builds the device without initialising it, so tests can arm faults or swap the delegate
    // first. A zero poll interval keeps erase polling from sleeping, and maxTransferSize, when
    // given, sets the chunk size that the router, mixer and meter tests rely on (512 or 88 bytes).
    void makeDevice (std::optional<std::uint32_t> maxTransferSize = std::nullopt,
                     std::chrono::milliseconds eraseTimeout = std::chrono::seconds (10))
    {
        DirectFace::Options options;
        options.maxTransferSize = maxTransferSize;
        options.timing.nvmPollInterval = std::chrono::milliseconds (0);
        options.timing.eraseTimeout = eraseTimeout;
        device = std::make_unique<DirectFace> (emulator, options);
        device->setDelegate (&delegate);
    }

    // Creates and initialises the device, then empties the emulator's command log and the
    // delegate's progress, so expectations count only the requests and reports caused after
    // initialisation.
    void initialise (std::optional<std::uint32_t> maxTransferSize = std::nullopt,
                     std::chrono::milliseconds eraseTimeout = std::chrono::seconds (10))
    {
        makeDevice (maxTransferSize, eraseTimeout);
        device->initialise();
        emulator.clearCommands();
        delegate.takeProgress();
    }

    // Collects the logged requests whose category and index both match, in the order the emulator
    // received them; for example, sent (4, 5) gives the NVM download requests counted by the
    // serial number tests.
    std::vector<Request> sent (std::uint16_t category, std::uint16_t index)
    {
        std::vector<Request> matching;
        for (auto& r : emulator.commands())
            if (r.category == category && r.index == index)
                matching.push_back (r);
        return matching;
    }

    // Members are destroyed in reverse order, so device is destroyed before the delegate and
    // emulator it refers to.
    Emulator emulator;
    RecordingDelegate delegate;
    std::unique_ptr<DirectFace> device;
    // Keeps the expected warnings and errors of bad devices out of the test output.
    Pal::log::ScopedSink quiet { std::make_shared<struct NullSink>(), Pal::log::Level::info };

    struct NullSink : Pal::log::Sink
    {
        void write (Pal::log::Level, std::string_view) override {}
    };
};

// Initialisation and identity ---------------------------------------------------------------------

class DeviceIdentityTest : public DeviceBaseTest, public testing::WithParamInterface<Model>
{
protected:
    // Passes the parameter to the fixture, so the emulator is built as Model::One or Model::Two.
    DeviceIdentityTest()
        : DeviceBaseTest (GetParam())
    {
    }
};

TEST_P (DeviceIdentityTest, InitialiseReadsIdentityAndCapabilitiesThenMounts)
{
    const bool two = GetParam() == Model::Two;
    initialise();

    EXPECT_EQ (device->getVendorId(), 0x31C7u);
    EXPECT_EQ (device->getProductId(), two ? 0x5A02u : 0x5A01u);
    EXPECT_EQ (device->getFirmwareBuild(), 1042);
    EXPECT_EQ (delegate.events(), std::vector<std::string> { "mount" });

    // Of categories 0 to 9, only 1 to 4 must report support.
    for (std::uint16_t c = 0; c <= 9; ++c)
        EXPECT_EQ (device->supportsDcpCategory (c), c >= 1 && c <= 4) << "category " << c;

    EXPECT_EQ (device->numRoutes (Pal::Device::DCP_ROUTER_BUFFER_0), two ? 24 : 16);
    EXPECT_EQ (device->numMixerInputs(), two ? 12 : 8);
    EXPECT_EQ (device->numMixerOutputs(), two ? 10 : 8);
    EXPECT_EQ (device->mixerBitResolution(), 16);
    EXPECT_TRUE (device->mixerIsSigned());
    EXPECT_EQ (device->mixerUnityGainCoeff(), 4096u);
    EXPECT_EQ (device->numPeaks(), two ? 18 : 13);
    EXPECT_EQ (device->peakBitResolution(), 24);

    ASSERT_EQ (device->numNvmSegments(), 3u);
    EXPECT_EQ (device->getSegmentName (0), "App_Upgrade");
    EXPECT_EQ (device->getSegmentName (1), "App_Env");
    EXPECT_EQ (device->getSegmentName (2), "App_Settings");
    EXPECT_EQ (device->getSegmentSize (1), 1024u);
    // (256 + 1 + 4) KiB is the three segment sizes added together; segment 2's 4 KiB is the limit
    // that the program test probes with 4096 and 4097 bytes.
    EXPECT_EQ (device->nvmSize(), (256u + 1 + 4) * 1024);
    EXPECT_EQ (device->getSerialNumber(), two ? "KLM2-20240117" : "KLM1-20240117");
}

INSTANTIATE_TEST_SUITE_P (Models, DeviceIdentityTest, testing::Values (Model::One, Model::Two));

TEST_F (DeviceBaseTest, LifecycleInitialisesOnceAndUnmountsOnce)
{
    initialise();
    // A second initialise is refused with an exception, while a second shutdown is silent and adds
    // no second unmount; after shutdown, resetDevice returns resultShutDown.
    EXPECT_EQ (messageOf ([this] { device->initialise(); }), "Trying to re-initialise a device");

    device->shutdown();
    device->shutdown();
    EXPECT_EQ (delegate.events(), (std::vector<std::string> { "mount", "unmount" }));
    EXPECT_EQ (device->resetDevice(), DirectFace::resultShutDown);
}

TEST_F (DeviceBaseTest, FailedInitialiseCannotBeRetried)
{
    // The system info request (0, 2) answers with result 7, which the message carries. The failed
    // attempt still counts as the one initialise, so a retry is refused and mount is never called.
    emulator.addFault (Fault::failWith (0, 2, 7));
    makeDevice();
    EXPECT_EQ (messageOf ([this] { device->initialise(); }), "Error getting system info: 7");
    EXPECT_EQ (messageOf ([this] { device->initialise(); }), "Trying to re-initialise a device");
    EXPECT_TRUE (delegate.events().empty());
}

TEST_F (DeviceBaseTest, RefusedCategoryQuestionCountsAsUnsupported)
{
    // Categories are asked 1 to 8 in order: the first question (meters) is refused.
    emulator.addFault (Fault::failWith (0, 1, 3));
    initialise();
    // A refused category question leaves only that category unsupported; the questions asked after
    // it still answer, and the meter count drops to zero.
    EXPECT_FALSE (device->peakIsSupported());
    EXPECT_TRUE (device->mixerIsSupported());
    EXPECT_TRUE (device->routerIsSupported());
    EXPECT_TRUE (device->isNvmSupported());
    EXPECT_EQ (device->numPeaks(), 0);
}

TEST_F (DeviceBaseTest, UnsupportedCategoriesRefuseTheirOperations)
{
    // An empty category list makes every category unsupported, so the mixer, router and NVM calls
    // throw, and the serial number falls back to the plain decimal form without sending any (4, 5)
    // download.
    emulator.withState ([] (DeviceState& s) { s.categories = {}; });
    initialise();
    float value = 0;
    EXPECT_EQ (messageOf ([&] { device->getMixerCoeffs (0, 0, &value, 1); }), "Mixing not supported by this device");
    EXPECT_EQ (messageOf ([this] { device->numRoutes (Pal::Device::DCP_ROUTER_BUFFER_0); }),
               "Routing not supported by this device");
    EXPECT_EQ (messageOf ([this] { device->getSegmentIndex ("App_Env"); }), "NVM not supported for this device");
    EXPECT_EQ (device->getSerialNumber(), "20240117");
    EXPECT_TRUE (sent (4, 5).empty());
}

TEST_F (DeviceBaseTest, ResetAndFlushReachTheDevice)
{
    initialise();
    // resetDevice returns 0 and raises the emulator's reset count once, and flushDcp sends a
    // single (0, 0) request; sample rate and clock lock throw with their own messages.
    EXPECT_EQ (device->resetDevice(), 0);
    device->flushDcp();
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.resetCount; }), 1u);
    EXPECT_EQ (sent (0, 0).size(), 1u);
    EXPECT_EQ (messageOf ([this] { device->getSampleRate(); }), "Sample rate not implemented");
    EXPECT_EQ (messageOf ([this] { device->isClockLocked(); }), "Clock lock not supported");
}

// Router --------------------------------------------------------------------------------------------

TEST_F (DeviceBaseTest, NumRoutesFollowsTheBufferFlags)
{
    emulator.withState (
        [] (DeviceState& s)
        {
            s.routes[0].resize (30);
            s.routes[1].resize (5);
            s.routes[2].resize (7);
        });

    struct Case
    {
        std::uint8_t flags;
        std::uint32_t buffer;
        std::uint16_t expected;
    };
    // Each case builds its own emulator with routes of 30, 5 and 7 entries. Flag 0x02 gives buffer
    // 1 its own count and 0x04 gives buffer 2 its own; without its flag a buffer reports buffer
    // 0's 30, and buffer 3 reports 0 even with both flags set.
    for (auto c : { Case { 0x00, 0, 30 }, Case { 0x00, 1, 30 }, Case { 0x02, 1, 5 }, Case { 0x00, 2, 30 },
                    Case { 0x04, 2, 7 }, Case { 0x06, 3, 0 } })
    {
        Emulator e;
        e.withState (
            [&] (DeviceState& s)
            {
                s.routes[0].resize (30);
                s.routes[1].resize (5);
                s.routes[2].resize (7);
                s.routerFlags = c.flags;
            });
        // Built with default options rather than through makeDevice, so the fixture's delegate is
        // not attached to this device.
        DirectFace d (e);
        d.initialise();
        EXPECT_EQ (d.numRoutes (static_cast<Pal::Device::DCP_ROUTER_BUFFER> (c.buffer)), c.expected)
            << "flags " << int (c.flags) << " buffer " << c.buffer;
    }
}

TEST_F (DeviceBaseTest, RouterTransfersAreChunkedToTheTransferSize)
{
    emulator.withState ([] (DeviceState& s) { s.routes[0].assign (300, 0); });
    initialise (512);

    std::vector<std::uint32_t> written (300);
    for (std::uint32_t i = 0; i < written.size(); ++i)
        written[i] = 0xA0000000u + i * 7;
    device->setRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, written.data(), 300);

    // With 512-byte transfers, a write carries a 4-byte header and (512 - 4) / 4 = 127 entries, so
    // 300 entries go out as 127 + 127 + 46; the entry count is recovered from the payload size.
    std::vector<std::size_t> setChunks;
    for (auto& r : sent (3, 2))
        setChunks.push_back ((r.payload.size() - 4) / 4);
    EXPECT_THAT (setChunks, ElementsAre (127, 127, 46));
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.routes[0]; }), written);

    std::vector<std::uint32_t> read (300);
    device->getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, read.data(), 300);
    // A read holds 512 / 4 = 128 entries, so 300 are read as 128 + 128 + 44, and payload[2] of
    // each read request holds the requested count.
    std::vector<std::size_t> getChunks;
    for (auto& r : sent (3, 1))
        getChunks.push_back (r.payload[2]);
    EXPECT_THAT (getChunks, ElementsAre (128, 128, 44));
    EXPECT_EQ (read, written);
}

// Mixer ---------------------------------------------------------------------------------------------

TEST_F (DeviceBaseTest, MixerValuesAreScaledClampedAndTruncated)
{
    initialise();
    struct Case
    {
        float value;
        std::int16_t expected;
    };
    // 1.0 is unity, 4096. Values are scaled by 4096, clamped to the int16 range and truncated
    // toward zero: 10.0 gives 40960, which clamps to 32767; 0.0003 gives 1.2288, truncated to 1,
    // and its negative gives -1; NaN is written as 0.
    for (auto c : { Case { 1.0f, 4096 }, Case { 10.0f, 32767 }, Case { -10.0f, -32768 }, Case { 0.5f, 2048 },
                    Case { 0.00030f, 1 }, Case { -0.00030f, -1 }, Case { std::nanf (""), 0 } })
    {
        device->setMixerCoeffs (1, 0, &c.value, 1);
        EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.coefficients[1]; }), c.expected)
            << "value " << c.value;
    }

    // 0.5 scales to exactly 2048, so reading it back undoes the scale with no rounding and must
    // return 0.5.
    const float half = 0.5f;
    device->setMixerCoeffs (2, 1, &half, 1);
    float back = 0;
    device->getMixerCoeffs (2, 1, &back, 1);
    EXPECT_EQ (back, 0.5f);
}

TEST_F (DeviceBaseTest, MixerChunksWrapIntoTheNextOutput)
{
    // A 4 by 16 matrix stored as 64 coefficients, with each output holding 4 inputs, so a position
    // is output * 4 + input.
    emulator.withState (
        [] (DeviceState& s)
        {
            s.mixerInputs = 4;
            s.mixerOutputs = 16;
            s.coefficients.assign (64, 0);
        });
    initialise (88); // 43 values per write chunk, 44 per read chunk

    std::vector<float> values (50);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float> (i + 1) / 4096.0f;
    // Starting at input 3 of output 0 (position 3), the 50 values cross outputs. The first write
    // holds 43, and the second starts at position 46, which is output 11, input 2, as the payload
    // checks show. Values (i + 1) / 4096 become the integer coefficients i + 1.
    device->setMixerCoeffs (3, 0, values.data(), 50);

    const auto writes = sent (2, 2);
    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0].payload[0], 0); // output
    EXPECT_EQ (writes[0].payload[1], 3); // input
    EXPECT_EQ ((writes[0].payload.size() - 2) / 2, 43u);
    EXPECT_EQ (writes[1].payload[0], 11); // (3 + 43) div 4
    EXPECT_EQ (writes[1].payload[1], 2);  // (3 + 43) mod 4

    const auto coefficients = emulator.withState ([] (DeviceState& s) { return s.coefficients; });
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_EQ (coefficients[3 + i], static_cast<std::int16_t> (i + 1)) << i;
    // Position 53 is just past the written range, 3 + 50, and must stay zero.
    EXPECT_EQ (coefficients[53], 0);

    std::vector<float> read (50, -1.0f);
    device->getMixerCoeffs (3, 0, read.data(), 50);
    EXPECT_EQ (read, values);
}

TEST_F (DeviceBaseTest, MixerWithoutInputsGivesAClearError)
{
    struct Case
    {
        const char* name;
        std::function<void (Emulator&)> shape;
    };
    // Each case leaves the mixer without a usable size: a zero input or output count, a refused
    // mixer capabilities request (2, 0), or that reply cut to 1 byte. Both set and get must then
    // throw the same message.
    const Case cases[] = {
        { "zero inputs", [] (Emulator& e) { e.withState ([] (DeviceState& s) { s.mixerInputs = 0; }); } },
        { "zero outputs", [] (Emulator& e) { e.withState ([] (DeviceState& s) { s.mixerOutputs = 0; }); } },
        { "capabilities refused", [] (Emulator& e) { e.addFault (Fault::failWith (2, 0, 4)); } },
        { "capabilities cut short", [] (Emulator& e) { e.addFault (Fault::shortReply (2, 0, 1)); } },
    };
    for (const auto& c : cases)
    {
        Emulator e;
        c.shape (e);
        DirectFace d (e);
        d.initialise();
        float values[4] = { 1, 1, 1, 1 };
        EXPECT_EQ (messageOf ([&] { d.setMixerCoeffs (3, 0, values, 3); }),
                   "Device reported a mixer without inputs or outputs")
            << c.name;
        EXPECT_EQ (messageOf ([&] { d.getMixerCoeffs (0, 0, values, 4); }),
                   "Device reported a mixer without inputs or outputs")
            << c.name;
    }
}

TEST_F (DeviceBaseTest, MixerRangeBeyondTheMatrixIsRefused)
{
    initialise();
    // Model Two has 12 inputs and 10 outputs, 120 coefficients. Input 12 and output 10 are one
    // past the end, and input 11 of output 9 is position 9 * 12 + 11 = 119, the last, so two
    // values from there overrun; reading all 120 from the start succeeds.
    std::vector<float> values (130, 0.0f);
    EXPECT_THAT (messageOf ([&] { device->setMixerCoeffs (12, 0, values.data(), 1); }), HasSubstr ("out of range"));
    EXPECT_THAT (messageOf ([&] { device->setMixerCoeffs (0, 10, values.data(), 1); }), HasSubstr ("out of range"));
    EXPECT_THAT (messageOf ([&] { device->getMixerCoeffs (11, 9, values.data(), 2); }), HasSubstr ("out of range"));
    EXPECT_EQ (messageOf ([&] { device->getMixerCoeffs (0, 0, values.data(), 120); }), "no error");
}

// Meters --------------------------------------------------------------------------------------------

TEST_F (DeviceBaseTest, PeaksFillTheArrayContiguouslyAndClearOnlyInTheLastRequest)
{
    emulator.withState (
        [] (DeviceState& s)
        {
            s.peaks.resize (50);
            for (std::uint32_t i = 0; i < 50; ++i)
                s.peaks[i] = 1000 + i;
        });
    initialise (88); // 22 meters per chunk

    std::vector<std::uint32_t> values (50);
    // The 50 meters at 22 per chunk (88 / 4) take requests of 22, 22 and 6. The clear flag, the
    // little-endian word at payload offset 4, is set only in the last request.
    device->getPeaks (0, values.data(), 50, true);
    for (std::uint32_t i = 0; i < 50; ++i)
        EXPECT_EQ (values[i], 1000 + i);

    std::vector<std::uint32_t> clearFlags;
    for (auto& r : sent (1, 1))
        clearFlags.push_back (le32 (r.payload, 4));
    EXPECT_THAT (clearFlags, ElementsAre (0, 0, 1));
    // The clear reset the stored peak to zero after it was read.
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.peaks[3]; }), 0u);

    // With clear set to false, the peak is read but left in place.
    emulator.withState ([] (DeviceState& s) { s.peaks[3] = 77; });
    device->getPeaks (3, values.data(), 1, false);
    EXPECT_EQ (values[0], 77u);
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.peaks[3]; }), 77u);
}

// Non-volatile memory -------------------------------------------------------------------------------

TEST_F (DeviceBaseTest, SegmentIndexByName)
{
    initialise();
    struct Case
    {
        const char* name;
        std::uint32_t index;
    };
    // Lookup needs the full name: a prefix or an empty name gives 0xFFFFFFFF. Indices past the
    // last segment throw std::out_of_range for both name lookup and erase.
    for (auto c : { Case { "App_Upgrade", 0 }, Case { "App_Env", 1 }, Case { "App_Settings", 2 },
                    Case { "App", 0xFFFFFFFF }, Case { "", 0xFFFFFFFF } })
        EXPECT_EQ (device->getSegmentIndex (c.name), c.index) << c.name;
    EXPECT_THROW (device->getSegmentName (3), std::out_of_range);
    EXPECT_THROW (device->eraseNvmSegment (3), std::out_of_range);
}

TEST_F (DeviceBaseTest, EraseReportsProgressUntilTheDeviceIsDone)
{
    initialise();
    // The erase reports 0 twice, then 49, 99 and 100, and leaves the segment filled with 0xFF.
    device->eraseNvmSegment (2);
    using Op = Pal::DeviceDelegate::FirmwareOperation;
    EXPECT_THAT (delegate.takeProgress(),
                 ElementsAre (std::pair (Op::Erase, 0u), std::pair (Op::Erase, 0u), std::pair (Op::Erase, 49u),
                              std::pair (Op::Erase, 99u), std::pair (Op::Erase, 100u)));
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.segments[2].data[100]; }), 0xFF);
}

TEST_F (DeviceBaseTest, EraseThatNeverFinishesTimesOut)
{
    emulator.withState ([] (DeviceState& s) { s.segments[2].eraseSteps = { 0, 10 }; });
    // With no time at all, the one poll that is always made is the last.
    initialise (std::nullopt, std::chrono::milliseconds (0));
    // The single (4, 3) request shows that the timeout still allowed one poll before failing.
    EXPECT_EQ (messageOf ([this] { device->eraseNvmSegment (2); }), "Timeout waiting for NVM erase");
    EXPECT_EQ (sent (4, 3).size(), 1u);
}

TEST_F (DeviceBaseTest, EraseEndsAtTheFirstPollThatFailsInTheTransport)
{
    struct Case
    {
        const char* name;
        Fault fault;
        std::string expected;
    };
    // Each transport failure is armed after initialise and with always(), so initialisation is
    // unaffected and any erase poll would fail; each case names its failure in the message, and
    // only one (4, 3) poll may be sent.
    const Case cases[] = {
        { "no answer", Fault::failWith (4, 3, 1), "NVM erase of segment 2 stopped: the device did not answer" },
        { "out of sequence", Fault::wrongSequenceNumber (4, 3),
          "NVM erase of segment 2 stopped: the answer was out of sequence" },
        { "too long", Fault::longReply (4, 3, 3), "NVM erase of segment 2 stopped: the answer was too long" },
    };
    for (const auto& c : cases)
    {
        Emulator e;
        e.withState ([] (DeviceState& s) { s.segments[2].eraseSteps = { 0 }; });
        // Time enough for many polls: the erase must end at the first, not when the time is up.
        DirectFace d (e, DirectFace::Options { .timing = { .nvmPollInterval = std::chrono::milliseconds (1),
                                                           .eraseTimeout = std::chrono::seconds (1) } });
        d.initialise();
        e.addFault (Fault (c.fault).always());
        e.clearCommands();
        EXPECT_EQ (messageOf ([&] { d.eraseNvmSegment (2); }), c.expected) << c.name;
        std::size_t polls = 0;
        for (const auto& r : e.commands())
            polls += r.category == 4 && r.index == 3;
        EXPECT_EQ (polls, 1u) << c.name;
    }
}

TEST_F (DeviceBaseTest, ShutdownDuringAnEraseEndsItAtTheNextPoll)
{
    // The unplug shuts the device down between two polls: here, from the progress report of the first.
    struct ShutDownOnProgress : RecordingDelegate
    {
        // Set after initialise to the device under test. The second Erase report follows the first
        // poll, so the shutdown lands before a second poll could be sent.
        Pal::DeviceBase* target = nullptr;
        int erasePolls = 0;
        void firmwareProgress (std::uint32_t percent, FirmwareOperation operation) override
        {
            RecordingDelegate::firmwareProgress (percent, operation);
            if (operation == Erase && ++erasePolls == 2)
                target->shutdown();
        }
    };
    emulator.withState ([] (DeviceState& s) { s.segments[2].eraseSteps = { 0 }; });
    initialise (std::nullopt, std::chrono::seconds (1));
    ShutDownOnProgress unplugging;
    unplugging.target = device.get();
    device->setDelegate (&unplugging);

    EXPECT_EQ (messageOf ([this] { device->eraseNvmSegment (2); }),
               "NVM erase of segment 2 stopped: the device is shut down");
    EXPECT_EQ (sent (4, 3).size(), 1u);
    // This delegate replaced the fixture's after mount had already gone to that one, so it saw
    // only unmount.
    EXPECT_EQ (unplugging.events(), std::vector<std::string> { "unmount" });
}

TEST_F (DeviceBaseTest, RefusedEraseStartFailsWithoutPolling)
{
    initialise();
    // The start request (4, 2) is refused with result 0x22, shown as decimal 34 in the message,
    // and no (4, 3) poll follows.
    emulator.addFault (Fault::failWith (4, 2, 0x22));
    EXPECT_EQ (messageOf ([this] { device->eraseNvmSegment (2); }), "NVM erase of segment 2 refused: device result 34");
    EXPECT_TRUE (sent (4, 3).empty());
}

TEST_F (DeviceBaseTest, RefusedProgramChunkFailsAndNothingAfterItIsSent)
{
    // The fault is armed once the given number of chunks went through (each reports progress after it).
    struct RefuseLater : RecordingDelegate
    {
        // Counts Program reports and arms a one-off refusal of (4, 4) on report number
        // chunksBefore, counting from 0. The expected offsets show that the refusal then hits the
        // first chunk at offset 0 or the second at offset 1012.
        Emulator* emulator = nullptr;
        std::uint32_t chunksBefore = 0;
        std::uint32_t reports = 0;
        void firmwareProgress (std::uint32_t, FirmwareOperation operation) override
        {
            if (operation == Program && reports++ == chunksBefore)
                emulator->addFault (Fault::failWith (4, 4, 0x22));
        }
    };
    struct Case
    {
        std::uint32_t chunksBefore;
        std::string expected;
    };
    for (const auto& c : { Case { 0, "NVM program of segment 2 refused at offset 0: device result 34" },
                           Case { 1, "NVM program of segment 2 refused at offset 1012: device result 34" } })
    {
        // Rerun for each case: it replaces the device and empties the command log, and the
        // delegate and faults are cleared at the end of the loop so the next case starts fresh.
        initialise();
        RefuseLater refusing;
        refusing.emulator = &emulator;
        refusing.chunksBefore = c.chunksBefore;
        device->setDelegate (&refusing);

        std::vector<std::uint8_t> data (3000, 0x5A);
        EXPECT_EQ (messageOf ([&] { device->programNvmSegment (2, data.data(), 3000, false); }), c.expected);
        // Requests stop at the refused chunk, so their count is the accepted chunks plus the
        // refused one.
        EXPECT_EQ (sent (4, 4).size(), c.chunksBefore + 1);
        device->setDelegate (nullptr);
        emulator.clearFaults();
    }
}

TEST_F (DeviceBaseTest, ProgramLargerThanTheSegmentSendsNothing)
{
    initialise();
    std::vector<std::uint8_t> data (4097, 1);
    // 4097 bytes is one over the 4 KiB segment and throws before any (4, 4) request; exactly 4096
    // fits.
    EXPECT_THROW (device->programNvmSegment (2, data.data(), 4097, false), std::out_of_range);
    EXPECT_TRUE (sent (4, 4).empty());
    EXPECT_NO_THROW (device->programNvmSegment (2, data.data(), 4096, false));
}

TEST_F (DeviceBaseTest, ProgramVerifyAndDownloadRoundTrip)
{
    initialise();
    std::vector<std::uint8_t> data (3000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t> (i * 31 + 7);

    device->programNvmSegment (2, data.data(), static_cast<std::uint32_t> (data.size()), true);
    // 3000 bytes at 1012 per chunk need three writes, and verification checksums 1024 bytes a
    // step, so three (4, 6) requests. The percentages are truncated fractions of 3000: 1012 and
    // 2024 give 33 and 67, and 1024 and 2048 give 34 and 68.
    EXPECT_EQ (sent (4, 4).size(), 3u); // 1012 bytes per chunk
    EXPECT_EQ (sent (4, 6).size(), 3u); // 1024 bytes per checksum step

    using Op = Pal::DeviceDelegate::FirmwareOperation;
    EXPECT_THAT (delegate.takeProgress(),
                 ElementsAre (std::pair (Op::Program, 0u), std::pair (Op::Program, 0u), std::pair (Op::Program, 33u),
                              std::pair (Op::Program, 67u), std::pair (Op::Program, 100u), std::pair (Op::Verify, 0u),
                              std::pair (Op::Verify, 34u), std::pair (Op::Verify, 68u), std::pair (Op::Verify, 100u),
                              std::pair (Op::Verify, 100u)));

    std::vector<std::uint8_t> read;
    // downloadNvm returns the number of bytes read: the 3000 asked for, or the whole 4096-byte
    // segment for a length of 0 or one beyond its end.
    EXPECT_EQ (device->downloadNvm (read, 2, 3000), 3000u);
    EXPECT_EQ (read, data);
    EXPECT_EQ (device->downloadNvm (read, 2, 0), 4096u);
    EXPECT_EQ (device->downloadNvm (read, 2, 5000), 4096u);
    // Past the segments it reads the whole memory, where segment 2 starts at 256 KiB + 1 KiB, so
    // its byte 5 sits at that offset plus 5.
    EXPECT_EQ (device->downloadNvm (read, 7, 10), device->nvmSize()); // past the segments: the whole memory
    EXPECT_EQ (read[256 * 1024 + 1024 + 5], data[5]);
    // A checksum over zero bytes is 0, matching crc32 (0, {}) below.
    EXPECT_EQ (device->calculateNvmCrc32 (2, 0), 0u);
}

TEST_F (DeviceBaseTest, ChecksumMatchesTheKnownValue)
{
    const std::uint8_t abc[] = { 'a', 'b', 'c' };
    // crc32 takes a starting value and a byte span. The empty span leaves the start value 0, and
    // the three bytes "abc" must give the fixed value asserted.
    EXPECT_EQ (Pal::DeviceBase::crc32 (0, {}), 0u);
    EXPECT_EQ (Pal::DeviceBase::crc32 (0, abc), 0xCA6598D0u);
}

TEST_F (DeviceBaseTest, HugeSegmentCountReadsOnlyTheRecordsThatExist)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> count;
        std::uint32_t records;
    };
    // patchReply overwrites 4 bytes at offset 4 of the NVM capabilities reply (4, 0) with the
    // segment count. With an all-ones count, only the emulator's 3 records are kept, with at most
    // one (4, 1) request beyond them; a count of 1 keeps only App_Upgrade, so App_Settings is not
    // found.
    for (const auto& c : { Case { "all ones", { 0xFF, 0xFF, 0xFF, 0xFF }, 3 }, Case { "one", { 1, 0, 0, 0 }, 1 },
                           Case { "zero", { 0, 0, 0, 0 }, 0 } })
    {
        Emulator e;
        e.addFault (Fault::patchReply (4, 0, 4, c.count));
        DirectFace d (e);
        d.initialise();
        EXPECT_EQ (d.numNvmSegments(), c.records) << c.name;
        std::size_t infoRequests = 0;
        for (auto& r : e.commands())
            infoRequests += r.category == 4 && r.index == 1;
        EXPECT_LE (infoRequests, c.records + 1) << c.name;
        EXPECT_EQ (d.getSegmentIndex ("App_Settings"), c.records == 3 ? 2u : 0xFFFFFFFFu) << c.name;
    }
}

TEST_F (DeviceBaseTest, FailedNvmCapabilitiesLeaveNoRecords)
{
    // A refused NVM capabilities request leaves no segments, so name lookups fail and the serial
    // number stays in the decimal form.
    emulator.addFault (Fault::failWith (4, 0, 9));
    initialise();
    EXPECT_EQ (device->numNvmSegments(), 0u);
    EXPECT_EQ (device->getSegmentIndex ("App_Env"), 0xFFFFFFFFu);
    EXPECT_EQ (device->getSerialNumber(), "20240117");
}

// Serial number -------------------------------------------------------------------------------------

TEST_F (DeviceBaseTest, SerialNumberComesFromTheEnvironmentSegment)
{
    struct Case
    {
        std::string text;
        std::string serial;
    };
    // The serial is taken from the first line of the environment text, after serial_str= or
    // SERIAL_NO=, and a key on a later line is not found. Text with no line feed is still used, a
    // 70-character value is cut to 64, and empty text falls back to the decimal form.
    const Case cases[] = {
        { "serial_str=ABC123\nmodel=x\n", "ABC123" },
        { "SERIAL_NO=XY-9\n", "XY-9" },
        { "model=x\nserial_str=NOPE\n", "20240117" },
        { "serial_str=NOLINEFEED", "NOLINEFEED" },
        { "serial_str=" + std::string (70, 'S') + "\n", std::string (64, 'S') },
        { "", "20240117" },
    };
    for (const auto& c : cases)
    {
        Emulator e;
        e.withState ([&] (DeviceState& s) { s.setEnvironmentText (c.text); });
        RecordingDelegate d;
        DirectFace device (e);
        device.setDelegate (&d);
        device.initialise();
        EXPECT_EQ (device.getSerialNumber(), c.serial) << c.text;
        // Reading the environment segment for the serial must not produce any firmware progress
        // reports.
        EXPECT_TRUE (d.takeProgress().empty()) << "no progress while the serial number is read";
    }
}

TEST_F (DeviceBaseTest, EmptySerialIsAskedAgainAndCachedOtherwise)
{
    // An empty value is not cached, so each call sends another (4, 5) download. A non-empty value
    // is kept once read, so the two later calls add only one request: 2 + 1 = 3.
    emulator.withState ([] (DeviceState& s) { s.setEnvironmentText ("serial_str=\n"); });
    initialise();
    EXPECT_EQ (device->getSerialNumber(), "");
    EXPECT_EQ (device->getSerialNumber(), "");
    EXPECT_EQ (sent (4, 5).size(), 2u);

    emulator.withState ([] (DeviceState& s) { s.setEnvironmentText ("serial_str=Z1\n"); });
    EXPECT_EQ (device->getSerialNumber(), "Z1");
    EXPECT_EQ (device->getSerialNumber(), "Z1");
    EXPECT_EQ (sent (4, 5).size(), 3u);
}

TEST_F (DeviceBaseTest, SerialWithoutEnvironmentSegmentReadsTheWholeMemory)
{
    emulator.withState ([] (DeviceState& s) { s.segments.erase (s.segments.begin() + 1); });
    initialise();
    EXPECT_EQ (device->getSerialNumber(), "20240117");
    // With segment 1 removed there is no environment segment, so the whole remaining 260 KiB is
    // downloaded, one request per 1024 bytes (260 requests), and the decimal form is returned.
    EXPECT_EQ (sent (4, 5).size(), (256u + 4) * 1024 / 1024);
}

TEST_F (DeviceBaseTest, FailedSerialReadKeepsTheDecimalForm)
{
    initialise();
    emulator.addFault (Fault::failWith (4, 5, 2));
    // The fault fires once: the first call throws, and the next call returns the decimal form
    // without throwing.
    EXPECT_EQ (messageOf ([this] { device->getSerialNumber(); }), "Received incorrect amount of data");
    EXPECT_EQ (device->getSerialNumber(), "20240117");
}

// Bad answers -------------------------------------------------------------------------------------

struct BadAnswer
{
    const char* name;
    std::function<void (Emulator&)> shape; // applied before initialise
    // Chooses whether initialise or action must throw expected; in the initialise cases, action is
    // left empty.
    bool duringInitialise;
    std::function<void (Pal::DeviceBase&)> action;
    std::string expected;
};

class BadAnswerTest : public DeviceBaseTest, public testing::WithParamInterface<BadAnswer>
{
};

TEST_P (BadAnswerTest, GivesAClearError)
{
    const auto& c = GetParam();
    if (! c.duringInitialise)
    {
        // Runtime cases arm the fault after initialise, so the initialisation requests are
        // unaffected.
        initialise();
        c.shape (emulator);
        EXPECT_EQ (messageOf ([&] { c.action (*device); }), c.expected);
    }
    else
    {
        // Initialisation cases arm the fault before the device exists, and a failed initialise
        // must never mount.
        c.shape (emulator);
        makeDevice();
        EXPECT_EQ (messageOf ([&] { device->initialise(); }), c.expected);
        EXPECT_TRUE (delegate.events().empty());
    }
}

// Wraps a Fault in a shaping function that holds its own copy and adds it to whichever emulator it
// is given.
auto fault (Fault f)
{
    return [f] (Emulator& e) { e.addFault (f); };
}

void readRoutes (Pal::DeviceBase& d)
{
    std::uint32_t entries[4];
    d.getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, entries, 4);
}

void readSettings (Pal::DeviceBase& d)
{
    std::vector<std::uint8_t> bytes;
    d.downloadNvm (bytes, 2, 0);
}

// Asks for a checksum over 100 bytes, so the checksum cases can test the size the device reports
// as covered: 0 and 101 are both rejected.
void checksumSettings (Pal::DeviceBase& d)
{
    d.calculateNvmCrc32 (2, 100);
}

// Programs with verify set, so the ChecksumWrong case reaches the comparison of the device's
// checksum with the local one.
void programSettings (Pal::DeviceBase& d)
{
    std::vector<std::uint8_t> bytes (100, 1);
    d.programNvmSegment (2, bytes.data(), 100, true);
}

// Encodes v as four little-endian bytes for patchReply.
std::vector<std::uint8_t> le (std::uint32_t v)
{
    return { static_cast<std::uint8_t> (v), static_cast<std::uint8_t> (v >> 8), static_cast<std::uint8_t> (v >> 16),
             static_cast<std::uint8_t> (v >> 24) };
}

// Refused, short, too long and out-of-sequence replies fail with the operation's message. For
// system info and router capabilities the message ends in a code (6 and 10 here); the route and
// download cases give one message for every kind of failure. A reported transfer size of 0 or
// 70000 is rejected during initialise.
INSTANTIATE_TEST_SUITE_P (
    Knobs, BadAnswerTest,
    testing::Values (
        BadAnswer { "InfoRefused", fault (Fault::failWith (0, 2, 7)), true, {}, "Error getting system info: 7" },
        BadAnswer { "InfoShort", fault (Fault::shortReply (0, 2, 40)), true, {}, "System info too short: 40 bytes" },
        BadAnswer { "InfoLong", fault (Fault::longReply (0, 2, 1)), true, {}, "Error getting system info: 6" },
        BadAnswer {
            "InfoSequence", fault (Fault::wrongSequenceNumber (0, 2)), true, {}, "Error getting system info: 10" },
        BadAnswer {
            "RouterCapsRefused", fault (Fault::failWith (3, 0, 9)), true, {}, "Error getting router capabilities: 9" },
        BadAnswer { "RouterCapsSequence",
                    fault (Fault::wrongSequenceNumber (3, 0)),
                    true,
                    {},
                    "Error getting router capabilities: 10" },
        BadAnswer { "TransferSizeZero",
                    [] (Emulator& e) { e.withState ([] (DeviceState& s) { s.maxTransferSize = 0; }); },
                    true,
                    {},
                    "Invalid maximum transfer size: 0" },
        BadAnswer { "TransferSizeHuge",
                    [] (Emulator& e) { e.withState ([] (DeviceState& s) { s.maxTransferSize = 70000; }); },
                    true,
                    {},
                    "Invalid maximum transfer size: 70000" },
        BadAnswer { "RoutesShort", fault (Fault::shortReply (3, 1, 12)), false, readRoutes,
                    "Didn't receive correct number of routes" },
        BadAnswer { "RoutesLong", fault (Fault::longReply (3, 1, 4)), false, readRoutes,
                    "Didn't receive correct number of routes" },
        BadAnswer { "RoutesRefused", fault (Fault::failWith (3, 1, 2)), false, readRoutes,
                    "Didn't receive correct number of routes" },
        BadAnswer { "RoutesSequence", fault (Fault::wrongSequenceNumber (3, 1)), false, readRoutes,
                    "Didn't receive correct number of routes" },
        BadAnswer { "DownloadShort", fault (Fault::shortReply (4, 5, 10)), false, readSettings,
                    "Received incorrect amount of data" },
        BadAnswer { "DownloadLong", fault (Fault::longReply (4, 5, 10)), false, readSettings,
                    "Received incorrect amount of data" },
        BadAnswer { "DownloadRefused", fault (Fault::failWith (4, 5, 2)), false, readSettings,
                    "Received incorrect amount of data" },
        BadAnswer { "DownloadSequence", fault (Fault::wrongSequenceNumber (4, 5)), false, readSettings,
                    "Received incorrect amount of data" },
        BadAnswer { "ChecksumShort", fault (Fault::shortReply (4, 6, 4)), false, checksumSettings,
                    "Device returned invalid CRC32 size" },
        BadAnswer { "ChecksumCoversNothing", fault (Fault::patchReply (4, 6, 4, le (0))), false, checksumSettings,
                    "Device returned invalid CRC32 size" },
        BadAnswer { "ChecksumCoversTooMuch", fault (Fault::patchReply (4, 6, 4, le (101))), false, checksumSettings,
                    "Device returned invalid CRC32 size" },
        BadAnswer { "ChecksumWrong", fault (Fault::patchReply (4, 6, 0, le (0x12345678))), false, programSettings,
                    "Device CRC doesn't match" },
        BadAnswer { "ChecksumRefused", fault (Fault::failWith (4, 6, 3)), false, checksumSettings,
                    "Device returned invalid CRC32 size" }),
    [] (const testing::TestParamInfo<BadAnswer>& p) { return std::string (p.param.name); });

TEST_F (DeviceBaseTest, HugeReportedSizesAreNotAllocated)
{
    struct Case
    {
        const char* name;
        Fault fault;
        std::uint32_t index;
    };
    // 0xFFFFFFF0 patched into the memory size (offset 0 of (4, 0)) or segment 0's size (offset 0
    // of (4, 1)) must be refused with bytes left empty. Index 9 is past the segments, so that case
    // reads the whole memory.
    const Case cases[] = {
        { "memory size", Fault::patchReply (4, 0, 0, le (0xFFFFFFF0)), 9 },
        { "segment size", Fault::patchReply (4, 1, 0, le (0xFFFFFFF0)), 0 },
    };
    for (const auto& c : cases)
    {
        Emulator e;
        e.addFault (c.fault);
        DirectFace d (e);
        d.initialise();
        std::vector<std::uint8_t> bytes;
        EXPECT_THAT (messageOf ([&] { d.downloadNvm (bytes, c.index, 0); }),
                     HasSubstr ("Device reported an invalid NVM size"))
            << c.name;
        EXPECT_TRUE (bytes.empty());
    }
}

TEST_F (DeviceBaseTest, SlowReplyBlocksOnlyUntilReleased)
{
    emulator.withState ([] (DeviceState& s) { s.peaks[0] = 42; });
    initialise();

    // The gate holds the reply to the peak request (1, 1) while getPeaks waits for it on a
    // separate thread started by std::async.
    auto gate = std::make_shared<ReplyGate>();
    emulator.addFault (Fault::slowReply (1, 1, gate));
    auto peaks = std::async (std::launch::async,
                             [this]
                             {
                                 std::uint32_t value = 0;
                                 device->getPeaks (0, &value, 1, true);
                                 return value;
                             });

    ASSERT_TRUE (gate->waitUntilHeld (std::chrono::seconds (10)));
    // The device has run the command (the peak is cleared) and still answers its state while the reply waits.
    EXPECT_EQ (emulator.withState ([] (DeviceState& s) { return s.peaks[0]; }), 0u);
    gate->release();
    ASSERT_EQ (peaks.wait_for (testsupport::scaled (std::chrono::seconds (10))), std::future_status::ready);
    // The value returned was read before the clear, so releasing the held reply delivers 42 even
    // though the stored peak is already 0.
    EXPECT_EQ (peaks.get(), 42u);

    // A reply to the reset request (0, 3) delayed by 5 ms still gives result 0.
    emulator.addFault (Fault::delayedReply (0, 3, std::chrono::milliseconds (5)));
    EXPECT_EQ (device->resetDevice(), 0);
}

TEST_F (DeviceBaseTest, VendorCommandPassesThrough)
{
    initialise();
    const std::uint8_t category[] = { 3, 0 };
    std::uint8_t answer[4] = { 9, 9, 9, 9 };
    std::size_t length = sizeof (answer);
    // Sends (0, 1) with the payload {3, 0}; the device answers one byte, 1, and length is updated
    // from 4 to the answer size.
    EXPECT_EQ (device->vendorDcpCommand (0, 1, category, sizeof (category), answer, &length), 0);
    EXPECT_EQ (length, 1u);
    EXPECT_EQ (answer[0], 1);
    EXPECT_EQ (answer[1], 0);

    length = 0;
    // Category 0x800 is unknown to the emulator, and its result code comes back unchanged as the
    // return value.
    EXPECT_EQ (device->vendorDcpCommand (0x800, 1, nullptr, 0, nullptr, &length),
               kalmora::emulator::result::unknownCommand);
}

TEST_F (DeviceBaseTest, EntryAndExitLinesAreLoggedAtVerbose)
{
    // Stores each line as formatted by formatLine, under a mutex.
    struct Capture : Pal::log::Sink
    {
        std::mutex mutex;
        std::vector<std::string> lines;
        void write (Pal::log::Level level, std::string_view message) override
        {
            std::lock_guard lock (mutex);
            lines.push_back (Pal::log::formatLine (level, message));
        }
    };
    auto capture = std::make_shared<Capture>();
    Pal::log::ScopedSink scope (capture, Pal::log::Level::verbose);
    makeDevice();
    device->initialise();
    device->shutdown();
    // At verbose level, initialise and shutdown each log exactly one entry line (++) and one exit
    // line (--), in call order, with no other lines.
    EXPECT_THAT (capture->lines,
                 ElementsAre ("VRB:\"++ DeviceBase::initialise()\"", "VRB:\"-- DeviceBase::initialise()\"",
                              "VRB:\"++ DeviceBase::shutdown()\"", "VRB:\"-- DeviceBase::shutdown()\""));
}

} // namespace
