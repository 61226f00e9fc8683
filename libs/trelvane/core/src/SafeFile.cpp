/*
 * Reads user-editable files defensively and writes them atomically. readUserFile reads through
 * UserFileStream, which refuses anything that is not a regular file within a byte cap.
 * textFromUserBytes turns those bytes into text and replaces bad UTF-8. writeFileAtomically writes
 * a hidden temporary beside the target, syncs it and renames it over the target. SafeFile joins
 * these for one settings file: read records whether the content was refused, so the next write
 * first moves the refused file aside, and the first read removes temporaries left by earlier
 * interrupted writes.
 */
#include "trelvane/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane
{

namespace
{

    juce::String describeErrno (int error)
    {
        return juce::String (std::strerror (error));
    }

    // Only reached with a mode already found not to be regular, so the last return covers kinds
    // the tests above do not name.
    juce::String describeKind (mode_t mode)
    {
        if (S_ISDIR (mode))
            return "a folder";
        if (S_ISFIFO (mode))
            return "a named pipe";
        if (S_ISCHR (mode) || S_ISBLK (mode))
            return "a device";
        if (S_ISSOCK (mode))
            return "a socket";
        return "not a regular file";
    }

    // Refused contents carrying the reason, as readUserFile returns them.
    UserFileContents refusal (juce::String reason)
    {
        UserFileContents contents;
        contents.outcome = UserFileContents::Outcome::refused;
        contents.reason = std::move (reason);
        return contents;
    }

    // Used both when the size is too large at examination and when the file grows past the cap
    // while being read.
    juce::String capText (size_t maximumBytes)
    {
        return "it is larger than " + juce::String (static_cast<juce::int64> (maximumBytes)) + " bytes";
    }

    // ".<name>.writing-XXXXXX": hidden, and recognisable as ours for the clean-up at start.
    constexpr const char* temporaryInfix = ".writing-";
    // isTemporaryFileName accepts only a suffix of exactly this many characters.
    constexpr int temporarySuffixLength = 6;

    juce::String randomSuffix()
    {
        static constexpr char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // One generator per thread, seeded once, so concurrent writers share no generator state.
        thread_local std::mt19937 generator { std::random_device {}() };
        // sizeof counts the string's terminating zero: 62 letters and digits give sizeof 63, so
        // indices run from 0 to 61.
        std::uniform_int_distribution<int> pick (0, static_cast<int> (sizeof (characters)) - 2);
        juce::String suffix;
        for (int i = 0; i < temporarySuffixLength; ++i)
            suffix << juce::String::charToString (static_cast<juce::juce_wchar> (characters[pick (generator)]));
        return suffix;
    }

    // Matches only temporaries of target: for target settings.xml the name must begin
    // ".settings.xml.writing-" and end in a valid suffix.
    bool isTemporaryNameOf (const juce::String& name, const juce::String& target)
    {
        return isTemporaryFileName (name) && name.startsWith ("." + target + temporaryInfix);
    }

    // Deletes temporaries of every target when onlyOf is null, else only those of *onlyOf, and
    // returns the count; a folder that cannot be opened gives 0.
    int removeTemporaries (const juce::File& folder, const juce::String* onlyOf)
    {
        auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());
        if (directory == nullptr)
            return 0;

        int removed = 0;
        while (auto* entry = ::readdir (directory))
        {
            // A name that is not UTF-8 is not one of ours.
            const auto length = static_cast<int> (std::strlen (entry->d_name));
            if (! juce::CharPointer_UTF8::isValidString (entry->d_name, length))
                continue;

            const auto name = juce::String::fromUTF8 (entry->d_name, length);
            if (onlyOf != nullptr ? ! isTemporaryNameOf (name, *onlyOf) : ! isTemporaryFileName (name))
                continue;

            struct stat status {};
            const auto path = folder.getChildFile (name).getFullPathName();
            // lstat does not follow links, so only regular files are unlinked; a link, folder or
            // other entry with a matching name is left alone.
            if (::lstat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode)
                && ::unlink (path.toRawUTF8()) == 0)
                ++removed;
        }
        ::closedir (directory);
        return removed;
    }

    // Loops because write may take fewer bytes than asked; any failure other than an interrupted
    // call stores errno in error and stops.
    bool writeAll (int descriptor, const char* data, size_t size, int& error)
    {
        while (size > 0)
        {
            const auto written = ::write (descriptor, data, size);
            if (written < 0)
            {
                // Interrupted before writing anything: the same bytes are tried again.
                if (errno == EINTR)
                    continue;
                error = errno;
                return false;
            }
            data += written;
            size -= static_cast<size_t> (written);
        }
        return true;
    }

    /** Where a write to file lands: through a link to a regular file, else file itself. */
    juce::String writeTarget (const juce::String& path)
    {
        struct stat linkStatus {};
        struct stat targetStatus {};
        if (::lstat (path.toRawUTF8(), &linkStatus) == 0 && S_ISLNK (linkStatus.st_mode)
            && ::stat (path.toRawUTF8(), &targetStatus) == 0 && S_ISREG (targetStatus.st_mode))
        {
            // realpath resolves every link to an absolute path, so the later rename replaces the
            // file the link points to and leaves the link itself in place.
            if (auto* resolved = ::realpath (path.toRawUTF8(), nullptr))
            {
                juce::String target = juce::String::fromUTF8 (resolved);
                ::free (resolved);
                return target;
            }
        }
        // A missing path, a link to anything not regular, or a failed realpath leaves the path as
        // given.
        return path;
    }

    void log (const juce::String& message)
    {
        juce::Logger::writeToLog (message);
    }

} // namespace

