// The USB transport against a real Linux USB stack: this binary links the real libusb and runs in a
// guest whose kernel drives a gadget served by the device program (the emulated Kalmora behind
// FunctionFS). The device program takes orders over a UNIX socket: plug, unplug, raise a notification,
// read an app-space element. The audio side is the in-process audio system: the guest has no sound card.
#include <ada/Ada.h>
#include <ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h>
#include <audio-system/FakeAudioSystem.h>
#include <kalmora-emulator/Constants.h>
#include <pal/System.h>
#include <pal/USBDevice.h>
#include <pal/UsbTiming.h>
#include <pal/audio/AudioSystem.h>

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

namespace emu = kalmora::emulator;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/** Failure bound of every wait: generous, as the guest runs under software emulation. */
constexpr auto patience = 30s;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** A measurement for the closing note, in a form the run script picks out of the guest's log. */
void report (const std::string& what, double milliseconds)
{
    std::printf ("MEASURE %s %.2f ms\n", what.c_str(), milliseconds);
}

/** The device program's order socket. */
class Gadget
{
public:
    Gadget()
    {
        const char* path = std::getenv ("KALMORA_GADGET_SOCKET");
        const std::string socketPath = path != nullptr ? path : "/run/kalmora-gadget.sock";
        file = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, socketPath.c_str(), sizeof (address.sun_path) - 1);
        if (file < 0 || ::connect (file, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            throw std::runtime_error ("cannot reach the device program at " + socketPath + ": " +
                                      std::strerror (errno));
    }

    ~Gadget() { ::close (file); }

    /** Sends an order and returns the answer line ("ok ..." or "error ..."). */
    std::string order (const std::string& line)
    {
        const auto text = line + "\n";
        if (::write (file, text.data(), text.size()) != static_cast<ssize_t> (text.size()))
            return "error: order not sent";
        std::string answer;
        const auto deadline = Clock::now() + patience;
        for (;;)
        {
            const auto end = pending.find ('\n');
            if (end != std::string::npos)
            {
                answer = pending.substr (0, end);
                pending.erase (0, end + 1);
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now());
            pollfd p { file, POLLIN, 0 };
            if (left.count() <= 0 || ::poll (&p, 1, static_cast<int> (left.count())) <= 0)
                return "error: no answer to " + line;
            char buffer[256];
            const auto n = ::read (file, buffer, sizeof (buffer));
            if (n <= 0)
                return "error: device program gone";
            pending.append (buffer, static_cast<std::size_t> (n));
        }
    }

    void plug() { ASSERT_EQ (order ("plug"), "ok"); }
    void unplug() { ASSERT_EQ (order ("unplug"), "ok"); }

private:
    int file = -1;
    std::string pending;
};

/** Whether the guest is quick enough for the product's time-outs. The product gives the information
    request, its first exchange with a unit, 50 ms; a guest starved of the host's CPU can take longer, and
    the product then drops the unit, as it should. So before the product runs, the same request is sent
    with a patient time-out and timed, and the run stops with a message that says the guest is too slow
    when the requests take more than a quarter of the product's allowance as a rule, or one takes all of
    it. While the tests run, a watch thread records the longest time the guest stood still; when a test
    failed and the guest stood still for the whole allowance, the run says so too. The run script turns
    these lines into its verdict. */
class GuestSpeed : public testing::Environment
{
public:
    static constexpr auto allowance = Pal::UsbTiming {}.informationTimeout;

    void SetUp() override
    {
        try
        {
            calibrate();
        }
        catch (const std::exception& e)
        {
            FAIL() << "calibrating the guest's speed: " << e.what();
        }
        watch = std::thread ([this] { watchForStalls(); });
    }

