#include "updater/UpdateFramework.h"

#include "updater/FeedUpdateFramework.h"

#include <atomic>

namespace autoUpdate
{

namespace
{
    std::atomic<UpdateFramework*> installed { nullptr };
}

UpdateFramework& getUpdateFramework()
{
    if (auto* framework = installed.load())
        return *framework;

    static FeedUpdateFramework defaultFramework;
    return defaultFramework;
}

UpdateFramework* installUpdateFramework (UpdateFramework* framework)
{
    return installed.exchange (framework);
}

} // namespace autoUpdate
