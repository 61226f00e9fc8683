/*
 * Tests PalDeviceProxy over a platform device that throws from every call, together with the
 * router table types and the command record builders. ThrowingDevice rethrows one replaceable
 * exception_ptr, so a test can switch from a transport failure to a caller's mistake before
 * calling the proxy. The checks show that the proxy turns transport failures into neutral answers,
 * zero-filled buffers and one log line each. Exceptions derived from std::logic_error, and a few
 * listed operations, still reach the caller. RouterDevice overrides only the router calls, for the
 * read-change-write round trip.
 */
#include <apx/Commands.h>
#include <apx/FirmwareSegments.h>
#include <apx/PalDeviceProxy.h>
#include <apx/Router.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace apx;

namespace
{

/** A platform device whose every operation throws, as a transport does when the device has gone (or
    as the platform does when handed a caller's mistake, when `failure` says so). */
class ThrowingDevice : public Pal::Device
{
public:
    // Rethrows whatever failure holds at the time of the call, so a test can change the exception
    // type between calls.
    [[noreturn]] void fail() const { std::rethrow_exception (failure); }

    std::exception_ptr failure = std::make_exception_ptr (std::runtime_error ("transport failure"));

    void setDelegate (Pal::DeviceDelegate*) override { fail(); }
    bool supportsDcpCategory (std::uint16_t) override { fail(); }
    std::int32_t resetDevice() override { fail(); }
    std::uint16_t getFirmwareBuild() override { fail(); }
    std::uint32_t getProductId() override { fail(); }
    std::uint32_t getVendorId() override { fail(); }
    bool canSampleRate (std::uint32_t) override { fail(); }
    void setSampleRate (std::uint32_t) override { fail(); }
    std::uint32_t getSampleRate() override { fail(); }
    void setClockSource (std::uint32_t) override { fail(); }
    std::uint32_t getClockSource() override { fail(); }
    bool isClockLocked() override { fail(); }
    bool routerIsSupported() override { fail(); }
    std::uint16_t numRoutes (DCP_ROUTER_BUFFER) override { fail(); }
    void setRouter (DCP_ROUTER_BUFFER, std::uint32_t, const std::uint32_t*, std::uint32_t) override { fail(); }
    void getRouter (DCP_ROUTER_BUFFER, std::uint32_t, std::uint32_t* entries, std::uint32_t count) override
    {
        // Writes a value before failing, so the test can show that the proxy overwrites partial
        // output.
        if (count > 0)
            entries[0] = 0xDEAD; // a partial answer must not survive
        fail();
    }
    bool mixerIsSupported() override { fail(); }
    std::uint8_t numMixerOutputs() override { fail(); }
    std::uint8_t numMixerInputs() override { fail(); }
    std::uint8_t mixerBitResolution() override { fail(); }
    bool mixerIsSigned() override { fail(); }
    std::uint32_t mixerUnityGainCoeff() override { fail(); }
    void setMixerCoeffs (std::uint32_t, std::uint32_t, const float*, std::uint32_t) override { fail(); }
    void getMixerCoeffs (std::uint32_t, std::uint32_t, float*, std::uint32_t) override { fail(); }
    bool peakIsSupported() override { fail(); }
    std::uint16_t numPeaks() override { fail(); }
    std::uint8_t peakBitResolution() override { fail(); }
    void getPeaks (std::uint32_t, std::uint32_t*, std::uint32_t, bool) override { fail(); }
    bool isNvmSupported() override { fail(); }
    std::uint32_t nvmSize() override { fail(); }
    std::uint32_t numNvmSegments() override { fail(); }
    std::uint32_t getSegmentIndex (const std::string&) override { fail(); }
    std::string getSegmentName (std::uint32_t) override { fail(); }
    std::uint32_t getSegmentSize (std::uint32_t) override { fail(); }
    void eraseNvmSegment (std::uint32_t) override { fail(); }
    void programNvmSegment (std::uint32_t, const std::uint8_t*, std::uint32_t, bool) override { fail(); }
    std::uint32_t downloadNvm (std::vector<std::uint8_t>&, std::uint32_t, std::uint32_t) override { fail(); }
    std::uint32_t calculateNvmCrc32 (std::uint32_t, std::uint32_t) override { fail(); }
    std::int32_t vendorDcpCommand (std::uint16_t, std::uint16_t, const void*, std::size_t, void* response,
                                   std::size_t* length) override
    {
        // Fills the response and length before failing; the proxy must still report nothing
        // received.
        static_cast<std::uint8_t*> (response)[0] = 0xEE;
        *length = 99;
        fail();
    }
    // Throws an int, to check handling of exceptions that are not std::exception.
    std::string getSerialNumber() override { throw 42; } // not even a std::exception
    std::uint32_t getMinBufferSize() override { fail(); }
    std::uint32_t getMaxBufferSize() override { fail(); }
    std::uint32_t getBufferSize() override { fail(); }
    void setBufferSize (std::uint32_t) override { fail(); }
};

class ProxyOverFailingDevice : public ::testing::Test
{
protected:
    std::shared_ptr<ThrowingDevice> platform = std::make_shared<ThrowingDevice>();
    // The proxy shares the platform object, so a test can change its failure through platform and
    // see the effect through proxy.
    PalDeviceProxy proxy { platform };
};

TEST_F (ProxyOverFailingDevice, AnswersNeutralValues)
{
    using B = Pal::Device::DCP_ROUTER_BUFFER;
    // Every answer is widened to uint64_t so that booleans, counts and sizes can be checked in one
    // loop.
    const std::vector<std::pair<const char*, std::function<std::uint64_t()>>> zeros {
        { "supportsDcpCategory", [&] { return proxy.supportsDcpCategory (1); } },
        { "canSampleRate", [&] { return proxy.canSampleRate (48000); } },
        { "isClockLocked", [&] { return proxy.isClockLocked(); } },
        { "routerIsSupported", [&] { return proxy.routerIsSupported(); } },
        { "mixerIsSupported", [&] { return proxy.mixerIsSupported(); } },
        { "mixerIsSigned", [&] { return proxy.mixerIsSigned(); } },
        { "peakIsSupported", [&] { return proxy.peakIsSupported(); } },
        { "isNvmSupported", [&] { return proxy.isNvmSupported(); } },
        { "getFirmwareBuild", [&] { return proxy.getFirmwareBuild(); } },
        { "getProductId", [&] { return proxy.getProductId(); } },
        { "getVendorId", [&] { return proxy.getVendorId(); } },
        { "getSampleRate", [&] { return proxy.getSampleRate(); } },
        { "getClockSource", [&] { return proxy.getClockSource(); } },
        { "numRoutes", [&] { return proxy.numRoutes (B::DCP_ROUTER_BUFFER_0); } },
        { "numMixerOutputs", [&] { return proxy.numMixerOutputs(); } },
        { "numMixerInputs", [&] { return proxy.numMixerInputs(); } },
        { "mixerBitResolution", [&] { return proxy.mixerBitResolution(); } },
        { "mixerUnityGainCoeff", [&] { return proxy.mixerUnityGainCoeff(); } },
        { "numPeaks", [&] { return proxy.numPeaks(); } },
        { "peakBitResolution", [&] { return proxy.peakBitResolution(); } },
        { "nvmSize", [&] { return proxy.nvmSize(); } },
        { "numNvmSegments", [&] { return proxy.numNvmSegments(); } },
        { "getSegmentSize", [&] { return proxy.getSegmentSize (0); } },
        { "downloadNvm",
          [&]
          {
              std::vector<std::uint8_t> b;
              return proxy.downloadNvm (b, 0, 0);
          } },
        { "calculateNvmCrc32", [&] { return proxy.calculateNvmCrc32 (0, 4); } },
        { "getMinBufferSize", [&] { return proxy.getMinBufferSize(); } },
        { "getMaxBufferSize", [&] { return proxy.getMaxBufferSize(); } },
        { "getBufferSize", [&] { return proxy.getBufferSize(); } },
    };
    for (const auto& [name, operation] : zeros)
    {
        // Starting at 1 means the zero check fails if the call threw and left the value
        // unassigned.
        std::uint64_t answer = 1;
        EXPECT_NO_THROW (answer = operation()) << name;
        EXPECT_EQ (answer, 0u) << name;
    }

    // A failed segment lookup answers all ones rather than 0, since 0 may be a valid index.
    EXPECT_EQ (proxy.getSegmentIndex ("App_Env"), 0xFFFFFFFFu);
    EXPECT_EQ (proxy.getSegmentName (0), "");
    EXPECT_EQ (proxy.getSerialNumber(), "");

    // These setters swallow the failure, unlike the five in the throw test below.
    EXPECT_NO_THROW (proxy.setClockSource (1));
    EXPECT_NO_THROW (proxy.setRouter (B::DCP_ROUTER_BUFFER_0, 0, nullptr, 0));
    EXPECT_NO_THROW (proxy.setMixerCoeffs (0, 0, nullptr, 0));
    EXPECT_NO_THROW (proxy.setBufferSize (64));
}

TEST_F (ProxyOverFailingDevice, OutputBuffersAreZeroFilledForTheRequestedCount)
{
    std::vector<std::uint32_t> words (6, 0xFFFFFFFF);
    proxy.getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, words.data(), 4);
    // Only the requested four words are zeroed; the entries past the count keep their values.
    EXPECT_EQ (words, (std::vector<std::uint32_t> { 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF }));

