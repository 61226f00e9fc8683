/*
 * Wraps a shared platform device so that most queries and settings survive a platform failure.
 * Each forwarding method runs its call through guarded, which logs a thrown std::exception or
 * unknown exception and answers with a neutral value, a no-op, or a zero-filled output buffer
 * instead. std::logic_error and its subclasses are rethrown, so argument mistakes still reach the
 * caller. setDelegate, resetDevice, setSampleRate, eraseNvmSegment and programNvmSegment call the
 * device directly, so their failures propagate. vendorDcpCommand has its own handler, which also
 * clears the response buffer and answers transportFailure.
 */
#include "apx/PalDeviceProxy.h"

#include <utils/Log.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace apx
{

namespace
{
    // Passed to logFailure when a catch-all handler has no what() text to report.
    constexpr std::string_view unknownException = "an exception that is no std::exception";

    void logFailure (std::string_view operation, std::string_view what)
    {
        // Every swallowed failure leaves one warning that names the operation and the reason, e.g.
        // "device proxy: getSampleRate failed, answered neutrally: " followed by the exception
        // text.
        utils::log::warning ("device proxy: " + std::string (operation) + " failed, answered neutrally: " +
                             std::string (what));
    }

    /** Runs the operation; a platform failure is logged and `onFailure` answers instead. A caller's
        mistake (std::logic_error and its kin) is no transport failure and reaches the caller. */
    template <typename Operation, typename OnFailure>
    auto guarded (std::string_view operation, Operation&& run, OnFailure&& onFailure) -> decltype (run())
    {
        // The return type follows run(), so the same helper serves calls that return a value and
        // void calls; for a void call, onFailure must also return void.
        try
        {
            return run();
        }
        catch (const std::logic_error&)
        {
            // std::logic_error must be caught before std::exception, which it derives from;
            // otherwise invalid-argument and similar errors would be logged and hidden like
            // platform failures.
            throw;
        }
        catch (const std::exception& e)
        {
            // Only the logged text differs between this handler and the next; both fall through to
            // onFailure below.
            logFailure (operation, e.what());
        }
        catch (...)
        {
            logFailure (operation, unknownException);
        }
        // Reached only after a swallowed failure, because a successful run returned above.
        return onFailure();
    }

    /** The operation's answer, or the neutral value when the platform device fails. */
    template <typename Operation, typename Neutral>
    auto orNeutral (std::string_view operation, Operation&& run, Neutral neutral) -> decltype (run())
    {
        // The lambda captures neutral by reference; it is this function's by-value parameter and
        // lives until guarded returns.
        return guarded (operation, std::forward<Operation> (run), [&] { return neutral; });
    }

    // For void operations a failure is logged and the call then simply has no effect.
    template <typename Operation>
    void orNothing (std::string_view operation, Operation&& run)
    {
        guarded (operation, std::forward<Operation> (run), [] {});
    }

    // Failed reads clear their output so callers never see leftover bytes. The byte count is count
    // times 4, which matches the uint32_t and float buffers passed by every caller in this file. A
    // null buffer or a count of 0 leaves memory untouched.
    template <typename T>
    void zeroFill (T* values, std::uint32_t count)
    {
        if (values != nullptr && count > 0)
            std::memset (values, 0, static_cast<std::size_t> (count) * 4);
    }
} // namespace

// Takes shared ownership of the device. Every method dereferences it without a null check, so a
// non-null device is a precondition.
PalDeviceProxy::PalDeviceProxy (std::shared_ptr<Pal::Device> d)
    : device (std::move (d))
{
}

PalDeviceProxy::~PalDeviceProxy() = default;

// Forwarded unguarded, so a failure to install the delegate reaches the caller.
void PalDeviceProxy::setDelegate (Pal::DeviceDelegate* delegate)
{
    device->setDelegate (delegate);
}

bool PalDeviceProxy::supportsDcpCategory (std::uint16_t category)
{
    return orNeutral ("supportsDcpCategory", [&] { return device->supportsDcpCategory (category); }, false);
}

// Unguarded: a reset that throws reaches the caller rather than being turned into a neutral code.
std::int32_t PalDeviceProxy::resetDevice()
{
    return device->resetDevice();
}

std::uint16_t PalDeviceProxy::getFirmwareBuild()
{
    return orNeutral ("getFirmwareBuild", [&] { return device->getFirmwareBuild(); }, std::uint16_t { 0 });
}

std::uint32_t PalDeviceProxy::getProductId()
{
    return orNeutral ("getProductId", [&] { return device->getProductId(); }, 0u);
}

std::uint32_t PalDeviceProxy::getVendorId()
{
    return orNeutral ("getVendorId", [&] { return device->getVendorId(); }, 0u);
}

bool PalDeviceProxy::canSampleRate (std::uint32_t rate)
{
    return orNeutral ("canSampleRate", [&] { return device->canSampleRate (rate); }, false);
}

void PalDeviceProxy::setSampleRate (std::uint32_t rate)
{
    // The caller answers whether the rate changed: a refusal must reach it.
    device->setSampleRate (rate);
}

std::uint32_t PalDeviceProxy::getSampleRate()
{
    return orNeutral ("getSampleRate", [&] { return device->getSampleRate(); }, 0u);
}

// A failed clock change is only logged, and the method returns as if it had run.
void PalDeviceProxy::setClockSource (std::uint32_t clockSource)
{
    orNothing ("setClockSource", [&] { device->setClockSource (clockSource); });
}

std::uint32_t PalDeviceProxy::getClockSource()
{
    return orNeutral ("getClockSource", [&] { return device->getClockSource(); }, 0u);
}

bool PalDeviceProxy::isClockLocked()
{
    return orNeutral ("isClockLocked", [&] { return device->isClockLocked(); }, false);
}

bool PalDeviceProxy::routerIsSupported()
{
    return orNeutral ("routerIsSupported", [&] { return device->routerIsSupported(); }, false);
}

std::uint16_t PalDeviceProxy::numRoutes (DCP_ROUTER_BUFFER buffer)
{
    return orNeutral ("numRoutes", [&] { return device->numRoutes (buffer); }, std::uint16_t { 0 });
}

void PalDeviceProxy::setRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t firstEntry, const std::uint32_t* entries,
                                std::uint32_t count)
{
    orNothing ("setRouter", [&] { device->setRouter (buffer, firstEntry, entries, count); });
}

