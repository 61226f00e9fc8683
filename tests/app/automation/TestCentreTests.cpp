// The application's automation commands over the real device mediation, with virtual devices and
// no platform transport.
#include "DriverCommand.h"

#include <automation/TestCentre.h>

#include <device/mediation/KalmoraDeviceSupport.h>
#include <model/Model.h>

#include <testsupport/AdaWithoutPlatform.h>
#include <testsupport/FakeDevice.h>
#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/ScopedCommandLine.h>

#include <ada/Ada.h>
#include <ada/KalmoraProducts.h>
#include <pal/System.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{

using trelvane::e2e::Command;
using trelvane::e2e::Response;

using automation_tests::command;

// Writes a product id as the bare lowercase hexadecimal digits that the connect arguments take,
// for example 0x5A02 as "5a02", with no "0x" prefix.
juce::String hex (std::uint32_t productId)
{
    return juce::String::toHexString (static_cast<int> (productId));
}

// Text is read as hexadecimal whether or not it has a "0x" or "0X" prefix. A missing, empty or
// non-text product id gives 0, so 0 stands for "none given".
TEST (AutomationArguments, TheProductIdIsReadAsHexadecimalText)
{
    struct Row
    {
        const char* args;
        std::uint32_t productId;
    };
    // The JSON number 10 gives 0x10 (sixteen), not ten. Its decimal digits are taken as
    // hexadecimal text.
    const Row rows[] = {
        { R"({"productId": "0x5a02"})", 0x5A02 },
        { R"({"productId": "5A02"})", 0x5A02 },
        { R"({"productId": "0X5A01"})", 0x5A01 },
        // A number is read by its decimal digits.
        { R"({"productId": 10})", 0x10 },
        { R"({"productId": 5})", 0x5 },
        { R"({"headphonesMuted": true})", 0 },
        { "", 0 },
        { R"({"productId": ""})", 0 },
        // Neither an object nor an array has text: no address passes for a product id.
        { R"({"productId": {"id": "5a02"}})", 0 },
        { R"({"productId": ["5a02"]})", 0 },
    };

    // Each row is wrapped by command() with a fresh uuid, so only the arguments differ between
    // rows.
    for (const auto& row : rows)
        EXPECT_EQ (kalmora::getProductId (command ("connectDevice", row.args)), row.productId) << row.args;
}

// An absent option gives nullopt rather than false, so the caller can tell "not asked" from
// "unmuted". The number 1 and the text "true" also count as true.
TEST (AutomationArguments, TheHeadphoneMuteOptionIsAbsentTrueOrFalse)
{
    struct Row
    {
        const char* args;
        std::optional<bool> muted;
    };
    // clang-format off
    const Row rows[] = {
        { R"({"productId": "5a02"})", std::nullopt },
        { "", std::nullopt },
        { R"({"headphonesMuted": true})", true },
        { R"({"headphonesMuted": false})", false },
        { R"({"headphonesMuted": 1})", true },
        { R"({"headphonesMuted": "true"})", true },
        { R"({"headphonesMuted": "false"})", false },
    };
    // clang-format on

    for (const auto& row : rows)
    {
        const auto options = kalmora::getDeviceOptions (command ("connectDevice", row.args));
        EXPECT_EQ (options.headphonesMuted, row.muted) << row.args;
    }
}

/** The application's handler over the real mediation of a device library of its own. Commands are
    handed over as the centre does, each one posted to the message loop and run there, so what the
    mediation posted while answering one runs before the next. */
class TestCentreTest : public testing::Test
{
protected:
    // The members are already built in declaration order: model, library, mediator (sharing the
    // library), then centre (on *mediator). Handing the model to the mediator here lets device
    // changes be mirrored into it.
    TestCentreTest() { mediator->setModel (model); }

    // Tears down in the opposite order to construction. The centre goes first because it was built
    // on *mediator, and all three go before model is destroyed.
    ~TestCentreTest() override
    {
        centre.reset();
        mediator.reset();
        library.reset();
    }

