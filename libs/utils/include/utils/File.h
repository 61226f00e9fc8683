#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <vector>

namespace utils::file
{

/** Never throws: a file that cannot be opened gives a stream in the failed state. */
std::ifstream openBinaryFile (const std::filesystem::path& path);

/** Remembers a stream's read position and seeks back to it on destruction, ignoring any error. */
class ScopedFileReadPosition
{
public:
    explicit ScopedFileReadPosition (std::istream& stream);
    ~ScopedFileReadPosition();

    ScopedFileReadPosition (const ScopedFileReadPosition&) = delete;
    ScopedFileReadPosition& operator= (const ScopedFileReadPosition&) = delete;

private:
    std::istream& stream;
    std::istream::pos_type position;
};

/** The size in bytes, leaving the read position where it was; -1 for a stream in the failed state. */
std::int64_t getFileSize (std::istream& stream);

/** The whole file. Throws std::runtime_error naming the path when it cannot be opened or is a directory. */
std::vector<std::uint8_t> getBinaryFileContents (const std::filesystem::path& path);

} // namespace utils::file
