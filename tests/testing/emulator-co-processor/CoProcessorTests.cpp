// The emulator's co-processor handshake and the flash write checker, driven by raw commands.
#include <kalmora-emulator/co-processor/CoProcessor.h>
#include <kalmora-emulator/co-processor/NvmWriteCheck.h>

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace kalmora::emulator;
namespace cp = kalmora::emulator::coprocessor;

namespace
{

class CoProcessorTest : public ::testing::Test
{
protected:
    CoProcessorTest()
    {
        // Records every notification word the emulator sends, in order. The tests clear words
        // before each step so they see only that step's words.
        emulator.setNotificationHandler ([this] (std::uint32_t bits) { words.push_back (bits); });
    }

    // Wraps the payload as a request in the co-processor's category, with the third field set to
    // 0.
    Reply send (std::uint16_t index, std::vector<std::uint8_t> payload)
    {
        return emulator.handle (Request { cp::category, index, 0, std::move (payload) });
    }

    // Builds the 20-byte start payload: the image size as four bytes in host byte order, then the
    // image's 16-byte MD5. corruptDigest flips the lowest bit of the first digest byte, so the
    // size still matches but the digest does not.
    static std::vector<std::uint8_t> startFor (const std::vector<std::uint8_t>& image, bool corruptDigest = false)
    {
        std::vector<std::uint8_t> start (20);
        const auto size = static_cast<std::uint32_t> (image.size());
        std::memcpy (start.data(), &size, 4);
        const juce::MD5 digest (image.data(), image.size());
        std::memcpy (start.data() + 4, digest.getRawChecksumData().getData(), 16);
        if (corruptDigest)
            start[4] ^= 1;
        return start;
    }

    /** Sends every chunk the device asks for; returns the final word. */
    std::uint32_t transfer (const std::vector<std::uint8_t>& image)
    {
        std::size_t offset = 0;
        // Keeps sending while the last word asks for the next block. Each chunk is at most
        // chunkSize bytes, taken from the current offset. Once offset reaches the end, n is 0 and
        // an empty chunk is sent if the device still asks. The function returns 0 when no word
        // followed the last chunk.
        while (! words.empty() && words.back() == cp::word::nextBlock && offset <= image.size())
        {
            const auto n = std::min (cp::chunkSize, image.size() - offset);
            // Cleared before each send so that words.back() is the reply to this chunk.
            words.clear();
            send (cp::chunkCommand, { image.begin() + static_cast<std::ptrdiff_t> (offset),
                                      image.begin() + static_cast<std::ptrdiff_t> (offset + n) });
            offset += n;
        }
        return words.empty() ? 0 : words.back();
    }

