/*
 * Describes the model's audio device, registers it in the fake audio system, and copies the host's
 * rate and clock-source choices back into the emulator. add() first seeds the emulator state from
 * the configuration, then registers the device and listens for rate and clock-source changes. Each
 * change runs follow(), which reads both properties back into the emulator state and raises
 * notification bit 3 when the clock source moved. remove() clears the stored ids under the lock
 * before unregistering, so a late callback finds no device.
 */
#include "kalmora-emulator/AudioFace.h"

#include <stdexcept>
#include <utility>

namespace kalmora::emulator
{

namespace
{
    namespace audio = Pal::audio;

    const audio::PropertyAddress rateAddress { audio::selector::nominalSampleRate, audio::scope::global,
                                               audio::element::main };
    const audio::PropertyAddress clockAddress { audio::selector::clockSource, audio::scope::global,
                                                audio::element::main };

    /** A stream that offers every supported rate at each of the channel counts given. */
    audiosystem::StreamConfig makeStream (std::vector<std::uint32_t> channelCounts, double rate)
    {
        audiosystem::StreamConfig stream;
        // The current format takes the first channel count. The offered formats are every channel
        // count times every supported rate, so { 4, 2 } lists 12 formats.
        stream.format = audio::makeLinearPcmFormat (rate, channelCounts.front(), 24, 4);
        for (const auto channels : channelCounts)
            for (const auto offered : AudioFace::supportedRates())
                stream.availableFormats.push_back (
                    audio::makeFixedRateFormat (audio::makeLinearPcmFormat (offered, channels, 24, 4)));
        return stream;
    }
} // namespace

const std::vector<double>& AudioFace::supportedRates()
{
    static const std::vector<double> rates { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    return rates;
}

std::uint32_t AudioFace::clockSourceId (std::uint32_t number)
{
    // The number appears in both the top and the bottom byte: 1 gives 0x01000001 and 2 gives
    // 0x02000002.
    return (number << 24) | number;
}

AudioFace::Options AudioFace::defaultsFor (Model model)
{
    Options o;
    o.name = productNameOf (model);
    o.manufacturer = manufacturerName;
    o.config.nominalSampleRate = 48000.0;
    o.config.clockSource = clockSourceId (1);
    if (model == Model::One)
    {
        o.config.clockSources = { clockSourceId (1) };
        o.config.streams = { makeStream ({ 2 }, 48000.0), makeStream ({ 2 }, 48000.0) };
    }
    else
    {
        // The Two's output stream also runs as a stereo pair; the host prefers the wider format.
        o.config.clockSources = { clockSourceId (1), clockSourceId (2) };
        o.config.streams = { makeStream ({ 4, 2 }, 48000.0), makeStream ({ 4 }, 48000.0) };
    }
    return o;
}

AudioFace::AudioFace (std::shared_ptr<audiosystem::FakeAudioSystem> a, std::shared_ptr<Emulator> e, Options o)
    : audio (std::move (a))
    , model (std::move (e))
    , options (std::move (o))
{
    if (audio == nullptr || model == nullptr)
        throw std::invalid_argument ("AudioFace needs an audio system and an emulator");
}

AudioFace::~AudioFace()
{
    remove();
}

void AudioFace::add()
{
    std::lock_guard lock (mutex);
    // A nonzero device id means the device is already registered, so a second add() does nothing.
    if (ids.device != 0)
        return;

    auto config = options.config;
    config.name = options.name;
    config.manufacturer = options.manufacturer;
    // The emulator state is set before registration, so it already agrees with the device when the
    // first listener callback arrives.
    model->withState (
        [&] (DeviceState& s)
        {
            s.sampleRate = config.nominalSampleRate;
            s.clockSource = config.clockSource;
        });

    ids = audio->addDevice (std::move (config));
    audio->addPropertyListener (ids.device, rateAddress, &AudioFace::propertiesChanged, this);
    audio->addPropertyListener (ids.device, clockAddress, &AudioFace::propertiesChanged, this);
}

void AudioFace::remove()
{
    audiosystem::DeviceIds old;
    {
        std::lock_guard lock (mutex);
        // The ids are swapped out under the lock, but the audio system is called without it.
        // Unregistering waits for a running notification, and that notification's follow() takes
        // this same mutex through deviceId().
        old = std::exchange (ids, {});
    }
    if (old.device == 0)
        return;

    // Waits for a running notification, which reads the device.
    audio->removePropertyListener (old.device, rateAddress, &AudioFace::propertiesChanged, this);
    audio->removePropertyListener (old.device, clockAddress, &AudioFace::propertiesChanged, this);
    audio->removeDevice (old.device);
}

bool AudioFace::isPresent() const
{
    return deviceId() != 0;
}

audiosystem::ObjectId AudioFace::deviceId() const
{
    std::lock_guard lock (mutex);
    return ids.device;
}

std::vector<audiosystem::ObjectId> AudioFace::streamIds() const
{
    std::lock_guard lock (mutex);
    return ids.streams;
}

Pal::audio::Status AudioFace::propertiesChanged (audiosystem::ObjectId, std::uint32_t,
                                                 const audiosystem::PropertyAddress*, void* client)
{
    // The client is the this pointer passed when the listeners were added.
    static_cast<AudioFace*> (client)->follow();
    return audio::status::ok;
}

void AudioFace::follow()
{
    const auto device = deviceId();
    if (device == 0)
        return;

    // Either read may come back empty. An empty rate leaves the emulator's rate unchanged.
    const auto rate = audio->nominalSampleRate (device);
    const auto clock = audio->clockSource (device);

    const bool clockChanged = model->withState (
        [&] (DeviceState& s)
        {
            if (rate)
                s.sampleRate = *rate;
            // An unreadable or unchanged clock source gives no notification, though a new rate is
            // still written.
            if (! clock || *clock == s.clockSource)
                return false;
            s.clockSource = *clock;
            s.clockLocked = true; // it locks to the new source at once
            return true;
        });

    // The notification is raised after withState has returned, not from inside its callback.
    if (clockChanged)
        model->raiseNotification (1u << 3);
}

} // namespace kalmora::emulator
