#pragma once

#include <juce_events/juce_events.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace trelvane
{

/** Polls a file and calls onFileChanged when its modification time moves away from the one it last
    saw. The time seen at construction is the starting point, so earlier changes do not count; a
    missing file never calls back, and a file that appears later counts as changed.

    Times are compared to the nanosecond: the framework's own file times are whole seconds on Linux,
    which would hide a rewrite made in the same second as a check.

    Lives on the message thread, where it polls from construction to destruction; destroyed by its
    owner. */
class FileObserver : public juce::Timer
{
public:
    FileObserver (juce::File file, juce::RelativeTime interval);
    ~FileObserver() override;

    FileObserver (const FileObserver&) = delete;
    FileObserver& operator= (const FileObserver&) = delete;

    /** Called on the message thread after the file changed; empty until the owner sets it. */
    std::function<void()> onFileChanged;

    void timerCallback() override;

private:
    using ModificationTime = std::optional<std::filesystem::file_time_type>;

    ModificationTime readModificationTime() const;

    juce::File file;
    ModificationTime lastSeen;
};

} // namespace trelvane
