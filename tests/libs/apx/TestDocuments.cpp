/*
 * Builds the fixtures the app-space tests share: a JSON document, its stored Base64-of-zlib form,
 * and an emulated device. EmulatedDevice creates an emulator, a DirectFace over it and a
 * PalDeviceProxy over that face. It then stores the compressed document in an AppSpaceHandler and
 * registers the handler for command category 0x800. The handler serves reads and writes of a
 * 2040-byte image, records incoming messages, applies parameter-buffer writes for registered
 * messages, and hands out the stored document in 1024-byte chunks. Payload words are decoded with
 * u32At as little-endian.
 */
#include "TestDocuments.h"

#include <algorithm>
#include <cstring>

namespace apx::test
{

juce::String testDocumentJson()
{
    // Every "notify-client" value is the matching header bit; for example, 2097152 is 1 << 21,
    // gainBit. The "matrix" member starts at 2034 and is 6 bytes long, so it ends at 2040, the
    // handler's image size. Two eMode enumerators share the value 2.
    return R"({
  "enums": {
    "eDEV_APX_USER_MESSAGE_TYPE": { "type": "uint32", "enumerators": {
        "eMSG_FLASH_CTRL": 100, "eMSG_FLASH_CTRL_DEFERRED": 101, "eMSG_GAIN": 7, "eMSG_PHANTOM": 8, "eMSG_LEVELS": 9 } },
    "eMode": { "type": "uint8", "enumerators": { "eModeOff": 0, "eModeMono": 1, "eModeStereo": 2, "eModeWide": 2 } }
  },
  "structs": {
    "Pair": { "members": {
        "a": { "type": "uint8", "offset": 0, "size": 1 },
        "b": { "type": "int16", "offset": 1, "size": 2 } } },
    "APP_SPACE": {
      "parameter-buffer": null,
      "members": {
        "parameterChannel": { "type": "int32", "offset": 0, "size": 4 },
        "parameterValue": { "type": "int32", "offset": 4, "size": 4 },
        "gain": { "type": "uint8", "offset": 8, "size": 2, "array-shape": [2], "range": { "min": 0, "max": 70 },
                  "notify-device": 7, "notify-client": 2097152 },
        "enablePhantomPower": { "type": "uint8", "offset": 10, "size": 1, "set-via-parameter-buffer": true,
                                "notify-device": 8, "notify-client": 4194304, "range": { "min": 0, "max": 1 } },
        "levels": { "type": "int16", "offset": 12, "size": 12, "array-shape": [6], "set-via-parameter-buffer": true,
                    "notify-device": 9, "notify-client": 8388608, "range": { "min": -100, "max": 100 } },
        "mode": { "type": "eMode", "offset": 24, "size": 1, "notify-device": null },
        "pair": { "type": "Pair", "offset": 25, "size": 3 },
        "version": { "type": "uint16", "offset": 28, "size": 2, "access-policy": "read-only" },
        "secret": { "type": "uint32", "offset": 30, "size": 4, "access-policy": "write-only" },
        "big": { "type": "uint8", "offset": 34, "size": 2000, "array-shape": [2000] },
        "matrix": { "type": "int8", "offset": 2034, "size": 6, "array-shape": [2, 3], "notify-client": 16777216 }
      }
    }
  }
})";
}

metadata::Metadata parseDocument (const juce::String& json)
{
    // The text is parsed by juce::JSON, and the resulting var is handed to Metadata.
    return metadata::Metadata (juce::JSON::parse (json));
}

juce::MemoryBlock zlib (const juce::String& text)
{
    // The inner scope destroys the compressor, which flushes its output, before the memory block
    // is taken. Level 9 is maximum compression.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream deflater (compressed, 9);
        deflater.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    return compressed.getMemoryBlock();
}

juce::MemoryBlock storeBytes (const juce::MemoryBlock& compressed)
{
    // Returns the UTF-8 bytes of the Base64 text, with no terminating zero.
    const auto base64 = juce::Base64::toBase64 (compressed.getData(), compressed.getSize());
    return juce::MemoryBlock (base64.toRawUTF8(), base64.getNumBytesAsUTF8());
}

juce::MemoryBlock storeDocument (const juce::String& json)
{
    return storeBytes (zlib (json));
}

