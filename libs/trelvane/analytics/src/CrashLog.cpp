#include <trelvane/analytics/CrashLog.h>
#include <trelvane/analytics/Metrics.h>

#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>
#include <trelvane/SettingsDirectory.h>

#include <juce_analytics/juce_analytics.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace trelvane::analytics
{

const juce::Time detail::startTime = juce::Time::getCurrentTime();

namespace
{

    constexpr auto unknownSignalName = "Unknown error type";
    constexpr auto temporaryCrashLogName = "crash-log.json.partial";
    constexpr auto unreadableCrashLogName = "crash-log.unreadable.json";

    // Far above what the writer produces (128 frames of text and the metrics); anything bigger is
    // not a crash log of ours.
    constexpr juce::int64 maximumCrashLogBytes = 1024 * 1024;
    // How much of it the application log gets.
    constexpr int loggedCrashLogCharacters = 16 * 1024;
    constexpr int maximumFrames = 128;

    juce::String describeSignal (int signalNumber)
    {
        const auto* description = ::strsignal (signalNumber);
        return description != nullptr ? juce::String::fromUTF8 (description) : juce::String (unknownSignalName);
    }

    /** The text of one JSON string value without its quotes, escaped as the framework escapes it. */
    std::string escapedText (const juce::String& text)
    {
        const auto quoted = juce::JSON::toString (juce::var (text));
        return quoted.substring (1, quoted.length() - 1).toStdString();
    }

    /** Everything writeCrashLog writes but the backtrace and the running time, as bytes. Made on
        the message thread and never changed or freed afterwards, so that a handler may read it
        while another is being made. */
    struct PreparedCrashLog
    {
        std::string path;
        std::string temporaryPath; // written first, then renamed over path
        std::string head; // up to the opening quote of "_name"
        std::vector<std::string> names; // escaped, by signal number
        std::string afterName; // up to the opening quote of "_error"
        std::string afterError; // up to the value of "_run"
        std::string tail;
        juce::int64 startMilliseconds = 0;
    };

    std::mutex preparedMutex; // orders preparations; never taken by the handler
    std::vector<std::unique_ptr<PreparedCrashLog>> preparations;
    std::atomic<const PreparedCrashLog*> prepared { nullptr };

    std::unique_ptr<PreparedCrashLog> makePreparedCrashLog()
    {
        // Markers in place of what only the crash knows; the last occurrence of each is the real one,
        // since nothing but fixed text follows them.
        const juce::String nameMarker { "@@crash-log-name@@" };
        const juce::String errorMarker { "@@crash-log-error@@" };
        const juce::int64 runMarker = 7'314'159'265'358'979LL;

        auto crashLog = metrics::getCrashMetricsAsJson();
        crashLog.withAttribute ("_name", nameMarker)
            .withAttribute ("_nonFatal", false)
            .withAttribute ("_error", errorMarker)
            .withAttribute ("_run", runMarker);

        // The line ends as JsonDocument::write leaves them.
        const auto text = trelvane::JsonDocument (crashLog)
                              .toString (false)
                              .replace ("\r\n", "\n")
                              .replace ("\n", "\r\n")
                              .toStdString();

        const auto runText = std::to_string (runMarker);
        const auto namePosition = text.rfind (nameMarker.toStdString());
        const auto errorPosition = text.rfind (errorMarker.toStdString());
        const auto runPosition = text.rfind (runText);
        if (runPosition == std::string::npos || ! (namePosition < errorPosition && errorPosition < runPosition))
        {
            juce::Logger::writeToLog ("Crash log not prepared: its text has no room for the crash's own members");
            return nullptr;
        }

        auto result = std::make_unique<PreparedCrashLog>();
        result->path = getCrashLogFile().getFullPathName().toStdString();
        result->temporaryPath = getCrashLogFile().getSiblingFile (temporaryCrashLogName).getFullPathName().toStdString();
        result->head = text.substr (0, namePosition);
        const auto afterNameStart = namePosition + static_cast<size_t> (nameMarker.length());
        result->afterName = text.substr (afterNameStart, errorPosition - afterNameStart);
        const auto afterErrorStart = errorPosition + static_cast<size_t> (errorMarker.length());
        result->afterError = text.substr (afterErrorStart, runPosition - afterErrorStart);
        result->tail = text.substr (runPosition + runText.size());

        for (int signalNumber = 0; signalNumber < NSIG; ++signalNumber)
            result->names.push_back (escapedText (describeSignal (signalNumber)));

        result->startMilliseconds = detail::startTime.toMilliseconds();
        return result;
    }

    //==============================================================================
    // From here to the end of the namespace: only what a signal handler may do.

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
        void* frames[maximumFrames];
        const auto numFrames = ::backtrace (frames, maximumFrames);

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

    juce::int64 currentTimeMilliseconds()
    {
        timespec now {};
        ::clock_gettime (CLOCK_REALTIME, &now);
        return static_cast<juce::int64> (now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    }

    int signalNumberOf (void* crashHandlerData)
    {
        return static_cast<int> (reinterpret_cast<juce::pointer_sized_int> (crashHandlerData));
    }

} // namespace

void detail::writeCrashLog (int signalNumber, juce::int64 millisecondsSinceStart)
{
    const auto* crashLog = prepared.load (std::memory_order_acquire);

    if (crashLog == nullptr)
        return;

    const auto savedErrno = errno;

    // Into a file of its own, then renamed over the earlier log: a crash or a full disk on the way
    // leaves the earlier, complete log in place.
    const auto file = ::open (crashLog->temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (file >= 0)
    {
        bool complete = false;

        {
            SignalSafeWriter writer (file);
            writer.write (crashLog->head);

            if (signalNumber >= 0 && static_cast<size_t> (signalNumber) < crashLog->names.size())
                writer.write (crashLog->names[static_cast<size_t> (signalNumber)]);
            else
                writer.writeLiteral (unknownSignalName);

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
    const auto* crashLog = prepared.load (std::memory_order_acquire);

    if (crashLog == nullptr)
        return;

    detail::writeCrashLog (signalNumberOf (crashHandlerData), currentTimeMilliseconds() - crashLog->startMilliseconds);
}

void handleCrash (void* crashHandlerData)
{
    writeCrashLog (crashHandlerData);

    // The framework would end the process with SIGKILL once this returns; ending it by the signal
    // itself tells the parent, the shell or a core dump what really happened.
    const auto signalNumber = signalNumberOf (crashHandlerData);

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

//==============================================================================
juce::File getCrashLogFile()
{
    return trelvane::getUserSettingsDirectory().getChildFile ("Analytics").getChildFile ("crash-log.json");
}

void prepareCrashLog()
{
    // The first backtrace loads the unwinder, which allocates: better here than in the handler.
    void* frames[maximumFrames];
    ::backtrace (frames, maximumFrames);

    auto crashLog = makePreparedCrashLog();

    if (crashLog == nullptr)
        return;

    const std::lock_guard lock (preparedMutex);
    prepared.store (crashLog.get(), std::memory_order_release);
    preparations.push_back (std::move (crashLog));
}

void installCrashHandler()
{
    prepareCrashLog();
    juce::SystemStats::setApplicationCrashHandler (handleCrash);
}

void handOverCrashLog (const juce::File& file, const juce::Array<CrashLogReceiver*>& receivers)
{
    // Read as every settings file is: a pipe or a device in its place is refused, never waited on.
    const auto contents = trelvane::readUserFile (file, static_cast<size_t> (maximumCrashLogBytes));

    if (contents.outcome == trelvane::UserFileContents::Outcome::absent)
        return;

    trelvane::JsonDocument document;
    juce::String text;

    if (contents.outcome == trelvane::UserFileContents::Outcome::read)
    {
        text = trelvane::textFromUserBytes (contents.bytes);
        document.parse (text);
    }

    if (! document.parsedCorrectly())
    {
        // Set aside (replacing one set aside earlier), so that it is reported once, not at every start.
        juce::Logger::writeToLog ("Failed to parse crash log properly... ");
        const auto aside = file.getSiblingFile (unreadableCrashLogName);
        aside.deleteFile();

        if (! file.moveFileTo (aside))
            file.deleteFile();

        return;
    }

    juce::Logger::writeToLog ("Last run crashed, uploading crash log: ");
    juce::Logger::writeToLog (text.length() > loggedCrashLogCharacters
                                  ? text.substring (0, loggedCrashLogCharacters) + " ... (cut)"
                                  : text);

    bool kept = false;

    for (auto* receiver : receivers)
    {
        receiver->addCrashEvent (document.getDocumentElement());
        kept = receiver->keepsCrashLogFile (file) || kept;
    }

    if (! kept)
        file.deleteFile();
}

void handOverCrashLog (const juce::File& file)
{
    juce::Array<CrashLogReceiver*> receivers;

    for (auto* destination : juce::Analytics::getInstance()->getDestinations())
        if (auto* receiver = dynamic_cast<CrashLogReceiver*> (destination))
            receivers.add (receiver);

    handOverCrashLog (file, receivers);
}

} // namespace trelvane::analytics

juce::String trelvane::parseCrashHandlerData (void* crashHandlerData)
{
    return analytics::describeSignal (analytics::signalNumberOf (crashHandlerData));
}
