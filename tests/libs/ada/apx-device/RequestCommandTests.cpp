// The generic request commands against the emulator's app space, alone and through a mounted device.
#include "TestSupport.h"

#include <ada/apx-device/ApxDevice.h>
#include <ada/apx-device/ApxDeviceStrategy.h>
#include <ada/apx-device/ApxDeviceStrategyFactory.h>
#include <apx/RequestCommands.h>
#include <apx/Metadata.h>
#include <apx/PalDeviceProxy.h>
#include <kalmora-emulator/app-space/AppSpace.h>

#include <gtest/gtest.h>

using namespace apxtest;
using namespace apx::commands;
using kalmora::emulator::Emulator;
using kalmora::emulator::Model;

namespace
{

// Members are built in declaration order: emulator, app space firmware, face, proxy, then
// metadata. The metadata is read through the proxy during member initialisation, before the
// constructor body calls initialise. Its value() is taken unchecked.
class RequestCommandTest : public ::testing::Test
{
protected:
    RequestCommandTest() { face->initialise(); }
    ~RequestCommandTest() override { face->shutdown(); }

    // A new AppSpace is built for each request, so every call sees the emulator's current state
    // rather than a snapshot.
    ada::Result<std::any> handle (const std::any& request)
    {
        apx::AppSpace space (proxy, metadata);
        return apx::CommandHandler (proxy, space).handle (request);
    }

    // EXPECT_TRUE records a failure without stopping. If the result holds an error, or a value of
    // another type than T, the following value() or any_cast throws, which fails the test.
    template <typename T>
    T valueOf (const ada::Result<std::any>& result)
    {
        EXPECT_TRUE (result) << errorText (result);
        return std::any_cast<T> (result.value());
    }

