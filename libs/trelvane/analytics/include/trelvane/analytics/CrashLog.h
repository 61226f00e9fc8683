#pragma once

#include <trelvane/JsonElement.h>

#include <juce_core/juce_core.h>

namespace trelvane::analytics
{

/** Settings folder/"Analytics"/"crash-log.json". Only the path; any thread. */
juce::File getCrashLogFile();

/** Works out, ahead of any crash, everything the crash log holds but the signal, the backtrace and
    the running time: the crash metrics, the file's path, every signal's description and the fixed
    text around them, so that writeCrashLog needs neither the allocator nor the framework. Call it at
    start-up on the message thread, before the crash handler is installed; a later call replaces the
    prepared text (for example after the display changed). The prepared text is kept for the life of
    the process. */
void prepareCrashLog();

/** Prepares the crash log and routes the framework's crash signals to handleCrash. Start-up, message
    thread. */
void installCrashHandler();

/** Marks the reads in progress as crashed (markCrashDuringReads: the next start keeps their files
    aside), then writes crash-log.json for the signal whose number is the pointer's value: the crash
    metrics, then "_name", "_nonFatal", "_error" and "_run", as the indented JSON text with CR LF line
    ends.
    Called from inside a signal handler on whichever thread died: it uses fixed buffers and
    async-signal-safe system calls only, and writes no log when prepareCrashLog has not run. The text goes
    to "crash-log.json.partial" beside it, which is renamed over crash-log.json only once complete and
    synced, so an earlier log survives a failed or interrupted write. Whatever is at that temporary
    name is removed first (a link, not its target; a pipe, without opening it) and the file is then
    created only if the name is still free: the write never blocks and never lands anywhere else. A
    folder at that name stays, and the earlier log with it. */
void writeCrashLog (void* crashHandlerData);

/** Clears the crash log's temporary name in the analytics folder at start: a file, link or pipe left
    there is removed (a link's target is left alone); a folder, which the crash handler cannot remove,
    is kept aside like any refused settings file. Logs what it removed or kept. Start-up, before
    anything writes in the folder. */
void removeStaleCrashLogTemporary (const juce::File& analyticsFolder);

namespace detail
{
    /** writeCrashLog with the running time given rather than read from the clock. */
    void writeCrashLog (int signalNumber, juce::int64 millisecondsSinceStart);
} // namespace detail

/** The crash handler installCrashHandler installs: writes the crash log, then ends the process by the
    same signal with its default action, so that the process never lingers after a crash. */
void handleCrash (void* crashHandlerData);

/** Whatever takes over a crash log read back at the next start (the analytics sender). Any thread;
    the receiver guards what it keeps. */
class CrashLogReceiver
{
public:
    virtual ~CrashLogReceiver() = default;

    /** The file's root element; an empty file gives a void element. */
    virtual void addCrashEvent (const trelvane::JsonElement& crashLog) = 0;

    /** Asked right after addCrashEvent: true when the receiver takes over the file and deletes it
        once the log has reached its destination; by default the hand-over deletes it at once. */
    virtual bool keepsCrashLogFile (const juce::File&) { return false; }
};

/** Reads back a crash log left by the previous run. Nothing happens when the file does not exist.
    When it parses, the application log gets "Last run crashed, uploading crash log: " and the file's
    text (cut after 16 KiB), each receiver gets the root element, and the file is deleted unless a
    receiver keeps it. When it does not parse (or is over 1 MiB), the log gets "Failed to parse crash
    log properly... " and the file is set aside as "crash-log.unreadable.json", so that it is reported
    once. Message thread, at start-up. */
void handOverCrashLog (const juce::File& file, const juce::Array<CrashLogReceiver*>& receivers);

/** The same, handing over to every destination of the framework's analytics dispatcher that is a
    CrashLogReceiver. */
void handOverCrashLog (const juce::File& file);

namespace detail
{
    /** Taken when the analytics library's static data is set up: "_run" counts from here. */
    extern const juce::Time startTime;
} // namespace detail

} // namespace trelvane::analytics

namespace trelvane
{

/** The operating system's description of the signal whose number is the pointer's value, or
    "Unknown error type" when it gives none. Not for use inside a signal handler. */
juce::String parseCrashHandlerData (void* crashHandlerData);

} // namespace trelvane
