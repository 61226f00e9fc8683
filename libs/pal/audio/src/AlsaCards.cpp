/*
 * Reads ALSA card information from the text files under procRoot and USB string files under
 * usbDevicesRoot, and turns it into Card records. readCards parses the cards listing. For each
 * card it reads the USB strings when a usbid file is present, then the card's PCM stream folders.
 * A stream's current format comes from the first substream hw_params file that parses, and for USB
 * cards its offered formats come from the card's streamN file. Sample format names become linear
 * PCM descriptions through alsa-lib's format queries. cardName and cardManufacturer choose the
 * strings a device reports. Files that are missing or cannot be parsed give empty results, not
 * errors.
 */
#include "AlsaCards.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace Pal::audio::alsa
{

namespace
{
    namespace fs = std::filesystem;

    // Returns the whole file as text; nullopt only when it cannot be opened.
    std::optional<std::string> readFile (const fs::path& path)
    {
        std::ifstream stream (path);
        if (! stream)
            return std::nullopt;
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Text that is all whitespace gives an empty view; otherwise last is sure to exist, because
    // first does.
    std::string_view trim (std::string_view text)
    {
        const auto first = text.find_first_not_of (" \t\r\n");
        if (first == std::string_view::npos)
            return {};
        const auto last = text.find_last_not_of (" \t\r\n");
        return text.substr (first, last - first + 1);
    }

    // "a\nb\n" gives {"a", "b"} with no trailing empty line, while "a\n\nb" keeps the empty middle
    // line.
    std::vector<std::string_view> lines (std::string_view text)
    {
        std::vector<std::string_view> result;
        while (! text.empty())
        {
            const auto end = text.find ('\n');
            result.push_back (text.substr (0, end));
            if (end == std::string_view::npos)
                break;
            text.remove_prefix (end + 1);
        }
        return result;
    }

    // from_chars stops at the first non-digit without failing, so after trimming "5/1" reads as 5.
    // Only text that does not start with a number fails.
    std::optional<long> parseNumber (std::string_view text)
    {
        text = trim (text);
        long value = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        if (error != std::errc() || text.empty())
            return std::nullopt;
        return value;
    }

    /** "key: value" lines. */
    std::optional<std::string_view> valueOf (std::string_view line, std::string_view key)
    {
        // The key must be followed directly by ':' and the match is case-sensitive. For example,
        // "rate: 48000" matches "rate", but "rates: 1" does not, since line[4] is 's'.
        line = trim (line);
        if (! line.starts_with (key) || line.size() <= key.size() || line[key.size()] != ':')
            return std::nullopt;
        return trim (line.substr (key.size() + 1));
    }

    /** An ALSA sample format as a stream description; none for formats that are not linear PCM. */
    std::optional<AudioStreamBasicDescription> describeFormat (std::string_view name, double rate,
                                                               std::uint32_t channels)
    {
        // alsa-lib maps a name such as "S16_LE" to its format; names it does not know give
        // SND_PCM_FORMAT_UNKNOWN.
        const auto format = snd_pcm_format_value (std::string (name).c_str());
        if (format == SND_PCM_FORMAT_UNKNOWN)
            return std::nullopt;
        // Float formats pass; any other format must be linear integer, so non-linear encodings are
        // dropped.
        const bool isFloat = snd_pcm_format_float (format) == 1;
        if (! isFloat && snd_pcm_format_linear (format) != 1)
            return std::nullopt;

        // width is the significant bits and physicalWidth is the storage. For example, S24_3LE
        // gives 24/24, which is 3 bytes and packed, while S24_LE gives 24/32, which is 4 bytes and
        // not packed.
        const auto width = snd_pcm_format_width (format);
        const auto physicalWidth = snd_pcm_format_physical_width (format);
        if (width <= 0 || physicalWidth <= 0 || physicalWidth % 8 != 0)
            return std::nullopt;

        auto description =
            makeLinearPcmFormat (rate, channels, std::uint32_t (width), std::uint32_t (physicalWidth / 8), isFloat,
                                 snd_pcm_format_big_endian (format) == 1);
        // makeLinearPcmFormat marks integer formats as signed, so unsigned formats have that flag
        // cleared here.
        if (! isFloat && snd_pcm_format_unsigned (format) == 1)
            description.formatFlags &= ~format::isSignedInteger;
        return description;
    }

    std::optional<fs::path> findUsbDevice (const fs::path& usbDevicesRoot, long bus, long address)
    {
        // Entries without readable busnum and devnum files are skipped. The first match found in
        // directory order is returned.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator (usbDevicesRoot, error))
        {
            const auto busNumber = readFile (entry.path() / "busnum");
            const auto deviceNumber = readFile (entry.path() / "devnum");
            if (busNumber && deviceNumber && parseNumber (*busNumber) == bus && parseNumber (*deviceNumber) == address)
                return entry.path();
        }
        return std::nullopt;
    }

    /** sysfs keeps the USB strings whole, where the card's names may be cut short. */
    void readUsbStrings (Card& card, const fs::path& cardFolder, const fs::path& usbDevicesRoot)
    {
        const auto busText = readFile (cardFolder / "usbbus"); // "001/005"
        if (! busText)
            return;
        const auto slash = busText->find ('/');
        if (slash == std::string::npos)
            return;
        // from_chars reads leading zeros, so "001" becomes 1.
        const auto bus = parseNumber (std::string_view (*busText).substr (0, slash));
        const auto address = parseNumber (std::string_view (*busText).substr (slash + 1));
        if (! bus || ! address)
            return;
        // If any earlier step fails, both USB strings keep their defaults. Once the sysfs device
        // is found, usbManufacturer is always set, even to an empty string, so cardManufacturer
        // will not try to recover it from the long name.
        const auto device = findUsbDevice (usbDevicesRoot, *bus, *address);
        if (! device)
            return;

        const auto stringFile = [&] (const char* name) -> std::optional<std::string>
        {
            // The file is the string and a newline; spaces belong to the string.
            if (auto text = readFile (*device / name))
            {
                if (text->ends_with ('\n'))
                    text->pop_back();
                return text;
            }
            return std::nullopt;
        };
        // Without a product string the card's own name stands in; without a manufacturer there is none.
        card.usbProduct = stringFile ("product");
        card.usbManufacturer = stringFile ("manufacturer").value_or (std::string());
    }

    std::optional<AudioStreamBasicDescription> openSubstreamFormat (const fs::path& pcmFolder)
    {
        std::vector<fs::path> substreams;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator (pcmFolder, error))
            if (entry.path().filename().string().starts_with ("sub"))
                substreams.push_back (entry.path());
        // Substreams are tried in path-name order. A hw_params file without rate and channels
        // lines gives no format, and the next substream is tried.
        std::ranges::sort (substreams);

        for (const auto& substream : substreams)
            if (const auto text = readFile (substream / "hw_params"))
                if (auto format = parseHardwareParameters (*text))
                    return format;
        return std::nullopt;
    }

    std::vector<PcmStream> readStreams (const fs::path& cardFolder, bool isUsb)
    {
        std::vector<PcmStream> streams;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator (cardFolder, error))
        {
            const auto name = entry.path().filename().string();
            // A folder such as "pcm0p" is device 0, playback; names shorter than five characters
            // cannot hold "pcm", a digit and a direction.
            if (! entry.is_directory() || name.size() < 5 || ! name.starts_with ("pcm"))
                continue;
            const auto direction = name.back();
            // This takes the characters between "pcm" and the direction letter, so "pcm10c" gives
            // "10".
            const auto device = parseNumber (std::string_view (name).substr (3, name.size() - 4));
            if ((direction != 'p' && direction != 'c') || ! device)
                continue;

            PcmStream stream;
            stream.directory = name;
            stream.device = int (*device);
            stream.playback = direction == 'p';
            stream.current = openSubstreamFormat (entry.path());
            // Only USB cards get offered formats; for other cards the available list stays empty.
            if (isUsb)
                if (const auto text = readFile (cardFolder / ("stream" + std::to_string (*device))))
                    stream.available = parseUsbStreamFormats (*text, stream.playback ? "Playback" : "Capture");
            streams.push_back (std::move (stream));
        }
        // Sorting on (device, !playback) gives pcm0p, pcm0c, pcm1p, and so on. This order decides
        // which stream sets the device's nominal rate in refresh.
        std::ranges::sort (streams, [] (const PcmStream& a, const PcmStream& b)
                           { return std::pair (a.device, ! a.playback) < std::pair (b.device, ! b.playback); });
        return streams;
    }
} // namespace

