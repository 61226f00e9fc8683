#pragma once

#include <exception>
#include <string>
#include <type_traits>

namespace ada
{

/** The base of every device error: a fixed message text. */
class Exception : public std::exception
{
public:
    explicit Exception (std::string message);
    ~Exception() override;

    const char* what() const noexcept override;

private:
    std::string message;
};

/** An operation the device does not implement; the message is the operation's name. */
class NotImplemented : public Exception
{
public:
    explicit NotImplemented (std::string operationName);
};

class DeviceDisconnected : public Exception
{
public:
    DeviceDisconnected();
};

/** One error: a pointer to the exception that describes it. Tell kinds apart by rethrowing. */
class Error
{
public:
    template <typename ExceptionType>
    requires std::is_base_of_v<Exception, std::decay_t<ExceptionType>> Error (ExceptionType exception)
        : pointer (std::make_exception_ptr (std::move (exception)))
    {
    }

    explicit Error (std::exception_ptr p);

    /** Rethrows the stored exception with its own dynamic type. */
    [[noreturn]] void throwException() const;

    const std::exception_ptr& exceptionPointer() const { return pointer; }

private:
    std::exception_ptr pointer;
};

// The errors the app-space layer reports about device parameter memory.

/** A value the device has not filled in yet. */
class UninitialisedValue : public Exception
{
public:
    explicit UninitialisedValue (std::string message);
};

/** "Member <name> does not exist" */
class MemberDoesNotExist : public Exception
{
public:
    explicit MemberDoesNotExist (const std::string& memberName);
};

/** "Member <name> does not have write access." */
class MemberDoesNotHaveWriteAccess : public Exception
{
public:
    explicit MemberDoesNotHaveWriteAccess (const std::string& memberName);
};

/** "Member <name> does not have read access." */
class MemberDoesNotHaveReadAccess : public Exception
{
public:
    explicit MemberDoesNotHaveReadAccess (const std::string& memberName);
};

/** The device's metadata names no save-to-flash message. */
class SaveToFlashError : public Exception
{
public:
    SaveToFlashError();
};

} // namespace ada