    Emulator emulator;
    cp::CoProcessor coProcessor { emulator };
    std::vector<std::uint32_t> words;
};

TEST_F (CoProcessorTest, AsksForEachChunkAndFinishesWhenTheDigestMatches)
{
    // The test expects 2500 bytes to arrive in three chunks, and the stored image to equal what
    // was sent.
    const std::vector<std::uint8_t> image (2500, 0x5A);
    EXPECT_EQ (send (cp::startCommand, startFor (image)).result, 0);
    EXPECT_EQ (words, std::vector<std::uint32_t> { cp::word::nextBlock });
    EXPECT_EQ (transfer (image), cp::word::finished);

    const auto status = coProcessor.status();
    EXPECT_EQ (status.chunksReceived, 3u);
    EXPECT_EQ (status.completedImages, 1u);
    EXPECT_EQ (status.lastImage, image);
    EXPECT_FALSE (status.receiving);
}

TEST_F (CoProcessorTest, KnobsAndBadTransfersEndInTheErrorWord)
{
    const std::vector<std::uint8_t> image (1500, 1);

    // Transfer with a wrong digest; the device takes every chunk and ends with the error word.
    send (cp::startCommand, startFor (image, true));
    EXPECT_EQ (transfer (image), cp::word::error) << "digest mismatch";

    // failTransfers makes the device end a transfer with the error word even when the digest is
    // correct.
    coProcessor.failTransfers (true);
    send (cp::startCommand, startFor (image));
    EXPECT_EQ (transfer (image), cp::word::error) << "refused image";
    coProcessor.failTransfers (false);

    words.clear();
    send (cp::startCommand, startFor (image));
    // A transfer is running here, so a 100-byte chunk that is not the expected size is refused.
    words.clear();
    EXPECT_EQ (send (cp::chunkCommand, std::vector<std::uint8_t> (100, 1)).result, result::badRequest);
    EXPECT_EQ (words, std::vector<std::uint32_t> { cp::word::error }) << "a chunk of the wrong size";

    words.clear();
    EXPECT_EQ (send (cp::chunkCommand, std::vector<std::uint8_t> (10, 1)).result, result::badRequest);
    EXPECT_EQ (send (cp::startCommand, { 1, 2, 3 }).result, result::badRequest);
    // The three refused requests are counted: the 100-byte chunk, the 10-byte chunk and the 3-byte
    // start. The digest mismatch and the refused image are not counted.
    EXPECT_EQ (coProcessor.status().protocolErrors, 3u);
}

TEST_F (CoProcessorTest, StallsAsksBeyondTheEndAndAddsExtraBitsOnRequest)
{
    const std::vector<std::uint8_t> image (2048, 2);
    // After one chunk the device stops asking, so transfer returns 0 because no word followed the
    // chunk.
    coProcessor.stallAfterChunks (1);
    send (cp::startCommand, startFor (image));
    EXPECT_EQ (transfer (image), 0u) << "stalled after one chunk";
    EXPECT_EQ (coProcessor.status().chunksReceived, 1u);

    // Resuming asks again. The rest of the image, from byte 1024 on, goes in one chunk, so the
    // first chunk covered bytes 0 to 1023.
    coProcessor.resume();
    EXPECT_EQ (words.back(), cp::word::nextBlock);
    words.clear();
    send (cp::chunkCommand, std::vector<std::uint8_t> (image.begin() + 1024, image.end()));
    EXPECT_EQ (words.back(), cp::word::finished);

    // askBeyondTheEnd makes the device ask once more after the last chunk. setExtraBits ORs 0x8
    // into each word it sends.
    coProcessor.askBeyondTheEnd (true);
    coProcessor.setExtraBits (0x8);
    words.clear();
    send (cp::startCommand, startFor (std::vector<std::uint8_t> (10, 3)));
    EXPECT_EQ (words.back(), cp::word::nextBlock | 0x8);
    words.clear();
    send (cp::chunkCommand, std::vector<std::uint8_t> (10, 3));
    EXPECT_EQ (words.back(), cp::word::nextBlock | 0x8) << "asks once more after the last chunk";
}

TEST (NvmWriteCheck, FindsProgramsWithoutEraseAndRepeatedPrograms)
{
    // Builds a program request with a header of 12 bytes followed by n data bytes. The segment is
    // in byte 0 and the start offset in byte 4, and the request index is 4. An erase request uses
    // index 2, with the segment in byte 0 of eight bytes.
    const auto program = [] (std::uint8_t segment, std::uint8_t offset, std::size_t n)
    {
        std::vector<std::uint8_t> payload (12 + n, 0);
        payload[0] = segment;
        payload[4] = offset;
        return Request { 4, 4, 0, payload };
    };
    const auto erase = [] (std::uint8_t segment) { return Request { 4, 2, 0, { segment, 0, 0, 0, 0, 0, 0, 0 } }; };

    // The four cases are checked in order. An erase followed by two programs that do not overlap
    // (0 to 16, then 16 to 32) gives no problem. A program with no erase before it gives one.
    // Programming bytes 8 to 12 again after 0 to 16 gives one. Erasing again before programming
    // the same bytes a second time gives none.
    EXPECT_TRUE (findNvmWriteProblems ({ erase (1), program (1, 0, 16), program (1, 16, 16) }).empty());
    EXPECT_EQ (findNvmWriteProblems ({ program (2, 0, 4) }).size(), 1u);
    EXPECT_EQ (findNvmWriteProblems ({ erase (1), program (1, 0, 16), program (1, 8, 4) }).size(), 1u);
    EXPECT_TRUE (findNvmWriteProblems ({ erase (1), program (1, 0, 16), erase (1), program (1, 0, 16) }).empty());
}

} // namespace