    Emulator emulator { Emulator::Options { Model::Two, 3, 1024 } };
    kalmora::emulator::appspace::AppSpace firmware { emulator };
    std::shared_ptr<TestFace> face = std::make_shared<TestFace> (emulator);
    apx::PalDeviceProxy proxy { face };
    apx::metadata::Metadata metadata = apx::metadata::getMetadata (proxy).value();
};

TEST_F (RequestCommandTest, UnknownRequestsAreNotHandled)
{
    // An int, an empty any and a string that spells a command name are all refused. Only the
    // command types themselves are handled, and the refusal maps to ada::NotImplemented.
    for (const auto& request : { std::any (1), std::any(), std::any (std::string ("GetBufferSize")) })
    {
        const auto result = handle (request);
        ASSERT_FALSE (result);
        EXPECT_EQ (errorText (result), "command not handled");
        EXPECT_THROW (result.error().throwException(), ada::NotImplemented);
    }
}

TEST_F (RequestCommandTest, MembersAreReadAsJsonWholeOrByIndex)
{
    // Index 0 holds 12 and index 1 holds 52. A read by index 1 must give "52", and a whole read
    // gives the array.
    firmware.set ("preampGainStage", { 0 }, 12);
    firmware.set ("preampGainStage", { 1 }, 52);

    EXPECT_EQ (valueOf<std::string> (handle (GetAppSpaceMember { "preampGainStage", std::vector<std::int32_t> { 1 } })),
               "52");
    const auto whole = valueOf<std::string> (handle (GetAppSpaceMember { "preampGainStage", std::nullopt }));
    // Both sides are parsed before comparing, so spacing and formatting of the returned JSON do
    // not matter.
    EXPECT_EQ (juce::JSON::parse (whole), juce::JSON::parse ("[12, 52]")) << whole;

    const auto missing = handle (GetAppSpaceMember { "noSuchMember", std::nullopt });
    EXPECT_EQ (errorText (missing), "noSuchMember is not a member of the App Space");
    EXPECT_THROW (missing.error().throwException(), apx::commandHandler::AppSpaceMemberDoesNotExist);

    const auto names = valueOf<std::vector<std::string>> (handle (GetAppSpaceMemberNames {}));
    // Only the presence of two names is checked, not the full list or its order.
    EXPECT_NE (std::find (names.begin(), names.end(), "hotTargetNegDBFS"), names.end());
    EXPECT_NE (std::find (names.begin(), names.end(), "bluetoothVolume"), names.end());
}

TEST_F (RequestCommandTest, MembersAreWrittenFromJsonAndSavedOnRequest)
{
    // Counts immediate flash saves so that each write below can be checked for whether it saved.
    const auto savesBefore = firmware.flashSaves().immediate;

    // Save flag false: the value changes but the save count stays the same.
    EXPECT_TRUE (handle (SetAppSpaceMember { "hotTargetNegDBFS", "18", std::vector<std::int32_t> { 0 }, false }));
    EXPECT_EQ (firmware.get ("hotTargetNegDBFS"), 18);
    EXPECT_EQ (firmware.flashSaves().immediate, savesBefore);

    // No index and save flag true: the value changes to 9 and exactly one save is added.
    EXPECT_TRUE (handle (SetAppSpaceMember { "hotTargetNegDBFS", "9", std::nullopt, true }));
    EXPECT_EQ (firmware.get ("hotTargetNegDBFS"), 9);
    EXPECT_EQ (firmware.flashSaves().immediate, savesBefore + 1);

    // "null" and the empty string are refused like plain words, so a write always needs a concrete
    // JSON value.
    for (const auto& text : { "loud", "null", "" })
        EXPECT_EQ (errorText (handle (SetAppSpaceMember { "hotTargetNegDBFS", text, std::nullopt, true })),
                   "value is not valid JSON")
            << text;
    // What the framework's reader cannot take is refused before it: a stack overflow, a number that wraps.
    const std::string deep = std::string (100000, '[') + std::string (100000, ']');
    // 100000 opening brackets nest far deeper than the reader allows. Forty nines exceed any
    // 64-bit integer. The exponent puts the last row out of double range.
    const std::pair<std::string, std::string> unsafe[] = {
        { deep, "value nests too deeply" },
        { "[" + std::string (40, '9') + "]", "value holds a number out of range" },
        { "1e99999999999", "value holds a number out of range" },
    };
    for (const auto& [text, error] : unsafe)
        EXPECT_EQ (errorText (handle (SetAppSpaceMember { "hotTargetNegDBFS", text, std::nullopt, true })), error)
            << text.substr (0, 40);
    EXPECT_EQ (errorText (handle (SetAppSpaceMember { "nope", "1", std::nullopt, false })),
               "nope is not a member of the App Space");
    // versionBuildNr is read-only, so the write fails without a specific error text being checked.
    EXPECT_FALSE (handle (SetAppSpaceMember { "versionBuildNr", "3", std::nullopt, false })) << "read-only member";
    // None of the failed writes changed the value or the save count left by the successful save.
    EXPECT_EQ (firmware.get ("hotTargetNegDBFS"), 9);
    EXPECT_EQ (firmware.flashSaves().immediate, savesBefore + 1);
}

TEST_F (RequestCommandTest, BufferSizesAreCheckedAgainstTheDeviceBoundsInclusively)
{
    const auto minimum = proxy.getMinBufferSize();
    const auto maximum = proxy.getMaxBufferSize();
    struct Row
    {
        std::uint32_t size;
        std::string outcome;
    };
    // Both bounds are accepted and one step past either side is refused, with a distinct message
    // for each side.
    for (const auto& row :
         std::vector<Row> { { minimum, "Ok" },
                            { maximum, "Ok" },
                            { minimum - 1, "requested buffer size is smaller than device can support" },
                            { maximum + 1, "requested buffer size is larger than device can support" } })
    {
        const auto result = handle (SetBufferSize { row.size });
        // Success is mapped to "Ok" so that one string column covers both outcomes.
        EXPECT_EQ (result ? std::string ("Ok") : errorText (result), row.outcome) << row.size;
    }
    EXPECT_EQ (valueOf<std::uint32_t> (handle (GetBufferSize {})), proxy.getBufferSize());
}

TEST_F (RequestCommandTest, MixerLevelsGoToOneCoefficient)
{
    EXPECT_TRUE (handle (SetMixerLevel { 1, 3, utils::Level (0.5f) }));
    // The coefficient for mix 1 and input 3 is at 1 * mixerInputs + 3. A level of 0.5 stores 1 <<
    // 11, half of unity at 1 << 12.
    const auto coefficient =
        emulator.withState ([] (kalmora::emulator::DeviceState& s) { return s.coefficients[1u * s.mixerInputs + 3u]; });
    EXPECT_EQ (coefficient, 1 << 11) << "half of unity (1 << 12)";

    EXPECT_FLOAT_EQ (valueOf<utils::Level> (handle (GetMixerLevel { 1, 3 })).toGain(), 0.5f);
    // Input 4 was never set and reads back as zero gain.
    EXPECT_FLOAT_EQ (valueOf<utils::Level> (handle (GetMixerLevel { 1, 4 })).toGain(), 0.0f);
}

// Through a mounted device: a fresh app space per request sees what the device holds now.
class MetadataStrategy : public ada::ApxDeviceStrategy
{
public:
    // Reads the metadata once, at construction, from the device it is given. Every other operation
    // keeps the base defaults.
    MetadataStrategy (Pal::Device& device, const ada::ApxDevice::ChangeBroadcaster& broadcaster)
        : ada::ApxDeviceStrategy (broadcaster)
        , metadata (apx::metadata::getMetadata (device).value())
    {
    }
    std::optional<apx::metadata::Metadata> getMetadata() const override { return metadata; }

private:
    apx::metadata::Metadata metadata;
};

// Gives the ApxDevice a MetadataStrategy for whichever device it mounts.
class MetadataFactory : public ada::ApxDeviceStrategyFactory
{
public:
    std::unique_ptr<ada::ApxDeviceStrategy>
    makeDeviceStrategy (Pal::Device& device, const ada::ApxDevice::ChangeBroadcaster& broadcaster) override
    {
        return std::make_unique<MetadataStrategy> (device, broadcaster);
    }
};

TEST (ApxDeviceRequest, EachRequestReadsTheDeviceAfresh)
{
    Emulator emulator { Emulator::Options { Model::One, 3, 1024 } };
    kalmora::emulator::appspace::AppSpace firmware { emulator };
    auto face = std::make_shared<TestFace> (emulator);
    // The device is created before initialise; it reports mounted only after the face is
    // initialised.
    auto device = std::make_shared<ada::ApxDevice> (face, std::make_unique<MetadataFactory>());
    face->initialise();
    ASSERT_TRUE (device->isMounted());

    // The request is pushed onto the device's task sequencer, and get() blocks until it has run.
    const auto read = [&]
    {
        return device->getTaskSequencer()
            .push (
                [&] {
                    return device->request (GetAppSpaceMember { "hotTargetNegDBFS", std::nullopt });
                })
            .get();
    };
    firmware.set ("hotTargetNegDBFS", { 0 }, 18);
    EXPECT_EQ (std::any_cast<std::string> (read().value()), "18");
    // The second read returns 9, so nothing from the first request was kept between requests.
    firmware.set ("hotTargetNegDBFS", { 0 }, 9);
    EXPECT_EQ (std::any_cast<std::string> (read().value()), "9");

    // The device is released before the face is shut down.
    device.reset();
    face->shutdown();
}

} // namespace