// Keys are matched exactly, and a later line with the same key replaces an earlier one.
std::optional<AudioStreamBasicDescription> parseHardwareParameters (std::string_view text)
{
    std::optional<std::string_view> formatName;
    std::optional<long> channels;
    std::optional<long> rate;
    for (const auto line : lines (text))
    {
        if (const auto value = valueOf (line, "format"))
            formatName = *value;
        else if (const auto channelValue = valueOf (line, "channels"))
            channels = parseNumber (*channelValue);
        else if (const auto rateValue = valueOf (line, "rate")) // "48000 (48000/1)"
            rate = parseNumber (rateValue->substr (0, rateValue->find (' ')));
    }
    // A format is given only when both the rate and the channel count are present and positive.
    if (! rate || ! channels || *rate <= 0 || *channels <= 0)
        return std::nullopt;

    if (formatName)
        if (auto description = describeFormat (*formatName, double (*rate), std::uint32_t (*channels)))
            return description;

    // Open, but not linear PCM: the rate and channels still hold.
    AudioStreamBasicDescription description;
    // formatId and all sizes stay 0, which marks the format as unknown; only the rate and channel
    // count are filled in.
    description.sampleRate = double (*rate);
    description.channelsPerFrame = std::uint32_t (*channels);
    return description;
}

