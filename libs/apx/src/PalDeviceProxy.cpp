#include "apx/PalDeviceProxy.h"

#include <cstring>

namespace apx
{

namespace
{
    /** The operation's answer, or the neutral value when the platform device throws anything at all. */
    template <typename Operation, typename Neutral>
    auto orNeutral (Operation&& operation, Neutral neutral) -> decltype (operation())
    {
        try
        {
            return operation();
        }
        catch (...)
        {
            return neutral;
        }
    }

    template <typename Operation>
    void orNothing (Operation&& operation)
    {
        try
        {
            operation();
        }
        catch (...)
        {
        }
    }

    template <typename T>
    void zeroFill (T* values, std::uint32_t count)
    {
        if (values != nullptr && count > 0)
            std::memset (values, 0, static_cast<std::size_t> (count) * 4);
    }
} // namespace

PalDeviceProxy::PalDeviceProxy (std::shared_ptr<Pal::Device> d)
    : device (std::move (d))
{
}

PalDeviceProxy::~PalDeviceProxy() = default;

void PalDeviceProxy::setDelegate (Pal::DeviceDelegate* delegate)
{
    device->setDelegate (delegate);
}

bool PalDeviceProxy::supportsDcpCategory (std::uint16_t category)
{
    return orNeutral ([&] { return device->supportsDcpCategory (category); }, false);
}

std::int32_t PalDeviceProxy::resetDevice()
{
    return device->resetDevice();
}

std::uint16_t PalDeviceProxy::getFirmwareBuild()
{
    return orNeutral ([&] { return device->getFirmwareBuild(); }, std::uint16_t { 0 });
}

std::uint32_t PalDeviceProxy::getProductId()
{
    return orNeutral ([&] { return device->getProductId(); }, 0u);
}

std::uint32_t PalDeviceProxy::getVendorId()
{
    return orNeutral ([&] { return device->getVendorId(); }, 0u);
}

bool PalDeviceProxy::canSampleRate (std::uint32_t rate)
{
    return orNeutral ([&] { return device->canSampleRate (rate); }, false);
}

void PalDeviceProxy::setSampleRate (std::uint32_t rate)
{
    orNothing ([&] { device->setSampleRate (rate); });
}

std::uint32_t PalDeviceProxy::getSampleRate()
{
    return orNeutral ([&] { return device->getSampleRate(); }, 0u);
}

void PalDeviceProxy::setClockSource (std::uint32_t clockSource)
{
    orNothing ([&] { device->setClockSource (clockSource); });
}

std::uint32_t PalDeviceProxy::getClockSource()
{
    return orNeutral ([&] { return device->getClockSource(); }, 0u);
}

bool PalDeviceProxy::isClockLocked()
{
    return orNeutral ([&] { return device->isClockLocked(); }, false);
}

bool PalDeviceProxy::routerIsSupported()
{
    return orNeutral ([&] { return device->routerIsSupported(); }, false);
}

std::uint16_t PalDeviceProxy::numRoutes (DCP_ROUTER_BUFFER buffer)
{
    return orNeutral ([&] { return device->numRoutes (buffer); }, std::uint16_t { 0 });
}

void PalDeviceProxy::setRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t firstEntry, const std::uint32_t* entries,
                                std::uint32_t count)
{
    orNothing ([&] { device->setRouter (buffer, firstEntry, entries, count); });
}

void PalDeviceProxy::getRouter (DCP_ROUTER_BUFFER buffer, std::uint32_t firstEntry, std::uint32_t* entries,
                                std::uint32_t count)
{
    try
    {
        device->getRouter (buffer, firstEntry, entries, count);
    }
    catch (...)
    {
        zeroFill (entries, count);
    }
}

bool PalDeviceProxy::mixerIsSupported()
{
    return orNeutral ([&] { return device->mixerIsSupported(); }, false);
}

std::uint8_t PalDeviceProxy::numMixerOutputs()
{
    return orNeutral ([&] { return device->numMixerOutputs(); }, std::uint8_t { 0 });
}

std::uint8_t PalDeviceProxy::numMixerInputs()
{
    return orNeutral ([&] { return device->numMixerInputs(); }, std::uint8_t { 0 });
}

std::uint8_t PalDeviceProxy::mixerBitResolution()
{
    return orNeutral ([&] { return device->mixerBitResolution(); }, std::uint8_t { 0 });
}