    std::vector<float> coefficients (3, 1.0f);
    proxy.getMixerCoeffs (0, 0, coefficients.data(), 2);
    EXPECT_EQ (coefficients, (std::vector<float> { 0.0f, 0.0f, 1.0f }));

    std::vector<std::uint32_t> peaks (2, 7);
    proxy.getPeaks (0, peaks.data(), 2, true);
    EXPECT_EQ (peaks, (std::vector<std::uint32_t> { 0, 0 }));

    // A failed read yields an empty table rather than the zeroed entries.
    EXPECT_TRUE (router::getRouter (proxy, Pal::Device::DCP_ROUTER_BUFFER_0).getRoutes().empty());
}

TEST_F (ProxyOverFailingDevice, VendorCommandReportsFailureWithNothingReceived)
{
    std::uint8_t response[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    std::size_t length = sizeof (response);
    // The reply is transportFailure with length 0, and the whole 8-byte buffer is cleared,
    // including the 0xEE the device wrote.
    EXPECT_EQ (proxy.vendorDcpCommand (0x800, 0, nullptr, 0, response, &length), PalDeviceProxy::transportFailure);
    EXPECT_EQ (length, 0u);
    for (const auto byte : response)
        EXPECT_EQ (byte, 0);
}

TEST_F (ProxyOverFailingDevice, DelegateSampleRateResetEraseAndProgramLetExceptionsThrough)
{
    // These five operations are not converted to neutral answers; the exception reaches the
    // caller.
    EXPECT_THROW (proxy.setDelegate (nullptr), std::runtime_error);
    EXPECT_THROW (proxy.setSampleRate (48000), std::runtime_error);
    EXPECT_THROW (proxy.resetDevice(), std::runtime_error);
    EXPECT_THROW (proxy.eraseNvmSegment (0), std::runtime_error);
    EXPECT_THROW (proxy.programNvmSegment (0, nullptr, 0, false), std::runtime_error);
}

using testsupport::LogCapture;

TEST_F (ProxyOverFailingDevice, EachNeutralAnswerIsLoggedWithTheOperationAndTheFailure)
{
    const LogCapture log;
    std::uint32_t words[2] {};
    proxy.getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, words, 2);
    proxy.setMixerCoeffs (0, 0, nullptr, 0);
    (void)proxy.getProductId();
    std::size_t length = 4;
    (void)proxy.vendorDcpCommand (0x800, 13, nullptr, 0, words, &length);
    (void)proxy.getSerialNumber();

    // Each failure logs one line naming the operation with " failed" and the exception text. The
    // vendor command is named by category and command in decimal, so 0x800 reads 2048.
    for (const auto* operation : { "getRouter", "setMixerCoeffs", "getProductId", "vendor command 2048/13" })
    {
        const auto lines = log.linesContaining (std::string (operation) + " failed");
        ASSERT_EQ (lines.size(), 1u) << operation;
        EXPECT_NE (lines.front().find ("transport failure"), std::string::npos) << lines.front();
    }
    // The int thrown by getSerialNumber has no text but is still logged once.
    EXPECT_EQ (log.linesContaining ("getSerialNumber failed").size(), 1u) << "an exception of any type is logged";
}

