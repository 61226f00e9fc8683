#pragma once

#include "ada/DeviceInterface.h"
#include "ada/DeviceListener.h"

#include <utils/ListenerList.h>
#include <utils/TaskSequencer.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace ada
{

/** A copyable handle to a connected device. It holds only a weak reference, so it never keeps the
    device alive, and may be stored, copied, compared and used from any thread.

    Each operation is queued on the device's own task thread and answers at once with an
    ada::AsyncResult; once the device is gone every operation answers "device disconnected"
    without queuing anything. setPhantomPowerPersist, getPhantomPowerPersist, setGainHaloColour
    and getGainHaloColour are never passed to the device: they answer ada::NotImplemented.

    Listeners added through a handle are removed from the device when that handle ends, or when
    it is assigned another device. */
class Device : public DeviceInterface<AsyncResult>
{
public:
    class Implementation;

    explicit Device (std::weak_ptr<Implementation> implementation);

    /** Refers to the same device; the listeners added through the source stay with the source. */
    Device (const Device& other);

    /** Takes the reference and the listeners over; the source keeps its identity and answers
        "device disconnected" from then on. */
    Device (Device&& other) noexcept;

    /** As ending this handle and copying the other into its place: the listeners added through
        this handle are first removed from the device it referred to (each removal waits). */
    Device& operator= (const Device& other);

    /** As ending this handle and moving the other into its place: this handle's listeners are
        first removed from its former device (each removal waits), then it takes the other's
        reference and listeners over; the other keeps its identity and answers "device
        disconnected" from then on. So swapping handles, or erasing one from a vector, leaves
        every listener registered with the handle that now holds it. */
    Device& operator= (Device&& other) noexcept;

    /** Removes the listeners added through this handle from the device; each removal waits
        until the device's task thread has run it. */
    ~Device() override;

    /** Handles made from the same device, and their copies, are equal; so are all handles made
        when no device was there. A device made later is never equal to an earlier one. */
    bool operator== (const Device& other) const noexcept { return identity == other.identity; }
    bool operator!= (const Device& other) const noexcept { return identity != other.identity; }

    std::size_t getIdentity() const noexcept { return identity; }

    /** Registers the listener with the device and returns once the device's task thread has done
        so; called on that thread itself, it registers at once. A listener added twice is called twice. */
    void addListener (DeviceListener& listener) const;

    /** Removes every registration of the listener and returns once the device's task thread has
        done so; the device does not call it again afterwards. */
    void removeListener (DeviceListener& listener) const;

    using MeterPollId = utils::TaskSequencer::PeriodicId;
    using MeterReadingFunction = std::function<void (Result<std::vector<MeterLevel>>&&)>;

    /** Reads the meters on the device's task thread once per period, the first time one period
        from now, and hands each reading to the function there, until stopMeterPoll with the id
        returned. The task thread sleeps until the next reading is due, so the poll costs no thread
        of its own. With the device gone nothing starts, and the id (0) stops nothing. */
    MeterPollId startMeterPoll (utils::Seconds period, MeterReadingFunction function) const;

    /** No reading of that poll starts after this returns; one under way is waited for, unless
        called on the device's task thread. */
    void stopMeterPoll (MeterPollId id) const;

#define ADA_DECLARE_HANDLE_OPERATION_forwarded(name, ValueType, qualifier, parameters, arguments)                      \
    AsyncResult<ValueType> name parameters qualifier override;
#define ADA_DECLARE_HANDLE_OPERATION_notForwarded(...)
#define ADA_DECLARE_HANDLE_OPERATION(handling, ...) ADA_DECLARE_HANDLE_OPERATION_##handling (__VA_ARGS__)

    ADA_DEVICE_OPERATIONS (ADA_DECLARE_HANDLE_OPERATION)

#undef ADA_DECLARE_HANDLE_OPERATION
#undef ADA_DECLARE_HANDLE_OPERATION_notForwarded
#undef ADA_DECLARE_HANDLE_OPERATION_forwarded

private:
    /** Queues the operation with copies of the arguments, or answers "device disconnected". */
    template <typename Operation, typename... Arguments>
    auto invoke (Operation operation, Arguments&&... arguments) const;

    void removeRecordedListeners() const noexcept;

    std::size_t identity;
    mutable utils::ListenerList<DeviceListener> listenerRecord;
    std::weak_ptr<Implementation> implementation;
};

/** The base of every concrete device. Its operations run on the device's own task thread, one
    at a time, so a device needs no locking of its own state against them.

    A concrete device owns its task sequencer and must destroy it (joining its thread and
    dropping what is still queued) before anything the operations or notifications use: queued
    calls hold a plain pointer to the device. In practice: declare the sequencer as the last
    member. */
class Device::Implementation : public DeviceInterface<Result>
{
public:
    Implementation();
    ~Implementation() override;

    Implementation (const Implementation&) = delete;
    Implementation& operator= (const Implementation&) = delete;

    /** Adds the listener on the device's task thread and returns when that is done. Called on
        that thread itself, it adds at once. */
    void addListener (DeviceListener& listener) const;

    /** Removes every entry of the listener on the device's task thread and returns when that is
        done. Called on that thread itself, it removes at once. */
    void removeListener (DeviceListener& listener) const;

    /** Queues the operation on this device's task thread with copies of the arguments; returns
        the future of its ada::Result. */
    template <typename Operation, typename... Arguments>
    auto invoke (Operation operation, Arguments&&... arguments)
    {
        return getTaskSequencer().push ([this, operation, ... copies = std::forward<Arguments> (arguments)]() mutable
                                        { return std::invoke (operation, *this, std::move (copies)...); });
    }

    /** Tells the listeners later, on this device's task thread, after everything queued so far.
        The arguments are copied now; nobody waits for the listeners. */
    template <typename... Parameters, typename... Arguments>
    void notifyListeners (void (DeviceListener::*callback) (Parameters...), Arguments&&... arguments) const
    {
        getTaskSequencer().push ([list = &listeners, callback, ... copies = std::forward<Arguments> (arguments)]
                                 { list->call (callback, copies...); });
    }

    /** A number no other device of this process has had, which handles take as their identity. */
    std::size_t getInstanceNumber() const noexcept { return instanceNumber; }

    /** The device's task thread; the same object for the device's whole life. */
    virtual const utils::TaskSequencer& getTaskSequencer() const = 0;

private:
    mutable utils::ListenerList<DeviceListener> listeners;
    const std::size_t instanceNumber;
};

} // namespace ada

template <>
struct std::hash<ada::Device>
{
    std::size_t operator() (const ada::Device& device) const noexcept { return device.getIdentity(); }
};