// The file is examined and opened at once; open leaves the outcome untouched when no file exists
// at the path.
UserFileStream::UserFileStream (const juce::File& file, size_t maximum)
    : maximumBytes (maximum)
{
    open (file);
}

void UserFileStream::open (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat status {};
    if (::stat (path.toRawUTF8(), &status) != 0)
    {
        // Saved before lstat can overwrite errno.
        const auto error = errno;
        struct stat linkStatus {};
        // stat failed but the path is a link: it dangles or leads somewhere unreadable, which is
        // refused rather than treated as absent.
        if (::lstat (path.toRawUTF8(), &linkStatus) == 0 && S_ISLNK (linkStatus.st_mode))
            return refuse ("it is a link to nothing that can be read (" + describeErrno (error) + ")");
        // ENOENT and ENOTDIR mean nothing is there, which is not an error.
        if (error != ENOENT && error != ENOTDIR)
            refuse ("it cannot be examined (" + describeErrno (error) + ")");
        return;
    }
    if (! S_ISREG (status.st_mode))
        return refuse ("it is " + describeKind (status.st_mode) + ", not a regular file");
    // Checked before opening, so an oversized file is refused unread; read checks again in case
    // the file grows.
    if (static_cast<juce::uint64> (status.st_size) > maximumBytes)
        return refuse (capText (maximumBytes));

    // Non-blocking, in case a pipe took the file's place since it was examined.
    descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return refuse ("it cannot be opened (" + describeErrno (errno) + ")");
    // fstat checks what was actually opened, not what the path named when stat ran.
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        return refuse ("it is not a regular file");

    outcome = UserFileContents::Outcome::read;
}

UserFileStream::~UserFileStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

// The descriptor is closed and set to -1, so the destructor does not close it again and the
// outcome check stops every later read and seek.
void UserFileStream::refuse (juce::String why)
{
    outcome = UserFileContents::Outcome::refused;
    reason = std::move (why);
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
}

// Returns the bytes read, 0 at end of file or when absent, and -1 once refused; a refusal during
// reading closes the file, so every later call returns -1.
long UserFileStream::read (void* buffer, size_t size)
{
    if (outcome != UserFileContents::Outcome::read)
        return outcome == UserFileContents::Outcome::absent ? 0 : -1;

    for (;;)
    {
        const auto got = ::read (descriptor, buffer, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            refuse ("it cannot be read (" + describeErrno (errno) + ")");
            return -1;
        }

        // A file that grew since it was examined is caught once a byte past the cap is read.
        position += static_cast<std::uint64_t> (got);
        // With a cap of 100 and a 16384-byte buffer, a 100-byte file reads 100 and then 0; grown
        // to 101 bytes, position reaches 101 and the read is refused.
        if (position > maximumBytes)
        {
            refuse (capText (maximumBytes));
            return -1;
        }
        return static_cast<long> (got);
    }
}