TEST_F (ProxyOverFailingDevice, AResetThatFailsIsLoggedWithItsCause)
{
    {
        const LogCapture log;
        // The free resetDevice function catches and logs the failure, unlike the proxy method,
        // which lets it through.
        EXPECT_NO_THROW (apx::resetDevice (*platform));
        const auto lines = log.linesContaining ("Resetting the device failed");
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NE (lines.front().find ("transport failure"), std::string::npos) << lines.front();
    }
    {
        // An int failure is also caught and logged.
        platform->failure = std::make_exception_ptr (42);
        const LogCapture log;
        EXPECT_NO_THROW (apx::resetDevice (*platform));
        EXPECT_EQ (log.linesContaining ("Resetting the device failed").size(), 1u) << "an exception of any type";
    }
}

TEST_F (ProxyOverFailingDevice, ACallersMistakeReachesTheCaller)
{
    using B = Pal::Device::DCP_ROUTER_BUFFER;
    const std::vector<std::pair<const char*, std::function<void()>>> operations {
        { "getSegmentName", [&] { (void)proxy.getSegmentName (99); } },
        { "getRouter",
          [&]
          {
              std::uint32_t word = 0;
              proxy.getRouter (B::DCP_ROUTER_BUFFER_0, 0, &word, 1);
          } },
        { "setMixerCoeffs", [&] { proxy.setMixerCoeffs (99, 0, nullptr, 1); } },
        { "vendorDcpCommand",
          [&]
          {
              std::uint8_t response[4] {};
              std::size_t length = sizeof (response);
              (void)proxy.vendorDcpCommand (0x800, 0, nullptr, 4096, response, &length);
          } },
    };
    // std::out_of_range and std::invalid_argument both derive from std::logic_error. Each of the
    // three passes through even operations that otherwise give neutral answers.
    for (const auto& failure : { std::make_exception_ptr (std::out_of_range ("index out of range")),
                                 std::make_exception_ptr (std::invalid_argument ("command too large")),
                                 std::make_exception_ptr (std::logic_error ("not initialised")) })
    {
        platform->failure = failure;
        for (const auto& [name, operation] : operations)
            EXPECT_THROW (operation(), std::logic_error) << name;
    }
}

