/*
 * Builds one table entry for each device operation listed by ADA_DEVICE_OPERATIONS. Each entry
 * holds the operation's name, whether it is forwarded, and two callers: one for the synchronous
 * DeviceInterface<Result>, one for the asynchronous DeviceInterface<AsyncResult>. Both callers
 * fill every parameter with a sample value and reduce the result to an Outcome through outcomeOf,
 * so tests can loop over all operations without code for each one. Asynchronous results are
 * wrapped in Pending, which lets a caller test readiness and collect the Outcome later.
 */
#pragma once

// Drives every device operation from the one operation table, with sample arguments.

#include <ada/Device.h>

#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace operationtable
{

/** What a result held, in a form one table can compare. */
struct Outcome
{
    bool hasValue = false;
    std::string kind; // "NotImplemented", "DeviceDisconnected", "Exception", "std::exception", "unknown"
    std::string message;
};

// The stored error is rethrown and classified by the first catch clause that matches, so a type
// matching an earlier clause is reported under that clause's kind.
template <typename T>
Outcome outcomeOf (const ada::Result<T>& result)
{
    if (result.has_value())
        return { true, {}, {} };

    try
    {
        result.error().throwException();
    }
    catch (const ada::NotImplemented& e)
    {
        return { false, "NotImplemented", e.what() };
    }
    catch (const ada::DeviceDisconnected& e)
    {
        return { false, "DeviceDisconnected", e.what() };
    }
    catch (const ada::Exception& e)
    {
        return { false, "Exception", e.what() };
    }
    catch (const std::exception& e)
    {
        return { false, "std::exception", e.what() };
    }
    catch (...)
    {
    }
    // Reached after catch (...), or if throwException returns without throwing; either way the
    // kind is "unknown" with an empty message.
    return { false, "unknown", {} };
}

template <typename T>
T sampleArgument()
{
    // Level gets 0.5 rather than a value-initialised default; every other parameter type gets T
    // {}.
    if constexpr (std::is_same_v<T, utils::Level>)
        return utils::Level (0.5f);
    else
        return T {};
}

// There are two overloads so that both const and non-const member function pointers are accepted.
// Parameters are decayed, so a const std::string& parameter receives a std::string sample.
template <typename Object, typename Result, typename Class, typename... Parameters>
auto callWithSamples (Object& object, Result (Class::*operation) (Parameters...) const)
{
    return (object.*operation) (sampleArgument<std::decay_t<Parameters>>()...);
}

template <typename Object, typename Result, typename Class, typename... Parameters>
auto callWithSamples (Object& object, Result (Class::*operation) (Parameters...))
{
    return (object.*operation) (sampleArgument<std::decay_t<Parameters>>()...);
}

/** An operation's result through the handle, type-erased. */
struct Pending
{
    // Both lambdas hold their own copy of the asynchronous result object.
    std::function<bool()> isReady;
    std::function<Outcome()> get;
};

struct Operation
{
    std::string name;
    // True only when the macro's handling argument is spelled exactly forwarded.
    bool forwarded;
    std::function<Outcome (ada::DeviceInterface<ada::Result>&)> callSynchronously;
    std::function<Pending (ada::DeviceInterface<ada::AsyncResult>&)> callAsynchronously;
};

inline const std::vector<Operation>& allOperations()
{
// Of the macro's six arguments, only handling and name are used; each call's signature is deduced
// from the member function pointer.
#define OPERATION_TABLE_ENTRY(handling, name, ValueType, qualifier, parameters, arguments)                             \
    Operation {                                                                                                        \
        #name,                                                                                                         \
        std::string_view (#handling) == "forwarded",                                                                   \
        [] (ada::DeviceInterface<ada::Result>& device)                                                                 \
        { return outcomeOf (callWithSamples (device, &ada::DeviceInterface<ada::Result>::name)); },                    \
        [] (ada::DeviceInterface<ada::AsyncResult>& device)                                                            \
        {                                                                                                              \
            auto result = callWithSamples (device, &ada::DeviceInterface<ada::AsyncResult>::name);                     \
            return Pending { [result] { return result.isReady(); }, [result] { return outcomeOf (result.get()); } };   \
        },                                                                                                             \
    },

    // A function-local static, built on the first call; every later call returns the same vector.
    static const std::vector<Operation> operations { ADA_DEVICE_OPERATIONS (OPERATION_TABLE_ENTRY) };

#undef OPERATION_TABLE_ENTRY
    return operations;
}

} // namespace operationtable
