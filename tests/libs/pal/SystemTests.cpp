/*
 * Tests how Pal::System builds and tears down its transport managers, using stub transports
 * swapped into the process-wide factory table. StubTransport journals each step and announces the
 * emulators on its bus through the system delegate. RecordingSystemDelegate journals every
 * callback it receives, as the system delegate and as each device's delegate, so one ordered
 * Journal shows the whole sequence of calls. PalSystemTest installs the stubs on construction and
 * puts back the previous factories on destruction. The last two tests run without the fixture,
 * against the default factories and the built-in product rule.
 */
#include <kalmora-emulator/DirectFace.h>
#include <pal/DoveDriverManager.h>
#include <pal/Log.h>
#include <pal/ProductRule.h>
#include <pal/System.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <testsupport/ThreadCount.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using kalmora::emulator::DirectFace;
using kalmora::emulator::Emulator;
using kalmora::emulator::Model;
using testing::ElementsAre;

namespace
{

/** Everything the system and its stub transports do, in order. */
struct Journal
{
    std::mutex mutex;
    std::vector<std::string> entries;

    // Several threads may log at once, so every access goes through the mutex.
    void add (std::string e)
    {
        std::lock_guard lock (mutex);
        entries.push_back (std::move (e));
    }

    // Hands back everything recorded since the last take and leaves the journal empty. A test can
    // therefore clear what came before and check only the entries that follow.
    std::vector<std::string> take()
    {
        std::lock_guard lock (mutex);
        return std::exchange (entries, {});
    }
};

/** A transport whose bus holds emulated devices; it announces them like the USB manager does. */
class StubTransport : public Pal::TransportManager
{
public:
    StubTransport (Pal::SystemDelegate* d, std::string n, Journal& j, std::vector<Emulator*> b, bool failing)
        : Pal::TransportManager (d)
        , name (std::move (n))
        , journal (j)
        , bus (std::move (b))
        , fail (failing)
    {
    }

    ~StubTransport() override { journal.add (name + " destroyed"); }

    void initialise() override
    {
        journal.add (name + " initialise");
        // The failure comes before any device is looked at, so a failing transport never announces
        // anything.
        if (fail)
            throw std::runtime_error ("bus unavailable");
        for (auto* emulator : bus)
        {
            auto device = std::make_shared<DirectFace> (*emulator);
            // The product id is read inside the emulator's state accessor. A product the delegate
            // refuses is skipped and never gets a device object.
            if (! delegate->supportsUsbDevice (emulator->withState ([] (auto& s) { return s.productId; })))
                continue;
            // The device is announced before it is initialised so the delegate can set itself as
            // the device delegate first. The first test expects "deviceAdded" just before "mount".
            delegate->deviceAdded (device);
            device->initialise();
            // Keeping the devices here holds them alive until shutdown, which shuts down each one.
            // That is where the "unmount" entries in the first test come from.
            devices.push_back (device);
        }
    }

    void shutdown() override
    {
        journal.add (name + " shutdown");
        for (auto& device : devices)
            device->shutdown();
    }

private:
    std::string name;
    Journal& journal;
    std::vector<Emulator*> bus;
    bool fail;
    std::vector<std::shared_ptr<DirectFace>> devices;
};

// Plays both roles at once: on deviceAdded it makes itself the new device's delegate, so
// system-level and device-level callbacks share one name prefix in the journal.
class RecordingSystemDelegate : public Pal::SystemDelegate, public Pal::DeviceDelegate
{
public:
    RecordingSystemDelegate (Journal& j, std::string n, bool usb = true)
        : journal (j)
        , name (std::move (n))
        , usb (usb)
    {
    }

    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        journal.add (name + ": deviceAdded");
        device->setDelegate (this);
    }
    void deviceRemoved (std::shared_ptr<Pal::Device>) override { journal.add (name + ": deviceRemoved"); }
    bool supportsUsb() override
    {
        journal.add (name + ": supportsUsb");
        return usb;
    }
    bool supportsUsbDevice (std::uint32_t productId) override
    {
        journal.add (name + ": supportsUsbDevice " + std::to_string (productId));
        // A test sets refusedProductId to turn down exactly one product; every other id is
        // accepted.
        return productId != refusedProductId;
    }

