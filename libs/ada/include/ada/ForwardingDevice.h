#pragma once

#include "ada/DeviceInterface.h"

#include <expected>

namespace ada
{

/** Passes every device operation on to the implementation that getForwardingTarget() names, with
    its arguments unchanged, and answers what that implementation answers. While there is no target
    each operation answers the hook's error instead. A class that answers some operations itself, or
    keeps the interface's default for them, overrides those as usual; the rest it inherits from here.

    Base is DeviceInterface<Result> or a class derived from it; its constructors are inherited. The
    forwarding itself keeps no state, so a forwarding device lives on whichever thread its Base says
    and is destroyed by whoever owns it. */
template <typename Base>
class ForwardingDevice : public Base
{
public:
    using Base::Base;

#define ADA_FORWARD_DEVICE_OPERATION(handling, name, ValueType, qualifier, parameters, arguments)                      \
    Result<ValueType> name parameters qualifier override                                                               \
    {                                                                                                                  \
        const auto target = getForwardingTarget();                                                                     \
        if (! target)                                                                                                  \
            return std::unexpected (target.error());                                                                   \
        return (*target)->name arguments;                                                                              \
    }

    ADA_DEVICE_OPERATIONS (ADA_FORWARD_DEVICE_OPERATION)

#undef ADA_FORWARD_DEVICE_OPERATION

private:
    /** The implementation that answers the forwarded operations (never null), or the error they
        answer while there is none. Called once per forwarded operation, on the caller's thread. */
    virtual Result<DeviceInterface<Result>*> getForwardingTarget() const = 0;
};

} // namespace ada