// Unindented lines are section headings, and only "Playback:" or "Capture:" matching direction
// opens a section. Inside a section, Format and Channels lines set what the next Rates line uses.
// For example, "Format: S16_LE S24_3LE", "Channels: 2" and "Rates: 44100, 48000" give four
// fixed-rate entries, while "Rates: 8000 - 96000 (continuous)" gives one range entry per format
// name.
std::vector<AudioStreamRangedDescription> parseUsbStreamFormats (std::string_view text, std::string_view direction)
{
    std::vector<AudioStreamRangedDescription> formats;
    bool inSection = false;
    std::vector<std::string_view> formatNames;
    long channels = 0;

    for (const auto line : lines (text))
    {
        // Any non-empty line that does not start with a space starts a new section and clears the
        // gathered names and channels.
        if (! line.empty() && line.front() != ' ')
        {
            inSection = trim (line) == std::string (direction) + ":";
            formatNames.clear();
            channels = 0;
            continue;
        }
        if (! inSection)
            continue;

        if (const auto names = valueOf (line, "Format")) // "S16_LE S24_3LE"
        {
            formatNames.clear();
            auto rest = *names;
            while (! (rest = trim (rest)).empty())
            {
                const auto end = rest.find (' ');
                formatNames.push_back (rest.substr (0, end));
                // The rest keeps its leading space, which the trim at the top of the loop removes
                // before the next name is cut.
                rest = end == std::string_view::npos ? std::string_view() : rest.substr (end);
            }
        }
        else if (const auto channelValue = valueOf (line, "Channels"))
        {
            channels = parseNumber (*channelValue).value_or (0);
        }
        else if (const auto rates = valueOf (line, "Rates")) // "44100, 48000" or "8000 - 96000 (continuous)"
        {
            // A Rates line that comes before a valid Channels line in the section adds nothing.
            if (channels <= 0)
                continue;
            std::vector<long> values;
            auto rest = *rates;
            while (! rest.empty())
            {
                // Every run of digits is read as one number, so "8000 - 96000 (continuous)" gives
                // {8000, 96000}.
                const auto start = rest.find_first_of ("0123456789");
                if (start == std::string_view::npos)
                    break;
                rest.remove_prefix (start);
                const auto end = std::min (rest.find_first_not_of ("0123456789"), rest.size());
                values.push_back (parseNumber (rest.substr (0, end)).value_or (0));
                rest.remove_prefix (end);
            }
            const bool continuous = rates->find ("continuous") != std::string_view::npos;

            for (const auto name : formatNames)
            {
                // The rate 0 is filled in below; names that alsa-lib cannot describe as linear PCM
                // are dropped.
                const auto base = describeFormat (name, 0.0, std::uint32_t (channels));
                if (! base)
                    continue;
                // A continuous line uses its first two numbers as minimum and maximum. With fewer
                // than two numbers, each number it has becomes a fixed rate instead.
                if (continuous && values.size() >= 2)
                {
                    formats.push_back (makeRateRangeFormat (*base, double (values[0]), double (values[1])));
                    continue;
                }
                for (const auto rate : values)
                {
                    auto fixed = *base;
                    fixed.sampleRate = double (rate);
                    formats.push_back (makeFixedRateFormat (fixed));
                }
            }
        }
    }
    return formats;
}