    void mount() override { journal.add (name + ": mount"); }
    void unmount() override { journal.add (name + ": unmount"); }
    void sampleRateChanged() override {}
    void clockSourceChanged() override {}
    void clockLockChanged() override {}
    void userDcpReceived (std::uint32_t) override {}

    std::uint32_t refusedProductId = 0;

private:
    Journal& journal;
    std::string name;
    bool usb;
};

class NullSink : public Pal::log::Sink
{
public:
    void write (Pal::log::Level, std::string_view) override {}
};

class PalSystemTest : public testing::Test
{
protected:
    PalSystemTest()
    {
        // The lambdas capture this and read pcieFails only when a manager is made, so a test can
        // set the flag before calling createSystem. The PCIe stub has an empty bus; the USB stub's
        // bus holds the emulator `two`.
        previousPcie = Pal::TransportManager::setFactory (
            Pal::TransportType::Pcie, [this] (Pal::SystemDelegate* d)
            { return std::make_shared<StubTransport> (d, "pcie", journal, std::vector<Emulator*> {}, pcieFails); });
        previousUsb = Pal::TransportManager::setFactory (
            Pal::TransportType::Usb, [this] (Pal::SystemDelegate* d)
            { return std::make_shared<StubTransport> (d, "usb", journal, std::vector<Emulator*> { &two }, false); });
    }

    // The factories are process-wide, so they are put back to stop the stubs from leaking into
    // later tests.
    ~PalSystemTest() override
    {
        Pal::TransportManager::setFactory (Pal::TransportType::Pcie, previousPcie);
        Pal::TransportManager::setFactory (Pal::TransportType::Usb, previousUsb);
    }

    Journal journal;
    Emulator two { Emulator::Options { Model::Two, 7, 1024 } };
    bool pcieFails = false;
    Pal::TransportManager::Factory previousPcie, previousUsb;
    // Only error lines reach this sink, and it discards them.
    Pal::log::ScopedSink quiet { std::make_shared<NullSink>(), Pal::log::Level::error };
};

TEST_F (PalSystemTest, CreateSystemAnnouncesConnectedDevicesBeforeReturning)
{
    RecordingSystemDelegate delegate (journal, "app");
    auto system = Pal::System::createSystem (&delegate);
    // The PCIe manager is made first, then the delegate is asked about USB, and only then is the
    // USB manager made. The device is added and mounted before createSystem returns. 23042 is
    // std::to_string of the Two's product id, which a later test refuses by name.
    EXPECT_THAT (journal.take(), ElementsAre ("pcie initialise", "app: supportsUsb", "usb initialise",
                                              "app: supportsUsbDevice 23042", "app: deviceAdded", "app: mount"));

    system.reset();
    // Managers shut down in creation order, then are released in reverse; no deviceRemoved at system shutdown.
    EXPECT_THAT (journal.take(),
                 ElementsAre ("pcie shutdown", "usb shutdown", "app: unmount", "usb destroyed", "pcie destroyed"));
}

TEST_F (PalSystemTest, SecondCreateSystemReturnsTheLiveSystemAndIgnoresItsDelegate)
{
    RecordingSystemDelegate first (journal, "first");
    RecordingSystemDelegate second (journal, "second");
    auto a = Pal::System::createSystem (&first);
    journal.take();
    auto b = Pal::System::createSystem (&second);
    // The live system is shared rather than rebuilt, so the journal stays empty and the second
    // delegate is never used.
    EXPECT_EQ (a, b);
    EXPECT_TRUE (journal.take().empty());

    a.reset();
    b.reset();
    // rfind with position 0 is a prefix test, so this checks that no teardown entry came from the
    // second delegate.
    for (const auto& e : journal.take())
        EXPECT_EQ (e.rfind ("second", 0), std::string::npos) << e;
}

