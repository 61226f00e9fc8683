/*
 * Builds the test face over an emulator using the fast direct-face options.
 */
#include "TestSupport.h"

namespace apxtest
{

TestFace::TestFace (kalmora::emulator::Emulator& emulator)
    : kalmora::emulator::DirectFace (emulator, Options::fast())
{
}

} // namespace apxtest
