/*
 * Reads the device's stored metadata document and answers questions about the device section
 * inside it. getMetadata(Device&) fetches a four-byte info word over vendor DCP commands, reads
 * the stored bytes in fixed-size chunks, and hands them to the extractor chosen by format version.
 * Format 0 is Base64 text of a zlib stream holding JSON. parseJson screens the text for length,
 * zero bytes, UTF-8, nesting and number length before the framework parses it, and accepts only a
 * JSON object. The remaining functions read sources, destinations, mixes, clocks, sample rates and
 * the product name from the device section, giving empty results where entries are absent.
 */
#include "apx/Metadata.h"

#include "apx/ChannelSearch.h"
#include "apx/appspace/VarNumbers.h"

#include <algorithm>
#include <cstring>

namespace apx::metadata
{

namespace
{
    using appspace::toInt64;

    bool isObject (const juce::var& v)
    {
        return v.getDynamicObject() != nullptr;
    }

    /** True when the digit at `position` starts the exponent of a number ("1e5", "2E-7"). */
    bool isExponentStart (const char* text, std::size_t position)
    {
        // Steps back over one sign so that "2E-7" is recognised at the 7: the '-' is skipped and
        // the 'E' before it decides.
        auto before = position;
        if (before > 0 && (text[before - 1] == '+' || text[before - 1] == '-'))
            --before;
        return before > 0 && (text[before - 1] == 'e' || text[before - 1] == 'E');
    }

    juce::String text (const juce::var& v)
    {
        // Maps a missing property to an empty string.
        return v.isVoid() ? juce::String() : v.toString();
    }
} // namespace

Metadata::Metadata (juce::var parsedDocument)
    : document (std::move (parsedDocument))
{
}

MetadataExtractor::~MetadataExtractor() = default;

ada::Result<Metadata> MetadataExtractor::extract (const juce::MemoryBlock&) const
{
    // The base extractor handles no format, and makeExtractor returns it for every unknown
    // version, so extraction then always fails.
    return ada::result::error ("Unsupported metadata format");
}

ada::Result<Metadata> ExtractorV0::extract (const juce::MemoryBlock& storedBytes) const
{
    // The stored text may be followed by a terminator or padding: stop at the first zero byte, then trim.
    const auto* bytes = static_cast<const char*> (storedBytes.getData());
    auto length = storedBytes.getSize();
    if (const auto* zero = length > 0 ? static_cast<const char*> (std::memchr (bytes, 0, length)) : nullptr)
        length = static_cast<std::size_t> (zero - bytes);
    while (length > 0 && juce::CharacterFunctions::isWhitespace (bytes[length - 1]))
        --length;

    if (length == 0)
        return ada::result::error ("Metadata is empty");

    // Base64 text is plain ASCII, so any byte of 0x80 or above is refused before the decoder sees
    // it.
    if (std::any_of (bytes, bytes + length, [] (char c) { return static_cast<unsigned char> (c) >= 0x80; }))
        return ada::result::error ("Metadata is not valid Base64");

    juce::MemoryOutputStream compressed;
    // Input that decodes to nothing counts as invalid too.
    if (! juce::Base64::convertFromBase64 (compressed, juce::String (bytes, length)) || compressed.getDataSize() == 0)
        return ada::result::error ("Metadata is not valid Base64");

    juce::MemoryInputStream compressedInput (compressed.getData(), compressed.getDataSize(), false);
    // zlibFormat expects a zlib header, not raw deflate or gzip data, and the inflater does not
    // take ownership of the input stream.
    juce::GZIPDecompressorInputStream inflater (&compressedInput, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream inflated;
    juce::HeapBlock<char> buffer (32768);

    for (;;)
    {
        const auto n = inflater.read (buffer.get(), 32768);
        if (n <= 0)
            break;
        // The limit is checked before each 32 KiB block is written, so the output never grows past
        // maxInflatedSize even for a stream that would inflate far more.
        if (inflated.getDataSize() + static_cast<std::size_t> (n) > maxInflatedSize)
            return ada::result::error ("Metadata inflates beyond its size limit");
        inflated.write (buffer.get(), static_cast<std::size_t> (n));
    }

    // The loop ends on the first read of zero or fewer bytes without telling end from error, so a
    // stream that produced nothing is reported here.
    if (inflated.getDataSize() == 0)
        return ada::result::error ("Metadata is not a valid zlib stream");

    return parseJson (static_cast<const char*> (inflated.getData()), inflated.getDataSize());
}

// The framework's JSON reader recurses once per level of nesting, and accumulates a number's digits in a
// 64-bit integer (and an exponent's in an int) without an overflow check. Strings are skipped.
std::optional<std::string> checkJsonText (const char* text, std::size_t size)
{
    // digits counts the current run of digits, and any other character resets it. The integer and
    // fraction parts of "12.345" are therefore counted separately, as 2 and then 3. exponent
    // records whether the current run follows an 'e' or 'E'.
    int depth = 0;
    int digits = 0;
    bool exponent = false;
    bool inString = false;

    for (std::size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c >= '0' && c <= '9')
        {
            // Whether a run is an exponent is decided at its first digit and kept for the rest of
            // the run.
            if (digits == 0)
                exponent = isExponentStart (text, i);
            // A run fails as soon as its length passes the limit; exponent runs are held to
            // maxJsonExponentDigits instead of maxJsonDigits.
            if (++digits > (exponent ? maxJsonExponentDigits : maxJsonDigits))
                return "holds a number out of range";
            continue;
        }
        digits = 0;

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // Only opening brackets are checked against maxJsonNesting, and a closing bracket
            // lowers the depth again.
            if (++depth > maxJsonNesting)
                return "nests too deeply";
        }
        else if (c == ']' || c == '}')
            --depth;
    }

