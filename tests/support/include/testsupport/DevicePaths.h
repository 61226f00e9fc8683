#pragma once

// What tables of device operations share when they run one list of cases along two paths: the
// strategy itself, on the test's thread, or the application's way, through the device handle of a
// control-protocol device. Both are seen as one interface answering ada::Result.

#include <ada/Device.h>
#include <utils/TaskSequencer.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testsupport
{

enum class Path
{
    strategy,
    handle
};

inline const char* pathName (Path path)
{
    return path == Path::strategy ? "Strategy" : "Handle";
}

inline void PrintTo (Path path, std::ostream* os)
{
    *os << pathName (path);
}

/** Names the instances of a suite run along both paths by the path alone. */
inline std::string pathOnly (const testing::TestParamInfo<Path>& info)
{
    return pathName (info.param);
}

using Operations = ada::DeviceInterface<ada::Result>;

/** The device handle with every operation waited for. The four the handle never passes on keep the
    interface's default, as the handle does. Lives on the test's thread; the handle must outlive it. */
class SettledHandle : public Operations
{
public:
    explicit SettledHandle (ada::Device& h)
        : handle (h)
    {
    }

#define TESTSUPPORT_SETTLED_forwarded(name, ValueType, qualifier, parameters, arguments)                               \
    ada::Result<ValueType> name parameters qualifier override                                                          \
    {                                                                                                                  \
        return handle.name arguments.get();                                                                            \
    }
#define TESTSUPPORT_SETTLED_notForwarded(...)
#define TESTSUPPORT_SETTLED(handling, ...) TESTSUPPORT_SETTLED_##handling (__VA_ARGS__)

    ADA_DEVICE_OPERATIONS (TESTSUPPORT_SETTLED)

#undef TESTSUPPORT_SETTLED
#undef TESTSUPPORT_SETTLED_notForwarded
#undef TESTSUPPORT_SETTLED_forwarded

private:
    ada::Device& handle;
};

/** Gives a strategy used on its own somewhere to post its events: a device that only runs listeners,
    on its own task thread. It must outlive every strategy whose broadcaster names it. */
class EventSink : public ada::Device::Implementation
{
public:
    const utils::TaskSequencer& getTaskSequencer() const override { return sequencer; }

private:
    utils::TaskSequencer sequencer;
};

} // namespace testsupport