    void TearDown() override
    {
        {
            std::lock_guard lock (mutex);
            stopping = true;
        }
        stop.notify_all();
        if (! watch.joinable())
            return;
        watch.join();
        const auto stalled = longestStall.load();
        report ("longest stall of the guest while the tests ran", double (stalled.count()));
        if (testing::UnitTest::GetInstance()->failed_test_count() > 0 && stalled >= allowance)
            std::printf ("REAL-USB GUEST TOO SLOW: it stood still for %lld ms while the tests ran, no less than "
                         "the %lld ms the product allows for its information request; the failures above may "
                         "come from that\n",
                         static_cast<long long> (stalled.count()), static_cast<long long> (allowance.count()));
    }

private:
    void calibrate()
    {
        Gadget gadget;
        ASSERT_EQ (gadget.order ("plug"), "ok");
        libusb_context* context = nullptr;
        ASSERT_EQ (libusb_init (&context), 0);
        libusb_device_handle* handle =
            libusb_open_device_with_vid_pid (context, emu::vendorId, emu::kalmoraTwoProductId);
        std::vector<double> rounds;
        const bool claimed = handle != nullptr && libusb_claim_interface (handle, vendorInterface) == 0;
        if (claimed)
        {
            for (int i = 0; i < roundCount; ++i)
            {
                std::array<std::uint8_t, Pal::USBDevice::globalInformationSize> information {};
                const auto sent = Clock::now();
                const int received =
                    libusb_control_transfer (handle, 0xA1, 0, 0, vendorInterface, information.data(),
                                             std::uint16_t (information.size()), patientTimeoutMs);
                if (received != int (information.size()))
                    break;
                rounds.push_back (millisecondsSince (sent));
            }
            libusb_release_interface (handle, vendorInterface);
        }
        if (handle != nullptr)
            libusb_close (handle);
        libusb_exit (context);
        ASSERT_EQ (gadget.order ("unplug"), "ok");
        ASSERT_TRUE (claimed) << "the gadget was not found or its interface not claimed";
        ASSERT_EQ (rounds.size(), std::size_t (roundCount)) << "an information request failed";

        // The first round also pays for the emulator translating code the guest had not run yet; it warms
        // the paths the product's own request takes and is only reported.
        report ("information request round trip, first of the calibration", rounds.front());
        std::vector<double> warm (rounds.begin() + 1, rounds.end());
        std::sort (warm.begin(), warm.end());
        const auto median = warm[warm.size() / 2];
        const auto slowest = warm.back();
        report ("information request round trip, median of the calibration", median);
        report ("information request round trip, slowest of the calibration", slowest);
        char verdict[200];
        if (median > double (allowance.count()) / 4)
            std::snprintf (verdict, sizeof (verdict),
                           "its information requests took %.1f ms (median), more than a quarter of the %lld ms the "
                           "product allows, before the tests ran",
                           median, static_cast<long long> (allowance.count()));
        else if (slowest >= double (allowance.count()))
            std::snprintf (verdict, sizeof (verdict),
                           "one of its information requests took %.1f ms, no less than the %lld ms the product "
                           "allows, before the tests ran",
                           slowest, static_cast<long long> (allowance.count()));
        else
            return;
        std::printf ("REAL-USB GUEST TOO SLOW: %s\n", verdict);
        FAIL() << "the guest is too slow: " << verdict;
    }

    /** Wakes every few milliseconds; a late wake is time the guest stood still. */
    void watchForStalls()
    {
        constexpr auto period = std::chrono::milliseconds (10);
        std::unique_lock lock (mutex);
        auto planned = Clock::now() + period;
        while (! stop.wait_until (lock, planned, [this] { return stopping; }))
        {
            const auto late = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - planned);
            if (late > longestStall.load())
                longestStall = late;
            planned = Clock::now() + period;
        }
    }

    static constexpr int roundCount = 50;
    static constexpr unsigned patientTimeoutMs = 5000;
    /** The gadget's one interface is the vendor interface. */
    static constexpr int vendorInterface = 0;

    std::thread watch;
    std::mutex mutex;
    std::condition_variable stop;
    bool stopping = false;
    std::atomic<std::chrono::milliseconds> longestStall { std::chrono::milliseconds (0) };
};

testing::Environment* const guestSpeed = testing::AddGlobalTestEnvironment (new GuestSpeed());

/** What the platform layer announced, in order: "added 1", "mount 1", "user 1 200000", "unmount 1",
    "removed 1"; devices are numbered in the order they were added. */
