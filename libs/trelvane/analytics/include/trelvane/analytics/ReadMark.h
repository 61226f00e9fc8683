#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace trelvane::analytics
{

/** Reads a file the user or another program may have touched so that a reader that crashes on it
    costs one start, not every start.

    While read runs, a mark ("<name>.reading", see getReadMark) stands beside the file; it goes when
    read returns or throws, whatever it made of the file. A crash meanwhile turns the mark into a crash
    mark ("<name>.crashed"): writeCrashLog does it first thing, before it writes the log, so it needs no
    log, no clock and no earlier log to compare with. At the next read of the file:
    - a crash mark: the file is kept aside as a refused settings file is ("<name>.unreadable", or the
      next free name), logged with the file, where it went and why, and read is not called;
    - a mark alone: the run ended without a crash the handler saw (a kill, a power cut): the file is
      read again, as nothing of it was lost. A mark left twice in a row (a crash the handler never saw,
      such as a stack overflow, ends a run the same way) is taken as a crash;
    - neither: read as usual.
    A mark that cannot be written (a folder that cannot be written, a name taken by a folder) leaves
    the read unmarked, as it was before; a missing file is read without a mark. A file that cannot be
    kept aside is logged and not read; its marks stay, so that the next start tries again.

    True when read was called. One thread at a time per file (the sender's); the marks are prepared
    before read runs and kept for the life of the process, so the crash handler reads them on any
    thread without allocating. */
bool readMarked (const juce::File& file, const std::function<void()>& read);

/** Where the mark of a read of file stands while the read runs. Any thread. */
juce::File getReadMark (const juce::File& file);

/** Signal handler, any thread: turns the marks of the reads in progress into crash marks. Renames
    only; async-signal-safe, no allocation, no locks; errno is left as it was. */
void markCrashDuringReads() noexcept;

} // namespace trelvane::analytics
