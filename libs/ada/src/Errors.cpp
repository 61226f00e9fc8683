#include "ada/Errors.h"

namespace ada
{

Exception::Exception (std::string m)
    : message (std::move (m))
{
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return message.c_str();
}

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

void Error::throwException() const
{
    std::rethrow_exception (pointer);
}

} // namespace ada