    return std::nullopt;
}

ada::Result<Metadata> parseJson (const char* json, std::size_t jsonSize)
{
    // The size cap is checked first, then a zero byte anywhere, then UTF-8 validity; each gives
    // the same message.
    if (jsonSize > maxInflatedSize || (jsonSize > 0 && std::memchr (json, 0, jsonSize) != nullptr) ||
        ! juce::CharPointer_UTF8::isValidString (json, static_cast<int> (jsonSize)))
        return ada::result::error ("Metadata is not UTF-8 text");

    // The screen runs before juce::JSON::parse, so text that fails it never reaches the framework
    // reader.
    if (const auto problem = checkJsonText (json, jsonSize))
        return ada::result::error ("Metadata " + *problem);

    juce::var document;
    if (const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (json, static_cast<int> (jsonSize)), document);
        parsed.failed())
        return ada::result::error ("Metadata is not valid JSON: " + parsed.getErrorMessage().toStdString());

    // Arrays and scalars parse as valid JSON but are rejected here.
    if (! isObject (document))
        return ada::result::error ("Metadata is not a JSON object");

    return Metadata (document);
}

std::unique_ptr<MetadataExtractor> makeExtractor (std::uint16_t formatVersion)
{
    if (formatVersion == formatVersion0)
        return std::make_unique<ExtractorV0>();
    return std::make_unique<MetadataExtractor>();
}

ada::Result<Metadata> getMetadata (std::uint16_t formatVersion, const juce::MemoryBlock& storedBytes)
{
    return makeExtractor (formatVersion)->extract (storedBytes);
}

