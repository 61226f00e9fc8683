#include "trelvane/analytics/DownloadServer.h"

namespace trelvane::analytics
{

namespace
{
    /** The service of DownloadServer::create. Lives on the message thread; its pool's threads run
        the jobs. */
    class ConcreteDownloadServer final : public DownloadServer
    {
    public:
        ConcreteDownloadServer() = default;

        ~ConcreteDownloadServer() override
        {
            // Reports already posted find their owner gone; the pool then interrupts and waits
            // for the running jobs, whose last reports go nowhere either.
            lifetime.reset();
        }

        void download (const DownloadRequest& request, const DownloadJob::Callbacks& callbacks) override
        {
            pool.addJob (new DownloadJob (request, callbacks, lifetime), true);
        }

        void downloadFirst (const DownloadRequest& request, const DownloadJob::Callbacks& callbacks) override
        {
            auto* job = new DownloadJob (request, callbacks, lifetime);
            pool.addJob (job, true);
            // Only moves a job still waiting; the pointer is compared, never followed, once the job is gone.
            pool.moveJobToFront (job);
        }

        bool cancel (const DownloadRequest& request) override
        {
            SameAddress selector (request.url);
            return pool.removeAllJobs (true, cancelWaitMs, &selector);
        }

        bool cancelAllDownloads() override { return pool.removeAllJobs (true, cancelWaitMs); }

    private:
        static constexpr int cancelWaitMs = 50;

        struct SameAddress : juce::ThreadPool::JobSelector
        {
            explicit SameAddress (const juce::URL& url)
                : address (url.toString (true))
            {
            }

            bool isJobSuitable (juce::ThreadPoolJob* job) override
            {
                const auto* download = dynamic_cast<DownloadJob*> (job);
                // Compared as text: the framework's own comparison reads the empty post data through
                // a null pointer.
                return download != nullptr && download->getRequest().url.toString (true) == address;
            }

            const juce::String address;
        };

        std::shared_ptr<const void> lifetime = std::make_shared<int> (0);
        juce::ThreadPool pool { juce::SystemStats::getNumCpus() };
    };
} // namespace

std::unique_ptr<DownloadServer> DownloadServer::create()
{
    return std::make_unique<ConcreteDownloadServer>();
}

} // namespace trelvane::analytics
