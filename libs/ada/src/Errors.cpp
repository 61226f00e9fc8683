/*
 * Exception types for device operations, each with a fixed or composed message that what()
 * returns, plus Error, which holds a captured exception_ptr and rethrows it on request.
 */
#include "ada/Errors.h"

namespace ada
{

Exception::Exception (std::string m)
    : message (std::move (m))
{
}

Exception::~Exception() = default;

// The pointer points into the stored message, so it stays valid only as long as this exception
// does.
const char* Exception::what() const noexcept
{
    return message.c_str();
}

// The operation's name becomes the whole message.
NotImplemented::NotImplemented (std::string operationName)
    : Exception (std::move (operationName))
{
}

DeviceDisconnected::DeviceDisconnected()
    : Exception ("device disconnected")
{
}

Error::Error (std::exception_ptr p)
    : pointer (std::move (p))
{
}

// Rethrows the held exception with its original type, so a caller can catch the specific kind; the
// pointer must be non-null.
void Error::throwException() const
{
    std::rethrow_exception (pointer);
}

UninitialisedValue::UninitialisedValue (std::string message)
    : Exception (std::move (message))
{
}

// For example, memberName "gain" gives "Member gain does not exist".
MemberDoesNotExist::MemberDoesNotExist (const std::string& memberName)
    : Exception ("Member " + memberName + " does not exist")
{
}

MemberDoesNotHaveWriteAccess::MemberDoesNotHaveWriteAccess (const std::string& memberName)
    : Exception ("Member " + memberName + " does not have write access.")
{
}

MemberDoesNotHaveReadAccess::MemberDoesNotHaveReadAccess (const std::string& memberName)
    : Exception ("Member " + memberName + " does not have read access.")
{
}

SaveToFlashError::SaveToFlashError()
    : Exception ("Failed to find save-to-flash notification. Make sure your firmware is up-to-date and supports "
                 "save-to-flash.")
{
}

} // namespace ada
