// Everything in this file runs inside a signal handler, on whichever thread died, while other threads
// may still run and may hold any lock (the allocator's among them). So it makes only async-signal-safe
// system calls, uses fixed buffers on the stack and reads only what prepareCrashLog made beforehand:
// no allocation, no locks, no standard streams, nothing of the framework. Keep it that way. The one
// exception is the C library's backtrace(), which is safe here only because prepareCrashLog makes its
// first call (the one that loads the unwinder and allocates) beforehand.
#include <trelvane/analytics/CrashLog.h>
#include <trelvane/analytics/ReadMark.h>

#include "PreparedCrashLog.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace trelvane::analytics
{

namespace
{
    /** Collects bytes in a fixed buffer and writes them to the file descriptor whenever it fills. */
    class SignalSafeWriter
    {
    public:
        explicit SignalSafeWriter (int fileToUse)
            : file (fileToUse)
        {
        }

        ~SignalSafeWriter() { flush(); }

        SignalSafeWriter (const SignalSafeWriter&) = delete;
        SignalSafeWriter& operator= (const SignalSafeWriter&) = delete;

        void write (const char* data, size_t size)
        {
            for (size_t i = 0; i < size; ++i)
                put (data[i]);
        }

        void write (const std::string& text) { write (text.data(), text.size()); }

        void writeLiteral (const char* text) { write (text, std::strlen (text)); }

        /** As the framework escapes a JSON text; a byte outside ASCII stands for itself. */
        void writeEscaped (const char* data, size_t size)
        {
            static constexpr char hexDigits[] = "0123456789abcdef";

            for (size_t i = 0; i < size; ++i)
            {
                const auto c = static_cast<unsigned char> (data[i]);

                switch (c)
                {
                case '"':
                    writeLiteral ("\\\"");
                    break;
                case '\\':
                    writeLiteral ("\\\\");
                    break;
                case '\a':
                    writeLiteral ("\\a");
                    break;
                case '\b':
                    writeLiteral ("\\b");
                    break;
                case '\f':
                    writeLiteral ("\\f");
                    break;
                case '\t':
                    writeLiteral ("\\t");
                    break;
                case '\r':
                    writeLiteral ("\\r");
                    break;
                case '\n':
                    writeLiteral ("\\n");
                    break;
                default:
                    if (c >= 32 && c != 127)
                    {
                        put (static_cast<char> (c));
                    }
                    else
                    {
                        writeLiteral ("\\u00");
                        put (hexDigits[c >> 4]);
                        put (hexDigits[c & 15]);
                    }
                    break;
                }
            }
        }

        void writeNumber (juce::int64 number)
        {
            char digits[24];
            size_t count = 0;
            auto remaining = static_cast<unsigned long long> (number < 0 ? 0 : number);

            do
            {
                digits[count++] = static_cast<char> ('0' + remaining % 10);
                remaining /= 10;
            } while (remaining != 0);

            while (count > 0)
                put (digits[--count]);
        }

        /** False once any write has failed. */
        bool flush()
        {
            size_t written = 0;

            while (written < used)
            {
                const auto result = ::write (file, buffer + written, used - written);

                if (result < 0 && errno == EINTR)
                    continue;

                if (result <= 0)
                {
                    failed = true;
                    break;
                }

                written += static_cast<size_t> (result);
            }

            used = 0;
            return ! failed;
        }

    private:
        void put (char c)
        {
            if (used == sizeof (buffer))
                flush();

            buffer[used++] = c;
        }

        int file;
        char buffer[4096];
        size_t used = 0;
        bool failed = false;
    };

    /** Reads what is waiting in the pipe, without blocking, into the writer as escaped text, dropping
        line ends. */
    void copyFrameText (int pipeReadEnd, SignalSafeWriter& writer)
    {
        char chunk[512];

        for (;;)
        {
            const auto count = ::read (pipeReadEnd, chunk, sizeof (chunk));

            if (count < 0 && errno == EINTR)
                continue;

            if (count <= 0)
                return;

            for (ssize_t i = 0; i < count; ++i)
                if (chunk[i] != '\n')
                    writer.writeEscaped (chunk + i, 1);
        }
    }

    /** The framework's backtrace text: one symbolised frame per line, each line ending in CR LF.
        The frames are symbolised into a pipe one at a time, so that the pipe never fills. */
    void writeBacktrace (SignalSafeWriter& writer)
    {
        void* frames[crashlog::maximumFrames];
        const auto numFrames = ::backtrace (frames, crashlog::maximumFrames);

        int ends[2];
        const bool havePipe = ::pipe (ends) == 0;

        if (havePipe)
        {
            ::fcntl (ends[0], F_SETFL, O_NONBLOCK);
            ::fcntl (ends[1], F_SETFL, O_NONBLOCK);
        }

        for (int i = 0; i < numFrames; ++i)
        {
            if (havePipe)
            {
                ::backtrace_symbols_fd (frames + i, 1, ends[1]);
                copyFrameText (ends[0], writer);
            }
            else
            {
                // Without a pipe the addresses alone, as the symbolised text ends.
                static constexpr char hexDigits[] = "0123456789abcdef";
                auto address = reinterpret_cast<std::uintptr_t> (frames[i]);
                char digits[2 * sizeof (address)];
                size_t count = 0;

                do
                {
                    digits[count++] = hexDigits[address & 15];
                    address >>= 4;
                } while (address != 0);

                writer.writeLiteral ("[0x");
                while (count > 0)
                    writer.write (&digits[--count], 1);
                writer.writeLiteral ("]");
            }

            writer.writeEscaped ("\r\n", 2);
        }

        if (havePipe)
        {
            ::close (ends[0]);
            ::close (ends[1]);
        }
    }

    /** A new, empty file at the path, or -1. Whatever was there goes first, a link itself rather
        than its target, and a pipe without being opened; the file is then created only if nothing
        took the name meanwhile, so the log is never written through a link nor waits on a reader.
        A folder there cannot be removed by any call allowed here: it stays, and nothing is written. */
    int createTemporaryFile (const char* path)
    {
        if (::unlink (path) != 0 && errno != ENOENT)
            return -1;

        int file = -1;
        do
        {
            file = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        } while (file < 0 && errno == EINTR);

        return file;
    }

    juce::int64 currentTimeMilliseconds()
    {
        timespec now {};
        ::clock_gettime (CLOCK_REALTIME, &now);
        return static_cast<juce::int64> (now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    }
} // namespace

void detail::writeCrashLog (int signalNumber, juce::int64 millisecondsSinceStart)
{
    const auto* crashLog = crashlog::prepared.load (std::memory_order_acquire);

    if (crashLog == nullptr)
        return;

    const auto savedErrno = errno;

    // Into a file of its own, then renamed over the earlier log: a crash or a full disk on the way
    // leaves the earlier, complete log in place.
    const auto file = createTemporaryFile (crashLog->temporaryPath.c_str());

    if (file >= 0)
    {
        bool complete = false;

        {
            SignalSafeWriter writer (file);
            writer.write (crashLog->head);

            if (signalNumber >= 0 && static_cast<size_t> (signalNumber) < crashLog->names.size())
                writer.write (crashLog->names[static_cast<size_t> (signalNumber)]);
            else
                writer.writeLiteral (crashlog::unknownSignalName);

            writer.write (crashLog->afterName);
            writeBacktrace (writer);
            writer.write (crashLog->afterError);
            writer.writeNumber (millisecondsSinceStart / 1000);
            writer.write (crashLog->tail);
            complete = writer.flush();
        }

        complete = ::fsync (file) == 0 && complete;
        complete = ::close (file) == 0 && complete;

        if (complete)
            ::rename (crashLog->temporaryPath.c_str(), crashLog->path.c_str());
        else
            ::unlink (crashLog->temporaryPath.c_str());
    }

    errno = savedErrno;
}

void writeCrashLog (void* crashHandlerData)
{
    // First, and whether or not a log can be written: the next start must not read again what this
    // run may have crashed on.
    markCrashDuringReads();

    const auto* crashLog = crashlog::prepared.load (std::memory_order_acquire);

    if (crashLog == nullptr)
        return;

    detail::writeCrashLog (crashlog::signalNumberOf (crashHandlerData), currentTimeMilliseconds() - crashLog->startMilliseconds);
}

void handleCrash (void* crashHandlerData)
{
    writeCrashLog (crashHandlerData);

    // The framework would end the process with SIGKILL once this returns; ending it by the signal
    // itself tells the parent, the shell or a core dump what really happened.
    const auto signalNumber = crashlog::signalNumberOf (crashHandlerData);

    if (signalNumber <= 0 || signalNumber >= NSIG)
        return;

    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset (&defaultAction.sa_mask);
    ::sigaction (signalNumber, &defaultAction, nullptr);

    sigset_t signals;
    ::sigemptyset (&signals);
    ::sigaddset (&signals, signalNumber);
    ::pthread_sigmask (SIG_UNBLOCK, &signals, nullptr);
    ::raise (signalNumber);
}

} // namespace trelvane::analytics
