#pragma once

#include "pal/audio/AudioSystem.h"
#include "pal/audio/PropertyListeners.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace Pal::audio
{

/** Linux: the sound cards that ALSA lists under /proc/asound, as audio devices.

    - 'dev#': one device per card, in card order. A card keeps its id while it stays listed; a card
      that goes and comes back (or another card on the same index) gets a new one.
    - 'lnam' / 'lmak': for a USB card, the USB product and manufacturer strings, so that a Kalmora
      matches its USB device; other cards give ALSA's card name and driver.
    - 'stm#': one stream per PCM direction (pcmNp, pcmNc). 'sfma' lists what a USB card's stream file
      offers (other cards do not tell, so theirs is empty). 'sfmt' is the open substream's format and
      fails with notRunning while nothing has the stream open.
    - 'nsrt': the rate of an open substream. Outside a stream Linux has no device rate, so it reports
      48000 then, a fixed value.
    - 'csc#' / 'csrc': ALSA has no general clock-source selection: an empty list and id 0, fixed.
    - Setting 'sfmt' or 'csrc' fails with unsupportedOperation: the rate is chosen by whoever opens a
      stream, and no clock can be chosen here.
    - Listeners: a thread polls the cards every `pollInterval` while any listener is registered and
      reports 'dev#' and 'nsrt' changes on itself, the notification thread. 'csrc' never changes. */
class AlsaAudioSystem final : public AudioSystem
{
public:
    struct Options
    {
        std::filesystem::path procRoot = "/proc/asound";
        std::filesystem::path usbDevicesRoot = "/sys/bus/usb/devices";
        std::chrono::milliseconds pollInterval { 1000 };
    };

    AlsaAudioSystem();
    explicit AlsaAudioSystem (Options options);
    ~AlsaAudioSystem() override;

    Status getPropertyDataSize (ObjectId objectId, const PropertyAddress& address, std::uint32_t& dataSize) override;
    Status getPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t& ioDataSize,
                            void* outData) override;
    Status setPropertyData (ObjectId objectId, const PropertyAddress& address, std::uint32_t dataSize,
                            const void* data) override;
    Status addPropertyListener (ObjectId objectId, const PropertyAddress& address, PropertyListenerProc proc,
                                void* clientData) override;
    Status removePropertyListener (ObjectId objectId, const PropertyAddress& address, PropertyListenerProc proc,
                                   void* clientData) override;

    /** The rate reported for a device while none of its streams is open. */
    static constexpr double defaultSampleRate = 48000.0;

private:
    struct Snapshot;

    /** The property's bytes and item size (0 = all or nothing), read from the current cards. */
    Status readProperty (ObjectId objectId, const PropertyAddress& address, std::vector<std::byte>& bytes,
                         std::uint32_t& unitSize);
    std::shared_ptr<const Snapshot> refresh();
    void startPolling();
    void poll (std::shared_ptr<const Snapshot> previous);

    const Options options;

    std::mutex idMutex; // guards the id tables
    std::map<std::string, ObjectId> deviceIds;
    std::map<std::string, ObjectId> streamIds;
    ObjectId nextId = 2;

    PropertyListeners listeners;

    std::mutex pollMutex;
    std::condition_variable pollWake;
    bool stopping = false;
    std::thread poller;
};

} // namespace Pal::audio