class Announcements : public Pal::SystemDelegate
{
public:
    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        std::lock_guard lock (mutex);
        const auto number = devices.size() + 1;
        auto delegate = std::make_unique<DeviceLog> (*this, number);
        device->setDelegate (delegate.get());
        devices.push_back ({ device, std::move (delegate) });
        addLocked ("added " + std::to_string (number));
    }

    void deviceRemoved (std::shared_ptr<Pal::Device> device) override
    {
        std::lock_guard lock (mutex);
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].device == device)
                addLocked ("removed " + std::to_string (i + 1));
    }

    bool supportsUsb() override { return true; }
    bool supportsUsbDevice (std::uint32_t productId) override
    {
        return productId == emu::kalmoraOneProductId || productId == emu::kalmoraTwoProductId;
    }

    /** Waits until the entries appear, in this order, after those already waited for. */
    bool waitFor (const std::vector<std::string>& expected)
    {
        std::unique_lock lock (mutex);
        return changed.wait_until (lock, Clock::now() + patience,
                                   [&]
                                   {
                                       std::size_t at = consumed;
                                       for (const auto& entry : expected)
                                       {
                                           while (at < log.size() && log[at] != entry)
                                               ++at;
                                           if (at == log.size())
                                               return false;
                                           ++at;
                                       }
                                       consumed = at;
                                       return true;
                                   });
    }

    std::vector<std::string> entries()
    {
        std::lock_guard lock (mutex);
        return log;
    }

    std::shared_ptr<Pal::Device> device (std::size_t number)
    {
        std::lock_guard lock (mutex);
        return number >= 1 && number <= devices.size() ? devices[number - 1].device : nullptr;
    }

private:
    class DeviceLog : public Pal::DeviceDelegate
    {
    public:
        DeviceLog (Announcements& a, std::size_t n)
            : owner (a)
            , number (std::to_string (n))
        {
        }
        void mount() override { owner.add ("mount " + number); }
        void unmount() override { owner.add ("unmount " + number); }
        void sampleRateChanged() override {}
        void clockSourceChanged() override {}
        void clockLockChanged() override { owner.add ("clock " + number); }
        void userDcpReceived (std::uint32_t mask) override
        {
            char text[16];
            std::snprintf (text, sizeof (text), "%x", mask);
            owner.add ("user " + number + " " + text);
        }

    private:
        Announcements& owner;
        const std::string number;
    };

    struct Entry
    {
        std::shared_ptr<Pal::Device> device;
        std::unique_ptr<DeviceLog> delegate;
    };

    void add (const std::string& entry)
    {
        std::lock_guard lock (mutex);
        addLocked (entry);
    }

    void addLocked (const std::string& entry)
    {
        log.push_back (entry);
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    std::size_t consumed = 0;
    std::vector<Entry> devices;
};

/** The Kalmora's audio device, as the operating system would list it beside the USB device. */
std::shared_ptr<audiosystem::FakeAudioSystem> audioSystemWithAKalmoraTwo()
{
    auto audio = std::make_shared<audiosystem::FakeAudioSystem>();
    audiosystem::DeviceConfig config;
    config.name = emu::productNameOf (emu::Model::Two);
    config.manufacturer = emu::manufacturerName;
    config.clockSources = { 0x01000001, 0x02000002 };
    config.clockSource = 0x01000001;
    audiosystem::StreamConfig stream;
    stream.format = Pal::audio::makeLinearPcmFormat (48000.0, 2, 24, 4);
    stream.availableFormats = { Pal::audio::makeFixedRateFormat (stream.format) };
    config.streams = { stream, stream };
    audio->addDevice (config);
    return audio;
}

class RealUsb : public testing::Test
{
protected:
    void TearDown() override
    {
        system.reset();
        gadget.unplug();
    }

    /** A system command: is category `category` supported (0/1). */
    static std::int32_t askCategory (Pal::Device& device, std::uint16_t category, std::uint8_t& supported)
    {
        std::uint8_t answer[4] {};
        std::size_t length = sizeof (answer);
        const auto result = device.vendorDcpCommand (0, 1, &category, sizeof (category), answer, &length);
        supported = answer[0];
        return result;
    }

    Gadget gadget;
    Pal::audio::ScopedAudioSystem audio { audioSystemWithAKalmoraTwo() };
    Announcements announced;
    std::shared_ptr<Pal::System> system;
};