std::vector<Card> readCards (const fs::path& procRoot, const fs::path& usbDevicesRoot)
{
    // " 1 [Two            ]: USB-Audio - Kalmora Two"
    // "                      Maker Kalmora Two at usb-0000:00:14.0-2, high speed"
    std::vector<Card> cards;
    // Without the cards listing, no cards are reported.
    const auto text = readFile (procRoot / "cards");
    if (! text)
        return cards;

    const auto all = lines (*text);
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        const auto line = all[i];
        const auto open = line.find (" [");
        const auto close = line.find ("]: ");
        // Lines without " [" followed later by "]: " are skipped, and so is any long-name line
        // that was not consumed below.
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            continue;
        // The text before " [" is the card index with leading spaces, which parseNumber trims
        // away.
        const auto index = parseNumber (line.substr (0, open));
        if (! index)
            continue;

        Card card;
        card.index = int (*index);
        card.id = trim (line.substr (open + 2, close - open - 2));
        const auto names = line.substr (close + 3);
        const auto dash = names.find (" - ");
        card.driver = trim (names.substr (0, dash));
        // Without " - " the driver takes all the text and the short name is empty.
        card.shortName = dash == std::string_view::npos ? std::string() : std::string (trim (names.substr (dash + 3)));
        // A following line indented by two spaces is the card's long name; ++i consumes it so the
        // loop does not parse it as a card.
        if (i + 1 < all.size() && all[i + 1].starts_with ("  "))
            card.longName = trim (all[++i]);

        const auto cardFolder = procRoot / ("card" + std::to_string (card.index));
        // A card counts as USB exactly when its folder holds a usbid file.
        card.isUsb = fs::exists (cardFolder / "usbid");
        if (card.isUsb)
            readUsbStrings (card, cardFolder, usbDevicesRoot);
        card.streams = readStreams (cardFolder, card.isUsb);
        cards.push_back (std::move (card));
    }
    return cards;
}

// The USB audio driver names a card after the device's USB product string (cut to 31 bytes) and
// writes its long name as "<manufacturer> <product> at <usb path>, <speed>" (cut to 79 bytes).
// The Kalmora is matched by exactly those two strings, so a USB card answers with the strings from
// sysfs when it can find them (never cut), else with the product and manufacturer recovered from
// the card's names. Other cards have no USB strings: their card name and driver stand in.
std::string cardName (const Card& card)
{
    // A product string read from sysfs wins even when it is empty; otherwise the card's short name
    // is used.
    if (card.usbProduct)
        return *card.usbProduct;
    return card.shortName;
}

std::string cardManufacturer (const Card& card)
{
    // Cards that are not USB report their driver as the manufacturer.
    if (! card.isUsb)
        return card.driver;
    if (card.usbManufacturer)
        return *card.usbManufacturer;

    // The long name is cut at the last " at ", and whatever comes before a trailing short name is
    // taken as the manufacturer. For example, "Vendor Box at usb-1-2, full speed" with short name
    // "Box" gives "Vendor".
    std::string_view longName = card.longName;
    const auto at = longName.rfind (" at ");
    if (at != std::string_view::npos)
        longName = longName.substr (0, at);
    if (! card.shortName.empty() && longName.ends_with (card.shortName))
        return std::string (trim (longName.substr (0, longName.size() - card.shortName.size())));
    // Empty when the long name does not end in the short name, for example because it was cut
    // before the product ended.
    return {};
}

} // namespace Pal::audio::alsa
