/*
 * Puts one emulated unit on the fake USB bus. The constructor builds a shared Emulator from the
 * options, then a USB face and an audio face that both drive it, the audio face inside the given
 * fake audio system. plug() adds the audio device first, when the options ask for one, and then
 * plugs the USB face. unplug() removes them in the reverse order.
 */
#include "kalmora-emulator/UsbKalmora.h"

namespace kalmora::emulator
{

UsbKalmora::UsbKalmora (std::shared_ptr<audiosystem::FakeAudioSystem> audioSystem)
    : UsbKalmora (std::move (audioSystem), Options {})
{
}

UsbKalmora::UsbKalmora (std::shared_ptr<audiosystem::FakeAudioSystem> audioSystem, Options o)
    : opts (std::move (o))
    , model (std::make_shared<Emulator> (Emulator::Options { .model = opts.model,
                                                             .serialNumber = opts.serialNumber,
                                                             .maxTransferSize = opts.maxTransferSize,
                                                             .firmwareVersion = opts.firmwareVersion,
                                                             .upgradeImage = opts.upgradeImage }))
    , face (UsbFace::create (model, opts.usb))
    , audioFace (std::make_unique<AudioFace> (std::move (audioSystem), model,
                                              opts.audio.value_or (AudioFace::defaultsFor (opts.model))))
{
}

UsbKalmora::~UsbKalmora()
{
    // Unplugging here takes the unit off the bus and the audio system before its emulator and
    // faces are destroyed.
    unplug();
}

void UsbKalmora::plug()
{
    // The audio device first, as a real interface's audio function is there when the host looks.
    if (opts.withAudioDevice)
        audioFace->add();
    face->plug();
}

void UsbKalmora::unplug()
{
    face->unplug();
    audioFace->remove();
}

bool UsbKalmora::isPlugged() const
{
    return face->isPlugged();
}

} // namespace kalmora::emulator