bool PalDeviceProxy::mixerIsSigned()
{
    return orNeutral ([&] { return device->mixerIsSigned(); }, false);
}

std::uint32_t PalDeviceProxy::mixerUnityGainCoeff()
{
    return orNeutral ([&] { return device->mixerUnityGainCoeff(); }, 0u);
}

void PalDeviceProxy::setMixerCoeffs (std::uint32_t firstInput, std::uint32_t firstOutput, const float* values,
                                     std::uint32_t count)
{
    orNothing ([&] { device->setMixerCoeffs (firstInput, firstOutput, values, count); });
}

void PalDeviceProxy::getMixerCoeffs (std::uint32_t firstInput, std::uint32_t firstOutput, float* values,
                                     std::uint32_t count)
{
    try
    {
        device->getMixerCoeffs (firstInput, firstOutput, values, count);
    }
    catch (...)
    {
        zeroFill (values, count);
    }
}

bool PalDeviceProxy::peakIsSupported()
{
    return orNeutral ([&] { return device->peakIsSupported(); }, false);
}

std::uint16_t PalDeviceProxy::numPeaks()
{
    return orNeutral ([&] { return device->numPeaks(); }, std::uint16_t { 0 });
}

std::uint8_t PalDeviceProxy::peakBitResolution()
{
    return orNeutral ([&] { return device->peakBitResolution(); }, std::uint8_t { 0 });
}

void PalDeviceProxy::getPeaks (std::uint32_t firstMeter, std::uint32_t* values, std::uint32_t count, bool clear)
{
    try
    {
        device->getPeaks (firstMeter, values, count, clear);
    }
    catch (...)
    {
        zeroFill (values, count);
    }
}

bool PalDeviceProxy::isNvmSupported()
{
    return orNeutral ([&] { return device->isNvmSupported(); }, false);
}

std::uint32_t PalDeviceProxy::nvmSize()
{
    return orNeutral ([&] { return device->nvmSize(); }, 0u);
}

std::uint32_t PalDeviceProxy::numNvmSegments()
{
    return orNeutral ([&] { return device->numNvmSegments(); }, 0u);
}

std::uint32_t PalDeviceProxy::getSegmentIndex (const std::string& name)
{
    return orNeutral ([&] { return device->getSegmentIndex (name); }, 0xFFFFFFFFu);
}

std::string PalDeviceProxy::getSegmentName (std::uint32_t index)
{
    return orNeutral ([&] { return device->getSegmentName (index); }, std::string());
}

std::uint32_t PalDeviceProxy::getSegmentSize (std::uint32_t index)
{
    return orNeutral ([&] { return device->getSegmentSize (index); }, 0u);
}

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
    return orNeutral ([&] { return device->downloadNvm (bytes, index, maximumLength); }, 0u);
}

std::uint32_t PalDeviceProxy::calculateNvmCrc32 (std::uint32_t index, std::uint32_t length)
{
    return orNeutral ([&] { return device->calculateNvmCrc32 (index, length); }, 0u);
}

std::int32_t PalDeviceProxy::vendorDcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                               std::size_t dataLength, void* response, std::size_t* responseLength)
{
    const std::size_t capacity = responseLength != nullptr ? *responseLength : 0;
    try
    {
        return device->vendorDcpCommand (category, index, data, dataLength, response, responseLength);
    }
    catch (...)
    {
        // Nothing arrived: the caller's buffer reads as zeros and the received length as 0.
        if (response != nullptr && capacity > 0)
            std::memset (response, 0, capacity);
        if (responseLength != nullptr)
            *responseLength = 0;
        return transportFailure;
    }
}

std::string PalDeviceProxy::getSerialNumber()
{
    return orNeutral ([&] { return device->getSerialNumber(); }, std::string());
}

std::uint32_t PalDeviceProxy::getMinBufferSize()
{
    return orNeutral ([&] { return device->getMinBufferSize(); }, 0u);
}

std::uint32_t PalDeviceProxy::getMaxBufferSize()
{
    return orNeutral ([&] { return device->getMaxBufferSize(); }, 0u);
}

std::uint32_t PalDeviceProxy::getBufferSize()
{
    return orNeutral ([&] { return device->getBufferSize(); }, 0u);
}

void PalDeviceProxy::setBufferSize (std::uint32_t size)
{
    orNothing ([&] { device->setBufferSize (size); });
}

} // namespace apx
