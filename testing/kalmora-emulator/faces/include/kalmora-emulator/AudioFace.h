#pragma once

#include "kalmora-emulator/Emulator.h"

#include <audio-system/FakeAudioSystem.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kalmora::emulator
{

/** The emulated Kalmora as an audio device of the in-process audio system: its name and maker equal the
    USB product and manufacturer strings, it offers the model's rates, clock sources and stream formats,
    and it keeps the emulator's rate and clock source in step with what the host sets. A clock source
    change also makes the device report a change of clock lock (notification bit 3). */
class AudioFace
{
public:
    struct Options
    {
        std::string name;
        std::string manufacturer;
        audiosystem::DeviceConfig config; // name and manufacturer are filled from the fields above
    };

    /** The rates every stream offers. */
    static const std::vector<double>& supportedRates();
    /** Clock source ids carry the clock's number in the top byte: 1 internal, 2 external (Two only). */
    static std::uint32_t clockSourceId (std::uint32_t number);
    /** The audio device the model registers: streams, formats, rates and clock sources. */
    static Options defaultsFor (Model model);

    AudioFace (std::shared_ptr<audiosystem::FakeAudioSystem> audio, std::shared_ptr<Emulator> emulator,
               Options options);
    ~AudioFace();

    AudioFace (const AudioFace&) = delete;
    AudioFace& operator= (const AudioFace&) = delete;

    /** Registers the audio device (once); the audio system tells its listeners. */
    void add();
    /** Takes it away again. */
    void remove();
    bool isPresent() const;

    /** 0 while not present. */
    audiosystem::ObjectId deviceId() const;
    std::vector<audiosystem::ObjectId> streamIds() const;

    audiosystem::FakeAudioSystem& audioSystem() const { return *audio; }

private:
    static Pal::audio::Status propertiesChanged (audiosystem::ObjectId, std::uint32_t,
                                                 const audiosystem::PropertyAddress*, void*);
    void follow();

    const std::shared_ptr<audiosystem::FakeAudioSystem> audio;
    const std::shared_ptr<Emulator> model;
    const Options options;

    mutable std::mutex mutex;
    audiosystem::DeviceIds ids;
};

} // namespace kalmora::emulator
