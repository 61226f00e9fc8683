#include "TestSupport.h"

namespace apxtest
{

namespace
{
    kalmora::emulator::DirectFace::Options fastOptions()
    {
        kalmora::emulator::DirectFace::Options options;
        options.timing.nvmPollInterval = std::chrono::milliseconds (1);
        options.timing.eraseTimeout = std::chrono::milliseconds (250);
        return options;
    }
} // namespace

TestFace::TestFace (kalmora::emulator::Emulator& emulator)
    : kalmora::emulator::DirectFace (emulator, fastOptions())
{
}

} // namespace apxtest
