#include "ada/Device.h"

#include <utils/Log.h>

#include <atomic>
#include <exception>
#include <string>

namespace ada
{

namespace
{
    // Handles compare by this number instead of by address: a device made later at a freed
    // address must not equal the handles of the one before. 0 stands for "no device".
    std::size_t takeNextInstanceNumber()
    {
        static std::atomic<std::size_t> next { 1 };
        return next.fetch_add (1, std::memory_order_relaxed);
    }

    std::size_t identityOf (const std::weak_ptr<Device::Implementation>& reference)
    {
        if (const auto device = reference.lock())
            return device->getInstanceNumber();

        return 0;
    }
} // namespace

//==============================================================================
Device::Device (std::weak_ptr<Implementation> reference)
    : identity (identityOf (reference))
    , implementation (std::move (reference))
{
}

Device::Device (const Device& other)
    : DeviceInterface<AsyncResult>()
    , identity (other.identity)
    , implementation (other.implementation)
{
}

Device::Device (Device&& other) noexcept
    : DeviceInterface<AsyncResult>()
    , identity (other.identity)
    , listenerRecord (std::exchange (other.listenerRecord, {}))
    , implementation (std::exchange (other.implementation, {}))
{
}

Device& Device::operator= (const Device& other)
{
    if (this != &other)
    {
        // Left in place, these would stay registered with the former device while this handle
        // believes it owns them, and its end would remove them from the wrong device.
        removeRecordedListeners();
        listenerRecord = {};
        identity = other.identity;
        implementation = other.implementation;
    }

    return *this;
}

Device& Device::operator= (Device&& other) noexcept
{
    if (this != &other)
    {
        removeRecordedListeners();
        identity = other.identity;
        listenerRecord = std::exchange (other.listenerRecord, {});
        implementation = std::exchange (other.implementation, {});
    }

    return *this;
}

Device::~Device()
{
    removeRecordedListeners();
}

void Device::addListener (DeviceListener& listener) const
{
    listenerRecord.add (listener);

    if (const auto device = implementation.lock())
        device->addListener (listener);
}

void Device::removeListener (DeviceListener& listener) const
{
    listenerRecord.remove (listener);

    if (const auto device = implementation.lock())
        device->removeListener (listener);
}

Device::MeterPollId Device::startMeterPoll (utils::Seconds period, MeterReadingFunction function) const
{
    const auto device = implementation.lock();
    if (device == nullptr)
        return 0;

    // A device stops its task sequencer before anything its operations use goes, so every reading finds
    // the device whole.
    return device->getTaskSequencer().startPeriodic (
        period, [raw = device.get(), function = std::move (function)] { function (raw->getMeterLevels()); });
}

void Device::stopMeterPoll (MeterPollId id) const
{
    if (id == 0)
        return;

    if (const auto device = implementation.lock())
        device->getTaskSequencer().stopPeriodic (id);
}

void Device::removeRecordedListeners() const noexcept
{
    for (auto* listener : listenerRecord)
    {
        try
        {
            // Upgraded per entry: once the device has gone the remaining entries are skipped.
            if (const auto device = implementation.lock())
                device->removeListener (*listener);
        }
        catch (const std::exception& e)
        {
            utils::log::error (std::string ("removing a device listener failed: ") + e.what());
        }
    }
}

template <typename Operation, typename... Arguments>
auto Device::invoke (Operation operation, Arguments&&... arguments) const
{
    using ValueType = typename std::invoke_result_t<Operation, Implementation&, Arguments...>::value_type;

    if (const auto device = implementation.lock())
        return AsyncResult<ValueType> (device->invoke (operation, std::forward<Arguments> (arguments)...));

    return AsyncResult<ValueType> (result::error<DeviceDisconnected>());
}

#define ADA_DEFINE_HANDLE_OPERATION_forwarded(name, ValueType, qualifier, parameters, arguments)                       \
    AsyncResult<ValueType> Device::name parameters qualifier                                                           \
    {                                                                                                                  \
        return invoke (&DeviceInterface<Result>::name ADA_DEVICE_ARGUMENTS arguments);                                 \
    }
#define ADA_DEFINE_HANDLE_OPERATION_notForwarded(...)
#define ADA_DEFINE_HANDLE_OPERATION(handling, ...) ADA_DEFINE_HANDLE_OPERATION_##handling (__VA_ARGS__)

ADA_DEVICE_OPERATIONS (ADA_DEFINE_HANDLE_OPERATION)

//==============================================================================
Device::Implementation::Implementation()
    : instanceNumber (takeNextInstanceNumber())
{
}

Device::Implementation::~Implementation() = default;

void Device::Implementation::addListener (DeviceListener& listener) const
{
    const auto& sequencer = getTaskSequencer();

    // Waiting for a task of our own thread would never end.
    if (sequencer.isCurrentThread())
        return listeners.add (listener);

    // The wait reads nothing: it also ends when the task is dropped with the sequencer.
    sequencer.push ([this, &listener] { listeners.add (listener); }).wait();
}

void Device::Implementation::removeListener (DeviceListener& listener) const
{
    const auto& sequencer = getTaskSequencer();

    if (sequencer.isCurrentThread())
        return listeners.remove (listener);

    sequencer.push ([this, &listener] { listeners.remove (listener); }).wait();
}

} // namespace ada
