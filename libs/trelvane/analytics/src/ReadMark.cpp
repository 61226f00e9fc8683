#include "trelvane/analytics/ReadMark.h"

#include <trelvane/SafeFile.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::analytics
{

namespace
{
    constexpr auto readingSuffix = ".reading";
    constexpr auto crashedSuffix = ".crashed";

    // A run that ended this many times in a row while reading the file without a crash the handler
    // saw is taken to have crashed: a kill during a read under a second twice running is far less
    // likely than a crash that left no word.
    constexpr int unfinishedReadsTakenAsACrash = 2;

    /** The two paths of one file's marks, as the crash handler needs them. Never changed or freed once
        made, so that a handler may read them while another read prepares its own. */
    struct PreparedMark
    {
        std::string reading;
        std::string crashed;
    };

    std::mutex preparedLock; // orders preparations; never taken by the handler
    std::vector<std::unique_ptr<const PreparedMark>> preparedMarks;

    // The reads in progress, one slot each; the handler renames every mark it finds here. A read that
    // finds no free slot goes unmarked.
    std::array<std::atomic<const PreparedMark*>, 4> readsInProgress {};
    static_assert (std::atomic<const PreparedMark*>::is_always_lock_free);

    const PreparedMark& prepare (const juce::File& file)
    {
        const auto reading = (file.getFullPathName() + readingSuffix).toStdString();

        const std::lock_guard guard (preparedLock);

        for (const auto& mark : preparedMarks)
            if (mark->reading == reading)
                return *mark;

        preparedMarks.push_back (std::make_unique<const PreparedMark> (
            PreparedMark { reading, (file.getFullPathName() + crashedSuffix).toStdString() }));
        return *preparedMarks.back();
    }

    bool isPresent (const std::string& path)
    {
        struct stat status {};
        return ::lstat (path.c_str(), &status) == 0;
    }

    /** How many runs in a row ended while reading: what the mark says, 1 for a mark whose count was
        cut short, 0 without one. Anything but a regular file there is no mark of ours. */
    int unfinishedReads (const std::string& path)
    {
        const auto file = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (file < 0)
            return 0;

        struct stat status {};
        char text[8] {};
        ssize_t length = -1;

        if (::fstat (file, &status) == 0 && S_ISREG (status.st_mode))
            length = ::read (file, text, sizeof (text) - 1);

        ::close (file);

        if (length < 0)
            return 0;

        const auto count = std::atoi (text);
        return count > 0 ? count : 1;
    }

    /** Writes the mark with its count; false when there is none now. Whatever is at its name goes
        first; a folder there stays, and the read goes unmarked. */
    bool writeMark (const std::string& path, int count)
    {
        if (::unlink (path.c_str()) != 0 && errno != ENOENT)
            return false;

        const auto file =
            ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);

        if (file < 0)
            return false;

        // Not synced: a crash of the process leaves the system's copy, and a mark cut short by a
        // power cut still counts as one unfinished read.
        const auto text = std::to_string (count);
        const auto written = ::write (file, text.data(), text.size());
        ::close (file);

        if (written != static_cast<ssize_t> (text.size()))
        {
            ::unlink (path.c_str());
            return false;
        }

        return true;
    }

    /** The read's place in readsInProgress, given up and the mark removed when it ends. */
    class MarkedRead
    {
    public:
        MarkedRead (const PreparedMark& markToUse, int unfinished)
            : mark (markToUse)
        {
            for (auto& candidate : readsInProgress)
            {
                const PreparedMark* none = nullptr;

                if (candidate.compare_exchange_strong (none, &mark, std::memory_order_acq_rel))
                {
                    slot = &candidate;
                    break;
                }
            }

            // Published before it exists: a crash in between finds nothing to rename, as a crash before
            // the read would.
            if (slot != nullptr && ! writeMark (mark.reading, unfinished + 1))
                release();
        }

        ~MarkedRead()
        {
            if (slot == nullptr)
                return;

            release();
            ::unlink (mark.reading.c_str());
        }

        MarkedRead (const MarkedRead&) = delete;
        MarkedRead& operator= (const MarkedRead&) = delete;

    private:
        void release()
        {
            slot->store (nullptr, std::memory_order_release);
            slot = nullptr;
        }

        const PreparedMark& mark;
        std::atomic<const PreparedMark*>* slot = nullptr;
    };

    /** Keeps the file aside for the reason given; false when it is still there. */
    bool keepAside (const juce::File& file, const juce::String& reason)
    {
        juce::File keptAs;

        if (const auto kept = trelvane::keepRefusedFileAside (file, keptAs); kept.failed())
        {
            juce::Logger::writeToLog ("ERROR: " + kept.getErrorMessage() + " (" + reason + "); not read");
            return false;
        }

        if (keptAs != juce::File())
            juce::Logger::writeToLog ("Analytics file " + file.getFullPathName() + " kept as " +
                                      keptAs.getFullPathName() + ": " + reason + "; starting without it");

        return true;
    }
} // namespace

juce::File getReadMark (const juce::File& file)
{
    return juce::File (file.getFullPathName() + readingSuffix);
}

bool readMarked (const juce::File& file, const std::function<void()>& read)
{
    const auto& mark = prepare (file);
    const auto crashed = isPresent (mark.crashed);
    const auto unfinished = unfinishedReads (mark.reading);

    if (crashed || unfinished >= unfinishedReadsTakenAsACrash)
    {
        const auto reason = crashed ? juce::String ("the last run crashed while reading it")
                                    : "the last " + juce::String (unfinished) + " runs ended while reading it";

        if (! keepAside (file, reason))
            return false;

        ::unlink (mark.crashed.c_str());
        ::unlink (mark.reading.c_str());
        return false;
    }

    if (! file.existsAsFile())
    {
        // Nothing to read, so nothing to lose: a mark left by a file removed since goes too.
        ::unlink (mark.reading.c_str());
        read();
        return true;
    }

    const MarkedRead marked (mark, unfinished);
    read();
    return true;
}

//==============================================================================
// Runs inside a signal handler: atomic loads and rename() only.
void markCrashDuringReads() noexcept
{
    const auto savedErrno = errno;

    for (const auto& slot : readsInProgress)
        if (const auto* mark = slot.load (std::memory_order_acquire))
            ::rename (mark->reading.c_str(), mark->crashed.c_str());

    errno = savedErrno;
}

} // namespace trelvane::analytics
