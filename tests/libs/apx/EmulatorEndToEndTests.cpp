// The host app space against the emulator's own app space (written apart from this code), through the
// device proxy and either the emulator's direct command face or the whole USB transport over the
// libusb shim (platform system, hot-plug manager, interrupt acknowledgements and notifications).
#include <apx/AppSpace.h>
#include <apx/Metadata.h>
#include <apx/PalDeviceProxy.h>
#include <pal/System.h>

#include "ErrorText.h"

#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/Emulator.h>
#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace apx;
using namespace apx::appspace;
namespace firmware = kalmora::emulator::appspace;
using kalmora::emulator::Model;

namespace
{

// Keeps the member name, the index and the new value of each call, in call order.
class Listener : public AppSpace::Listener
{
public:
    void onAppSpaceMemberChanged (const Member& member, const ValueChange& change, const Index& index) override
    {
        changes.push_back ({ member.name, index, change.newValue() });
    }

    struct Change
    {
        juce::String member;
        Index index;
        juce::var value;
    };
    std::vector<Change> changes;
};

// direct drives the emulator through its direct command face, and usb goes through the whole USB
// transport.
enum class Face
{
    direct,
    usb
};

/** Hands the emulated device to the test and records the notification bits the host receives. */
class PlatformDelegate : public Pal::SystemDelegate, public Pal::DeviceDelegate
{
public:
    // Becomes the device's delegate before keeping it, so the device's notifications reach record
    // through userDcpReceived.
    void deviceAdded (std::shared_ptr<Pal::Device> d) override
    {
        d->setDelegate (this);
        device = std::move (d);
    }
    void deviceRemoved (std::shared_ptr<Pal::Device>) override {}
    void mount() override {}
    void unmount() override {}
    void sampleRateChanged() override {}
    void clockSourceChanged() override {}
    void clockLockChanged() override {}
    void userDcpReceived (std::uint32_t mask) override { record (mask); }

    // The bits are stored under the lock, and waiters are woken after the lock is released.
    void record (std::uint32_t bits)
    {
        {
            std::lock_guard lock (mutex);
            raised.push_back (bits);
        }
        changed.notify_all();
    }

    /** The bits received so far, once at least `count` notifications have arrived (bounded wait). */
    std::vector<std::uint32_t> waitForRaised (std::size_t count)
    {
        // Returns once the scaled ten seconds pass even if fewer notifications arrived, so callers
        // must check what came back.
        std::unique_lock lock (mutex);
        changed.wait_for (lock, testsupport::scaled (std::chrono::seconds (10)),
                          [&] { return raised.size() >= count; });
        return raised;
    }

    std::shared_ptr<Pal::Device> device;

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> raised;
};

struct Bench
{
    // Exactly one path is built. For usb it is a test bench and an added unit whose emulator is
    // used; otherwise the bench owns an emulator. The emulator reference points at whichever
    // exists. The private members are declared before the public ones, so delegate and system are
    // constructed before face's initialiser calls connect(), which uses both.
    Bench (Model model, Face kind)
        : usbBench (kind == Face::usb ? std::make_unique<kalmora::emulator::UsbTestBench>() : nullptr)
        , unit (usbBench != nullptr ? &usbBench->add ({ model }) : nullptr)
        , ownEmulator (unit == nullptr ? std::make_unique<kalmora::emulator::Emulator> (
                                             kalmora::emulator::Emulator::Options { model })
                                       : nullptr)
        , emulator (unit != nullptr ? unit->emulator() : *ownEmulator)
        , device (emulator)
        , face (connect())
        , proxy (face)
    {
    }

    ~Bench() { system.reset(); } // before the USB bench goes

    // Fetches the metadata document through the proxy and builds an AppSpace from it, which reads
    // the whole image. A metadata failure becomes a runtime_error carrying the error text.
    std::unique_ptr<AppSpace> mount()
    {
        const auto metadata = metadata::getMetadata (proxy);
        if (! metadata)
            throw std::runtime_error (errorText (metadata.error()));
        return std::make_unique<AppSpace> (proxy, *metadata);
    }

