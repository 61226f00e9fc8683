// A hostile device behind the command exchange. The input is every answer the device gives, in the
// order the host asks; each answer is one byte choosing the result (success, a refusal of the device's
// own, a transport failure), a little-endian 16-bit length cut to what the host can take, and that many
// bytes as far as the input has them. Once the input is spent the device no longer answers.
//
// Starting the device reads its capabilities and the firmware-segment list; then the segment names and
// sizes, the serial number (the first line of "App_Env"), the environment variables read and written,
// a segment download, the metadata transfer, meters, router and mixer go through the same answers.
// Bad device data may end an operation with an exception or an error, never with a read or write
// outside what was given, and what comes out keeps the bounds the host relies on.
#include <apx/AppEnvironment.h>
#include <apx/FirmwareSegments.h>
#include <apx/Metadata.h>
#include <pal/DeviceBase.h>
#include <pal/Log.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <vector>

namespace
{

void require (bool condition)
{
    if (! condition)
        std::abort();
}

/** Answers every command from the fuzz input; a transport that never copies more than the host can
    take, as the real ones do. */
class ScriptedDevice final : public Pal::DeviceBase
{
public:
    explicit ScriptedDevice (std::span<const std::uint8_t> answersToGive)
        : DeviceBase (Timing { std::chrono::milliseconds (0), std::chrono::milliseconds (1000) })
        , answers (answersToGive)
    {
        transferSize = take16();
    }

    std::int32_t dcpCommand (std::uint16_t, std::uint16_t, const void*, std::size_t, void* response,
                             std::size_t* responseLength) override
    {
        const auto capacity = response != nullptr && responseLength != nullptr ? *responseLength : 0;
        if (responseLength != nullptr)
            *responseLength = 0;

        if (answers.empty())
            return Pal::dcp::result::attemptsFailed;

        const auto kind = answers.front() % 4;
        answers = answers.subspan (1);
        const auto length = std::min ({ static_cast<std::size_t> (take16()), capacity, answers.size() });
        if (length > 0)
            std::memcpy (response, answers.data(), length);
        answers = answers.subspan (length);

        if (responseLength != nullptr)
            *responseLength = length;

        return kind == 1 ? 0x20 : kind == 2 ? Pal::dcp::result::attemptsFailed : Pal::dcp::result::success;
    }

    std::uint32_t maxTransferSize() override { return transferSize; }

private:
    std::uint16_t take16()
    {
        std::uint16_t value = 0;
        for (int i = 0; i < 2 && ! answers.empty(); ++i)
        {
            value = static_cast<std::uint16_t> (value | answers.front() << (8 * i));
            answers = answers.subspan (1);
        }
        return value;
    }

    std::span<const std::uint8_t> answers;
    std::uint32_t transferSize = 0;
};

template <typename Operation>
void attempt (Operation&& operation)
{
    try
    {
        operation();
    }
    catch (const std::exception&)
    {
        // The device layer reports bad device data this way.
    }
}

class SilentSink final : public Pal::log::Sink
{
    void write (Pal::log::Level, std::string_view) override {}
};

class SilentLogger final : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

SilentLogger silentLogger;

/** Segments larger than this are not downloaded here: the reads are many but all alike. */
constexpr std::uint32_t largestDownload = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    Pal::log::setSink (std::make_shared<SilentSink>());
    juce::Logger::setCurrentLogger (&silentLogger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    ScriptedDevice device ({ data, size });

    try
    {
        device.initialise();
    }
    catch (const std::exception&)
    {
        return 0;
    }

    if (device.isNvmSupported())
    {
        require (device.numNvmSegments() <= Pal::DeviceBase::maxNvmSegments);
        for (std::uint32_t i = 0; i < device.numNvmSegments(); ++i)
        {
            require (device.getSegmentName (i).size() < sizeof (tcat::DCP_NVM_INFO_OUT::name));
            (void)device.getSegmentSize (i);
        }

        const auto appEnv = apx::getSegmentIndex (device, apx::firmwareSegments::appEnv);
        if (device.nvmSize() <= largestDownload)
            attempt (
                [&]
                {
                    const auto serial = device.getSerialNumber();
                    require (serial.find_first_of (std::string ("\n\0", 2)) == std::string::npos);
                });

        if (appEnv && device.getSegmentSize (*appEnv) <= largestDownload)
        {
            const apx::AppEnvironment environment (device);
            if (const auto all = environment.getAll())
                for (const auto& [key, value] : *all)
                    require (apx::isValidKey (key) && apx::isValidValue (value));

            attempt ([&] { (void)environment.set ("fuzz", "value"); });

            if (const auto downloaded = apx::downloadNvmSegment (device, apx::firmwareSegments::appEnv))
                require (downloaded->size() == device.getSegmentSize (*appEnv));
        }
    }

    (void)apx::metadata::getMetadata (device);

    if (device.peakIsSupported())
        attempt (
            [&]
            {
                std::array<std::uint32_t, 64> peaks {};
                device.getPeaks (0, peaks.data(), std::min<std::uint32_t> (device.numPeaks(), peaks.size()), false);
            });

    if (device.routerIsSupported())
        attempt (
            [&]
            {
                std::array<std::uint32_t, 64> routes {};
                const auto count =
                    std::min<std::uint32_t> (device.numRoutes (Pal::Device::DCP_ROUTER_BUFFER_0), routes.size());
                device.getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, routes.data(), count);
            });

    if (device.mixerIsSupported())
        attempt (
            [&]
            {
                std::array<float, 64> coefficients {};
                const auto count = std::min<std::uint32_t> (device.numMixerInputs(), coefficients.size());
                device.getMixerCoeffs (0, 0, coefficients.data(), count);
            });

    return 0;
}
