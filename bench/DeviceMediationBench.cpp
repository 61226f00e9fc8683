// The device mediation through the whole stack: state model, device mediator, device handle and its task
// thread, Kalmora strategy, app space, USB transport, libusb shim and an emulated Kalmora Two.
// - modelGainToUnit: a preamp gain set in the model until the unit holds it;
// - unitKnobToModel: the gain knob turned on the unit until the model holds it (the unit notifies, the
//   device thread posts, the message thread reads the gain back and stores it).
#include <device/mediation/AdaMediator.h>

#include <device/ChannelRoles.h>
#include <model/Model.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace juce
{
// The framework's own dispatch step: with false it blocks until one message was handled, so a waiting
// benchmark neither spins nor sleeps in whole milliseconds as runDispatchLoopUntil does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

namespace emu = kalmora::emulator;
using kalmora::PreampRole;

/** An emulated Kalmora Two mirrored into a model by the application's mediator, with this thread as
    the message thread. */
class MirroredKalmoraTwo
{
public:
    MirroredKalmoraTwo()
        : unit (bench.add ({ .model = emu::Model::Two }))
        , firmware (unit.emulator())
        , behaviour (unit.emulator(), firmware, { std::make_shared<emu::behaviour::ManualScheduler>() })
    {
        unit.plug();
        mediator = std::make_unique<kalmora::AdaMediator>();
        mediator->setModel (model);
        // The arrival is posted to the message thread.
        while (! (model.hasDevice() && model.deviceSpecificationKnown()))
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    ~MirroredKalmoraTwo() { mediator.reset(); }

    int modelGainDecibels() const
    {
        const auto gain = model.getPreampGainLevel (PreampRole::host).toGain();
        return gain > 0.0f ? int (std::lround (20.0 * std::log10 (double (gain)))) : -128;
    }

    /** A gain that neither the model nor the unit holds, so that setting it is a change on both sides.
        A read-back can lag one change behind (it reads what the host last heard from the unit), so the
        model may briefly hold a gain the unit has already left. */
    int gainHeldByNeither() const
    {
        const auto inModel = modelGainDecibels();
        const auto onUnit = firmware.get ("preampGainStage", { 0 });
        int gain = 20;
        while (gain == inModel || gain == onUnit)
            ++gain;

        return gain;
    }

    /** Handles whatever the message thread has been sent, without waiting. */
    static void drainMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    emu::UsbTestBench bench;
    emu::UsbKalmora& unit;
    emu::appspace::AppSpace firmware;
    emu::behaviour::DeviceBehaviour behaviour;
    kalmora::Model model;
    std::unique_ptr<kalmora::AdaMediator> mediator;
};

void modelGainToUnit (benchmark::State& state)
{
    MirroredKalmoraTwo kalmora;

    for (auto _ : state)
    {
        const auto gain = kalmora.gainHeldByNeither();
        kalmora.model.setPreampGainLevel (PreampRole::host,
                                          utils::Level (static_cast<float> (std::pow (10.0, gain / 20.0))));
        while (kalmora.firmware.get ("preampGainStage", { 0 }) != gain)
        {
        }
        // The unit's notification of the change comes back as a read-back on the message thread.
        kalmora.drainMessages();
    }
}
BENCHMARK (modelGainToUnit)->Unit (benchmark::kMicrosecond)->UseRealTime();

void unitKnobToModel (benchmark::State& state)
{
    MirroredKalmoraTwo kalmora;

    for (auto _ : state)
    {
        const auto gain = kalmora.gainHeldByNeither();
        kalmora.behaviour.turnGainKnob (0, gain);
        while (kalmora.modelGainDecibels() != gain)
            juce::dispatchNextMessageOnSystemQueue (false);
    }
}
BENCHMARK (unitKnobToModel)->Unit (benchmark::kMicrosecond)->UseRealTime();

} // namespace

// Figures: a gain set in the model is held by the unit after about 260 us wall (155 us CPU on the calling
// thread, which includes draining the read-back the unit's notification posts); a knob turned on the
// unit is in the model after about 200 us wall (22 us CPU: the calling thread mostly waits for the
// notification to come through the shim and the device thread). RelWithDebInfo -O2, three repetitions,
// on a shared 8-core machine with a load average of about 0.3 to 1.4.
