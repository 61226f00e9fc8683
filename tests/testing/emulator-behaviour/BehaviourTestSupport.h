#pragma once

#include "../emulator-app-space/AppSpaceTestSupport.h"

#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <memory>

namespace kalmora::emulator::behaviour::test
{

/** An emulated device over raw requests, with its behaviour on a clock the test moves. */
struct Bench
{
    explicit Bench (Model model = Model::Two)
        : device (model)
        , behaviour (device.emulator, device.appSpace, DeviceBehaviour::Options { clock })
    {
    }

    /** What the host does to start (1) or cancel (0) a channel's auto gain. */
    void requestAutoGain (std::int32_t channel, bool start)
    {
        device.parameterWrite (channel, start ? 1 : 0, appspace::message::autoGain);
    }

    std::int64_t value (const char* member, appspace::AppSpace::Index index = { 0 })
    {
        return device.appSpace.get (member, index);
    }

    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    appspace::test::Device device;
    DeviceBehaviour behaviour;
};

} // namespace kalmora::emulator::behaviour::test
