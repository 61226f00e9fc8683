#include <trelvane/analytics/CrashLog.h>
#include <trelvane/analytics/Metrics.h>

#include "PreparedCrashLog.h"

#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>
#include <trelvane/SettingsDirectory.h>

#include <juce_analytics/juce_analytics.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <execinfo.h>
#include <sys/stat.h>

// The crash log's preparation and its reading back at the next start. What the signal handler runs
// lives in CrashLogSignalHandler.cpp.
namespace trelvane::analytics
{

const juce::Time detail::startTime = juce::Time::getCurrentTime();

std::atomic<const crashlog::PreparedCrashLog*> crashlog::prepared { nullptr };

namespace
{
    using crashlog::PreparedCrashLog;

    constexpr auto unreadableCrashLogName = "crash-log.unreadable.json";

    // Far above what the writer produces (128 frames of text and the metrics); anything bigger is
    // not a crash log of ours.
    constexpr juce::int64 maximumCrashLogBytes = 1024 * 1024;
    // How much of it the application log gets.
    constexpr int loggedCrashLogCharacters = 16 * 1024;

    juce::String describeSignal (int signalNumber)
    {
        const auto* description = ::strsignal (signalNumber);
        return description != nullptr ? juce::String::fromUTF8 (description) : juce::String (crashlog::unknownSignalName);
    }

    /** The text of one JSON string value without its quotes, escaped as the framework escapes it. */
    std::string escapedText (const juce::String& text)
    {
        const auto quoted = juce::JSON::toString (juce::var (text));
        return quoted.substring (1, quoted.length() - 1).toStdString();
    }

    std::mutex preparedMutex; // orders preparations; never taken by the handler
    std::vector<std::unique_ptr<PreparedCrashLog>> preparations;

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
        result->temporaryPath = getCrashLogFile().getSiblingFile (crashlog::temporaryFileName).getFullPathName().toStdString();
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
} // namespace

//==============================================================================
juce::File getCrashLogFile()
{
    return trelvane::getUserSettingsDirectory().getChildFile ("Analytics").getChildFile ("crash-log.json");
}

void prepareCrashLog()
{
    // The first backtrace loads the unwinder, which allocates: better here than in the handler.
    void* frames[crashlog::maximumFrames];
    ::backtrace (frames, crashlog::maximumFrames);

    auto crashLog = makePreparedCrashLog();

    if (crashLog == nullptr)
        return;

    const std::lock_guard lock (preparedMutex);
    crashlog::prepared.store (crashLog.get(), std::memory_order_release);
    preparations.push_back (std::move (crashLog));
}

void installCrashHandler()
{
    prepareCrashLog();
    juce::SystemStats::setApplicationCrashHandler (handleCrash);
}

void removeStaleCrashLogTemporary (const juce::File& analyticsFolder)
{
    const auto temporary = analyticsFolder.getChildFile (crashlog::temporaryFileName);
    const auto path = temporary.getFullPathName();

    struct stat status {};
    if (::lstat (path.toRawUTF8(), &status) != 0)
        return;

    if (! S_ISDIR (status.st_mode))
    {
        if (::unlink (path.toRawUTF8()) == 0)
            juce::Logger::writeToLog ("Removed what an earlier crash left at " + path);
        else
            juce::Logger::writeToLog ("Could not remove " + path + ": " + juce::String (std::strerror (errno)));
        return;
    }

    juce::File keptAs;
    if (const auto kept = trelvane::keepRefusedFileAside (temporary, keptAs); kept.failed())
        juce::Logger::writeToLog (kept.getErrorMessage());
    else if (keptAs != juce::File())
        juce::Logger::writeToLog ("Folder " + path + " kept as " + keptAs.getFullPathName()
                                  + ": the crash log needs its name");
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
    return analytics::describeSignal (analytics::crashlog::signalNumberOf (crashHandlerData));
}
