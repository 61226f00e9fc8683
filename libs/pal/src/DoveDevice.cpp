#include "pal/DoveDevice.h"

#include "pal/Dcp.h"
#include "pal/DoveRootDriver.h"
#include "pal/LittleEndian.h"
#include "pal/Log.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace Pal
{

namespace
{
    using le::get16;
    using le::get32;

    /** The bytes past what arrived read as zero: a short or not-readable answer leaves nothing stale. */
    template <std::size_t size>
    void clearPast (std::array<std::uint8_t, size>& answer, std::size_t received)
    {
        std::fill (answer.begin() + static_cast<std::ptrdiff_t> (std::min (received, size)), answer.end(),
                   std::uint8_t { 0 });
    }
} // namespace

/*  Lives on the PCIe manager's loop thread (notifications, delivery, bus changes) and is called by
    application threads (commands, getters). Owned by its root driver's list and by whoever the system
    delegate gave it to; it holds the root driver weakly, so it may outlive it and then fails cleanly. */
DoveDevice::DoveDevice (std::weak_ptr<DoveRootDriver> root, std::uint64_t id)
    : rootDriver (std::move (root))
    , deviceId (id)
{
}

DoveDevice::~DoveDevice() = default;

std::shared_ptr<DoveRootDriver> DoveDevice::bus() const
{
    auto root = rootDriver.lock();
    if (root == nullptr)
        throw std::runtime_error (noBusText);
    return root;
}

DoveDevice::ClockState DoveDevice::clockState() const
{
    std::lock_guard lock (stateMutex);
    return current;
}

std::int32_t DoveDevice::dcpCommand (std::uint16_t category, std::uint16_t index, const void* data,
                                     std::size_t dataLength, void* response, std::size_t* responseLength)
{
    PAL_VRB ("++ Pal::DoveDevice::dcpCommand(opcodeCategory: %d, opCodeIndex: %d, paramSize: %lu, responseSize: %ld)",
             int (category), int (index), static_cast<unsigned long> (dataLength),
             responseLength != nullptr ? static_cast<long> (*responseLength) : 0L);

    // Held for the whole command, so the root driver cannot go while it is in flight.
    const auto root = bus();

    // The device base asks for no answer with an empty capacity; the root driver wants neither then.
    if (response == nullptr && responseLength != nullptr && *responseLength == 0)
        root->dcpCommand (deviceId, category, index, data, dataLength, nullptr, nullptr);
    else
        root->dcpCommand (deviceId, category, index, data, dataLength, response, responseLength);

    PAL_VRB ("-- Pal::DoveDevice::dcpCommand()");
    return 0;
}

std::uint32_t DoveDevice::maxTransferSize()
{
    return transferSize;
}

bool DoveDevice::canSampleRate (std::uint32_t rate)
{
    PAL_INF ("Pal::DoveDevice::canSampleRate(%d)", int (rate));
    return bus()->canSampleRate (rate);
}

void DoveDevice::setSampleRate (std::uint32_t rate)
{
    PAL_INF ("Pal::DoveDevice::setSampleRate(%d)", int (rate));
    bus()->setSampleRate (rate);
}

void DoveDevice::setClockSource (std::uint32_t clockSource)
{
    PAL_INF ("Pal::DoveDevice::setClockSource(%d)", int (clockSource));
    bus()->setClockSource (clockSource);
}

void DoveDevice::setBufferSize (std::uint32_t size)
{
    bus()->setBufferSize (size);
}

// The bus getters read a snapshot of the configuration; once the bus is gone there is none, and they answer 0.
std::uint32_t DoveDevice::getSampleRate()
{
    const auto root = rootDriver.lock();
    return root != nullptr ? root->getSampleRate() : 0;
}

std::uint32_t DoveDevice::getMinBufferSize()
{
    const auto root = rootDriver.lock();
    return root != nullptr ? root->getMinBufferSize() : 0;
}

std::uint32_t DoveDevice::getMaxBufferSize()
{
    const auto root = rootDriver.lock();
    return root != nullptr ? root->getMaxBufferSize() : 0;
}

std::uint32_t DoveDevice::getBufferSize()
{
    const auto root = rootDriver.lock();
    return root != nullptr ? root->getBufferSize() : 0;
}

std::uint32_t DoveDevice::getClockSource()
{
    return clockState().clockSourceId;
}

bool DoveDevice::isClockLocked()
{
    return clockState().locked != 0;
}

void DoveDevice::sampleRateChanged()
{
    if (auto* d = delegate())
        d->sampleRateChanged();
}

void DoveDevice::clockSourceChanged()
{
    if (auto* d = delegate())
        d->clockSourceChanged();
}

void DoveDevice::bufferSizeChanged()
{
    if (auto* d = delegate())
        d->bufferSizeChanged();
}

void DoveDevice::initialise()
{
    PAL_VRB ("++ Pal::DoveDevice::initialise()");
    DeviceBase::initialise();
    onDcpNotification (initialPendingMask);
    notifyUpdates();
    PAL_VRB ("-- Pal::DoveDevice::initialise()");
}

void DoveDevice::onDcpNotification (std::uint32_t mask)
{
    std::lock_guard lock (mutex);
    PAL_VRB ("++ Pal::DoveDevice::onDcpNotification(%x)", unsigned (mask));

    // The commands run without stateMutex; only the stores take it.
    if ((mask & clockLockBit) != 0)
    {
        std::array<std::uint8_t, 4> answer {};
        std::size_t received = answer.size();
        dcpCommand (dcp::category::clock, clockLockIndex, nullptr, 0, answer.data(), &received);
        clearPast (answer, received);
        const auto raw = get32 (answer.data());
        PAL_VRB ("oldLock:%x  newLock:%x", unsigned (clockState().locked), unsigned (raw));

        std::lock_guard stateLock (stateMutex);
        current.locked = raw & 1;
    }

    if ((mask & (clockInfoBit | clockLockBit)) != 0)
    {
        std::array<std::uint8_t, 8> info {};
        std::size_t received = info.size();
        dcpCommand (dcp::category::clock, clockInformationIndex, nullptr, 0, info.data(), &received);
        clearPast (info, received);
        const auto word = get32 (info.data());
        const auto source = get16 (info.data() + 4);
        const auto half = get16 (info.data() + 6);
        const auto old = clockState();
        PAL_VRB ("oldClockInfo: %d:%d:%d  newClockInfo:%d:%d:%d", int (old.clockWord), int (old.clockSourceId),
                 int (old.halfWord), int (word), int (source), int (half));
        {
            std::lock_guard stateLock (stateMutex);
            current.clockWord = word;
            current.clockSourceId = source;
            current.halfWord = half;
        }

        std::array<std::uint8_t, 4> auxiliary {};
        received = auxiliary.size();
        dcpCommand (dcp::category::clock, auxiliaryClockIndex, nullptr, 0, auxiliary.data(), &received);
        clearPast (auxiliary, received);
        std::lock_guard stateLock (stateMutex);
        current.auxiliary = get32 (auxiliary.data());
    }

    {
        std::lock_guard stateLock (stateMutex);
        pendingMask |= mask;
    }
    PAL_VRB ("-- Pal::DoveDevice::onDcpNotification()");
}

bool DoveDevice::notifyUpdates()
{
    PAL_VRB ("++ Pal::DoveDevice::notifyUpdates()");

    ClockState now;
    ClockState before;
    std::uint32_t pending = 0;
    {
        std::lock_guard stateLock (stateMutex);
        now = current;
        before = previous;
        pending = pendingMask;
        previous = current;
        pendingMask = 0;
    }

    // The delegate is called with no lock of the state held.
    bool raised = false;
    auto* d = delegate();
    if (d != nullptr)
    {
        if (now.locked != before.locked)
        {
            d->clockLockChanged();
            raised = true;
        }
        if (now.clockSourceId != before.clockSourceId)
        {
            d->clockSourceChanged();
            raised = true;
        }
    }

    // Only the user bits go on; the system bits are this class's business.
    const auto userBits = pending & userNotificationBits;
    if (userBits != 0)
    {
        if (d != nullptr)
            d->userDcpReceived (userBits);
        raised = true;
    }

    PAL_VRB ("-- Pal::DoveDevice::notifyUpdates()");
    return raised;
}

} // namespace Pal