std::uint32_t u32At (const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    // Reads bytes 3 down to 0, shifting each in, so 01 02 03 04 becomes 0x04030201. The caller
    // must supply at least offset + 4 bytes.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[offset + static_cast<std::size_t> (i)];
    return value;
}

kalmora::emulator::Reply AppSpaceHandler::handle (kalmora::emulator::DeviceState&,
                                                  const kalmora::emulator::Request& request)
{
    namespace result = kalmora::emulator::result;
    kalmora::emulator::Reply reply;
    const auto& p = request.payload;

    switch (request.index)
    {
    case 0:
    {
        // Read: the payload is exactly two words, offset then length. The sum is taken in size_t,
        // so a huge offset cannot wrap. For example, offset 2030 with length 10 reaches 2040 and
        // succeeds, while offset 2031 is out of range.
        if (p.size() != 8)
            return { result::badRequest, 0, {} };
        const auto offset = u32At (p, 0);
        const auto length = u32At (p, 4);
        if (std::size_t { offset } + length > image.size())
            return { result::outOfRange, 0, {} };
        reply.data.assign (image.begin() + offset, image.begin() + offset + length);
        return reply;
    }
    case 1:
    {
        // Write: the payload is offset and count, then exactly count data bytes. A count of at
        // most 1016 keeps the whole payload within 1024 bytes.
        if (p.size() < 8)
            return { result::badRequest, 0, {} };
        const auto offset = u32At (p, 0);
        const auto n = u32At (p, 4);
        if (n > 1016 || p.size() != n + 8 || std::size_t { offset } + n > image.size())
            return { result::badRequest, 0, {} };
        std::copy (p.begin() + 8, p.end(), image.begin() + offset);
        return reply;
    }
    case 2:
    {
        if (p.size() != 4)
            return { result::badRequest, 0, {} };
        // Every message is recorded, even one without a registered target.
        const auto message = u32At (p, 0);
        messages.push_back (message);
        if (const auto it = parameterTargets.find (message); it != parameterTargets.end())
        {
            // The parameter buffer supplies an element index at 0 and a value at 4. The low bytes
            // of the value go little-endian into element "element" of the target. For example,
            // target (12, 2), element 3 and value -5 write 0xFB 0xFF at 18 and 19.
            const auto element = u32At (image, 0);
            const auto value = u32At (image, 4);
            const auto [offset, size] = it->second;
            for (std::size_t i = 0; i < size; ++i)
                image[offset + element * size + i] = static_cast<std::uint8_t> (value >> (8 * i));
        }
        return reply;
    }
    case 12:
    {
        // Returns one word: the format version in the low 16 bits and the stored document's size
        // in the high 16 bits, sent low byte first.
        const auto word =
            static_cast<std::uint32_t> (formatVersion) | (static_cast<std::uint32_t> (stored.getSize()) << 16);
        for (int i = 0; i < 4; ++i)
            reply.data.push_back (static_cast<std::uint8_t> (word >> (8 * i)));
        return reply;
    }
    case 13:
    {
        // Chunk n covers bytes n*1024 up to (n+1)*1024. The last chunk may be shorter, and a chunk
        // past the end comes back empty.
        const std::size_t start = std::size_t { u32At (p, 0) } * 1024;
        const auto* bytes = static_cast<const std::uint8_t*> (stored.getData());
        if (start < stored.getSize())
            reply.data.assign (bytes + start, bytes + std::min (stored.getSize(), start + 1024));
        return reply;
    }
    default:
        // Any other index is refused as an unknown command.
        return { result::unknownCommand, 0, {} };
    }
}

EmulatedDevice::EmulatedDevice()
    : EmulatedDevice (testDocumentJson())
{
}

EmulatedDevice::EmulatedDevice (const juce::String& json)
    : face (std::make_shared<kalmora::emulator::DirectFace> (emulator))
    , proxy (face)
{
    // The stored document is filled in before the handler is registered with the emulator.
    handler->stored = storeDocument (json);
    emulator.setHandler (0x800, handler, true);
}

std::vector<kalmora::emulator::Request> EmulatedDevice::appSpaceCommands() const
{
    auto all = emulator.commands();
    // The list is a copy, filtered to category 0x800, so other recorded categories are left out.
    std::erase_if (all, [] (const auto& r) { return r.category != 0x800; });
    return all;
}

} // namespace apx::test