// On failure every one of the count entries reads as 0, so a caller decoding routes sees zero
// words rather than stale memory.
void PalDeviceProxy::getRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t firstEntry, std::uint32_t* entries,
                                std::uint32_t count)
{
    guarded (
        "getRouter", [&] { device->getRouter (buffer, firstEntry, entries, count); }, [&] { zeroFill (entries, count); });
}

bool PalDeviceProxy::mixerIsSupported()
{
    return orNeutral ("mixerIsSupported", [&] { return device->mixerIsSupported(); }, false);
}

std::uint8_t PalDeviceProxy::numMixerOutputs()
{
    return orNeutral ("numMixerOutputs", [&] { return device->numMixerOutputs(); }, std::uint8_t { 0 });
}

std::uint8_t PalDeviceProxy::numMixerInputs()
{
    return orNeutral ("numMixerInputs", [&] { return device->numMixerInputs(); }, std::uint8_t { 0 });
}

std::uint8_t PalDeviceProxy::mixerBitResolution()
{
    return orNeutral ("mixerBitResolution", [&] { return device->mixerBitResolution(); }, std::uint8_t { 0 });
}

bool PalDeviceProxy::mixerIsSigned()
{
    return orNeutral ("mixerIsSigned", [&] { return device->mixerIsSigned(); }, false);
}

std::uint32_t PalDeviceProxy::mixerUnityGainCoeff()
{
    return orNeutral ("mixerUnityGainCoeff", [&] { return device->mixerUnityGainCoeff(); }, 0u);
}

void PalDeviceProxy::setMixerCoeffs (std::uint32_t firstInput, std::uint32_t firstOutput, const float* values,
                                     std::uint32_t count)
{
    orNothing ("setMixerCoeffs", [&] { device->setMixerCoeffs (firstInput, firstOutput, values, count); });
}

// Same contract as getRouter: a failed read leaves count zero coefficients in values.
void PalDeviceProxy::getMixerCoeffs (std::uint32_t firstInput, std::uint32_t firstOutput, float* values,
                                     std::uint32_t count)
{
    guarded (
        "getMixerCoeffs", [&] { device->getMixerCoeffs (firstInput, firstOutput, values, count); }, [&] { zeroFill (values, count); });
}

bool PalDeviceProxy::peakIsSupported()
{
    return orNeutral ("peakIsSupported", [&] { return device->peakIsSupported(); }, false);
}

std::uint16_t PalDeviceProxy::numPeaks()
{
    return orNeutral ("numPeaks", [&] { return device->numPeaks(); }, std::uint16_t { 0 });
}

std::uint8_t PalDeviceProxy::peakBitResolution()
{
    return orNeutral ("peakBitResolution", [&] { return device->peakBitResolution(); }, std::uint8_t { 0 });
}

// clear is forwarded as given; if the read fails, the meters are reported as count zeros.
void PalDeviceProxy::getPeaks (std::uint32_t firstMeter, std::uint32_t* values, std::uint32_t count, bool clear)
{
    guarded (
        "getPeaks", [&] { device->getPeaks (firstMeter, values, count, clear); }, [&] { zeroFill (values, count); });
}

