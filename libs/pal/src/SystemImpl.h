/*
 * The concrete System. It keeps the delegate, the managers it started, and a status that goes from
 * NotInitialised to Initialised in the constructor and to ShutDown in the destructor.
 */
#pragma once

#include "pal/System.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Pal
{

class SystemImpl : public System
{
public:
    enum RunningStatus : int
    {
        NotInitialised = 0,
        Initialised = 1,
        ShutDown = 2
    };

    explicit SystemImpl (SystemDelegate* delegate);
    ~SystemImpl() override;

    static std::weak_ptr<SystemImpl> s_instance;
    static std::mutex s_instanceMutex;

private:
    void initialise();

    SystemDelegate* delegate;
    std::vector<std::shared_ptr<TransportManager>> transportManagers;
    RunningStatus status = NotInitialised;
};

} // namespace Pal
