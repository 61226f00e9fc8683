#pragma once

#include "kalmora-emulator/UsbKalmora.h"

#include <audio-system/FakeAudioSystem.h>
#include <pal/System.h>
#include <pal/UsbTiming.h>
#include <pal/audio/AudioSystem.h>

#include <memory>
#include <vector>

namespace kalmora::emulator
{

/** Everything an end-to-end test needs to reach emulated Kalmoras through Pal::System over USB: it
    installs a FakeAudioSystem as the process's audio system, registers the USB transport (with the
    given timing) and makes units. Plug units before or after Pal::System::createSystem; release the
    system before the bench. The previous audio system and USB transport come back afterwards.

        UsbTestBench bench;
        auto& one = bench.plug (Model::One);
        auto system = Pal::System::createSystem (&delegate); // delegate.deviceAdded saw the unit
        one.notify (0x200000);                                // reaches the device delegate
        one.unplug();                                         // delegate.deviceRemoved */
class UsbTestBench
{
public:
    /** Short waits, so that failure paths take milliseconds. */
    static Pal::UsbTiming fastTiming();
    /** Waits no test reaches on however loaded a machine: a test that is not about a time-out cannot see
        one fire (a unit dropped at its arrival, a command sent again). A test about a wait shortens only
        that one, on a path where nothing ever answers. */
    static Pal::UsbTiming patientTiming();

    explicit UsbTestBench (Pal::UsbTiming timing = patientTiming());
    ~UsbTestBench();

    UsbTestBench (const UsbTestBench&) = delete;
    UsbTestBench& operator= (const UsbTestBench&) = delete;

    /** A new unit, not plugged yet. */
    UsbKalmora& add (UsbKalmora::Options options = {});
    /** A new unit of that model, plugged. */
    UsbKalmora& plug (Model model = Model::One);

    audiosystem::FakeAudioSystem& audio() const { return *fakeAudio; }
    const std::shared_ptr<audiosystem::FakeAudioSystem>& audioSystem() const { return fakeAudio; }
    const Pal::UsbTiming& timing() const { return usbTiming; }

private:
    const Pal::UsbTiming usbTiming;
    const std::shared_ptr<audiosystem::FakeAudioSystem> fakeAudio;
    Pal::audio::ScopedAudioSystem scopedAudio;
    Pal::TransportManager::Factory previousUsbFactory;
    std::vector<std::unique_ptr<UsbKalmora>> units;
};

} // namespace kalmora::emulator
