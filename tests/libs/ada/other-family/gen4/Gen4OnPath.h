#pragma once

// A fourth-generation model of the emulator reached along one of two paths: the strategy itself, on
// the test's thread, or the application's way, through the handle of a control-protocol device that
// mounts it with the default factory (which wraps the multi-processor model in its decorator). One
// table of cases runs along both and checks the unit's own state.

#include <ada/Device.h>
#include <ada/apx-device/ApxDevice.h>
#include <ada/other-family/Ardentis4thGenApxDeviceStrategy.h>
#include <ada/other-family/ArdentisProducts.h>
#include <ada/strategy-factory/DefaultApxDeviceStrategyFactory.h>
#include <apx/PalDeviceProxy.h>
#include <kalmora-emulator/other-family/FourthGen.h>
#include <testsupport/DevicePaths.h>
#include <testsupport/NotificationRecorder.h>
#include <testsupport/RecordingDeviceListener.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gen4test
{

namespace emu = kalmora::emulator::otherfamily;
using testsupport::Operations;
using testsupport::Path;

inline constexpr std::uint32_t firstId = ada::ardentis4thGenFirstProductId;
inline constexpr std::uint32_t secondId = ada::ardentis4thGenSecondProductId;
inline constexpr std::uint32_t thirdId = ada::ardentis4thGenThirdProductId;
inline constexpr std::uint32_t multiProcessorId = ada::ardentis4thGenMultiProcessorProductIds[0];

inline std::string modelName (std::uint32_t productId)
{
    switch (productId)
    {
    case firstId:
        return "First";
    case secondId:
        return "Second";
    case thirdId:
        return "Third";
    case multiProcessorId:
        return "MultiProcessor";
    default:
        return "Unknown";
    }
}

template <typename T>
std::string errorText (const ada::Result<T>& result)
{
    return result.has_value() ? std::string ("no error") : ada::result::description (result);
}

/** The rate the unit runs at when the host first looks. */
inline void setUnitSampleRate (emu::Unit& unit, std::uint32_t rate)
{
    unit.emulator().withState ([rate] (kalmora::emulator::DeviceState& state) { state.sampleRate = rate; });
}

/** The model with its published document changed: `edit` gets the parsed document, whose
    "device-specification" and "structs"."APP_SPACE"."members" the host reads. The unit's own member
    table stays as it is. */
inline emu::ModelDescription withDocument (std::uint32_t productId, const std::function<void (juce::var&)>& edit)
{
    auto model = emu::fourthgen::model (productId);
    auto document = juce::JSON::parse (juce::String (*model.document));
    edit (document);
    model.document = juce::JSON::toString (document, true).toStdString();
    return model;
}

/** The device section of a parsed document. */
inline juce::DynamicObject& deviceSection (juce::var& document)
{
    return *document["device-specification"].getDynamicObject();
}

/** One emulated fourth-generation unit reached along one path, with a recording listener registered
    before the strategy is made, so the events of its construction are heard too. Lives on the test's
    thread.

    Strategy path: the unit's notifications are kept and handed to the strategy by deliver(). Handle
    path: they reach the control-protocol device as the platform's USB worker would hand them over, and
    its meter timer runs. */
class Gen4OnPath
{
public:
    using Arrangement = std::function<void (emu::Unit&)>;

    /** `beforeMount` prepares the unit before the strategy first reads it. */
    Gen4OnPath (std::uint32_t productId, Path path, const Arrangement& beforeMount = {})
        : Gen4OnPath (emu::fourthgen::model (productId), path, beforeMount)
    {
    }

    /** A unit of a model changed by the test (see withDocument). */
    Gen4OnPath (emu::ModelDescription model, Path path, const Arrangement& beforeMount = {})
        : unit (std::make_unique<emu::Unit> (std::move (model)))
        , face (std::make_shared<emu::UnitFace> (*unit))
    {
        if (beforeMount)
            beforeMount (*unit);

        if (path == Path::strategy)
        {
            face->setDelegate (&collector);
            face->initialise();
            proxy.emplace (face);
            sink.emplace();
            sink->addListener (listener);
            strategy = std::make_unique<ada::Ardentis4thGenApxDeviceStrategy> (
                *proxy, ada::ApxDevice::ChangeBroadcaster (&*sink));
            return;
        }

        device = std::make_shared<ada::ApxDevice> (face, std::make_unique<ada::DefaultApxDeviceStrategyFactory>());
        handle.emplace (device);
        handle->addListener (listener);
        face->initialise(); // the device is the face's delegate: this mounts it
        if (! device->isMounted())
            throw std::runtime_error ("the emulated unit did not mount");
        settledHandle.emplace (*handle);
    }

    ~Gen4OnPath()
    {
        if (handle)
        {
            handle->removeListener (listener);
            settledHandle.reset();
            handle.reset();
            device.reset();
        }
        else
        {
            strategy.reset();
            sink->removeListener (listener);
        }
        face->shutdown();
    }

    Gen4OnPath (const Gen4OnPath&) = delete;
    Gen4OnPath& operator= (const Gen4OnPath&) = delete;

    Operations& operations()
    {
        if (strategy)
            return *strategy;
        return *settledHandle;
    }

    bool onStrategyPath() const { return strategy != nullptr; }

    /** Hands every notification the unit raised so far to the path; returns once it has been read and
        the events it raised have run. */
    void deliver()
    {
        if (strategy)
            for (const auto bits : collector.take())
                strategy->userDcpReceived (bits);
        settle();
    }

    /** Returns once everything queued on the listeners' thread so far has run, and what that queued. */
    void settle() const
    {
        for (int round = 0; round < 2; ++round)
            taskSequencer().push ([] {}).wait();
    }

    /** The arguments of every event of that callback so far, in order. */
    std::vector<std::string> argumentsOf (const std::string& callback) const
    {
        settle();
        std::vector<std::string> result;
        for (const auto& event : listener.events())
            if (event.callback == callback)
                result.push_back (event.arguments);
        return result;
    }

    /** The control-protocol device of the handle path. */
    ada::ApxDevice& apxDevice()
    {
        if (device == nullptr)
            throw std::logic_error ("the strategy path has no control-protocol device");
        return *device;
    }

    /** The unit as the platform device both paths speak to. */
    emu::UnitFace& platformDevice() { return *face; }

    std::unique_ptr<emu::Unit> unit;
    testsupport::RecordingDeviceListener listener;

private:
    const utils::TaskSequencer& taskSequencer() const
    {
        return sink ? sink->getTaskSequencer() : device->getTaskSequencer();
    }

    std::shared_ptr<emu::UnitFace> face;

    // Strategy path: the strategy ends before the sink its broadcaster names.
    testsupport::NotificationRecorder collector;
    std::optional<apx::PalDeviceProxy> proxy;
    std::optional<testsupport::EventSink> sink;
    std::unique_ptr<ada::Ardentis4thGenApxDeviceStrategy> strategy;

    // Handle path: the handles end before the device, the device before the face.
    std::shared_ptr<ada::ApxDevice> device;
    std::optional<ada::Device> handle;
    std::optional<testsupport::SettledHandle> settledHandle;
};

inline auto bothPaths()
{
    return testing::Values (Path::strategy, Path::handle);
}

/** Every event heard so far as "callback(arguments)", once the posted ones have run. Meter readings
    are left out: the handle path reads the meters on its own clock, so one may land in any window. */
inline std::vector<std::string> heard (const Gen4OnPath& unit)
{
    unit.settle();
    std::vector<std::string> result;
    for (const auto& event : unit.listener.events())
        if (event.callback != "onMeterLevelsChanged")
            result.push_back (event.callback + "(" + event.arguments + ")");
    return result;
}

/** The change made on the unit and delivered; answers what it raised. */
inline std::vector<std::string> heardAfter (Gen4OnPath& unit, const std::function<void (emu::Unit&)>& change)
{
    const auto before = heard (unit).size();
    change (*unit.unit);
    unit.deliver();
    auto all = heard (unit);
    return { all.begin() + static_cast<std::ptrdiff_t> (before), all.end() };
}

/** A change of one element, made on the device. */
inline std::function<void (emu::Unit&)> set (const char* member, kalmora::emulator::appspace::AppSpace::Index index,
                                             std::int64_t value)
{
    return [=] (emu::Unit& u) { u.set (member, index, value); };
}

} // namespace gen4test