bool PalDeviceProxy::isNvmSupported()
{
    return orNeutral ("isNvmSupported", [&] { return device->isNvmSupported(); }, false);
}

std::uint32_t PalDeviceProxy::nvmSize()
{
    return orNeutral ("nvmSize", [&] { return device->nvmSize(); }, 0u);
}

std::uint32_t PalDeviceProxy::numNvmSegments()
{
    return orNeutral ("numNvmSegments", [&] { return device->numNvmSegments(); }, 0u);
}

// On failure the answer is 0xFFFFFFFF, unlike the size and count queries of this group, which
// answer 0.
std::uint32_t PalDeviceProxy::getSegmentIndex (const std::string& name)
{
    return orNeutral ("getSegmentIndex", [&] { return device->getSegmentIndex (name); }, 0xFFFFFFFFu);
}

std::string PalDeviceProxy::getSegmentName (std::uint32_t index)
{
    return orNeutral ("getSegmentName", [&] { return device->getSegmentName (index); }, std::string());
}

std::uint32_t PalDeviceProxy::getSegmentSize (std::uint32_t index)
{
    return orNeutral ("getSegmentSize", [&] { return device->getSegmentSize (index); }, 0u);
}

// Erasing and programming NVM are forwarded unguarded, so their failures reach the caller instead
// of being logged and ignored.
void PalDeviceProxy::eraseNvmSegment (std::uint32_t index)
{
    device->eraseNvmSegment (index);
}

void PalDeviceProxy::programNvmSegment (std::uint32_t index, const std::uint8_t* data, std::uint32_t length,
                                        bool verify)
{
    device->programNvmSegment (index, data, length, verify);
}

std::uint32_t PalDeviceProxy::downloadNvm (std::vector<std::uint8_t>& bytes, std::uint32_t index,
                                           std::uint32_t maximumLength)
{
    // A failed download answers a length of 0.
    return orNeutral ("downloadNvm", [&] { return device->downloadNvm (bytes, index, maximumLength); }, 0u);
}

std::uint32_t PalDeviceProxy::calculateNvmCrc32 (std::uint32_t index, std::uint32_t length)
{
    return orNeutral ("calculateNvmCrc32", [&] { return device->calculateNvmCrc32 (index, length); }, 0u);
}

// Follows guarded's rules, but a failure must also clear the response buffer and the received
// length, so this method keeps its own try block.
std::int32_t PalDeviceProxy::vendorDcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                               std::size_t dataLength, void* response, std::size_t* responseLength)
{
    // The capacity is read before the call because the device may overwrite *responseLength with
    // the received length, and the failure path needs the original size to clear the whole buffer.
    // A null responseLength gives a capacity of 0, so nothing is cleared.
    const std::size_t capacity = responseLength != nullptr ? *responseLength : 0;
    // Named only on failure: this is every app-space exchange's path.
    const auto failed = [&] (std::string_view what)
    {
        logFailure ("vendor command " + std::to_string (category) + "/" + std::to_string (index), what);

        // Nothing arrived: the caller's buffer reads as zeros and the received length as 0.
        if (response != nullptr && capacity > 0)
            std::memset (response, 0, capacity);
        if (responseLength != nullptr)
            *responseLength = 0;
        // Returned in place of the device's own status, so the caller gets a code instead of an
        // exception.
        return transportFailure;
    };

    try
    {
        return device->vendorDcpCommand (category, index, data, dataLength, response, responseLength);
    }
    catch (const std::logic_error&)
    {
        // Logic errors pass through here too, unlike every other failure.
        throw;
    }
    catch (const std::exception& e)
    {
        return failed (e.what());
    }
    catch (...)
    {
        return failed (unknownException);
    }
}

std::string PalDeviceProxy::getSerialNumber()
{
    return orNeutral ("getSerialNumber", [&] { return device->getSerialNumber(); }, std::string());
}

std::uint32_t PalDeviceProxy::getMinBufferSize()
{
    return orNeutral ("getMinBufferSize", [&] { return device->getMinBufferSize(); }, 0u);
}

std::uint32_t PalDeviceProxy::getMaxBufferSize()
{
    return orNeutral ("getMaxBufferSize", [&] { return device->getMaxBufferSize(); }, 0u);
}

std::uint32_t PalDeviceProxy::getBufferSize()
{
    return orNeutral ("getBufferSize", [&] { return device->getBufferSize(); }, 0u);
}

void PalDeviceProxy::setBufferSize (std::uint32_t size)
{
    // A failed resize is only logged.
    orNothing ("setBufferSize", [&] { device->setBufferSize (size); });
}

} // namespace apx
