#pragma once

#include <testsupport/LogCapture.h>
#include <ada/apx-device/ApxDevice.h>
#include <ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h>
#include <apx/PalDeviceProxy.h>

#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/Emulator.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kalmora::strategytest
{

namespace emu = ::kalmora::emulator;
using emu::Model;

/** The emulator's direct face with the sample rate an audio device would report. */
class RatedFace : public emu::DirectFace
{
public:
    using emu::DirectFace::DirectFace;
    std::uint32_t getSampleRate() override { return rate.load(); }
    std::atomic<std::uint32_t> rate { 48000 };
};

/** One emulated Kalmora reached over the direct face, with the device's behaviour on a clock the test
    moves. Notifications the device raises are kept for the test to hand to a strategy. */
struct EmulatedKalmora
{
    /** Without `initialised` the face is left for a control-protocol device to initialise (and mount). */
    explicit EmulatedKalmora (Model model, const std::string& environmentText = {}, bool initialised = true,
                              const emu::appspace::AppSpace::Options& firmwareOptions = {})
        : emulator (emu::Emulator::Options { model, 20240117, 1024 })
        , firmware (emulator, firmwareOptions)
        , behaviour (emulator, firmware, emu::behaviour::DeviceBehaviour::Options { clock })
        , face (std::make_shared<RatedFace> (emulator))
        , proxy (face)
    {
        if (! environmentText.empty())
            emulator.withState ([&] (emu::DeviceState& state) { state.setEnvironmentText (environmentText); });
        emulator.setNotificationHandler (
            [this] (std::uint32_t bits)
            {
                std::lock_guard lock (mutex);
                raised.push_back (bits);
            });
        if (initialised)
            face->initialise();
    }

    /** A strategy as the factory makes it at mount; without a broadcaster it raises no events. */
    std::unique_ptr<ada::KalmoraApxDeviceStrategy> mount (const ada::ApxDevice::ChangeBroadcaster& broadcaster = {})
    {
        return std::make_unique<ada::KalmoraApxDeviceStrategy> (proxy, broadcaster);
    }

    /** Hands every notification raised so far to the strategy, as the device's task thread would. */
    void deliver (ada::KalmoraApxDeviceStrategy& strategy)
    {
        for (const auto mask : takeNotifications())
            strategy.userDcpReceived (mask);
    }

    /** The notifications raised since the last call, in order. */
    std::vector<std::uint32_t> takeNotifications()
    {
        std::vector<std::uint32_t> bits;
        std::lock_guard lock (mutex);
        bits.swap (raised);
        return bits;
    }

    void forgetNotifications()
    {
        std::lock_guard lock (mutex);
        raised.clear();
    }

    std::int64_t value (const char* member, const emu::appspace::AppSpace::Index& index = { 0 }) const
    {
        return firmware.get (member, index);
    }

    std::int64_t field (const char* member, const emu::appspace::AppSpace::Index& index, const char* name,
                        std::uint32_t element = 0) const
    {
        return firmware.getField (member, index, name, element);
    }

    /** The mixer coefficient of (input, output) as the device holds it. */
    std::int16_t coefficient (std::uint32_t input, std::uint32_t output)
    {
        return emulator.withState ([&] (emu::DeviceState& state)
                                   { return state.coefficients.at (output * state.mixerInputs + input); });
    }

    std::string environmentText()
    {
        return emulator.withState ([] (emu::DeviceState& state) { return state.environmentText(); });
    }

    std::shared_ptr<emu::behaviour::ManualScheduler> clock = std::make_shared<emu::behaviour::ManualScheduler>();
    emu::Emulator emulator;
    emu::appspace::AppSpace firmware;
    emu::behaviour::DeviceBehaviour behaviour;
    std::shared_ptr<RatedFace> face;
    apx::PalDeviceProxy proxy;

private:
    std::mutex mutex;
    std::vector<std::uint32_t> raised;
};

using testsupport::LogCapture;

/** A copy of the metadata without the named app-space members. */
inline apx::metadata::Metadata withoutMembers (const apx::metadata::Metadata& metadata,
                                               std::initializer_list<const char*> names)
{
    auto copy = juce::JSON::parse (juce::JSON::toString (metadata.getVar(), true));
    auto* members = copy["structs"]["APP_SPACE"]["members"].getDynamicObject();
    for (const auto* name : names)
        members->removeProperty (name);
    return apx::metadata::Metadata (copy);
}

inline apx::metadata::Metadata fetchMetadata (Pal::Device& device)
{
    auto metadata = apx::metadata::getMetadata (device);
    if (! metadata)
        throw std::runtime_error ("no metadata");
    return *metadata;
}

inline std::string errorText (const ada::Error& error)
{
    return ada::result::description (ada::Result<void> (std::unexpected (error)));
}

template <typename T>
std::string errorText (const ada::Result<T>& result)
{
    return result.has_value() ? "no error" : errorText (result.error());
}

inline utils::Level decibels (double db)
{
    return utils::Level (static_cast<float> (std::pow (10.0, db / 20.0)));
}

/** A gain as the recording listener writes it. */
inline std::string gainText (float gain)
{
    std::ostringstream out;
    out << gain;
    return out.str();
}

inline const char* modelName (Model model)
{
    return model == Model::One ? "One" : "Two";
}

} // namespace kalmora::strategytest

namespace kalmora::emulator
{
inline void PrintTo (Model model, std::ostream* os)
{
    *os << ::kalmora::strategytest::modelName (model);
}
} // namespace kalmora::emulator
