#pragma once

#include "ada/DeviceOperations.h"
#include "ada/Result.h"

namespace ada
{

namespace detail
{
    /** Uses the arguments of a default operation that has no use for them. */
    template <typename... Arguments>
    constexpr void ignoreArguments (const Arguments&...) noexcept
    {
    }
} // namespace detail

/** Every operation an audio interface can be asked for, over the result kind: ada::Result for
    device implementations, which answer at once, ada::AsyncResult for the device handle, which
    queues. Each operation answers ada::NotImplemented with its own name until overridden, so
    an implementation overrides only what its device can do. */
template <template <typename> class ResultKind>
class DeviceInterface
{
public:
    virtual ~DeviceInterface() = default;

#define ADA_DECLARE_DEFAULT_OPERATION(handling, name, ValueType, qualifier, parameters, arguments)                     \
    virtual ResultKind<ValueType> name parameters qualifier                                                            \
    {                                                                                                                  \
        detail::ignoreArguments arguments;                                                                             \
        return result::error<NotImplemented> (#name);                                                                  \
    }

    ADA_DEVICE_OPERATIONS (ADA_DECLARE_DEFAULT_OPERATION)

#undef ADA_DECLARE_DEFAULT_OPERATION
};

extern template class DeviceInterface<Result>;
extern template class DeviceInterface<AsyncResult>;

} // namespace ada
