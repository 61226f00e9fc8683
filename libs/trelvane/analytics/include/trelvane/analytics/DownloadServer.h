#pragma once

#include <trelvane/analytics/DownloadJob.h>

#include <memory>

namespace trelvane::analytics
{

/** Runs downloads as jobs on a thread pool of its own (see DownloadJob for the reports).

    Lives on the message thread and is destroyed there by its owner: destroying it cancels every
    job, and no report of its jobs is delivered afterwards, so the owner's callbacks may capture
    the owner. */
class DownloadServer
{
public:
    virtual ~DownloadServer() = default;

    /** Queues a job at the back. */
    virtual void download (const DownloadRequest& request, const DownloadJob::Callbacks& callbacks) = 0;
    /** Queues a job ahead of every waiting one. */
    virtual void downloadFirst (const DownloadRequest& request, const DownloadJob::Callbacks& callbacks) = 0;
    /** Removes every job for the same address and parameters, interrupting running ones, and
        waits up to 50 ms for them; false when some still run (they end soon, as failed). */
    virtual bool cancel (const DownloadRequest& request) = 0;
    /** The same for every job. */
    virtual bool cancelAllDownloads() = 0;

    /** A service with one pool thread per processor. */
    static std::unique_ptr<DownloadServer> create();
};

} // namespace trelvane::analytics