    // Returns the centre's answer, or nullopt when the centre leaves the command to other handlers
    // or gives no answer within 20 seconds.
    std::optional<Response> send (const Command& sent)
    {
        // Shared, so the posted task can still write here if the wait gives up first. The outer
        // optional means "has run" and the inner one is what process returned.
        auto answer = std::make_shared<std::optional<std::optional<Response>>>();
        juce::MessageManager::callAsync ([answer, sent, target = centre.get()] { *answer = target->process (sent); });
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([answer] { return answer->has_value(); },
                                                       "the command is answered", std::chrono::seconds (20)));
        // Folds "never ran" into "no answer". The caller's ASSERT on has_value then fails either
        // way.
        return answer->value_or (std::nullopt);
    }

    std::optional<Response> send (const juce::String& type, const juce::String& args = {})
    {
        return send (command (type, args));
    }

    // Posts a marker and waits for it to run. Tasks the mediation posted earlier run first, so the
    // model is up to date afterwards.
    void drainMessageLoop()
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([done] { return *done; }, "the posted tasks have run"));
    }

    static std::string describe (const std::optional<Response>& response)
    {
        // Used in failure messages only, so an assertion shows the whole response as JSON.
        return response.has_value() ? response->toJson().toStdString() : std::string ("no answer");
    }

    static void expectSuccess (const std::optional<Response>& response)
    {
        ASSERT_TRUE (response.has_value());
        EXPECT_TRUE (response->getResult().wasOk()) << describe (response);
    }

    // A failure must carry exactly the given message and no parameters at all.
    static void expectFailure (const std::optional<Response>& response, const juce::String& text)
    {
        ASSERT_TRUE (response.has_value());
        EXPECT_TRUE (response->getResult().failed()) << describe (response);
        EXPECT_EQ (response->getResult().getErrorMessage(), text);
        EXPECT_TRUE (response->getParameters().empty()) << describe (response);
    }

    /** The one device the library lists. */
    std::optional<ada::Device> onlyDevice() const
    {
        // Zero or several devices both give nullopt, so the tests cannot mistake a leftover device
        // for a new one.
        const auto devices = library->getConnectedDevices();
        if (devices.size() != 1)
            return std::nullopt;

        return devices.front();
    }

    kalmora::Model model;
    // A device library with Kalmora support but no platform transport, so only virtual devices are
    // ever listed.
    std::shared_ptr<ada::Ada> library =
        std::make_shared<ada::Ada> (std::make_unique<kalmora::KalmoraDeviceSupport>(), testsupport::adaWithoutPlatform());
    std::unique_ptr<kalmora::AdaMediator> mediator = std::make_unique<kalmora::AdaMediator> (library);
    std::unique_ptr<kalmora::TestCentre> centre = std::make_unique<kalmora::TestCentre> (*mediator);
};

// Each row connects, then checks the virtual device's product id and mute, then whether the model
// mirrors it, then removes it before the next row.
TEST_F (TestCentreTest, ConnectingPlugsInAVirtualDeviceWithTheGivenProductIdAndHeadphoneMute)
{
    struct Row
    {
        juce::String args;
        std::uint32_t productId;
        bool muted;
    };
    const Row rows[] = {
        { R"({"productId": "0x)" + hex (ada::kalmoraTwoProductId) + "\"}", ada::kalmoraTwoProductId, false },
        { R"({"productId": ")" + hex (ada::kalmoraTwoProductId) + R"(", "headphonesMuted": true})",
          ada::kalmoraTwoProductId, true },
        { R"({"productId": ")" + hex (ada::kalmoraOneProductId) + R"(", "headphonesMuted": false})",
          ada::kalmoraOneProductId, false },
        // Not a Kalmora: plugged in all the same, and never mirrored.
        { R"({"productId": 10})", 0x10, false },
        { "", 0, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.args);
        expectSuccess (send ("connectDevice", row.args));

        const auto device = onlyDevice();
        ASSERT_TRUE (device.has_value());
        EXPECT_EQ (device->getProductId().get(), row.productId);
        EXPECT_EQ (device->getHeadphoneMute().get(), row.muted);

        // Only the two Kalmora product ids are mirrored into the model. 0x10 and 0 stay unmirrored
        // while still being plugged in.
        const bool supported = row.productId == ada::kalmoraOneProductId || row.productId == ada::kalmoraTwoProductId;
        // The mediation posts its model update, so the model is only read after that update has
        // run.
        drainMessageLoop();
        EXPECT_EQ (model.hasDevice(), supported);
        if (supported)
        {
            EXPECT_EQ (model.headphonesMuted(), row.muted);
        }

        // Removing the device and asserting the library and model are empty keeps each row
        // independent. A failed cleanup stops the loop.
        library->removeVirtualDevice (*device);
        drainMessageLoop();
        ASSERT_TRUE (library->getConnectedDevices().empty());
        ASSERT_FALSE (model.hasDevice());
    }
}

