// The app-space protocol through the device proxy and the emulator's direct command face: fetching and
// parsing the metadata (what every mount pays), and one parameter-buffer write.
#include <apx/AppSpace.h>
#include <apx/Metadata.h>
#include <apx/PalDeviceProxy.h>
#include <apx/appspace/MembersAccess.h>

#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/Emulator.h>
#include <kalmora-emulator/app-space/AppSpace.h>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace
{

struct EmulatedKalmora
{
    explicit EmulatedKalmora (kalmora::emulator::Model model)
        : emulator (kalmora::emulator::Emulator::Options { model })
        , firmware (emulator)
        , face (std::make_shared<kalmora::emulator::DirectFace> (emulator))
        , proxy (face)
    {
    }

    kalmora::emulator::Emulator emulator;
    kalmora::emulator::appspace::AppSpace firmware;
    std::shared_ptr<kalmora::emulator::DirectFace> face;
    apx::PalDeviceProxy proxy;
};

void metadataFetchAndParse (benchmark::State& state)
{
    EmulatedKalmora device (kalmora::emulator::Model::Two);

    for (auto _ : state)
    {
        auto metadata = apx::metadata::getMetadata (device.proxy);
        if (! metadata)
            throw std::runtime_error ("metadata retrieval failed");
        const apx::appspace::MembersAccess members { apx::appspace::MetadataParser (*metadata) };
        benchmark::DoNotOptimize (members.getAppSpaceRange());
        device.emulator.clearCommands();
    }
}
BENCHMARK (metadataFetchAndParse);

void parameterBufferWrite (benchmark::State& state)
{
    EmulatedKalmora device (kalmora::emulator::Model::Two);
    const auto metadata = apx::metadata::getMetadata (device.proxy);
    if (! metadata)
        throw std::runtime_error ("metadata retrieval failed");
    apx::AppSpace space (device.proxy, *metadata);

    // The first parameter-buffer member that takes the values 0 and 1 in its first element.
    const kalmora::emulator::appspace::Member* target = nullptr;
    for (const auto& member : device.firmware.table().members())
        if (member.setViaParameterBuffer && ! member.indexSelectsBit && member.primitive() &&
            (! member.range || (member.range->first <= 0 && member.range->second >= 1)))
        {
            target = &member;
            break;
        }
    if (target == nullptr)
        throw std::runtime_error ("no parameter-buffer member");

    int value = 0;
    for (auto _ : state)
    {
        const auto written = space.set (target->name, value, apx::appspace::indexOfFirstElement);
        if (! written)
            throw std::runtime_error ("parameter-buffer write failed");
        value ^= 1;
        device.emulator.clearCommands();
    }
}
BENCHMARK (parameterBufferWrite);

} // namespace
