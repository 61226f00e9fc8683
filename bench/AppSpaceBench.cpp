// The app-space protocol through the device proxy, over the emulator's direct command face (the
// protocol's own cost) and over the whole USB transport and libusb shim (what a mount and a write
// pay in software): fetching and parsing the metadata, and one parameter-buffer write.
#include <apx/AppSpace.h>
#include <apx/Metadata.h>
#include <apx/PalDeviceProxy.h>
#include <apx/appspace/MembersAccess.h>

#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/Emulator.h>
#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <pal/System.h>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace
{

// Takes whatever the PAL system reports and ignores every system and device callback except the
// arrival of a device.
class NoDelegate : public Pal::SystemDelegate, public Pal::DeviceDelegate
{
public:
    // Becomes the device's own delegate and keeps it; a later arrival replaces the one kept.
    void deviceAdded (std::shared_ptr<Pal::Device> d) override
    {
        d->setDelegate (this);
        device = std::move (d);
    }
    void mount() override {}
    void unmount() override {}
    void sampleRateChanged() override {}
    void clockSourceChanged() override {}
    void clockLockChanged() override {}
    void userDcpReceived (std::uint32_t) override {}

    std::shared_ptr<Pal::Device> device;
};

/** An emulated Kalmora Two reached directly (range 0) or over USB (range 1). */
struct EmulatedKalmora
{
    // Members are built in declaration order, not list order, so the emulator reference is bound
    // before firmware and proxy use it, and delegate and system exist before connect() runs for
    // proxy.
    explicit EmulatedKalmora (bool overUsb)
        : usbBench (overUsb ? std::make_unique<kalmora::emulator::UsbTestBench>() : nullptr)
        , unit (overUsb ? &usbBench->add ({ kalmora::emulator::Model::Two }) : nullptr)
        , ownEmulator (overUsb ? nullptr
                               : std::make_unique<kalmora::emulator::Emulator> (
                                     kalmora::emulator::Emulator::Options { kalmora::emulator::Model::Two }))
        , emulator (overUsb ? unit->emulator() : *ownEmulator)
        , firmware (emulator)
        , proxy (connect())
    {
    }

    // Releases the PAL system first; otherwise, in reverse declaration order, proxy and firmware
    // would be destroyed while it still lives.
    ~EmulatedKalmora() { system.reset(); }

    // Direct mode wraps the emulator in a DirectFace. Over USB the unit is plugged in first, and
    // it must have been reported through deviceAdded by the time createSystem returns, or
    // construction throws.
    std::shared_ptr<Pal::Device> connect()
    {
        if (unit == nullptr)
            return std::make_shared<kalmora::emulator::DirectFace> (emulator);

        unit->plug();
        system = Pal::System::createSystem (&delegate);
        if (delegate.device == nullptr)
            throw std::runtime_error ("the emulated unit was not added");
        return delegate.device;
    }

    // Null in direct mode; set only over USB.
    std::unique_ptr<kalmora::emulator::UsbTestBench> usbBench;
    kalmora::emulator::UsbKalmora* unit;
    // Null over USB, where the emulator belongs to the unit.
    std::unique_ptr<kalmora::emulator::Emulator> ownEmulator;
    NoDelegate delegate;
    std::shared_ptr<Pal::System> system;
    kalmora::emulator::Emulator& emulator;
    kalmora::emulator::appspace::AppSpace firmware;
    apx::PalDeviceProxy proxy;
};

void metadataFetchAndParse (benchmark::State& state)
{
    // Argument 1 selects USB and any other value the direct face.
    EmulatedKalmora device (state.range (0) == 1);

    for (auto _ : state)
    {
        // Fetching and parsing both sit inside the loop, so each iteration pays for the whole
        // round trip.
        auto metadata = apx::metadata::getMetadata (device.proxy);
        if (! metadata)
            throw std::runtime_error ("metadata retrieval failed");
        const apx::appspace::MembersAccess members { apx::appspace::MetadataParser (*metadata) };
        benchmark::DoNotOptimize (members.getAppSpaceRange());
        device.emulator.clearCommands();
    }
}
BENCHMARK (metadataFetchAndParse)->ArgName ("usb")->Arg (0)->Arg (1);

void parameterBufferWrite (benchmark::State& state)
{
    EmulatedKalmora device (state.range (0) == 1);
    // The metadata is fetched once, outside the timed loop, so that only the write is measured.
    const auto metadata = apx::metadata::getMetadata (device.proxy);
    if (! metadata)
        throw std::runtime_error ("metadata retrieval failed");
    apx::AppSpace space (device.proxy, *metadata);

    // The first parameter-buffer member that takes the values 0 and 1 in its first element.
    const kalmora::emulator::appspace::Member* target = nullptr;
    // The first member in table order that qualifies is taken; a table with none ends the
    // benchmark with an exception.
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
        // Alternates 0, 1, 0, … so that each write differs from the one before while staying
        // within the member's range.
        value ^= 1;
        device.emulator.clearCommands();
    }
}
BENCHMARK (parameterBufferWrite)->ArgName ("usb")->Arg (0)->Arg (1);

} // namespace
