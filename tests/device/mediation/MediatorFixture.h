#pragma once

#include <device/KalmoraDevice.h>
#include <device/mediation/DeviceMediator.h>
#include <enhance/DeviceFilters.h>
#include <model/Model.h>

#include <testsupport/FakeDevice.h>
#include <testsupport/MessageLoop.h>

#include <ada/KalmoraProducts.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mediationtest
{

using testsupport::FakeDevice;
using testsupport::FakeDeviceCall;

inline bool isWrite (const std::string& operation)
{
    return ! (operation.starts_with ("get") || operation.starts_with ("is"));
}

/** Runs the message loop until everything posted before this call has run. */
inline void drainMessageLoop()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([done] { return *done; }, "the posted tasks have run"));
}

/** A firmware image made for these tests, of the model's image size: never the program's own. */
inline juce::MemoryBlock testFirmwareImage (kalmora::deviceConstants::DeviceType type)
{
    const std::size_t size = type == kalmora::deviceConstants::kalmoraOne ? 166'400 : 215'296;
    juce::MemoryBlock image (size);
    auto* bytes = static_cast<unsigned char*> (image.getData());
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char> ((i * 7 + i / 256 + 1) & 0xFF);
    return image;
}

/** What a build without real firmware images carries: none. */
inline juce::MemoryBlock noFirmwareImage (kalmora::deviceConstants::DeviceType)
{
    return {};
}

/** A Kalmora Two made of a fake device, and a device mediator over a model of its own, with the
    test's firmware images. */
class MediatorTest : public testing::Test
{
protected:
    explicit MediatorTest (kalmora::DeviceUpdateTiming timing = {},
                           kalmora::FirmwareImageSource images = testFirmwareImage)
        : mediator (std::make_unique<kalmora::DeviceMediator> (timing, std::move (images)))
    {
        mediator->setModel (model);
        configure (*fake, [] (FakeDevice::State& state) { state.productId = ada::kalmoraTwoProductId; });
    }

    template <typename Change>
    static void configure (FakeDevice& device, Change change)
    {
        device.withState ([&change] (FakeDevice::State& state) { change (state); });
    }

    /** Hands the mediator the fake as the arrival mediation does: through a product device that
        goes when this returns. */
    void connect (const std::shared_ptr<FakeDevice>& device)
    {
        const kalmora::KalmoraDevice product (ada::Device { device }, kalmora::enhance::filterPresetForDeviceIndex);
        mediator->setDevice (product);
    }

    void connect() { connect (fake); }

    /** Calls made from now on are what calls() and writes() report. */
    void mark (const std::shared_ptr<FakeDevice>& device) { marks[device.get()] = device->recordedCalls().size(); }

    void mark() { mark (fake); }

    /** The calls since the mark, without the meter poll. */
    std::vector<FakeDeviceCall> calls (const std::shared_ptr<FakeDevice>& device)
    {
        auto all = device->recordedCalls();
        std::vector<FakeDeviceCall> since;
        for (std::size_t i = marks[device.get()]; i < all.size(); ++i)
            if (all[i].operation != "getMeterLevels")
                since.push_back (all[i]);

        return since;
    }

    std::vector<FakeDeviceCall> calls() { return calls (fake); }

    std::vector<FakeDeviceCall> writes (const std::shared_ptr<FakeDevice>& device)
    {
        auto since = calls (device);
        std::erase_if (since, [] (const FakeDeviceCall& call) { return ! isWrite (call.operation); });
        return since;
    }

    std::vector<FakeDeviceCall> writes() { return writes (fake); }

    static std::vector<std::string> names (const std::vector<FakeDeviceCall>& calls)
    {
        std::vector<std::string> result;
        for (const auto& call : calls)
            result.push_back (call.operation);
        return result;
    }

    kalmora::Model model;
    std::shared_ptr<FakeDevice> fake = std::make_shared<FakeDevice>();
    std::unique_ptr<kalmora::DeviceMediator> mediator;
    std::map<const FakeDevice*, std::size_t> marks;
};

inline float storedDecibels (const utils::Level& level)
{
    return static_cast<float> (kalmora::toStoredDecibels (level));
}

inline utils::Level decibels (float value)
{
    return utils::Level::fromDecibels (value, -128.0f);
}

} // namespace mediationtest