TEST_F (ProxyOverFailingDevice, EqualsOnlyTheDeviceItHolds)
{
    // Equality compares against the held device itself; another device of the same type does not
    // match.
    EXPECT_TRUE (proxy == *platform);
    ThrowingDevice other;
    EXPECT_FALSE (proxy == other);
}

TEST (Route, PinsAreCutToTwelveBits)
{
    // Pins are cut to 12 bits, so 4097 gives 1 and 4098 gives 2. The packed word is source << 12 |
    // destination, here 0x1002.
    const router::Route route (4097, 4098);
    EXPECT_EQ (route.sourcePin(), 1);
    EXPECT_EQ (route.destinationPin(), 2);
    EXPECT_EQ (static_cast<std::uint32_t> (route), 0x1002u);
    EXPECT_EQ (route.toString(), "Route {1 -> 2}");
    EXPECT_EQ (router::Route::clear (9), router::Route (0, 9));
    // A raw word's bits above 24 are ignored; 0xFF001002 still has destination 2.
    EXPECT_EQ (router::Route (0xFF001002u).destinationPin(), 2);
}

TEST (Router, AddReplacesTheDestinationElseTakesAFreeEntryElseDrops)
{
    using router::Route;
    using router::Router;

    const Router full ({ Route (1, 1), Route (2, 2) });
    // A full table with no entry for destination 3 drops the route and stays unchanged.
    EXPECT_EQ (Router (full).add (std::vector { Route (3, 3) }), full);

    // (7, 5) takes the free entry, and then (8, 5) replaces it because it targets the same
    // destination.
    EXPECT_EQ (Router ({ Route (1, 1), Route (0) }).add (std::vector { Route (7, 5), Route (8, 5) }),
               Router ({ Route (1, 1), Route (8, 5) }));

    Router table ({ Route (0), Route (1, 4), Route (0) });
    table.add (Route (6, 4));
    EXPECT_EQ (table, Router ({ Route (0), Route (6, 4), Route (0) }));
    // Clearing destination 4 leaves (0, 4) in that entry, which is not the same as a free Route
    // (0).
    table.add (Route::clear (4));
    EXPECT_EQ (table, Router ({ Route (0), Route (0, 4), Route (0) }));
    // (3, 0) goes to the first entry, leaving (0, 4) in place.
    table.add (Route (3, 0));
    EXPECT_EQ (table, Router ({ Route (3, 0), Route (0, 4), Route (0) }));
}

