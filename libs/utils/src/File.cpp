/*
 * Reads whole binary files into byte vectors. getFileSize seeks to the end to learn the length,
 * and ScopedFileReadPosition seeks back when it goes out of scope, so the read that follows starts
 * where the stream was before the size was taken.
 */
#include <utils/File.h>

#include <stdexcept>
#include <system_error>

namespace utils::file
{

std::ifstream openBinaryFile (const std::filesystem::path& path)
{
    return std::ifstream (path, std::ios::in | std::ios::binary);
}

ScopedFileReadPosition::ScopedFileReadPosition (std::istream& s)
    : stream (s)
    , position (s.tellg())
{
}

ScopedFileReadPosition::~ScopedFileReadPosition()
{
    // A destructor must not throw, so a failing seek on a stream set to throw on errors is
    // swallowed.
    try
    {
        stream.seekg (position);
    }
    catch (...)
    {
    }
}

std::int64_t getFileSize (std::istream& stream)
{
    if (stream.fail())
        return -1;

    // Restores the read position on return, so the caller still reads from the start after asking
    // for the size.
    const ScopedFileReadPosition restore (stream);
    stream.seekg (0, std::ios::end);
    return static_cast<std::int64_t> (stream.tellg());
}

std::vector<std::uint8_t> getBinaryFileContents (const std::filesystem::path& path)
{
    auto stream = openBinaryFile (path);
    const auto size = getFileSize (stream);

    // A missing file sizes as -1 and a directory as the largest offset: either would become a huge allocation.
    std::error_code error;
    if (size < 0 || std::filesystem::is_directory (path, error))
        throw std::runtime_error ("Cannot read file \"" + path.string() + "\"");

    std::vector<std::uint8_t> contents (static_cast<std::size_t> (size), 0);
    stream.read (reinterpret_cast<char*> (contents.data()), static_cast<std::streamsize> (size));
    return contents;
}

} // namespace utils::file
