#include "updater/UpdateFramework.h"

#include "updater/FeedUpdateFramework.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace autoUpdate
{

namespace
{
    std::atomic<UpdateFramework*> installed { nullptr };

    /** The default updater goes with JUCE's other singletons when JUCE shuts down, so its worker is
        joined before static destruction takes away what a check may still be using. */
    class DefaultFramework : public FeedUpdateFramework, private juce::DeletedAtShutdown
    {
    public:
        ~DefaultFramework() override { clearSingletonInstance(); }

        JUCE_DECLARE_SINGLETON (DefaultFramework, false)
    };

    JUCE_IMPLEMENT_SINGLETON (DefaultFramework)
} // namespace

UpdateFramework& getUpdateFramework()
{
    if (auto* framework = installed.load())
        return *framework;

    return *DefaultFramework::getInstance();
}

UpdateFramework* installUpdateFramework (UpdateFramework* framework)
{
    return installed.exchange (framework);
}

} // namespace autoUpdate