    /** The notification bits the host has seen after a change that raised `count` of them. */
    std::vector<std::uint32_t> raised (std::size_t count = 1) { return delegate.waitForRaised (count); }

private:
    std::shared_ptr<Pal::Device> connect()
    {
        // For direct, the emulator's notifications go to the same delegate record the USB path
        // uses, so raised() works for both faces. For usb, the unit is plugged before the system
        // is created, so the delegate already holds the device once creation returns.
        if (unit == nullptr)
        {
            emulator.setNotificationHandler ([this] (std::uint32_t bits) { delegate.record (bits); });
            return std::make_shared<kalmora::emulator::DirectFace> (emulator);
        }

        unit->plug();
        system = Pal::System::createSystem (&delegate); // the unit is initialised before this returns
        if (delegate.device == nullptr)
            throw std::runtime_error ("the emulated unit was not added");
        return delegate.device;
    }

    std::unique_ptr<kalmora::emulator::UsbTestBench> usbBench;
    kalmora::emulator::UsbKalmora* unit;
    std::unique_ptr<kalmora::emulator::Emulator> ownEmulator;
    PlatformDelegate delegate;
    std::shared_ptr<Pal::System> system;

public:
    kalmora::emulator::Emulator& emulator;
    // The emulator's own app space: the reference the host's values are compared against, and the
    // way tests change values inside the device.
    firmware::AppSpace device;
    std::shared_ptr<Pal::Device> face;
    PalDeviceProxy proxy;
};

/** Every element index of a firmware member, row-major. */
std::vector<firmware::AppSpace::Index> indicesOf (const firmware::Member& member)
{
    // Starts from one empty index and extends every prefix by each position of the next dimension.
    // A scalar counts as shape {1}, giving the single index {0}. Shape {2, 3} gives {0,0}, {0,1},
    // {0,2}, {1,0}, {1,1} and {1,2}.
    std::vector<firmware::AppSpace::Index> all { {} };
    for (const auto dimension : member.shape.empty() ? std::vector<std::uint32_t> { 1 } : member.shape)
    {
        std::vector<firmware::AppSpace::Index> next;
        for (const auto& prefix : all)
        {
            for (std::uint32_t i = 0; i < dimension; ++i)
            {
                auto index = prefix;
                index.push_back (i);
                next.push_back (index);
            }
        }
        all = std::move (next);
    }
    return all;
}

Index hostIndex (const firmware::AppSpace::Index& index)
{
    // Copies the firmware index element by element into the host's Index type.
    return Index (index.begin(), index.end());
}

/** The last primitive member, without range or bit indexing, whose changes the host is told about. */
const firmware::Member* lastNotifyingPlainMember (const firmware::AppSpace& device)
{
    // Each match overwrites the last, so the last qualifying member in table order is returned, or
    // nullptr when none qualifies. Leaving out bit-indexed and ranged members lets tests flip the
    // value between 0 and 1 with no range or bit handling.
    const firmware::Member* found = nullptr;
    for (const auto& member : device.table().members())
        if (member.notifyClient != 0 && member.primitive() && ! member.indexSelectsBit && ! member.range)
            found = &member;
    return found;
}

class EndToEnd : public ::testing::TestWithParam<std::tuple<Model, Face>>
{
protected:
    // Each test gets a fresh bench, and so a fresh emulator, for its model and face.
    Bench bench { std::get<0> (GetParam()), std::get<1> (GetParam()) };
};

TEST_P (EndToEnd, EveryMemberOfTheFirmwareReadsByName)
{
    const auto space = bench.mount();

    for (const auto& member : bench.device.table().members())
    {
        ASSERT_TRUE (space->hasMember (member.name)) << member.name;
        // Scalars have an empty shape on both sides, and a missing host shape counts as empty.
        EXPECT_EQ (space->getMemberArrayShape (member.name).value_or (Shape {}).size(), member.shape.size());

        for (const auto& index : indicesOf (member))
        {
            const auto value = space->get<juce::var> (member.name, hostIndex (index));
            ASSERT_TRUE (value) << member.name;

            // Primitive elements compare as integers; struct elements are compared field by field
            // below.
            if (member.primitive())
            {
                EXPECT_EQ (toInt64 (*value), bench.device.get (member.name, index)) << member.name;
                continue;
            }

            const auto* type = bench.device.table().findStruct (member.typeName);
            ASSERT_NE (type, nullptr) << member.name;
            for (const auto& field : type->fields)
                for (std::uint32_t element = 0; element < field.elementCount(); ++element)
                {
                    const auto& decoded = (*value)[juce::Identifier (field.name)];
                    // Array fields are indexed by element, and a scalar field is compared directly
                    // for its single element.
                    const auto host = field.shape.empty() ? decoded : decoded[static_cast<int> (element)];
                    EXPECT_EQ (toInt64 (host), bench.device.getField (member.name, index, field.name, element))
                        << member.name << "." << field.name << "[" << element << "]";
                }
        }
    }
}

TEST_P (EndToEnd, TheWholeAppSpaceIsReadInTransferSizedCommands)
{
    // Clears earlier traffic so that only the mount's commands are counted.
    bench.emulator.clearCommands();
    const auto space = bench.mount();

    std::uint64_t covered = 0;
    for (const auto& command : bench.emulator.commands())
        if (command.category == 0x800 && command.index == 0)
        {
            // The length comes from payload bytes 4 to 6, lowest byte first. Each read must be at
            // most 1024 bytes, and their total must equal the image size.
            const auto length = command.payload[4] | (command.payload[5] << 8) | (command.payload[6] << 16);
            EXPECT_LE (length, 1024);
            covered += static_cast<std::uint64_t> (length);
        }
    EXPECT_EQ (covered, bench.device.table().imageSize());
}

TEST_P (EndToEnd, EveryWritableMemberWritesByName)
{
    const auto space = bench.mount();
    int direct = 0;
    int throughBuffer = 0;

    for (const auto& member : bench.device.table().members())
    {
        // Only primitive members are written. The last element is used, so indexing past the first
        // element is exercised.
        const auto primitive = member.primitive();
        if (! primitive)
            continue;

        const auto index = indicesOf (member).back();
        if (member.access == firmware::Access::readOnly)
        {
            EXPECT_EQ (errorText (space->set (member.name, 1, hostIndex (index)).error()),
                       "Member " + member.name + " does not have write access.");
            continue;
        }

        // For bit-indexed members, index {1} addresses bit value 2 of the whole member, so the
        // test flips that bit and checks it on the device.
        if (member.indexSelectsBit)
        {
            const auto before = bench.device.get (member.name);
            const bool on = (before & 2) == 0;
            ASSERT_TRUE (space->set (member.name, on, { 1 })) << member.name;
            EXPECT_EQ ((bench.device.get (member.name) & 2) != 0, on) << member.name;
            continue;
        }

        const auto current = bench.device.get (member.name, index);
        // The new value always differs from the current one: 1, or 2 when it is already 1. Bools
        // flip between 0 and 1. Ranged members go to whichever end they are not at, and a
        // single-point range is skipped because it allows no other value.
        std::int64_t value = current == 1 ? 2 : 1;
        if (*primitive == firmware::Primitive::Bool)
            value = current == 0 ? 1 : 0;
        if (member.range)
        {
            if (member.range->first == member.range->second)
                continue;
            value = current == member.range->first ? member.range->second : member.range->first;
        }

        const auto written = space->set (member.name, static_cast<juce::int64> (value), hostIndex (index));
        ASSERT_TRUE (written) << member.name << ": " << errorText (written.error());
        EXPECT_EQ (bench.device.get (member.name, index), value) << member.name;
        // Both paths must be used more than three times, so neither direct writes nor
        // parameter-buffer writes go untested.
        ++(member.setViaParameterBuffer ? throughBuffer : direct);

        // Buffer writes reach the cache only on notify, so notify is given the member's bit.
        // Members with no notify bit are not read back.
        if (member.setViaParameterBuffer && member.notifyClient != 0)
            space->notify (member.notifyClient);
        if (member.setViaParameterBuffer && member.notifyClient == 0)
            continue;
        EXPECT_EQ (toInt64 (space->get<juce::var> (member.name, hostIndex (index)).value()), value) << member.name;
    }

    EXPECT_GT (direct, 3);
    EXPECT_GT (throughBuffer, 3);
}

TEST_P (EndToEnd, ChangeMadeInsideTheDeviceReachesTheListener)
{
    const auto space = bench.mount();
    Listener listener;
    space->addListener (listener);

    const auto* changing = lastNotifyingPlainMember (bench.device);
    ASSERT_NE (changing, nullptr);

    // The first element is flipped between 1 and 0 inside the device, and the bits this raises are
    // then passed to notify.
    const auto index = indicesOf (*changing).front();
    const auto value = bench.device.get (changing->name, index) == 1 ? 0 : 1;
    bench.device.set (changing->name, index, value);
    const auto raised = bench.raised();
    ASSERT_FALSE (raised.empty());

    // Every raised mask is delivered, yet exactly one change must be reported: the changed element
    // with its new value.
    for (const auto bits : raised)
        space->notify (bits);

    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (listener.changes[0].member, juce::String (changing->name));
    EXPECT_EQ (listener.changes[0].index, hostIndex (index));
    EXPECT_EQ (toInt64 (listener.changes[0].value), value);
    EXPECT_EQ (toInt64 (space->get<juce::var> (changing->name, hostIndex (index)).value()), value);
    space->removeListener (listener);
}

TEST_P (EndToEnd, MetadataKnobsAreErrors)
{
    // Each corruption must make the metadata fetch fail. Each knob is reset after use, so the
    // final fetch checks that the resets restore a readable document.
    for (const auto fault : { firmware::MetadataFault::corruptBase64, firmware::MetadataFault::corruptZlib,
                              firmware::MetadataFault::truncatedZlib, firmware::MetadataFault::badJson })
    {
        bench.device.setMetadataFault (fault);
        EXPECT_FALSE (metadata::getMetadata (bench.proxy)) << static_cast<int> (fault);
    }
    bench.device.setMetadataFault (firmware::MetadataFault::none);

    bench.device.dropMetadataChunk (1);
    EXPECT_FALSE (metadata::getMetadata (bench.proxy));
    bench.device.dropMetadataChunk (std::nullopt);

    bench.device.setMetadataVersion (1);
    EXPECT_FALSE (metadata::getMetadata (bench.proxy));
    bench.device.setMetadataVersion (0);

    EXPECT_TRUE (metadata::getMetadata (bench.proxy));
}

TEST_P (EndToEnd, ShortReadsLeaveTheCacheAsItWas)
{
    // Shortened reads during a mount must make it throw; the mount after that succeeds.
    bench.device.shortenReads (1, 1);
    EXPECT_THROW (bench.mount(), ada::Exception);

    const auto space = bench.mount();
    Listener listener;
    space->addListener (listener);

    const auto* changing = lastNotifyingPlainMember (bench.device);
    ASSERT_NE (changing, nullptr);

    const auto index = indicesOf (*changing).front();
    const auto before = space->get<juce::var> (changing->name, hostIndex (index)).value();
    // Now reads of the changing member are shortened, so the notify after the device-side change
    // must leave both the cache and the listener untouched.
    bench.device.shortenReads (1, 0, changing->name);
    bench.device.set (changing->name, index, toInt64 (before) == 1 ? 0 : 1);
    for (const auto bits : bench.raised())
        space->notify (bits);

    EXPECT_TRUE (listener.changes.empty());
    EXPECT_EQ (space->get<juce::var> (changing->name, hostIndex (index)).value(), before);
    space->removeListener (listener);
}

// Four combinations, both models over both faces. Each test name joins the model with Direct or
// OverUsb.
INSTANTIATE_TEST_SUITE_P (BothModelsBothFaces, EndToEnd,
                          ::testing::Combine (::testing::Values (Model::One, Model::Two),
                                              ::testing::Values (Face::direct, Face::usb)),
                          [] (const auto& testInfo)
                          {
                              return std::string (std::get<0> (testInfo.param) == Model::One ? "KalmoraOne"
                                                                                             : "KalmoraTwo") +
                                     (std::get<1> (testInfo.param) == Face::usb ? "OverUsb" : "Direct");
                          });

} // namespace
