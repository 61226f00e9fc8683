// The largest fourth-generation model of the other family (four analogue inputs, S/PDIF) behind a
// control-protocol device with the default factory, on the emulator: its mount (the factory's choice,
// the metadata, the whole app space, the construction's resets), and one meter read through the device
// handle, the device's task thread, the strategy, the app space and the platform device, which the
// device's own timer runs thirty times a second.
#include <ada/Device.h>
#include <ada/apx-device/ApxDevice.h>
#include <kalmora-emulator/other-family/FourthGen.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace
{

namespace emu = kalmora::emulator::otherfamily;

/** The unit outlives every face over it; one face at a time. */
struct Mounted
{
    explicit Mounted (emu::Unit& unit)
        : face (std::make_shared<emu::UnitFace> (unit))
        , device (std::make_shared<ada::ApxDevice> (face))
    {
    }

    ~Mounted()
    {
        device.reset();
        face->shutdown();
    }

    void mount()
    {
        face->initialise(); // the device is the face's delegate: this mounts it
        if (! device->isMounted())
            throw std::runtime_error ("the emulated fourth-generation unit did not mount");
    }

    std::shared_ptr<emu::UnitFace> face;
    std::shared_ptr<ada::ApxDevice> device;
};

// From the platform device's start to the end of the mount; making and dropping the device is not timed.
void mountLargestFourthGen (benchmark::State& state)
{
    const auto unit = emu::fourthgen::makeUnit (emu::ardentis4thGenThirdProductId);
    std::size_t commands = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto mounted = std::make_unique<Mounted> (*unit);
        unit->emulator().clearCommands();
        state.ResumeTiming();

        mounted->mount();

        state.PauseTiming();
        commands = unit->emulator().commands().size();
        mounted.reset();
        state.ResumeTiming();
    }
    state.counters["commandsPerMount"] = static_cast<double> (commands);
}
BENCHMARK (mountLargestFourthGen)->Unit (benchmark::kMillisecond);

// One read as a page's meters ask for it, awaited; the device's own timer keeps running alongside.
void meterReadLargestFourthGen (benchmark::State& state)
{
    const auto unit = emu::fourthgen::makeUnit (emu::ardentis4thGenThirdProductId);
    Mounted mounted (*unit);
    mounted.mount();
    const ada::Device device (mounted.device);
    unit->setPeak (0, 0x7FFFFF);

    std::size_t meters = 0;
    std::size_t reads = 0;
    for (auto _ : state)
    {
        // A copy: the answer lives in the future, which ends with this statement.
        const auto levels = device.getMeterLevels().get();
        if (! levels)
            throw std::runtime_error ("meter read failed");
        meters = levels->size();
        benchmark::DoNotOptimize (meters);

        // The emulator logs every command; keep the log from growing through a long run.
        if (++reads % 4096 == 0)
        {
            state.PauseTiming();
            unit->emulator().clearCommands();
            state.ResumeTiming();
        }
    }
    state.counters["meters"] = static_cast<double> (meters);
}
BENCHMARK (meterReadLargestFourthGen)->Unit (benchmark::kMicrosecond);

} // namespace
