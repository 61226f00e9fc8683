#pragma once

#include <string_view>

namespace utils::log
{

/** Writes through the framework's logger, with the "WARNING: " / "ERROR: " prefixes. */
void warning (std::string_view message);
void error (std::string_view message);

} // namespace utils::log