TEST_F (PalSystemTest, AfterTheLastReleaseANewSystemAnnouncesDevicesAgain)
{
    RecordingSystemDelegate delegate (journal, "app");
    auto first = Pal::System::createSystem (&delegate);
    std::weak_ptr<Pal::System> old = first;
    first.reset();
    // The weak pointer expiring shows that releasing the last reference ends the system.
    EXPECT_TRUE (old.expired());
    journal.take();

    // The emulator knows nothing of the old system; a fresh device object mounts again.
    auto second = Pal::System::createSystem (&delegate);
    const auto entries = journal.take();
    EXPECT_NE (std::find (entries.begin(), entries.end(), "app: deviceAdded"), entries.end());
    EXPECT_NE (std::find (entries.begin(), entries.end(), "app: mount"), entries.end());
}

TEST_F (PalSystemTest, WithoutUsbOnlyThePcieManagerIsMade)
{
    RecordingSystemDelegate delegate (journal, "app", false);
    auto system = Pal::System::createSystem (&delegate);
    // When supportsUsb returns false, the USB factory is never called.
    EXPECT_THAT (journal.take(), ElementsAre ("pcie initialise", "app: supportsUsb"));
}

TEST_F (PalSystemTest, RefusedProductIsNeverAdded)
{
    RecordingSystemDelegate delegate (journal, "app");
    delegate.refusedProductId = kalmora::emulator::kalmoraTwoProductId;
    auto system = Pal::System::createSystem (&delegate);
    // The refused device is asked about and then skipped: no deviceAdded and no mount.
    EXPECT_THAT (journal.take(),
                 ElementsAre ("pcie initialise", "app: supportsUsb", "usb initialise", "app: supportsUsbDevice 23042"));
}

TEST_F (PalSystemTest, DeprecatedShutdownOnlyWarns)
{
    struct Capture : Pal::log::Sink
    {
        std::vector<std::string> lines;
        void write (Pal::log::Level level, std::string_view message) override
        {
            lines.push_back (Pal::log::formatLine (level, message));
        }
    };
    auto capture = std::make_shared<Capture>();
    Pal::log::ScopedSink scope (capture, Pal::log::Level::warning);

    RecordingSystemDelegate delegate (journal, "app");
    auto system = Pal::System::createSystem (&delegate);
    journal.take();
    // The deprecated call changes nothing: the journal stays empty, and the only effect is one
    // warning, which the sink captures as formatLine renders it.
    system->shutdown();
    EXPECT_TRUE (journal.take().empty());
    EXPECT_THAT (capture->lines,
                 ElementsAre ("WRN:\"Pal::System::shutdown() is deprecated and may be removed in a future version, "
                              "instead the system will shutdown by itself once all references to it are dropped\""));
}

TEST_F (PalSystemTest, FailingTransportLeavesNoSystem)
{
    pcieFails = true;
    RecordingSystemDelegate delegate (journal, "app");
    try
    {
        Pal::System::createSystem (&delegate);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        // The transport's own message comes back with the system's prefix in front of it.
        EXPECT_STREQ (e.what(), "Error creating transport manager: bus unavailable");
    }
    // The failed PCIe manager is released at once and no USB manager is made. The successful
    // createSystem below shows that no half-built system was kept.
    EXPECT_THAT (journal.take(), ElementsAre ("pcie initialise", "pcie destroyed"));

    pcieFails = false;
    auto system = Pal::System::createSystem (&delegate);
    EXPECT_NE (system, nullptr);
}

TEST_F (PalSystemTest, SystemBuildsWithoutAnyTransport)
{
    // Empty factories make no manager, yet a system is still built. A type value with no factory
    // registered yields nullptr.
    Pal::TransportManager::setFactory (Pal::TransportType::Pcie, {});
    Pal::TransportManager::setFactory (Pal::TransportType::Usb, {});
    RecordingSystemDelegate delegate (journal, "app");
    auto system = Pal::System::createSystem (&delegate);
    EXPECT_NE (system, nullptr);
    EXPECT_THAT (journal.take(), ElementsAre ("app: supportsUsb"));
    EXPECT_EQ (Pal::TransportManager::createTransportManager (static_cast<Pal::TransportType> (7), &delegate), nullptr);
}

TEST_F (PalSystemTest, NullDelegateIsRefused)
{
    EXPECT_THROW (Pal::System::createSystem (nullptr), std::invalid_argument);
}

