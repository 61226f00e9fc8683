/*
 * Builds a sample argument for each parameter type from its position, checks values against those
 * samples, and calls a member function with one sample per parameter. allOperations expands the
 * ADA_DEVICE_OPERATIONS table once into named callables. Each callable calls the same-named
 * DeviceInterface member with samples and returns the error text. RecordingStrategy expands the
 * same table into overrides that append a Call to a shared vector and fail with "inner <name>". A
 * test calls every listed operation through a wrapper, then compares each answer and the recorded
 * calls to see what was forwarded, and whether the arguments arrived unchanged.
 */
#pragma once

// Drives every operation of the one operation table with sample arguments, and a strategy that
// notes which operations reach it and whether their arguments arrived unchanged.

#include "TestSupport.h"

#include <ada/apx-device/ApxDeviceStrategy.h>

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace forwardingtable
{

/** A value of T that depends on the parameter's position, so that swapped arguments show. */
template <typename T>
T sample (int position)
{
    // bool is tested before is_integral because bool is integral too; it always gets true, so
    // swapped bools cannot show. Other integers get 100 + position, so position 2 gives 102;
    // floats at position 2 give -0.5 + 0.25 = -0.25.
    if constexpr (std::is_same_v<T, bool>)
        return true;
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T> (100 + position);
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T> (-0.5 + 0.125 * position);
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T> (40 + position);
    else if constexpr (std::is_same_v<T, utils::Level>)
        return utils::Level (0.125f * static_cast<float> (position + 1));
    else if constexpr (std::is_same_v<T, ada::MixId>)
        return ada::MixId { 10 + position };
    else if constexpr (std::is_same_v<T, ada::ChannelId>)
        return ada::ChannelId (20 + position);
    else if constexpr (std::is_same_v<T, ada::GainHaloState>)
        return ada::GainHaloState { 30 + position };
    else if constexpr (std::is_same_v<T, ada::GainHaloColour>)
        return ada::GainHaloColour { true, false, position % 2 == 1 };
    else if constexpr (std::is_same_v<T, ada::DynamicsParameters>)
    {
        // Only enable and ratio are set; the other fields keep their defaults, so an equality
        // check covers them only at those defaults.
        ada::DynamicsParameters parameters;
        parameters.enable = true;
        parameters.ratio = 2.0f + static_cast<float> (position);
        return parameters;
    }
    else if constexpr (std::is_same_v<T, ada::FilterParameters>)
        return ada::filters::HighShelf { 1000.0f + static_cast<float> (position), 0.5f, utils::Level (0.5f) };
    else if constexpr (std::is_same_v<T, ada::FirmwareSegment>)
        return ada::FirmwareSegment { "segment " + std::to_string (position) };
    else if constexpr (std::is_same_v<T, std::string>)
        return "text " + std::to_string (position);
    else if constexpr (std::is_same_v<T, std::vector<std::byte>>)
        return std::vector<std::byte> { std::byte (position), std::byte { 0xA5 } };
    else if constexpr (std::is_same_v<T, std::vector<ada::Routing>>)
        return std::vector<ada::Routing> { { ada::ChannelId (position), ada::ChannelId (position + 1) } };
    else if constexpr (std::is_same_v<T, std::any>)
        return std::any ("command " + std::to_string (position));
    else
        static_assert (sizeof (T) == 0, "no sample for this parameter type");
}

// Compares against a freshly built sample for the same position, so the value must have kept both
// its content and its place among the arguments.
template <typename T>
bool isSample (const T& value, int position)
{
    // std::any has no operator==, so both sides are unwrapped to the std::string that sample puts
    // inside.
    if constexpr (std::is_same_v<T, std::any>)
    {
        // The pointer form of any_cast gives null instead of throwing, so an empty any or one
        // holding another type just fails the check.
        const auto* text = std::any_cast<std::string> (&value);
        return text != nullptr && *text == std::any_cast<std::string> (sample<std::any> (position));
    }
    else
        return value == sample<T> (position);
}

// Position i of the tuple is checked against sample i. The tuple must therefore list the arguments
// in parameter order. An empty tuple folds to true, so an operation without parameters always
// counts as "with the samples".
template <typename... Values>
bool areSamples (const std::tuple<Values...>& values)
{
    // The immediately invoked lambda turns the index sequence into a pack of positions 0..N-1 for
    // the fold.
    return [&]<std::size_t... position> (std::index_sequence<position...>)
    {
        return (isSample (std::get<position> (values), int (position)) && ...);
    }
    (std::index_sequence_for<Values...>());
}

// Overload for const member functions. decay_t strips references and const, so a const
// std::string& parameter at position 1 receives sample<std::string>(1), that is "text 1".
template <typename Object, typename Result, typename Class, typename... Parameters>
Result callWithSamples (Object& object, Result (Class::*operation) (Parameters...) const)
{
    return [&]<std::size_t... position> (std::index_sequence<position...>)
    {
        return (object.*operation) (sample<std::decay_t<Parameters>> (int (position))...);
    }
    (std::index_sequence_for<Parameters...>());
}

// Same as the const overload, for non-const member functions; both are needed because the member
// pointer type carries the qualifier.
template <typename Object, typename Result, typename Class, typename... Parameters>
Result callWithSamples (Object& object, Result (Class::*operation) (Parameters...))
{
    return [&]<std::size_t... position> (std::index_sequence<position...>)
    {
        return (object.*operation) (sample<std::decay_t<Parameters>> (int (position))...);
    }
    (std::index_sequence_for<Parameters...>());
}

// One entry per table operation, pairing the name the tests compare with a call that needs no
// knowledge of the operation's signature.
struct Operation
{
    std::string name;
    /** Calls the operation with the samples and gives the error's text ("no error" for a value). */
    std::function<std::string (ada::DeviceInterface<ada::Result>&)> callWithSamples;
};

inline const std::vector<Operation>& allOperations()
{
// Of the table's columns only name is used. The member pointer's type supplies the parameter list
// that callWithSamples fills.
#define FORWARDING_TABLE_ENTRY(handling, name, ValueType, qualifier, parameters, arguments)                            \
    Operation { #name, [] (ada::DeviceInterface<ada::Result>& device)                                                  \
                { return apxtest::errorText (callWithSamples (device, &ada::DeviceInterface<ada::Result>::name)); } },

    // A function-local static, built on the first call; later calls return the same vector.
    static const std::vector<Operation> operations { ADA_DEVICE_OPERATIONS (FORWARDING_TABLE_ENTRY) };

#undef FORWARDING_TABLE_ENTRY
    return operations;
}

// One recorded arrival at the strategy; the tests compare these with operator== to see exactly
// which operations were forwarded.
struct Call
{
    std::string operation;
    // False when any argument differed from the sample for its position, including when arguments
    // were reordered.
    bool withSamples = false;

    bool operator== (const Call&) const = default;

    // GoogleTest uses a PrintTo found by argument lookup to show Call values in failure messages.
    friend void PrintTo (const Call& call, std::ostream* stream)
    {
        *stream << call.operation << (call.withSamples ? " (with the samples)" : " (with other arguments)");
    }
};

/** Notes every operation that reaches it and answers each with the error "inner <operation>". The
    notes are shared, as the strategy goes to its decorator or device. */
class RecordingStrategy : public ada::ApxDeviceStrategy
{
public:
    // The calls vector is shared, so the test can still read it after the strategy has been moved
    // into a decorator. The default broadcaster is empty.
    explicit RecordingStrategy (std::shared_ptr<std::vector<Call>> callsSeen,
                                ada::ApxDevice::ChangeBroadcaster broadcaster = ada::ApxDevice::ChangeBroadcaster())
        : ada::ApxDeviceStrategy (std::move (broadcaster))
        , calls (std::move (callsSeen))
    {
    }

// Each expansion overrides one table operation with the table's own return type, parameter list
// and qualifier. The arguments are packed into a tuple in the table's argument order.
#define FORWARDING_TABLE_RECORD(handling, name, ValueType, qualifier, parameters, arguments)                           \
    ada::Result<ValueType> name parameters qualifier override                                                          \
    {                                                                                                                  \
        return record (#name, std::make_tuple arguments);                                                              \
    }

    ADA_DEVICE_OPERATIONS (FORWARDING_TABLE_RECORD)

#undef FORWARDING_TABLE_RECORD

private:
    // const so that const operations can record. Pushing through the shared pointer changes only
    // the pointee, not the member itself.
    template <typename... Values>
    std::unexpected<ada::Error> record (std::string operation, const std::tuple<Values...>& values) const
    {
        calls->push_back ({ operation, areSamples (values) });
        // A std::unexpected converts to ada::Result of any value type, so one helper serves every
        // operation.
        return ada::result::error ("inner " + operation);
    }

    // Owned jointly with the test that created it; cleared by the test between operations.
    std::shared_ptr<std::vector<Call>> calls;
};

} // namespace forwardingtable