/** A router of three entries; every other operation still fails. */
class RouterDevice : public ThrowingDevice
{
public:
    std::uint16_t numRoutes (DCP_ROUTER_BUFFER) override { return static_cast<std::uint16_t> (table.size()); }
    // Copies from the stored words and counts each read.
    void getRouter (DCP_ROUTER_BUFFER, std::uint32_t first, std::uint32_t* entries, std::uint32_t count) override
    {
        ++reads;
        std::copy_n (table.begin() + first, count, entries);
    }
    // Keeps the words written and their start, so a test can check that the whole table went out.
    void setRouter (DCP_ROUTER_BUFFER, std::uint32_t first, const std::uint32_t* entries, std::uint32_t count) override
    {
        written.assign (entries, entries + count);
        writtenFrom = first;
    }

    std::vector<std::uint32_t> table { 0x001002, 0, 0x003004 };
    std::vector<std::uint32_t> written;
    // 99 cannot be a real start here, so a write is needed to change it.
    std::uint32_t writtenFrom = 99;
    int reads = 0;
};

TEST (Router, ReadChangeAndWriteTheWholeTable)
{
    RouterDevice device;
    auto table = router::getRouter (device, Pal::Device::DCP_ROUTER_BUFFER_1);
    // Raw words decode into routes: 0x001002 gives (1, 2), and 0 gives a free entry.
    EXPECT_EQ (table, router::Router ({ router::Route (1, 2), router::Route (0), router::Route (3, 4) }));

    table.add (router::Route (7, 9));
    router::setRouter (device, Pal::Device::DCP_ROUTER_BUFFER_1, table);
    EXPECT_EQ (device.writtenFrom, 0u);
    // The new route took the free middle entry, and the whole table was written from entry 0.
    EXPECT_EQ (device.written, (std::vector<std::uint32_t> { 0x001002, 0x007009, 0x003004 }));

    device.table.clear();
    EXPECT_EQ (router::getRouter (device, Pal::Device::DCP_ROUTER_BUFFER_1).size(), 0u);
    // The second read is also made for an empty table, with count 0.
    EXPECT_EQ (device.reads, 2); // made even for an empty table
}

TEST (Commands, WriteRecordCarriesAtMost1016Bytes)
{
    const std::vector<std::uint8_t> data (2000, 0xAB);

    // The record is an 8-byte header followed by the data. The header holds the offset's low 32
    // bits and the length as 16 bits, little-endian, so 0x1'0000'0010 keeps only 0x10. 1000 bytes
    // give a length of 1008.
    const auto small = commands::makeWriteRecord (0x1'0000'0010ull, data.data(), 1000);
    EXPECT_EQ (small.length, 1008u);
    EXPECT_EQ (small.bytes[0], 0x10); // low 32 bits of the offset
    EXPECT_EQ (small.bytes[4] | (small.bytes[5] << 8), 1000);
    EXPECT_EQ (small.bytes[1007], 0xAB);
    // Bytes past the record length are zero.
    EXPECT_EQ (small.bytes[1008], 0);

    const auto large = commands::makeWriteRecord (0, data.data(), 2000);
    // Data is capped at 1016 bytes, so the whole record is at most 1024.
    EXPECT_EQ (large.length, 1024u);
    EXPECT_EQ (large.bytes[4] | (large.bytes[5] << 8), 1016);

    // A read request is the 32-bit offset and then the 32-bit length, both little-endian.
    EXPECT_EQ (commands::makeReadRequest (0x01020304, 5), (std::array<std::uint8_t, 8> { 4, 3, 2, 1, 5, 0, 0, 0 }));
}

} // namespace