// Refused past the cap or when lseek lands elsewhere; position is set too, so read's cap check
// counts from the new place.
bool UserFileStream::seek (std::uint64_t target)
{
    if (outcome != UserFileContents::Outcome::read || target > maximumBytes
        || ::lseek (descriptor, static_cast<off_t> (target), SEEK_SET) != static_cast<off_t> (target))
        return false;
    position = target;
    return true;
}

// Collects the whole file in memory; an absent file gives default contents, and a refusal at open
// or mid-read gives a refusal with the stream's reason.
UserFileContents readUserFile (const juce::File& file, size_t maximumBytes)
{
    UserFileStream stream (file, maximumBytes);
    if (stream.getOutcome() != UserFileContents::Outcome::read)
        return stream.getOutcome() == UserFileContents::Outcome::absent ? UserFileContents {}
                                                                         : refusal (stream.getReason());

    juce::MemoryOutputStream bytes;
    char buffer[16384];
    for (;;)
    {
        const auto got = stream.read (buffer, sizeof (buffer));
        if (got < 0)
            return refusal (stream.getReason());
        if (got == 0)
            break;
        bytes.write (buffer, static_cast<size_t> (got));
    }

    UserFileContents contents;
    contents.outcome = UserFileContents::Outcome::read;
    contents.bytes = bytes.getMemoryBlock();
    return contents;
}

// A leading byte-order mark is dropped and text ends at the first zero byte; if the fast path
// fails, every byte that does not start a well-formed character becomes U+FFFD.
juce::String textFromUserBytes (const juce::MemoryBlock& bytes)
{
    const auto* first = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size == 0)
        return {};
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (first))
    {
        first += 3;
        size -= 3;
    }

    // Stops at a zero byte, as every parser of ours would. The framework takes a character in more bytes
    // than it needs (an overlong form) for valid, and writes it back in fewer: such text is repaired too.
    const auto length = ::strnlen (first, size);
    // Fast path: the decoded string must re-encode to the same byte count, so a two-byte overlong
    // form such as C0 AF, decoding to the one-byte '/', sends the text to the slow path.
    if (juce::CharPointer_UTF8::isValidString (first, static_cast<int> (length)))
        if (auto text = juce::String::fromUTF8 (first, static_cast<int> (length)); text.getNumBytesAsUTF8() == length)
            return text;

    juce::MemoryOutputStream whole;
    const auto* end = first + length;
    for (const auto* p = first; p < end;)
    {
        const auto lead = static_cast<unsigned char> (*p);
        // Counts the bytes after the lead byte from its high bits: 0xxxxxxx none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three; a continuation byte or F8 and above as lead gives -1.
        int extra = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : -1;
        // p + extra < end keeps the whole sequence inside the text.
        bool valid = extra >= 0 && p + extra < end;
        for (int i = 1; valid && i <= extra; ++i)
            valid = (static_cast<unsigned char> (p[i]) & 0xc0) == 0x80;
        if (valid && juce::CharPointer_UTF8::isValidString (p, extra + 1))
        {
            const auto c = juce::CharPointer_UTF8 (p).getAndAdvance();
            // Rejects zero, values above U+10FFFF, and overlong forms whose value needs fewer
            // bytes than were used.
            if (c != 0 && c <= 0x10ffff &&
                juce::CharPointer_UTF8::getBytesRequiredFor (c) == static_cast<size_t> (extra + 1))
            {
                whole.appendUTF8Char (c);
                p += extra + 1;
                continue;
            }
        }
        // Only one byte is consumed, so the following bytes are tried as leads of their own: C0 AF
        // becomes two U+FFFD.
        whole.appendUTF8Char (0xfffd);
        ++p;
    }
    return juce::String::fromUTF8 (static_cast<const char*> (whole.getData()), static_cast<int> (whole.getDataSize()));
}

