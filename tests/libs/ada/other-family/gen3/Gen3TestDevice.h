/*
 * Answers the Pal::Device calls that a third-generation strategy makes, backing all of the
 * changing ones with one mutex-guarded State. App-space reads and writes arrive as
 * vendorDcpCommand calls, router buffer 0 is read from State::routes, peaks are read with an
 * optional clear, and named NVM segments can be looked up and erased. Tests arrange and inspect
 * State through withState, which takes the same lock the command path takes, so a task thread and
 * the test never see half an update. Failures are switched on by State flags that make
 * setSampleRate and eraseNvmSegment throw. Fixed answers cover everything else.
 */
#pragma once

// A third-generation interface as the strategy sees it through the platform: a 29-byte app space behind
// the app-space commands, router buffer 0, peak meters and the non-volatile segments. It records every
// app-space write, so a test sees exactly what went to the device. Its state is guarded: a device's task
// thread and the test may both use it.

#include <pal/Device.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gen3test
{

class Gen3TestDevice : public Pal::Device
{
public:
    // vendorDcpCommand refuses any read or write whose offset + length exceeds this size. The halo
    // colours' last byte, 26 + 2 = 28, is the final one inside.
    static constexpr std::size_t appSpaceSize = 29;

    // One recorded app-space write, as its offset and data bytes. The defaulted == and PrintTo let
    // gmock match writes and print them, for example "offset 9: [131]".
    struct Write
    {
        std::uint32_t offset = 0;
        std::vector<std::uint8_t> bytes;

        bool operator== (const Write&) const = default;

        friend void PrintTo (const Write& write, std::ostream* os)
        {
            *os << "offset " << write.offset << ": [";
            for (std::size_t i = 0; i < write.bytes.size(); ++i)
                *os << (i > 0 ? " " : "") << static_cast<int> (write.bytes[i]);
            *os << "]";
        }
    };

    explicit Gen3TestDevice (std::uint32_t id)
        : productId (id)
    {
    }

    // What the test arranges and reads back, under the lock.
    template <typename Function>
    auto withState (Function&& function)
    {
        // The mutex is a std::mutex and cannot be locked twice by one thread. A function passed
        // here must therefore not call withState or vendorDcpCommand itself.
        std::lock_guard lock (mutex);
        return function (state);
    }

    struct State
    {
        // Zeroed at construction. Tests change it with poke or a beforeMount function, and device
        // writes change it through command 1.
        std::array<std::uint8_t, appSpaceSize> appSpace {};
        std::vector<Write> writes;
        // The first word of each command-2 message, in arrival order.
        std::vector<std::uint32_t> messages;
        std::vector<std::uint32_t> routes;
        std::vector<std::uint32_t> peaks;
        // The number of bits per peak value, where 8 means full scale is 255.
        std::uint8_t peakResolution = 16;
        std::uint32_t sampleRate = 48000;
        bool audioDeviceLost = false;
        // A segment's position here is its index, so App_Settings is index 1.
        std::vector<std::string> segments { "App_Upgrade", "App_Settings" };
        std::vector<std::uint32_t> erased;
        bool eraseFails = false;
    };

    void setDelegate (Pal::DeviceDelegate*) override {}
    bool supportsDcpCategory (std::uint16_t) override { return true; }
    std::int32_t resetDevice() override { return 0; }
    std::uint16_t getFirmwareBuild() override { return 2417; }
    std::uint32_t getProductId() override { return productId; }
    std::uint32_t getVendorId() override { return 0x31C7; }
    bool canSampleRate (std::uint32_t) override { return true; }
    void setSampleRate (std::uint32_t rate) override
    {
        // As the audio device layer answers when the system has no audio device for the unit.
        if (withState ([] (State& s) { return s.audioDeviceLost; }))
            throw std::runtime_error ("Unable to find audio device");
        withState ([rate] (State& s) { s.sampleRate = rate; });
    }
    std::uint32_t getSampleRate() override
    {
        return withState ([] (State& s) { return s.sampleRate; });
    }
    void setClockSource (std::uint32_t) override {}
    std::uint32_t getClockSource() override { return 0; }
    bool isClockLocked() override { return true; }
    bool routerIsSupported() override { return true; }
    std::uint16_t numRoutes (DCP_ROUTER_BUFFER buffer) override
    {
        // Only buffer 0 has routes. Every other buffer counts zero.
        return withState ([buffer] (State& s)
                          { return static_cast<std::uint16_t> (buffer == DCP_ROUTER_BUFFER_0 ? s.routes.size() : 0); });
    }
    void setRouter (DCP_ROUTER_BUFFER, std::uint32_t, const std::uint32_t*, std::uint32_t) override
    {
        // Throwing logic_error makes any router write fail loudly instead of passing unnoticed.
        throw std::logic_error ("the third generation never writes its router");
    }
    void getRouter (DCP_ROUTER_BUFFER, std::uint32_t first, std::uint32_t* entries, std::uint32_t count) override
    {
        withState (
            [&] (State& s)
            {
                for (std::uint32_t i = 0; i < count; ++i)
                    entries[i] = s.routes.at (first + i);
            });
    }
    bool mixerIsSupported() override { return false; }
    std::uint8_t numMixerOutputs() override { return 0; }
    std::uint8_t numMixerInputs() override { return 0; }
    std::uint8_t mixerBitResolution() override { return 0; }
    bool mixerIsSigned() override { return false; }
    std::uint32_t mixerUnityGainCoeff() override { return 0; }
    void setMixerCoeffs (std::uint32_t, std::uint32_t, const float*, std::uint32_t) override {}
    void getMixerCoeffs (std::uint32_t, std::uint32_t, float*, std::uint32_t) override {}
    bool peakIsSupported() override { return true; }
    std::uint16_t numPeaks() override
    {
        return withState ([] (State& s) { return static_cast<std::uint16_t> (s.peaks.size()); });
    }
    std::uint8_t peakBitResolution() override
    {
        return withState ([] (State& s) { return s.peakResolution; });
    }
    void getPeaks (std::uint32_t first, std::uint32_t* values, std::uint32_t count, bool clear) override
    {
        withState (
            [&] (State& s)
            {
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    values[i] = s.peaks.at (first + i);
                    // With clear, each value is zeroed after it is copied out. The tests check
                    // this by reading State::peaks afterwards.
                    if (clear)
                        s.peaks[first + i] = 0;
                }
            });
    }
    bool isNvmSupported() override { return true; }
    std::uint32_t nvmSize() override { return 0x10000; }
    std::uint32_t numNvmSegments() override
    {
        return withState ([] (State& s) { return static_cast<std::uint32_t> (s.segments.size()); });
    }
    std::uint32_t getSegmentIndex (const std::string& name) override
    {
        return withState (
            [&] (State& s)
            {
                for (std::uint32_t i = 0; i < s.segments.size(); ++i)
                    if (s.segments[i] == name)
                        return i;
                // Answered when no segment has the name. The factory reset test relies on this to
                // get "invalid segment index".
                return ~0u;
            });
    }
    std::string getSegmentName (std::uint32_t index) override
    {
        return withState ([index] (State& s) { return s.segments.at (index); });
    }
    std::uint32_t getSegmentSize (std::uint32_t) override { return 0x1000; }
    void eraseNvmSegment (std::uint32_t index) override
    {
        withState (
            [index] (State& s)
            {
                // The throw comes before the push, so erased lists only erases that succeeded.
                if (s.eraseFails)
                    throw std::runtime_error ("erase timed out");
                s.erased.push_back (index);
            });
    }
    void programNvmSegment (std::uint32_t, const std::uint8_t*, std::uint32_t, bool) override {}
    std::uint32_t downloadNvm (std::vector<std::uint8_t>&, std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t calculateNvmCrc32 (std::uint32_t, std::uint32_t) override { return 0; }

    /** The app-space commands only: read (0), write (1) and message (2). */
    std::int32_t vendorDcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                   std::size_t dataLength, void* response, std::size_t* responseLength) override
    {
        // Commands outside category 0x800, or shorter than one 32-bit word, return 1, the failure
        // code every branch here uses.
        if (category != 0x800 || dataLength < 4)
            return 1;
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        const auto word = [bytes] (std::size_t at)
        {
            std::uint32_t value = 0;
            // memcpy reads each word in host byte order from any alignment.
            std::memcpy (&value, bytes + at, 4);
            return value;
        };

        // The lock is taken here directly. Calling withState would need the same mutex again.
        std::lock_guard lock (mutex);
        // A read carries an offset word and a length word. For example, offset 26 with length 3
        // passes (29 ≤ 29), but offset 27 with length 3 is refused. The response buffer must hold
        // at least length bytes, and *responseLength is set to the count copied.
        if (index == 0 && dataLength >= 8)
        {
            const auto offset = word (0);
            const auto length = word (4);
            if (offset + length > appSpaceSize || responseLength == nullptr || *responseLength < length)
                return 1;
            std::memcpy (response, state.appSpace.data() + offset, length);
            *responseLength = length;
            return 0;
        }
        // A write's data follows the 8-byte header, and dataLength must cover all of it. The bytes
        // are copied into the app space and also recorded as a Write.
        if (index == 1 && dataLength >= 8)
        {
            const auto offset = word (0);
            const auto length = word (4);
            if (offset + length > appSpaceSize || dataLength < 8 + length)
                return 1;
            std::memcpy (state.appSpace.data() + offset, bytes + 8, length);
            state.writes.push_back ({ offset, std::vector<std::uint8_t> (bytes + 8, bytes + 8 + length) });
            return 0;
        }
        if (index == 2)
        {
            // A message stores only its first word.
            state.messages.push_back (word (0));
            return 0;
        }
        return 1;
    }

    std::string getSerialNumber() override { return "GEN3-0001"; }
    std::uint32_t getMinBufferSize() override { return 32; }
    std::uint32_t getMaxBufferSize() override { return 1024; }
    std::uint32_t getBufferSize() override { return 256; }
    void setBufferSize (std::uint32_t) override {}

private:
    // Fixed at construction and answered by getProductId. This decides which document the strategy
    // mounts with.
    const std::uint32_t productId;
    std::mutex mutex;
    State state;
};

} // namespace gen3test
