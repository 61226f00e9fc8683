#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport
{

/** One form a settings file can take after a crash, a full disk or a user's mistake, and whether a
    reader that refuses it keeps it aside before writing over it (an empty file holds nothing to keep). */
struct HostileFile
{
    std::string name;
    std::function<void (const juce::File&)> make;
    bool keptAside = true;
};

/** Every hostile form of a file whose good content is validText and whose reader reads at most
    maximumBytes. The forms are made in place of the file; its folder must exist. */
inline std::vector<HostileFile> hostileFiles (const juce::String& validText, size_t maximumBytes)
{
    // Not the framework's replaceWithData: it deletes the file rather than leave it empty.
    const auto writeBytes = [] (const juce::File& file, const void* data, size_t size)
    {
        std::ofstream stream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        stream.write (static_cast<const char*> (data), static_cast<std::streamsize> (size));
        if (! stream)
            throw std::runtime_error ("could not write " + file.getFullPathName().toStdString());
    };
    const auto writeText = [writeBytes] (const juce::File& file, const juce::String& text)
    { writeBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    const auto linkTo = [] (const char* target)
    {
        return [target] (const juce::File& file)
        {
            if (::symlink (target, file.getFullPathName().toRawUTF8()) != 0)
                throw std::runtime_error ("could not link " + file.getFullPathName().toStdString());
        };
    };

    return {
        { "empty", [writeText] (const juce::File& f) { writeText (f, {}); }, false },
        { "truncated", [writeText, validText] (const juce::File& f) { writeText (f, validText.substring (0, validText.length() / 2)); } },
        { "binary",
          [writeBytes] (const juce::File& f)
          {
              juce::Random random (41);
              juce::MemoryBlock bytes (3000);
              random.fillBitsRandomly (bytes.getData(), bytes.getSize());
              writeBytes (f, bytes.getData(), bytes.getSize());
          } },
        { "oversized",
          [writeText, validText, maximumBytes] (const juce::File& f)
          {
              // Good content followed by white space: only the size is wrong.
              writeText (f, validText + juce::String::repeatedString (" ", static_cast<int> (maximumBytes)));
          } },
        // Deep enough to run the framework's parser out of stack, small enough for every cap of ours.
        { "deeply nested",
          [writeText] (const juce::File& f) { writeText (f, juce::String::repeatedString ("<a>", 200000)); } },
        { "a named pipe",
          [] (const juce::File& f)
          {
              if (::mkfifo (f.getFullPathName().toRawUTF8(), 0644) != 0)
                  throw std::runtime_error ("could not make a pipe at " + f.getFullPathName().toStdString());
          } },
        { "a link to the zero device", linkTo ("/dev/zero") },
        { "a folder",
          [] (const juce::File& f)
          {
              if (! f.getChildFile ("inside").createDirectory())
                  throw std::runtime_error ("could not make a folder at " + f.getFullPathName().toStdString());
          } },
    };
}

/** Whatever is at file now (a file, link, pipe or folder), without following a link. */
inline bool somethingIsAt (const juce::File& file)
{
    struct stat status {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0;
}

/** Removes what a hostile form left at file and beside it under the names it is kept aside as. */
inline void removeHostileFile (const juce::File& file)
{
    for (const auto& path : { file.getFullPathName(), file.getFullPathName() + ".unreadable",
                              file.getFullPathName() + ".unreadable-2" })
    {
        const juce::File f (path);
        if (f.isSymbolicLink() || ! f.isDirectory())
            ::unlink (path.toRawUTF8());
        else
            f.deleteRecursively();
    }
}

} // namespace testsupport