ada::Result<Metadata> getMetadata (Pal::Device& device)
{
    std::uint8_t info[4] = {};
    std::size_t received = sizeof (info);
    // The reply must fill all four bytes, and a shorter reply is treated as a failure.
    if (device.vendorDcpCommand (category, infoCommand, nullptr, 0, info, &received) != 0 || received != sizeof (info))
        return ada::result::error ("Could not read the metadata information");

    // The info word is little-endian. Its low 16 bits give the format version and its high 16 bits
    // the stored size, so the size is at most 65535 bytes. Example: bytes 00 00 34 12 give version
    // 0 and size 0x1234, which is 4660 bytes.
    const auto word = juce::ByteOrder::littleEndianInt (info);
    const auto version = static_cast<std::uint16_t> (word & 0xFFFF);
    const auto size = static_cast<std::size_t> (word >> 16);

    // The block is zero-filled, so any byte not written by a chunk reads as zero.
    juce::MemoryBlock stored (size, true);
    auto* base = static_cast<std::uint8_t*> (stored.getData());
    const auto fullChunks = size / chunkSize;

    const auto readChunk = [&] (std::size_t chunk, std::size_t capacity)
    {
        const auto index = static_cast<std::uint32_t> (chunk);
        // The chunk index is sent as four little-endian bytes.
        const std::uint8_t request[4] = { static_cast<std::uint8_t> (index), static_cast<std::uint8_t> (index >> 8),
                                          static_cast<std::uint8_t> (index >> 16),
                                          static_cast<std::uint8_t> (index >> 24) };
        std::size_t got = capacity;
        const auto result = device.vendorDcpCommand (category, chunkCommand, request, sizeof (request),
                                                     capacity > 0 ? base + chunk * chunkSize : nullptr, &got);
        // A chunk counts only if the device returns exactly the requested number of bytes.
        return result == 0 && got == capacity;
    };

    for (std::size_t chunk = 0; chunk < fullChunks; ++chunk)
        if (! readChunk (chunk, chunkSize))
            return ada::result::error ("Could not read metadata chunk " + std::to_string (chunk));

    // The closing chunk is always requested, even when it carries nothing.
    const auto rest = size % chunkSize;
    // A failed closing chunk is ignored when it carries no bytes, so only a non-empty remainder
    // can fail here.
    if (! readChunk (fullChunks, rest) && rest > 0)
        return ada::result::error ("Could not read metadata chunk " + std::to_string (fullChunks));

    // The version is checked only after all chunks are read. This error names the version number,
    // which the base extractor's message does not.
    if (version != formatVersion0)
        return ada::result::error ("Unsupported metadata format version " + std::to_string (version));

    return getMetadata (version, stored);
}

juce::var getDeviceSpecification (const Metadata& metadata)
{
    return metadata.getVar()[deviceSectionKey];
}

std::optional<std::string> getProductName (const Metadata& metadata)
{
    const auto name = getDeviceSpecification (metadata)["product-name"];
    // A product name that is missing or not a string yields nullopt.
    if (! name.isString())
        return std::nullopt;
    return name.toString().toStdString();
}

std::vector<utils::Hertz> getAvailableSampleRates (const Metadata& metadata)
{
    std::vector<utils::Hertz> rates;
    // A missing or non-list entry gives an empty vector, and each entry is converted through
    // toInt64.
    if (const auto* list = getDeviceSpecification (metadata)["available-sample-rates"].getArray())
        for (const auto& rate : *list)
            rates.push_back (static_cast<utils::Hertz> (toInt64 (rate)));
    return rates;
}

namespace
{
    juce::Array<juce::var> channelList (const Metadata& metadata, const char* key, const char* olderKey)
    {
        const auto description = getDeviceSpecification (metadata);
        // The older key is used only when the newer key is absent. A newer key holding a non-list
        // yields an empty list even if the older key is present.
        const auto chosen = description[key].isVoid() ? description[olderKey] : description[key];
        if (const auto* list = chosen.getArray())
            return *list;
        return {};
    }
} // namespace

juce::Array<juce::var> getSources (const Metadata& metadata)
{
    return channelList (metadata, "sources", "physical-inputs");
}

juce::Array<juce::var> getDestinations (const Metadata& metadata)
{
    return channelList (metadata, "destinations", "physical-outputs");
}

std::optional<juce::var> getSource (const Metadata& metadata, const juce::String& name)
{
    for (const auto& source : getSources (metadata))
        if (source["name"].isString() && source["name"].toString() == name)
            return source;
    return std::nullopt;
}

std::string getShortNameFromName (const std::string& name)
{
    // Example: "Input 12" gives "12" and "Mic3 L" gives "3 L". A name without digits gives an
    // empty string.
    const auto digit = std::find_if (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; });
    return std::string (digit, name.end());
}

