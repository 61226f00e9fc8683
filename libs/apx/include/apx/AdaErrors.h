#pragma once

#include <ada/Errors.h>

#include <string>

/*  The device-library errors that the app space reports. */
namespace ada
{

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
