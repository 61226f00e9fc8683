#pragma once

#include "trelvane/UserXml.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace trelvane
{

/** What reading one of the user's files gave: its bytes, nothing (no such file), or a refusal with
    the reason. A refused file is treated as absent by its reader. */
struct UserFileContents
{
    enum class Outcome
    {
        read,
        absent,
        refused
    };

    Outcome outcome = Outcome::absent;
    /** The whole file when read; empty otherwise. */
    juce::MemoryBlock bytes;
    /** Why the file was refused, for the log; empty when read or absent. */
    juce::String reason;

    bool wasRead() const { return outcome == Outcome::read; }
    bool wasRefused() const { return outcome == Outcome::refused; }
};

/** Reads a file the user may have changed, replaced or broken. Only a regular file is read (a link is
    followed and must end at one); anything else, a file over maximumBytes, or one that cannot be opened
    is refused without blocking (a named pipe is never opened for a blocking read). A missing file is
    absent; a link to nothing is refused, so that it is kept aside rather than silently replaced. Any
    thread; logs nothing. */
UserFileContents readUserFile (const juce::File& file, size_t maximumBytes);

/** One of the user's files opened and checked as readUserFile does, for a reader that takes it a block
    at a time rather than whole. Owns the open file; one thread at a time; logs nothing. */
class UserFileStream
{
public:
    UserFileStream (const juce::File& file, size_t maximumBytes);
    ~UserFileStream();

    /** read while the file is open, absent when there is none, refused (see getReason) when it is not a
        regular file, larger than the cap, cannot be opened, or a read failed. */
    UserFileContents::Outcome getOutcome() const { return outcome; }
    const juce::String& getReason() const { return reason; }

    /** Up to size bytes from the current place; 0 at the end; -1 once refused, also when the file grew
        past the cap since it was opened. */
    long read (void* buffer, size_t size);
    /** Moves to a place within what the cap allows, for a reader that goes over it twice. */
    bool seek (std::uint64_t position);

private:
    void open (const juce::File& file);
    void refuse (juce::String why);

    UserFileContents::Outcome outcome = UserFileContents::Outcome::absent;
    juce::String reason;
    int descriptor = -1;
    const size_t maximumBytes;
    std::uint64_t position = 0;

    JUCE_DECLARE_NON_COPYABLE (UserFileStream)
};

/** Bytes as text the framework's parsers can walk safely: a UTF-8 byte-order mark dropped and broken
    sequences replaced, so that no parser steps past the end of the text. */
juce::String textFromUserBytes (const juce::MemoryBlock& bytes);

/** Replaces file whole or not at all: writes a temporary file in the same folder, flushes it to disk
    and renames it over file. A link to a regular file is written through, so the link stays; a file
    this process may not write to (read-only) is left alone and the write fails. On any
    failure the temporary file is removed and the result names the file and the cause; file is then
    as it was. Any thread; concurrent writes to one file leave one of them whole. */
juce::Result writeFileAtomically (const juce::File& file, const void* data, size_t size);
juce::Result writeFileAtomically (const juce::File& file, const juce::MemoryBlock& bytes);
/** The text as UTF-8, without a byte-order mark. */
juce::Result writeFileAtomically (const juce::File& file, const juce::String& text);

/** Moves a refused file (or link, folder, pipe) out of the way to "<name>.unreadable", or to
    "<name>.unreadable-2" and on when that name is taken, so that nothing kept earlier is replaced.
    keptAs receives the new place, or no file when nothing is there any more. Logs nothing. */
juce::Result keepRefusedFileAside (const juce::File& file, juce::File& keptAs);

/** Removes the temporary files writeFileAtomically left in folder when the process was killed in the
    middle of a write. Call at start, before writing there. Returns how many were removed. */
int removeStaleTemporaryFiles (const juce::File& folder);

/** Whether name is one of the temporary names writeFileAtomically uses. */
bool isTemporaryFileName (const juce::String& name);

/** One settings file of the user's: read through readUserFile, written through writeFileAtomically.
    A file refused on reading (by the cap, its kind, or by the caller's parse through markRefused) is
    left in place, and kept aside once, just before the first write over it, so the user loses nothing
    and the junk never reaches the new file. Refusals, where a file was kept, and failed writes are
    logged with the file and the cause. Used by one thread at a time; owned by the file's reader. */
class SafeFile
{
public:
    SafeFile (juce::File file, size_t maximumBytes);

    const juce::File& getFile() const { return file; }

    /** The first read also removes stale temporary files of this file. */
    UserFileContents read();
    /** read(), then text and XML through parseUserXml; null when absent or refused. */
    std::unique_ptr<juce::XmlElement> readXml();

    /** The caller found the content it read wrong (a wrong type or value, not parseable). */
    void markRefused (const juce::String& reason);
    bool hasRefusedContent() const { return refusedContent; }

    juce::Result write (const juce::MemoryBlock& bytes);
    juce::Result write (const juce::String& text);

private:
    juce::Result write (const void* data, size_t size);

    const juce::File file;
    const size_t maximumBytes;
    bool staleTemporariesRemoved = false;
    bool refusedContent = false;
    bool refusedFileIsEmpty = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SafeFile)
};

} // namespace trelvane