TEST (PalProductDefault, TheSystemCreatesThePcieManagerFirstAndLeavesNoThreadBehind)
{
    // The factories as registered by default, wrapped to record the order; USB makes nothing here.
    struct Restore
    {
        // Setting an empty factory returns the registered default, and the destructor puts each
        // back even when an ASSERT leaves the test early.
        Pal::TransportManager::Factory pcie = Pal::TransportManager::setFactory (Pal::TransportType::Pcie, {});
        Pal::TransportManager::Factory usb = Pal::TransportManager::setFactory (Pal::TransportType::Usb, {});
        ~Restore()
        {
            Pal::TransportManager::setFactory (Pal::TransportType::Pcie, pcie);
            Pal::TransportManager::setFactory (Pal::TransportType::Usb, usb);
        }
    } defaults;
    ASSERT_TRUE (defaults.pcie);
    ASSERT_TRUE (defaults.usb);

    std::vector<std::string> order;
    std::shared_ptr<Pal::TransportManager> pcieManager;
    // Each wrapper records its turn in `order`. The PCIe wrapper calls the real default and keeps
    // its manager so the test can inspect it; the USB wrapper makes nothing.
    Pal::TransportManager::setFactory (Pal::TransportType::Pcie,
                                       [&] (Pal::SystemDelegate* d)
                                       {
                                           order.push_back ("pcie");
                                           pcieManager = defaults.pcie (d);
                                           return pcieManager;
                                       });
    Pal::TransportManager::setFactory (Pal::TransportType::Usb,
                                       [&] (Pal::SystemDelegate*) -> std::shared_ptr<Pal::TransportManager>
                                       {
                                           order.push_back ("usb");
                                           return nullptr;
                                       });

    Pal::log::ScopedSink quiet { std::make_shared<NullSink>(), Pal::log::Level::error };
    Journal journal;
    RecordingSystemDelegate delegate (journal, "app");
    const auto threadsBefore = testsupport::threadCount();

    auto system = Pal::System::createSystem (&delegate);
    EXPECT_THAT (order, ElementsAre ("pcie", "usb"));
    // The thread count is checked right after creation and again after release, so no thread may
    // outlive either.
    EXPECT_EQ (testsupport::threadCount(), threadsBefore);

    // On Linux the watch looked once, found nothing and ended its thread.
    const auto manager = std::dynamic_pointer_cast<Pal::DoveDriverManagerOSX> (pcieManager);
    ASSERT_NE (manager, nullptr);
    // The manager has finished its run, holds no run loop thread and has made no root driver. The
    // journal confirms that no device was announced.
    EXPECT_EQ (manager->runState(), Pal::DoveDriverManagerOSX::finished);
    EXPECT_FALSE (manager->hasRunLoopThread());
    EXPECT_TRUE (manager->getRootDrivers().empty());
    EXPECT_THAT (journal.take(), ElementsAre ("app: supportsUsb"));

    system.reset();
    EXPECT_EQ (testsupport::threadCount(), threadsBefore);
}

TEST (PalProductRule, AcceptsTheBuiltInSetAndTheFamilyByte)
{
    EXPECT_EQ (Pal::supportedProductIds().size(), 27u);
    struct Case
    {
        std::uint32_t productId;
        bool accepted;
    };
    // Each case pairs a product id with the verdict expected from productIdIsSupported. std::hex
    // makes a failure print the id in hex.
    for (auto c : { Case { 0x5A01, true }, Case { 0x5A1B, true }, Case { 0x5A1C, false }, Case { 0x7C00, true },
                    Case { 0x17CFF, true }, Case { 0x7D00, false }, Case { 0, false } })
        EXPECT_EQ (Pal::productIdIsSupported (c.productId), c.accepted) << std::hex << c.productId;

    // The base delegate, with nothing overridden, accepts USB and accepts or refuses product ids
    // as shown here.
    Pal::SystemDelegate defaults;
    EXPECT_TRUE (defaults.supportsUsb());
    EXPECT_TRUE (defaults.supportsUsbDevice (0x5A02));
    EXPECT_FALSE (defaults.supportsUsbDevice (0x1234));
}

} // namespace