std::optional<ada::Channel> convertChannel (const juce::var& channelObject, ada::ChannelId& counter)
{
    // A channel whose type string stringToAdaChannelType rejects is dropped and does not use up an
    // id.
    const auto type = ada::stringToAdaChannelType (text (channelObject["type"]).toStdString());
    if (! type)
        return std::nullopt;

    ada::Channel channel;
    channel.type = *type;
    channel.name = text (channelObject["name"]).toStdString();
    channel.routerPin = static_cast<std::uint16_t> (toInt64 (channelObject["router-pin"]));
    channel.id = ada::ChannelId (counter.index());
    // The caller's counter advances only for accepted channels, so ids run 0, 1, 2 across the
    // channels actually returned.
    counter = ada::ChannelId (counter.index() + 1);
    channel.shortName = getShortNameFromName (channel.name);
    return channel;
}

std::vector<ada::Channel> convertChannels (const juce::Array<juce::var>& channelObjects)
{
    std::vector<ada::Channel> channels;
    // Each call numbers from zero, so input and output channels have separate id sequences.
    ada::ChannelId counter (0);
    for (const auto& object : channelObjects)
        if (auto channel = convertChannel (object, counter))
            channels.push_back (std::move (*channel));
    return channels;
}

std::vector<ada::Channel> getInputChannels (const Metadata& metadata)
{
    return convertChannels (getSources (metadata));
}

std::vector<ada::Channel> getOutputChannels (const Metadata& metadata)
{
    return convertChannels (getDestinations (metadata));
}

ada::Result<StereoMixIndex> getStereoMixIndicesForMix (const Metadata& metadata,
                                                       const std::pair<juce::String, juce::String>& sourceNames)
{
    const auto left = getSource (metadata, sourceNames.first);
    const auto right = getSource (metadata, sourceNames.second);
    if (! left || ! right)
        return ada::result::error ("no source channels found matching names");

    return StereoMixIndex { static_cast<std::uint32_t> (toInt64 ((*left)["mixer-output-index"])),
                            static_cast<std::uint32_t> (toInt64 ((*right)["mixer-output-index"])) };
}

ada::Result<Mix> varToMix (const Metadata& metadata, ada::MixId id, const juce::var& mixObject,
                           const std::vector<ada::Channel>& mixerChannels)
{
    const auto leftName = mixObject["mixer-source-left"];
    const auto rightName = mixObject["mixer-source-right"];
    if (leftName.isVoid() || rightName.isVoid())
        return ada::result::error ("missing mixer-source-* properties");

    // Both names must match mixer-type input channels here. Through getStereoMixIndicesForMix they
    // must also match source objects by name, whose "mixer-output-index" entries give the indices.
    const auto left = ada::findChannelByName (mixerChannels, leftName.toString().toStdString());
    const auto right = ada::findChannelByName (mixerChannels, rightName.toString().toStdString());
    if (! left || ! right)
        return ada::result::error ("no source channels found matching names");

    const auto indices = getStereoMixIndicesForMix (metadata, { leftName.toString(), rightName.toString() });
    if (! indices)
        return std::unexpected (indices.error());

    return Mix { id, text (mixObject["name"]).toStdString(), left->id, right->id, *indices };
}

std::vector<Mix> getMixes (const Metadata& metadata)
{
    std::vector<Mix> mixes;
    const auto* list = getDeviceSpecification (metadata)["mixes"].getArray();
    if (list == nullptr)
        return mixes;

    // Mixer channels are the input channels of mixer type, built once for all mixes.
    const auto mixerChannels = ada::getChannelsMatchingType (getInputChannels (metadata), ada::Channel::Type::mixer);
    ada::MixId next { 0 };

    for (const auto& object : *list)
    {
        if (auto mix = varToMix (metadata, next, object, mixerChannels))
        {
            mixes.push_back (std::move (*mix));
            // Ids advance only for mixes that convert, so rejected mix objects leave no gaps.
            ++next.index;
        }
    }

    return mixes;
}

std::vector<ada::Clock> getClocks (const Metadata& metadata)
{
    std::vector<ada::Clock> clocks;
    if (const auto* list = getDeviceSpecification (metadata)["clocks"].getArray())
    {
        for (const auto& object : *list)
        {
            // Every list entry becomes a clock, and a missing name gives an empty string.
            ada::Clock clock;
            clock.name = text (object["name"]).toStdString();
            clock.id = static_cast<ada::Clock::Id> (toInt64 (object["id"]));
            clocks.push_back (std::move (clock));
        }
    }
    return clocks;
}

} // namespace apx::metadata