TEST_F (RealUsb, AKalmoraPresentAtStartIsMountedAndExchangesCommandsAndNotifications)
{
    gadget.plug();
    const auto started = Clock::now();
    system = Pal::System::createSystem (&announced);
    report ("system creation with a Kalmora present (enumeration, initialise, mount)", millisecondsSince (started));
    ASSERT_EQ (announced.entries(), (std::vector<std::string> { "added 1", "mount 1" }));

    auto device = std::dynamic_pointer_cast<Pal::USBDevice> (announced.device (1));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getProductName(), emu::productNameOf (emu::Model::Two));
    EXPECT_EQ (device->getManufacturerName(), emu::manufacturerName);
    EXPECT_EQ (device->getVendorId(), emu::vendorId);
    EXPECT_EQ (device->getProductId(), emu::kalmoraTwoProductId);
    EXPECT_EQ (device->maxTransferSize(), 1024u) << "from the information block (request 0)";

    // The answers cached at initialisation say which category to ask about.
    std::uint16_t category = 1;
    while (category < 9 && ! device->supportsDcpCategory (category))
        ++category;
    ASSERT_LT (category, 9) << "no category reported as supported";

    device->flushDcp();
    constexpr int exchanges = 100;
    const auto firstExchange = Clock::now();
    for (int i = 0; i < exchanges; ++i)
    {
        std::uint8_t supported = 0;
        ASSERT_EQ (askCategory (*device, category, supported), 0) << "exchange " << i;
        ASSERT_EQ (supported, 1) << "exchange " << i;
        ASSERT_EQ (askCategory (*device, 0x7FF, supported), 0) << "exchange " << i;
        ASSERT_EQ (supported, 0) << "exchange " << i;
    }
    report ("command round trip (request, acknowledgement, response)",
            millisecondsSince (firstExchange) / (2 * exchanges));

    ASSERT_EQ (gadget.order ("notify 200000"), "ok");
    EXPECT_TRUE (announced.waitFor ({ "added 1", "mount 1", "user 1 200000" }));
}

TEST_F (RealUsb, HotplugResetUnplugAndReplugAreAnnouncedInOrder)
{
    system = Pal::System::createSystem (&announced);
    EXPECT_TRUE (announced.entries().empty());

    auto plugged = Clock::now();
    gadget.plug();
    ASSERT_TRUE (announced.waitFor ({ "added 1", "mount 1" }));
    report ("arrival to mount (udev hot-plug)", millisecondsSince (plugged));

    // A reset answers, leaves the bus and comes back as a new device.
    auto first = announced.device (1);
    const auto resetAt = Clock::now();
    EXPECT_EQ (first->resetDevice(), 0);
    ASSERT_TRUE (announced.waitFor ({ "unmount 1", "removed 1", "added 2", "mount 2" }))
        << testing::PrintToString (announced.entries());
    report ("reset to mount of the new enumeration", millisecondsSince (resetAt));

    gadget.unplug();
    ASSERT_TRUE (announced.waitFor ({ "unmount 2", "removed 2" })) << testing::PrintToString (announced.entries());
    auto held = announced.device (2);
    std::uint8_t supported = 0;
    EXPECT_EQ (askCategory (*held, 0, supported), Pal::USBDevice::resultShutDown)
        << "a device held after its removal fails cleanly";

    plugged = Clock::now();
    gadget.plug();
    ASSERT_TRUE (announced.waitFor ({ "added 3", "mount 3" })) << testing::PrintToString (announced.entries());
    report ("re-plug to mount", millisecondsSince (plugged));
    EXPECT_EQ (askCategory (*announced.device (3), 0, supported), 0);
}

class KalmoraOnly : public ada::DeviceSupport
{
public:
    bool supportsDeviceWithProductId (unsigned int productId) const override
    {
        return productId == ada::kalmoraOneProductId || productId == ada::kalmoraTwoProductId;
    }
};

TEST (RealUsbDiscovery, DefaultDiscoveryMountsAKalmoraTwoEndToEnd)
{
    Gadget gadget;
    Pal::audio::ScopedAudioSystem audio { audioSystemWithAKalmoraTwo() };
    {
        auto discovery = ada::Ada::create (std::make_unique<KalmoraOnly>());
        const auto plugged = Clock::now();
        gadget.plug();
        auto device = discovery->waitForMatchingDevice ([] (const ada::Device&) { return true; }, patience);
        ASSERT_TRUE (device.has_value());
        report ("arrival to a mounted Kalmora Two through discovery", millisecondsSince (plugged));

        EXPECT_EQ (device->getProductId().get(), ada::kalmoraTwoProductId);
        EXPECT_EQ (device->getProductName().get(), "Kalmora Two");
        const auto gain = utils::Level::fromDecibels (30, -128.0f);
        ASSERT_TRUE (device->setPreampGainForChannel (0, gain).get());
        EXPECT_EQ (gadget.order ("get preampGainStage 0"), "ok 30");
        const auto readBack = device->getPreampGainForChannel (0).get();
        ASSERT_TRUE (readBack.has_value());
        EXPECT_FLOAT_EQ (readBack->toGain(), gain.toGain());
    }
    gadget.unplug();
}

} // namespace
