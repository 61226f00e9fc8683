/*
 * Checks the framing of the automation link from both sides. nextFrame is given the bytes received
 * so far and answers with a step: incomplete with the total size it needs next, complete with the
 * payload and the size it took, or malformed with size 0. encodeFrame writes the eight-byte header
 * and then the payload. The header is four magic bytes followed by the payload length, least
 * significant byte first.
 */
#include "trelvane/e2e/Frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using trelvane::e2e::FrameStep;
using Kind = FrameStep::Kind;

// Builds a header by hand, apart from the code under test: the given magic, then the length one
// byte at a time from the low end, so a length of 5 gives the bytes 05 00 00 00.
std::string header (const std::string& magicBytes, std::uint32_t length)
{
    std::string bytes = magicBytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back (static_cast<char> ((length >> shift) & 0xff));
    return bytes;
}

// The count is passed so that the string is exactly these four bytes.
const std::string magic { "\x90\x19\x06\x30", 4 };

struct FrameCase
{
    const char* what;
    std::string received;
    Kind kind;
    std::size_t size;
    std::string payload;
};

// The reader grows its buffer to `size` and asks again; a complete step gives the payload.
TEST (Frame, StepsThroughTheBytesReceivedSoFar)
{
    // A header with length 5 is 8 bytes, so the reader needs 8 + 5 = 13. A length of 16 * 1024 *
    // 1024 needs 16777224 bytes and is still waited for, while a length one larger is malformed at
    // once. A wrong magic is also malformed at once, before any payload arrives.
    const std::vector<FrameCase> cases {
        { "nothing yet", "", Kind::incomplete, 8, "" },
        { "part of a header", magic.substr (0, 3), Kind::incomplete, 8, "" },
        { "a header, no payload yet", header (magic, 5), Kind::incomplete, 13, "" },
        { "part of the payload", header (magic, 5) + "abc", Kind::incomplete, 13, "" },
        { "a whole frame", header (magic, 5) + "hello", Kind::complete, 13, "hello" },
        { "the next frame's bytes are left alone", header (magic, 2) + "hi" + magic, Kind::complete, 10, "hi" },
        { "an empty payload", header (magic, 0), Kind::complete, 8, "" },
        { "the magic with its bytes swapped", header ("\x30\x06\x19\x90", 0), Kind::malformed, 0, "" },
        { "a wrong magic says so before its payload", header ("GET ", 2), Kind::malformed, 0, "" },
        { "the longest payload taken", header (magic, 16 * 1024 * 1024), Kind::incomplete, 16 * 1024 * 1024 + 8, "" },
        { "one byte longer", header (magic, 16 * 1024 * 1024 + 1), Kind::malformed, 0, "" },
        { "the largest length field", header (magic, 0xffffffff), Kind::malformed, 0, "" },
    };

    for (const auto& example : cases)
    {
        SCOPED_TRACE (example.what);
        const auto step = trelvane::e2e::nextFrame (std::as_bytes (std::span (example.received)));

        EXPECT_EQ (step.kind, example.kind);
        EXPECT_EQ (step.size, example.size);
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (step.payload.data()), step.payload.size()),
                   example.payload);
    }
}

TEST (Frame, AnEncodedFrameIsTheHeaderThenThePayload)
{
    const std::string payload = "{\"type\": \"response\"}";
    const auto block = trelvane::e2e::encodeFrame (payload.data(), payload.size());

    EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()),
               header (magic, static_cast<std::uint32_t> (payload.size())) + payload);

    const auto empty = trelvane::e2e::encodeFrame (nullptr, 0);
    EXPECT_EQ (std::string (static_cast<const char*> (empty.getData()), empty.getSize()), header (magic, 0));
}

} // namespace
