/*
 * Checks utils::file: reading a whole file as bytes, the errors for a missing file or a directory,
 * the file-size helper and the scoped read position. The fixture makes a fresh folder per test
 * under the temp directory, named by process id and test name so that no two tests share files. It
 * removes the folder afterwards and ignores any errors. write stores raw bytes there and returns
 * the path.
 */
#include <utils/File.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("utils-file-test-" + std::to_string (::getpid()) + "-" + info->name());
        fs::create_directories (folder);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    fs::path write (const std::string& name, const Bytes& bytes) const
    {
        const auto path = folder / name;
        std::ofstream stream (path, std::ios::binary);
        // Binary mode and an explicit size, so zero and newline bytes are written as they are.
        stream.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
        return path;
    }

    fs::path folder;
};

TEST_F (FileTest, ReadsTheWholeFileByteForByte)
{
    Bytes bytes;
    // 7 and 256 share no factor, so truncating i * 7 to a byte covers every byte value within the
    // 1000 bytes.
    for (int i = 0; i < 1000; ++i)
        bytes.push_back (static_cast<std::uint8_t> (i * 7));
    bytes.push_back (0x00); // a trailing zero must not be mistaken for padding
    // Newline and carriage-return bytes must come back without text-mode translation.
    bytes.push_back (0x0a);
    bytes.push_back (0x0d);

    EXPECT_EQ (utils::file::getBinaryFileContents (write ("data.bin", bytes)), bytes);
    EXPECT_TRUE (utils::file::getBinaryFileContents (write ("empty.bin", {})).empty());
}

TEST_F (FileTest, MissingFileIsAnErrorNamingThePath)
{
    const auto missing = folder / "missing.bin";
    try
    {
        (void)utils::file::getBinaryFileContents (missing);
        // Reached only if no exception was thrown.
        FAIL() << "expected std::runtime_error";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_THAT (error.what(), ::testing::HasSubstr ("missing.bin"));
    }
}

TEST_F (FileTest, DirectoryIsAnError)
{
    // A directory opens but sizes as the largest offset.
    EXPECT_THROW ((void)utils::file::getBinaryFileContents (folder), std::runtime_error);
}

TEST_F (FileTest, OpeningAMissingFileGivesAFailedStreamOfSizeMinusOne)
{
    auto stream = utils::file::openBinaryFile (folder / "missing.bin");
    EXPECT_TRUE (stream.fail());
    // A failed stream gives -1 rather than throwing.
    EXPECT_EQ (utils::file::getFileSize (stream), -1);
}

TEST_F (FileTest, GetFileSizeKeepsTheReadPosition)
{
    auto stream = utils::file::openBinaryFile (write ("five.bin", { 10, 11, 12, 13, 14 }));
    char byte = 0;
    stream.read (&byte, 1);
    stream.read (&byte, 1);

    // Asked after two reads, the size is still the full 5, and the next read still gets the third
    // byte, 12.
    EXPECT_EQ (utils::file::getFileSize (stream), 5);

    stream.read (&byte, 1);
    EXPECT_EQ (byte, 12);
}

TEST_F (FileTest, ScopedFileReadPositionSeeksBackOnDestruction)
{
    auto stream = utils::file::openBinaryFile (write ("three.bin", { 1, 2, 3 }));
    stream.seekg (1);
    {
        // Records position 1; its destructor at the end of this block seeks back there after the
        // jump to the end.
        const utils::file::ScopedFileReadPosition restore (stream);
        stream.seekg (0, std::ios::end);
    }
    EXPECT_EQ (stream.tellg(), 1);
}

} // namespace
