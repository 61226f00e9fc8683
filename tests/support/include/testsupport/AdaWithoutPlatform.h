#pragma once

#include <ada/Ada.h>
#include <pal/System.h>

#include <memory>
#include <stdexcept>

namespace testsupport
{

/** The device library's dependencies with nothing plugged in: no platform transport is started,
    so only virtual devices come and go. A test using it links kalmora::pal. */
inline ada::Ada::Dependencies adaWithoutPlatform()
{
    return { [] (Pal::SystemDelegate*) { return std::make_shared<Pal::System>(); },
             [] (std::shared_ptr<Pal::Device>) -> ada::Ada::NewDevice
             { throw std::logic_error ("no platform device is expected here"); } };
}

} // namespace testsupport
