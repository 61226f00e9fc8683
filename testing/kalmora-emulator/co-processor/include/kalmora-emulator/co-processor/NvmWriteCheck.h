#pragma once

#include "kalmora-emulator/Command.h"

#include <string>
#include <vector>

namespace kalmora::emulator
{

/** Reads a command log the way flash would see it and lists what flash would not take: a segment
    programmed without being erased first, or the same bytes programmed twice after one erase. An
    empty list means every write landed on erased memory. */
std::vector<std::string> findNvmWriteProblems (const std::vector<Request>& commands);

} // namespace kalmora::emulator