// The target ends up with either its old bytes or all the new ones: a fresh hidden file beside it
// is written, synced and renamed over it. Messages name the path as given.
juce::Result writeFileAtomically (const juce::File& file, const void* data, size_t size)
{
    const auto target = writeTarget (file.getFullPathName());
    const auto targetFile = juce::File (target);
    const auto folder = targetFile.getParentDirectory();
    const auto failure = [&file] (const juce::String& cause)
    { return juce::Result::fail ("Could not write " + file.getFullPathName() + ": " + cause); };

    // Keeps the mode of the file it replaces; a new file gets the usual mode less the umask.
    mode_t mode = 0666;
    struct stat existing {};
    if (::stat (target.toRawUTF8(), &existing) == 0)
    {
        if (S_ISDIR (existing.st_mode))
            return failure ("a folder is in its place");
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
        if (S_ISREG (existing.st_mode))
            mode = existing.st_mode & 07777;

        // The rename would replace a file the user made read-only; respect it.
        if (S_ISREG (existing.st_mode) && ::faccessat (AT_FDCWD, target.toRawUTF8(), W_OK, AT_EACCESS) != 0)
            return failure ("it is read-only (" + describeErrno (errno) + ")");
    }

    int descriptor = -1;
    juce::String temporary;
    // Up to 100 random names are tried; EEXIST means the name is taken, and any other error ends
    // the write at once.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporary = folder.getChildFile ("." + targetFile.getFileName() + temporaryInfix + randomSuffix()).getFullPathName();
        // O_CREAT with O_EXCL fails if anything, a link included, already has the name, so only a
        // newly created file is opened.
        descriptor = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (descriptor < 0 && errno != EEXIST)
            return failure (describeErrno (errno));
    }
    if (descriptor < 0)
        return failure ("no free temporary name");

    int error = 0;
    bool ok = writeAll (descriptor, static_cast<const char*> (data), size, error);
    // open applies the umask to mode, so a mode kept from the replaced file is set exactly with
    // fchmod; the default 0666 is left to the umask.
    if (ok && mode != 0666 && ::fchmod (descriptor, mode) != 0)
        ok = false, error = errno;
    // The bytes reach the disk before the rename makes the target name point at them.
    if (ok && ::fsync (descriptor) != 0)
        ok = false, error = errno;
    // Closed on every path; a close error counts only when nothing failed earlier, so the first
    // error is the one reported.
    if (::close (descriptor) != 0 && ok)
        ok = false, error = errno;
    if (ok && ::rename (temporary.toRawUTF8(), target.toRawUTF8()) != 0)
        ok = false, error = errno;

    // On any failure, the rename included, the temporary is removed and the target is not
    // replaced.
    if (! ok)
    {
        ::unlink (temporary.toRawUTF8());
        return failure (describeErrno (error));
    }

    // The rename itself reaches the disk with the folder.
    if (const int folderDescriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folderDescriptor >= 0)
    {
        ::fsync (folderDescriptor);
        ::close (folderDescriptor);
    }
    return juce::Result::ok();
}

juce::Result writeFileAtomically (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return writeFileAtomically (file, bytes.getData(), bytes.getSize());
}

