#pragma once

#include <ada/DeviceTypes.h>
#include <ada/Result.h>
#include <pal/Device.h>
#include <utils/Hertz.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace apx
{

/** The left and right mixer-output indices of a stereo mix. */
using StereoMixIndex = std::pair<std::uint32_t, std::uint32_t>;

/** One mixer bus of the device description in the metadata. */
struct Mix
{
    ada::MixId id;
    std::string name;
    ada::ChannelId left;
    ada::ChannelId right;
    StereoMixIndex stereoMixIndex {};

    bool operator== (const Mix&) const = default;
};

namespace metadata
{

    /** The parsed metadata document of a device: a JSON object. Copies share the document. */
    class Metadata
    {
    public:
        /** The empty document. */
        Metadata() = default;
        explicit Metadata (juce::var parsedDocument);

        const juce::var& getVar() const noexcept { return document; }
        bool isEmpty() const noexcept { return document.isVoid(); }

    private:
        juce::var document;
    };

    /** The stored form: the information word and the stored bytes. */
    inline constexpr std::uint16_t category = 0x800;
    inline constexpr std::uint16_t infoCommand = 12;
    inline constexpr std::uint16_t chunkCommand = 13;
    inline constexpr std::size_t chunkSize = 1024;
    /** The only stored format that is decoded: Base64 text of a zlib stream of UTF-8 JSON. */
    inline constexpr std::uint16_t formatVersion0 = 0;

    /** Bounds on the decoded document, so a hostile blob cannot exhaust memory or the stack. */
    inline constexpr std::size_t maxInflatedSize = 16 * 1024 * 1024;
    inline constexpr int maxJsonNesting = 64;
    /** Digits in a row in a JSON number: more cannot be held in 64 bits. */
    inline constexpr int maxJsonDigits = 18;
    inline constexpr int maxJsonExponentDigits = 4;

    /** Decodes the stored bytes of one format version. This base knows no format and refuses all. */
    class MetadataExtractor
    {
    public:
        virtual ~MetadataExtractor();
        virtual ada::Result<Metadata> extract (const juce::MemoryBlock& storedBytes) const;
    };

    class ExtractorV0 : public MetadataExtractor
    {
    public:
        ada::Result<Metadata> extract (const juce::MemoryBlock& storedBytes) const override;
    };

    std::unique_ptr<MetadataExtractor> makeExtractor (std::uint16_t formatVersion);

    /** Fetches the stored metadata from the device and decodes it. A failed command, a short answer, an
        unknown format or bytes that do not decode to a JSON object are errors. */
    ada::Result<Metadata> getMetadata (Pal::Device& device);

    /** What the framework's JSON reader cannot take safely in a text: "nests too deeply" past
        maxJsonNesting, or "holds a number out of range"; nothing when it can be read. */
    std::optional<std::string> checkJsonText (const char* text, std::size_t size);

    /** Parses the inflated JSON text: it must be UTF-8, nest at most maxJsonNesting deep, have no number
        longer than maxJsonDigits digits and hold an object. */
    ada::Result<Metadata> parseJson (const char* utf8, std::size_t size);

    /** Decodes stored bytes obtained elsewhere. */
    ada::Result<Metadata> getMetadata (std::uint16_t formatVersion, const juce::MemoryBlock& storedBytes);

    /** The key of the document's device section, as the device writes it. */
    inline constexpr const char* deviceSectionKey = "device-specification";

    // The device section. Missing or mistyped keys give empty answers.
    juce::var getDeviceSpecification (const Metadata& metadata);
    std::optional<std::string> getProductName (const Metadata& metadata);
    std::vector<utils::Hertz> getAvailableSampleRates (const Metadata& metadata);
    juce::Array<juce::var> getSources (const Metadata& metadata);
    juce::Array<juce::var> getDestinations (const Metadata& metadata);
    std::optional<juce::var> getSource (const Metadata& metadata, const juce::String& name);

    std::string getShortNameFromName (const std::string& name);

    /** The channel of one channel object, taking the counter's index and advancing it; none (counter
        untouched) when its type is not known. */
    std::optional<ada::Channel> convertChannel (const juce::var& channelObject, ada::ChannelId& counter);
    std::vector<ada::Channel> convertChannels (const juce::Array<juce::var>& channelObjects);

    std::vector<ada::Channel> getInputChannels (const Metadata& metadata);
    std::vector<ada::Channel> getOutputChannels (const Metadata& metadata);

    ada::Result<StereoMixIndex> getStereoMixIndicesForMix (const Metadata& metadata,
                                                           const std::pair<juce::String, juce::String>& sourceNames);
    ada::Result<Mix> varToMix (const Metadata& metadata, ada::MixId id, const juce::var& mixObject,
                               const std::vector<ada::Channel>& mixerChannels);
    std::vector<Mix> getMixes (const Metadata& metadata);
    std::vector<ada::Clock> getClocks (const Metadata& metadata);

} // namespace metadata
} // namespace apx
