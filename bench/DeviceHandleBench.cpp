// Round trip of one device operation through the handle: push onto the device's task thread,
// run there, result back to the caller. The meter poll pays this sixty times a second.

#include <ada/Device.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

class BenchDevice : public ada::Device::Implementation
{
public:
    explicit BenchDevice (std::size_t meterCount)
        : meters (meterCount)
    {
    }

    const utils::TaskSequencer& getTaskSequencer() const override { return sequencer; }

    ada::Result<unsigned int> getProductId() const override { return 0x8211u; }
    ada::Result<std::vector<ada::MeterLevel>> getMeterLevels() const override { return meters; }
    ada::Result<void> setPreampGainForChannel (int, const utils::Level&) override { return {}; }

private:
    std::vector<ada::MeterLevel> meters;
    utils::TaskSequencer sequencer;
};

void BM_GetProductIdRoundTrip (benchmark::State& state)
{
    auto device = std::make_shared<BenchDevice> (0);
    const ada::Device handle (device);

    for (auto _ : state)
    {
        const auto result = handle.getProductId();
        benchmark::DoNotOptimize (result.get());
    }
}
BENCHMARK (BM_GetProductIdRoundTrip)->UseRealTime();

void BM_GetMeterLevelsRoundTrip (benchmark::State& state)
{
    auto device = std::make_shared<BenchDevice> (static_cast<std::size_t> (state.range (0)));
    const ada::Device handle (device);

    for (auto _ : state)
    {
        const auto result = handle.getMeterLevels();
        auto copy = *result.get(); // as the meter poll does
        benchmark::DoNotOptimize (copy);
    }
}
BENCHMARK (BM_GetMeterLevelsRoundTrip)->Arg (8)->Arg (64)->UseRealTime();

// A setter whose result is dropped: what the caller's thread pays, without the wait.
void BM_SetterFireAndForget (benchmark::State& state)
{
    auto device = std::make_shared<BenchDevice> (0);
    ada::Device handle (device);
    const utils::Level gain (0.5f);

    for (auto _ : state)
        handle.setPreampGainForChannel (0, gain);

    device->getTaskSequencer().push ([] {}).wait();
}
BENCHMARK (BM_SetterFireAndForget)->UseRealTime();

// A handle whose device has gone answers without queuing anything.
void BM_DisconnectedAnswer (benchmark::State& state)
{
    const ada::Device handle (std::weak_ptr<ada::Device::Implementation> {});

    for (auto _ : state)
    {
        const auto result = handle.getProductId();
        benchmark::DoNotOptimize (result.get());
    }
}
BENCHMARK (BM_DisconnectedAnswer);

} // namespace