juce::Result writeFileAtomically (const juce::File& file, const juce::String& text)
{
    // getNumBytesAsUTF8 leaves out the terminating zero, so it is not written.
    return writeFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Renames the file to the first free name of file.unreadable, file.unreadable-2 and so on up to
// -999, and reports it in keptAs; keptAs stays empty when nothing was moved.
juce::Result keepRefusedFileAside (const juce::File& file, juce::File& keptAs)
{
    const auto path = file.getFullPathName();
    keptAs = juce::File();

    // Gone since it was read: nothing left to keep.
    struct stat existing {};
    if (::lstat (path.toRawUTF8(), &existing) != 0 && errno == ENOENT)
        return juce::Result::ok();
    // lstat also finds a link at a candidate name, even a dangling one, so that name counts as
    // taken.
    for (int number = 1; number < 1000; ++number)
    {
        const auto candidate = path + ".unreadable" + (number == 1 ? juce::String() : "-" + juce::String (number));
        struct stat status {};
        if (::lstat (candidate.toRawUTF8(), &status) == 0)
            continue;
        if (::rename (path.toRawUTF8(), candidate.toRawUTF8()) != 0)
            return juce::Result::fail ("Could not keep " + path + " aside as " + candidate + ": " + describeErrno (errno));
        keptAs = juce::File (candidate);
        return juce::Result::ok();
    }
    return juce::Result::fail ("Could not keep " + path + " aside: every name for it is taken");
}

// Removes temporaries of every target in the folder and returns how many were removed.
int removeStaleTemporaryFiles (const juce::File& folder)
{
    return removeTemporaries (folder, nullptr);
}

// Needs a leading dot, the last infix at index 2 or later, and exactly six letters or digits after
// it: ".a.writing-Ab3xYz" passes, while ".writing-Ab3xYz" fails with its infix at 0.
bool isTemporaryFileName (const juce::String& name)
{
    const auto infix = name.lastIndexOf (temporaryInfix);
    if (! name.startsWithChar ('.') || infix < 2)
        return false;
    const auto suffix = name.substring (infix + static_cast<int> (std::strlen (temporaryInfix)));
    return suffix.length() == temporarySuffixLength
           && suffix.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

SafeFile::SafeFile (juce::File fileToUse, size_t maximum)
    : file (std::move (fileToUse)), maximumBytes (maximum)
{
}

// Each read resets the refusal flags from its own result, so a later write acts on the latest read
// only.
UserFileContents SafeFile::read()
{
    // Done only on the first read, and only for temporaries of this file's name; temporaries of
    // other names in the folder are kept.
    if (! staleTemporariesRemoved)
    {
        staleTemporariesRemoved = true;
        const auto name = file.getFileName();
        removeTemporaries (file.getParentDirectory(), &name);
    }

    auto contents = readUserFile (file, maximumBytes);
    refusedContent = false;
    refusedFileIsEmpty = false;
    if (contents.wasRefused())
    {
        refusedContent = true;
        log ("Settings file " + file.getFullPathName() + " ignored: " + contents.reason);
    }
    else if (contents.wasRead())
    {
        // An empty file still fails in readXml and is marked refused, but holds nothing to keep
        // aside.
        refusedFileIsEmpty = contents.bytes.isEmpty();
    }
    return contents;
}

// Returns null for an absent or refused file or for text that fails the XML checks; a parse
// failure marks the file refused, so the next write keeps it aside.
std::unique_ptr<juce::XmlElement> SafeFile::readXml()
{
    const auto contents = read();
    if (! contents.wasRead())
        return nullptr;

    juce::String reason;
    auto element = parseUserXml (textFromUserBytes (contents.bytes), reason);
    if (element == nullptr)
        markRefused (reason);
    return element;
}

void SafeFile::markRefused (const juce::String& reason)
{
    // Logged only once: a file refused in read was already logged there.
    if (! refusedContent)
        log ("Settings file " + file.getFullPathName() + " ignored: " + reason);
    refusedContent = true;
}

juce::Result SafeFile::write (const juce::MemoryBlock& bytes)
{
    return write (bytes.getData(), bytes.getSize());
}

juce::Result SafeFile::write (const juce::String& text)
{
    return write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result SafeFile::write (const void* data, size_t size)
{
    // An empty file holds nothing to keep; anything else the user had is moved aside, never rewritten.
    if (refusedContent && ! refusedFileIsEmpty)
    {
        juce::File keptAs;
        // If the move fails, nothing is written, so the refused file is never overwritten.
        if (const auto kept = keepRefusedFileAside (file, keptAs); kept.failed())
        {
            log ("ERROR: " + kept.getErrorMessage());
            return kept;
        }
        // keptAs is empty when the file was already gone, and nothing is logged then.
        if (keptAs != juce::File())
            log ("Settings file " + file.getFullPathName() + " kept as " + keptAs.getFullPathName());
    }
    // Cleared even if the write below fails: the refused file has already been moved or was gone.
    refusedContent = false;
    refusedFileIsEmpty = false;

    auto result = writeFileAtomically (file, data, size);
    if (result.failed())
        log ("ERROR: " + result.getErrorMessage());
    return result;
}

} // namespace trelvane
