/*
 * Polls one file's last-write time on a timer and calls onFileChanged when a readable time differs
 * from the last one seen.
 */
#include "trelvane/FileObserver.h"

#include <system_error>
#include <utility>

namespace trelvane
{

FileObserver::FileObserver (juce::File fileToWatch, juce::RelativeTime interval)
    : file (std::move (fileToWatch))
    , lastSeen (readModificationTime())
{
    startTimer (static_cast<int> (interval.inMilliseconds()));
}

FileObserver::~FileObserver()
{
    stopTimer();
}

FileObserver::ModificationTime FileObserver::readModificationTime() const
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time (file.getFullPathName().toStdString(), error);

    if (error)
        return std::nullopt;

    return time;
}

void FileObserver::timerCallback()
{
    const auto current = readModificationTime();
    // An unreadable time is never a change, but it is recorded, so a file that disappears and then
    // reappears counts as changed.
    const auto changed = current.has_value() && current != lastSeen;

    // Recorded before the callback, which may destroy this observer.
    lastSeen = current;

    if (changed && onFileChanged)
    {
        const auto callback = onFileChanged;
        callback();
    }
}

} // namespace trelvane