// Disconnecting with nothing connected is still a success, so disconnect can be sent without
// knowing the state.
TEST_F (TestCentreTest, DisconnectingRightAfterConnectingRemovesTheDeviceAndASecondTimeStillSucceeds)
{
    expectSuccess (send ("connectDevice", R"({"productId": "0x)" + hex (ada::kalmoraTwoProductId) + "\"}"));
    expectSuccess (send ("disconnectDevice"));

    EXPECT_TRUE (library->getConnectedDevices().empty());
    drainMessageLoop();
    EXPECT_FALSE (model.hasDevice());

    expectSuccess (send ("disconnectDevice"));
}

// The mute is set on the device and read back from it, but the model keeps its old value.
TEST_F (TestCentreTest, TheHeadphoneMuteSetRightAfterConnectingIsReadBackButNotMirrored)
{
    expectSuccess (send ("connectDevice", R"({"productId": ")" + hex (ada::kalmoraTwoProductId) + "\"}"));
    expectSuccess (send ("setHeadphoneMute", R"({"muted": true})"));

    const auto muted = send ("getHeadphoneMute");
    ASSERT_TRUE (muted.has_value());
    EXPECT_TRUE (muted->getResult().wasOk()) << describe (muted);
    EXPECT_EQ (muted->getParameters().at ("muted"), juce::var (true));

    // The device tells no one of the change.
    drainMessageLoop();
    // Still false after draining: no notification was posted for the model to mirror.
    EXPECT_FALSE (model.headphonesMuted());

    // A missing "muted" is false.
    expectSuccess (send ("setHeadphoneMute"));
    // Leaving "muted" out sets false. The text "true" sets true, matching how the connect option
    // is read.
    EXPECT_EQ (send ("getHeadphoneMute")->getParameters().at ("muted"), juce::var (false));
    expectSuccess (send ("setHeadphoneMute", R"({"muted": "true"})"));
    EXPECT_EQ (send ("getHeadphoneMute")->getParameters().at ("muted"), juce::var (true));
}

// Without a device, both headphone commands fail with fixed messages. Only the failed set is
// logged, once.
TEST_F (TestCentreTest, WithNoDeviceTheHeadphoneCommandsFailAndDisconnectingSucceeds)
{
    const testsupport::LogCapture log;

    expectFailure (send ("setHeadphoneMute", R"({"muted": true})"), "Error setting Virtual Device headphone mute");
    expectFailure (send ("getHeadphoneMute"), "Error getting Virtual Device headphone mute");
    expectSuccess (send ("disconnectDevice"));

    EXPECT_EQ (log.linesContaining ("setHeadphoneMute").size(), 1u);
}

// A device added through addVirtualDevice as a FakeDevice, which the headphone and disconnect
// commands must leave alone.
TEST_F (TestCentreTest, ARealDeviceIsNeitherMutedNorReadNorUnplugged)
{
    auto real = std::make_unique<testsupport::FakeDevice>();
    real->withState ([] (testsupport::FakeDevice::State& state) { state.productId = ada::kalmoraTwoProductId; });
    auto& fake = *real;
    library->addVirtualDevice (std::move (real));
    // Waits for the mirroring before counting calls, so calls made while the device was set up are
    // not checked.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return model.hasDevice(); }, "the device is mirrored"));
    const auto before = fake.recordedCalls().size();

    expectFailure (send ("setHeadphoneMute", R"({"muted": true})"), "Error setting Virtual Device headphone mute");
    expectFailure (send ("getHeadphoneMute"), "Error getting Virtual Device headphone mute");
    expectSuccess (send ("disconnectDevice"));
    drainMessageLoop();

    const auto calls = fake.recordedCalls();
    // Only the calls made after the commands were sent are checked. None may be a headphone
    // operation.
    for (auto call = calls.begin() + static_cast<std::ptrdiff_t> (before); call != calls.end(); ++call)
        EXPECT_EQ (call->operation.find ("Headphone"), std::string::npos) << call->operation;
    EXPECT_FALSE (fake.withState ([] (const testsupport::FakeDevice::State& state) { return state.headphoneMute; }));
    // The successful disconnect did not unplug this device: it is still in the model and is the
    // one device listed.
    EXPECT_TRUE (model.hasDevice());
    EXPECT_EQ (library->getConnectedDevices().size(), 1u);
}

// Only the exact command names are handled. A different case, hyphenated names, other commands and
// an empty type all give nullopt, and none connects a device.
TEST_F (TestCentreTest, OtherCommandsAreLeftToOtherHandlers)
{
    for (const auto* type : { "connectdevice", "get-headphone-mute", "click-component", "quit", "" })
        EXPECT_FALSE (centre->process (command (type)).has_value()) << type;

    EXPECT_TRUE (library->getConnectedDevices().empty());
}

} // namespace
