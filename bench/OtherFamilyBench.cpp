// The largest fourth-generation model of the other family (four analogue inputs, S/PDIF) behind a
// control-protocol device with the default factory, on the emulator: its mount (the factory's choice,
// the metadata, the whole app space, the construction's resets), and one meter read through the device
// handle, the device's task thread, the strategy, the app space and the platform device, which the
// device's own timer runs thirty times a second.
#include <ada/Device.h>
#include <ada/apx-device/ApxDevice.h>
#include <ada/other-family/Ardentis4thGenApxDeviceStrategy.h>
#include <ada/other-family/MixerSolver.h>
#include <apx/ChannelSearch.h>
#include <apx/PalDeviceProxy.h>
#include <kalmora-emulator/other-family/FourthGen.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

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

// The mixer. The largest model's direct monitor mix in stereo: every write solves the whole mix (the forced
// pans of the mono pairs, the balance of the linked pairs, the pan law) and writes every coefficient.

/** The inputs of the largest model's mixes. */
constexpr int largestMixInputs = 12;

// The pan law alone over a whole mix of random levels and pans, a few inputs muted and one soloed.
void solveFullMixLargestFourthGen (benchmark::State& state)
{
    std::mt19937 random (20261213);
    std::uniform_real_distribution<float> level (-140.0f, 24.0f);
    std::uniform_real_distribution<float> pan (-1.5f, 1.5f);
    std::vector<a4gmixer::ChannelParams> mix (largestMixInputs);
    for (auto& input : mix)
    {
        input.levelDb = level (random);
        input.pan = pan (random);
    }
    mix = a4gmixer::withMuteApplied (mix, 3, a4gmixer::Mute::on);
    mix = a4gmixer::withSoloApplied (mix, 5, a4gmixer::Solo::on);

    for (auto _ : state)
        benchmark::DoNotOptimize (a4gmixer::solveMixCoefficients (mix));
}
BENCHMARK (solveFullMixLargestFourthGen)->Unit (benchmark::kNanosecond);

/** Hears nothing: the strategy alone runs on the benchmark's thread. */
struct Deaf : Pal::DeviceDelegate
{
    void mount() override {}
    void unmount() override {}
    void sampleRateChanged() override {}
    void clockSourceChanged() override {}
    void clockLockChanged() override {}
    void userDcpReceived (std::uint32_t) override {}
};

ada::ChannelId analogueOne (const std::vector<ada::Channel>& inputs)
{
    const auto channel = ada::findChannelByName (inputs, "Analogue 1");
    if (! channel)
        throw std::runtime_error ("no input Analogue 1");
    return channel->id;
}

/** Alternates between two levels, so every write changes the mix. */
utils::Level levelFor (std::size_t write)
{
    return utils::Level (write % 2 == 0 ? 0.5f : 0.25f);
}

// One level on the strategy itself, without the device's thread: the whole mix solved, its state stored and
// its coefficients written to the unit.
void setMixerLevelOnStrategyLargestFourthGen (benchmark::State& state)
{
    const auto unit = emu::fourthgen::makeUnit (emu::ardentis4thGenThirdProductId);
    unit->set ("directMonitoring", { 0 }, 2);
    unit->set ("previouslySelectedDirectMonitorMode", { 0 }, 2);
    Deaf deaf;
    auto face = std::make_shared<emu::UnitFace> (*unit);
    face->setDelegate (&deaf);
    face->initialise();
    {
        apx::PalDeviceProxy proxy (face);
        ada::Ardentis4thGenApxDeviceStrategy strategy (proxy, ada::ChangeBroadcaster {});
        const auto direct = ada::findDirectMix (*strategy.getMixes());
        if (! direct)
            throw std::runtime_error ("no direct monitor mix");
        const auto channel = analogueOne (*strategy.getInputs());

        std::size_t writes = 0;
        for (auto _ : state)
        {
            if (! strategy.setMixerLevel (direct->id, channel, levelFor (writes)))
                throw std::runtime_error ("setMixerLevel failed");
            if (++writes % 4096 == 0)
            {
                state.PauseTiming();
                unit->emulator().clearCommands();
                state.ResumeTiming();
            }
        }
    }
    face->shutdown();
}
BENCHMARK (setMixerLevelOnStrategyLargestFourthGen)->Unit (benchmark::kMicrosecond);

// The heaviest mixer write through the whole stack, awaited: a level on the direct monitor mix with mirroring
// on, so the loopback mix is solved and written as well, through the device handle and its task thread.
void setMixerLevelMirroredLargestFourthGen (benchmark::State& state)
{
    const auto unit = emu::fourthgen::makeUnit (emu::ardentis4thGenThirdProductId);
    unit->set ("directMonitoring", { 0 }, 2);
    unit->set ("previouslySelectedDirectMonitorMode", { 0 }, 2);
    unit->set ("loopbackMirrorsDirectMonitorMix", { 0 }, 1);
    Mounted mounted (*unit);
    mounted.mount();
    ada::Device device (mounted.device);
    const auto direct = ada::findDirectMix (device.getMixes().get().value());
    if (! direct)
        throw std::runtime_error ("no direct monitor mix");
    const auto channel = analogueOne (device.getInputs().get().value());

    std::size_t writes = 0;
    for (auto _ : state)
    {
        if (! device.setMixerLevel (direct->id, channel, levelFor (writes)).get())
            throw std::runtime_error ("setMixerLevel failed");
        if (++writes % 4096 == 0)
        {
            state.PauseTiming();
            unit->emulator().clearCommands();
            state.ResumeTiming();
        }
    }
}
BENCHMARK (setMixerLevelMirroredLargestFourthGen)->Unit (benchmark::kMicrosecond);

} // namespace
