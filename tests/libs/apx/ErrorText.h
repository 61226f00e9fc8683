#pragma once

#include <ada/Result.h>

#include <string>

/** The text a failed result with this error shows, for comparing errors by what a reader sees. */
inline std::string errorText (const ada::Error& error)
{
    return ada::result::description (ada::Result<void> (std::unexpected (error)));
}
