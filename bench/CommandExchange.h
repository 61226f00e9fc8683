#pragma once

// What the transport benchmarks share: the system delegate that keeps the device it is given, and the
// exchange they time (the system-information command, 88 bytes back), so their figures compare.

#include <pal/Device.h>
#include <pal/System.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace bench
{

class KeepingDelegate : public Pal::SystemDelegate
{
public:
    void deviceAdded (std::shared_ptr<Pal::Device> d) override
    {
        std::lock_guard lock (mutex);
        device = std::move (d);
    }

    bool supportsUsbDevice (std::uint32_t) override { return true; }

    std::shared_ptr<Pal::Device> device;
    std::mutex mutex;
};

inline void timeCommandExchanges (benchmark::State& state, Pal::Device& device)
{
    std::array<std::uint8_t, 88> info {};
    for (auto _ : state)
    {
        std::size_t length = info.size();
        const auto result = device.vendorDcpCommand (0, 2, nullptr, 0, info.data(), &length);
        benchmark::DoNotOptimize (result);
        if (result != 0)
            state.SkipWithError ("command failed");
    }
}

} // namespace bench
