/*
 * Test helpers that drive one emulated device's app space through the raw requests a host would
 * send, and decode the stored settings text step by step. u32s and u32At pack and unpack the
 * little-endian 32-bit words the request payloads are built from. Device owns an Emulator and an
 * AppSpace built over it. It numbers every request with its own rising sequence and keeps each
 * notification bit mask the emulator raises. The handler appends under the same mutex that
 * notifications() and clearNotifications() take. decode runs base64, then zlib, then JSON, and
 * records how far it got.
 */
#pragma once

#include <kalmora-emulator/app-space/AppSpace.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace kalmora::emulator::appspace::test
{

// Each value becomes four bytes, lowest first, in list order: { 0x01020304 } gives 04 03 02 01,
// and an empty list gives no bytes.
inline std::vector<std::uint8_t> u32s (std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> out;
    for (auto v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    return out;
}

// Rebuilds a word from four bytes, lowest first; data.at throws std::out_of_range when fewer than
// four bytes remain after offset.
inline std::uint32_t u32At (const std::vector<std::uint8_t>& data, std::size_t offset)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t> (data.at (offset + i)) << (8 * i);
    return v;
}

/** One emulated device with its app space, spoken to through raw requests, with its notifications kept. */
class Device
{
public:
    // appSpace is declared after emulator, so the emulator exists before the app space is built on
    // it. The std::mutex member makes Device neither copyable nor movable, which keeps the this
    // captured by the handler valid.
    explicit Device (Model model, AppSpace::Options options = {})
        : emulator (Emulator::Options { model, 1234, 1024 })
        , appSpace (emulator, options)
    {
        emulator.setNotificationHandler (
            [this] (std::uint32_t bits)
            {
                std::lock_guard lock (mutex);
                raised.push_back (bits);
            });
    }

    // The sequence is incremented before use, so the first request carries 1; being 16 bits it
    // wraps to 0 after 65535.
    Reply send (std::uint16_t index, std::vector<std::uint8_t> payload = {})
    {
        return emulator.handle (Request { command::category, index, ++sequence, std::move (payload) });
    }

    Reply read (std::uint32_t offset, std::uint32_t length) { return send (command::read, u32s ({ offset, length })); }

    // The declared length always comes from data.size(), so this helper cannot send a record whose
    // length and data disagree; tests that need that build the payload themselves and call send.
    Reply write (std::uint32_t offset, const std::vector<std::uint8_t>& data)
    {
        auto payload = u32s ({ offset, static_cast<std::uint32_t> (data.size()) });
        payload.insert (payload.end(), data.begin(), data.end());
        return send (command::write, std::move (payload));
    }

    Reply message (std::uint32_t value) { return send (command::message, u32s ({ value })); }

    /** What the host does for a parameter-buffer write: index, value, then the target's message. */
    void parameterWrite (std::int32_t position, std::int32_t value, std::uint32_t messageValue)
    {
        // A failing ASSERT_EQ here returns only from this helper, not from the calling test, so
        // the caller carries on after a failed step.
        const auto& table = appSpace.table();
        ASSERT_EQ (
            write (table.find (parameterIndexMember)->offset, u32s ({ static_cast<std::uint32_t> (position) })).result,
            result::ok);
        ASSERT_EQ (
            write (table.find (parameterValueMember)->offset, u32s ({ static_cast<std::uint32_t> (value) })).result,
            result::ok);
        // The message goes last because the two writes alone change nothing; the message is what
        // applies the buffer to its target.
        ASSERT_EQ (message (messageValue).result, result::ok);
    }

    /** The stored bytes, fetched chunk by chunk as the host does: whole chunks, then the remainder. */
    std::string fetchStored()
    {
        // The info reply is one little-endian word whose upper 16 bits hold the stored size.
        const auto info = send (command::metadataInfo);
        EXPECT_EQ (info.data.size(), 4u);
        const auto size = u32At (info.data, 0) >> 16;
        std::string stored;
        // The <= bound asks for size / chunkSize + 1 chunks, whole ones first and the remainder
        // last; e.g. with a chunk size of 100 and a size of 250, chunks 0, 1 and 2 are fetched.
        for (std::uint32_t i = 0; i <= size / command::chunkSize; ++i)
        {
            const auto chunk = send (command::metadataChunk, u32s ({ i }));
            stored.append (chunk.data.begin(), chunk.data.end());
        }
        return stored;
    }

    // Returns a copy taken under the lock, so the caller can inspect it while the handler keeps
    // appending.
    std::vector<std::uint32_t> notifications()
    {
        std::lock_guard lock (mutex);
        return raised;
    }

    void clearNotifications()
    {
        std::lock_guard lock (mutex);
        raised.clear();
    }

    // Public so tests can reach the emulator and the app space directly, past the request path.
    Emulator emulator;
    AppSpace appSpace;

private:
    std::uint16_t sequence = 0;
    std::mutex mutex;
    std::vector<std::uint32_t> raised;
};

/** The stored text decoded step by step, with what each step gave. */
struct Decoded
{
    // False means the text was not valid base64; decode then returns at once, leaving inflated
    // empty and jsonOk false.
    bool base64Ok = false;
    std::string inflated;
    // True only when the inflated text parses and its top level is a JSON object.
    bool jsonOk = false;
    juce::var document;
};

inline Decoded decode (const std::string& stored)
{
    Decoded d;
    juce::MemoryOutputStream compressed;
    d.base64Ok = juce::Base64::convertFromBase64 (compressed, juce::String (stored));
    if (! d.base64Ok)
        return d;
    // With false, the stream reads straight from compressed's buffer, which outlives it within
    // this function.
    juce::MemoryInputStream in (compressed.getData(), compressed.getDataSize(), false);
    // The false argument leaves ownership of in with this function; zlibFormat expects a zlib
    // header rather than a gzip one.
    juce::GZIPDecompressorInputStream zlib (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream out;
    // A length of -1 reads until the decompressor reports the end.
    out.writeFromInputStream (zlib, -1);
    d.inflated = out.toString().toStdString();
    d.jsonOk = juce::JSON::parse (juce::String (d.inflated), d.document).wasOk() && d.document.isObject();
    return d;
}

// Every model other than One prints as "Two".
inline const char* modelName (Model model)
{
    return model == Model::One ? "One" : "Two";
}

} // namespace kalmora::emulator::appspace::test

namespace kalmora::emulator
{
// Declared in Model's own namespace so that googletest finds it by argument-dependent lookup when
// it prints a Model in failure messages and test names.
inline void PrintTo (Model model, std::ostream* os)
{
    *os << appspace::test::modelName (model);
}
} // namespace kalmora::emulator
