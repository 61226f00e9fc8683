#pragma once

#include <ada/Errors.h>

#include <string>

/*  The fourth generation's own error classes. Private to the strategy's sources: callers tell them apart only by
    their message, so they stay out of the public headers. */
namespace ada
{

namespace
{
    /** A per-channel operation on an input that has no such control. */
    class ControlNotSupportedOnChannel : public Exception
    {
    public:
        explicit ControlNotSupportedOnChannel (const std::string& controlId)
            : Exception (controlId + " control not supported on given channel")
        {
        }
    };

    /** A device-wide feature whose member the device does not have. */
    class FeatureNotSupportedOnDevice : public Exception
    {
    public:
        explicit FeatureNotSupportedOnDevice (const std::string& memberName)
            : Exception (memberName + " feature not supported on device")
        {
        }
    };

    /** A member holding a value the strategy cannot use. */
    class InvalidValueInAppSpaceField : public Exception
    {
    public:
        explicit InvalidValueInAppSpaceField (const std::string& memberName)
            : Exception ("Invalid value in app space field: " + memberName)
        {
        }
    };
} // namespace

} // namespace ada
