#pragma once

#include "kalmora-emulator/AudioFace.h"
#include "kalmora-emulator/Emulator.h"
#include "kalmora-emulator/UsbFace.h"

#include <audio-system/FakeAudioSystem.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace kalmora::emulator
{

/** One whole emulated Kalmora: the firmware model, its USB face on the shim's bus and its audio device
    in a FakeAudioSystem. Plugging registers the audio device, then attaches the USB device; unplugging
    does the reverse. The unit is unplugged when destroyed. */
class UsbKalmora
{
public:
    struct Options
    {
        Model model = Model::One;
        std::uint32_t serialNumber = 20240117;
        std::uint32_t maxTransferSize = 1024;
        UsbFace::Options usb;
        /** The audio device to register; the model's own when empty. */
        std::optional<AudioFace::Options> audio;
        /** False: plug() attaches the USB device only (its audio device can be added later). */
        bool withAudioDevice = true;
        /** The version the unit's firmware reports when plugged. */
        FirmwareVersion firmwareVersion;
        /** The image a firmware update brings (see Emulator::Options); none: updates change nothing. */
        std::optional<FirmwareImage> upgradeImage;
    };

    explicit UsbKalmora (std::shared_ptr<audiosystem::FakeAudioSystem> audioSystem);
    UsbKalmora (std::shared_ptr<audiosystem::FakeAudioSystem> audioSystem, Options options);
    ~UsbKalmora();

    UsbKalmora (const UsbKalmora&) = delete;
    UsbKalmora& operator= (const UsbKalmora&) = delete;

    void plug();
    void unplug();
    bool isPlugged() const;

    Emulator& emulator() const { return *model; }
    UsbFace& usb() const { return *face; }
    AudioFace& audio() const { return *audioFace; }
    const Options& options() const { return opts; }

    /** Raises notification bits on the device (bit 3 clock lock, bits 21-31 user notifications). */
    void notify (std::uint32_t bits) { model->raiseNotification (bits); }

private:
    const Options opts;
    const std::shared_ptr<Emulator> model;
    const std::shared_ptr<UsbFace> face;
    const std::unique_ptr<AudioFace> audioFace;
};

} // namespace kalmora::emulator
