// The message-thread cost of the state model: a slider move (one gain change reaching a listener) and
// building the subtree of a newly specified Kalmora Two.
#include <ada/KalmoraProducts.h>
#include <device/KalmoraDevice.h>
#include <model/Model.h>

#include <benchmark/benchmark.h>

namespace
{

kalmora::DeviceSpecification twoSpecification()
{
    const auto info = kalmora::KalmoraDevice::getKalmoraTwoInfo();
    kalmora::DeviceSpecification deviceSpecification;
    deviceSpecification.productId = ada::kalmoraTwoProductId;
    deviceSpecification.firmwareVersion = "1769.0";
    deviceSpecification.preampRoles = info.preampRoles;
    deviceSpecification.channelStripRoles = info.channelStripRoles;
    deviceSpecification.numMetersPerRole = kalmora::getNumMetersMap (info);

    return deviceSpecification;
}

struct GainWatcher : public kalmora::Model::Listener
{
    explicit GainWatcher (const kalmora::Model& model)
        : handle (model)
    {
        handle.addListener (*this);
    }

    ~GainWatcher() override { handle.removeListener (*this); }

    void modelPreampGainLevelChanged (kalmora::PreampRole role) override
    {
        lastGain = handle.getPreampGainLevel (role).toGain();
    }

    kalmora::Model handle;
    float lastGain = 0.0f;
};

/** Handles as the application holds them: a mediator, the look and feel and a page or two. */
void BM_PreampGainChangeReachesAListener (benchmark::State& state)
{
    kalmora::Model model;
    model.addDevice ({});
    model.setDeviceSpecification (twoSpecification());

    std::vector<std::unique_ptr<GainWatcher>> watchers;
    for (int i = 0; i < state.range (0); ++i)
        watchers.push_back (std::make_unique<GainWatcher> (model));

    float gain = 0.5f;
    for (auto _ : state)
    {
        gain = gain == 0.5f ? 0.25f : 0.5f;
        model.setPreampGainLevel (kalmora::PreampRole::guest, utils::Level (gain));
        benchmark::DoNotOptimize (watchers.front()->lastGain);
    }
}
BENCHMARK (BM_PreampGainChangeReachesAListener)->Arg (1)->Arg (5);

void BM_BuildTheDeviceSubtreeOfATwo (benchmark::State& state)
{
    const auto deviceSpecification = twoSpecification();

    for (auto _ : state)
        benchmark::DoNotOptimize (kalmora::buildDeviceTree (deviceSpecification));
}
BENCHMARK (BM_BuildTheDeviceSubtreeOfATwo);

/** What a connecting device costs the model: the subtree taken over and announced. */
void BM_SpecifyAConnectedTwo (benchmark::State& state)
{
    const auto deviceSpecification = twoSpecification();
    kalmora::Model model;
    GainWatcher watcher (model);

    for (auto _ : state)
    {
        model.addDevice ({});
        model.setDeviceSpecification (deviceSpecification);
        model.removeDevice();
    }
}
BENCHMARK (BM_SpecifyAConnectedTwo);

} // namespace
