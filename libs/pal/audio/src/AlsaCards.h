#pragma once

#include "pal/audio/AudioSystem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the sound cards from ALSA's proc files (and, for USB cards, the USB strings from sysfs).
namespace Pal::audio::alsa
{

struct PcmStream
{
    std::string directory; // "pcm0p"
    int device = 0;
    bool playback = true;
    std::vector<AudioStreamRangedDescription> available;
    std::optional<AudioStreamBasicDescription> current; // while a substream is open
};

struct Card
{
    int index = 0;
    std::string id;
    std::string driver;
    std::string shortName;
    std::string longName;
    bool isUsb = false;
    std::optional<std::string> usbProduct;
    std::optional<std::string> usbManufacturer;
    std::vector<PcmStream> streams;
};

/** Every listed card; none when the cards file is missing or says there are none. */
std::vector<Card> readCards (const std::filesystem::path& procRoot, const std::filesystem::path& usbDevicesRoot);

std::string cardName (const Card& card);
std::string cardManufacturer (const Card& card);

/** The format of an open substream from its hw_params text; none when it says "closed". */
std::optional<AudioStreamBasicDescription> parseHardwareParameters (std::string_view text);

/** The formats of one direction ("Playback" or "Capture") of a USB card's stream file. */
std::vector<AudioStreamRangedDescription> parseUsbStreamFormats (std::string_view text, std::string_view direction);

} // namespace Pal::audio::alsa
