/*
 * Builds the text of the app-space error types: each constructor formats its message from a member
 * name, or uses a fixed save-to-flash hint, and hands it to ada::Exception.
 */
#include "apx/AdaErrors.h"

namespace ada
{

// Takes the message as given, with no prefix.
UninitialisedValue::UninitialisedValue (std::string message)
    : Exception (std::move (message))
{
}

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
