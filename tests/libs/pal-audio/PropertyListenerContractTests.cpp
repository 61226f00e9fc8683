// What every audio system promises its property listeners, run over the in-process audio system
// and over the ALSA one (on fixture folders: there is no sound card here).
#include "ListenerProbe.h"
#include "PropertyAddresses.h"

#include "audio-system/FakeAudioSystem.h"
#include "pal/audio/AlsaAudioSystem.h"

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace
{

using namespace Pal::audio;
using namespace propertyAddresses;
namespace fs = std::filesystem;

/** The in-process audio system with one device. */
class InProcessSystem
{
public:
    InProcessSystem()
    {
        // The device's own 'dev#' notification is out of the way before any listener comes.
        EXPECT_TRUE (fake.waitForNotifications());
    }

    AudioSystem& system() { return fake; }
    ObjectId device() const { return ids.device; }

    /** A change of the device's rate, heard as 'nsrt' on the device. */
    void changeRate (double rate) { fake.changeSampleRate (ids.device, rate); }

    /** Another device comes, heard as 'dev#' on the system object. */
    void addDevice() { fake.addDevice ({ .name = "Other " + std::to_string (++added) }); }

private:
    audiosystem::FakeAudioSystem fake;
    audiosystem::DeviceIds ids = fake.addDevice ({ .name = "Kalmora Two", .manufacturer = "Kalmora" });
    int added = 0;
};

/** The ALSA audio system over a fixture folder with one card whose playback stream is open. It
    polls, so two changes made within one poll would be heard as one: each change waits until the
    poller has reported it (to a listener of its own, registered before any of the test's). */
class AlsaSystem
{
public:
    AlsaSystem()
    {
        fs::remove_all (root);
        writeCards();
        writeRate (48000.0);
        alsa.emplace (AlsaAudioSystem::Options { root / "proc", root / "usb", std::chrono::milliseconds (5) });

        std::vector<ObjectId> devices;
        EXPECT_EQ (getPropertyList (*alsa, systemObject, { selector::devices }, devices), status::ok);
        EXPECT_EQ (devices.size(), 1u);
        card = devices.empty() ? 0 : devices.front();

        // The first listener starts the poller, which measures changes from the cards as they are now.
        EXPECT_EQ (alsa->addPropertyListener (card, rateAddress, ListenerProbe::proc, &reported), status::ok);
        EXPECT_EQ (alsa->addPropertyListener (systemObject, devicesListener, ListenerProbe::proc, &reported),
                   status::ok);
    }

    ~AlsaSystem()
    {
        alsa->removePropertyListener (card, rateAddress, ListenerProbe::proc, &reported);
        alsa->removePropertyListener (systemObject, devicesListener, ListenerProbe::proc, &reported);
        alsa.reset();
        fs::remove_all (root);
    }

    AudioSystem& system() { return *alsa; }
    ObjectId device() const { return card; }

    /** Someone opens the stream at another rate. */
    void changeRate (double rate)
    {
        const auto before = reported.calls().size();
        writeRate (rate);
        EXPECT_TRUE (reported.waitForCalls (before + 1)) << "the rate change to " << rate << " was never reported";
    }

    /** Another card is plugged in. */
    void addDevice()
    {
        const auto before = reported.calls().size();
        ++extraCards;
        writeCards();
        EXPECT_TRUE (reported.waitForCalls (before + 1)) << "the new card was never reported";
    }

private:
    // Written whole and then renamed, so the poller never reads half a file.
    static void write (const fs::path& path, const std::string& text)
    {
        fs::create_directories (path.parent_path());
        const auto temporary = path.string() + ".new";
        std::ofstream (temporary) << text;
        fs::rename (temporary, path);
    }

    void writeCards() const
    {
        std::string lines = " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                            "                      HDA Intel PCH at 0xf7f10000 irq 32\n";
        for (int index = 1; index <= extraCards; ++index)
            lines += " " + std::to_string (index) +
                     " [Other          ]: Dummy - Other\n"
                     "                      Other card " +
                     std::to_string (index) + "\n";
        write (root / "proc" / "cards", lines);
    }

    void writeRate (double rate) const
    {
        const auto hertz = std::to_string (static_cast<long> (rate));
        write (root / "proc" / "card0" / "pcm0p" / "sub0" / "hw_params",
               "access: RW_INTERLEAVED\nformat: S24_3LE\nsubformat: STD\nchannels: 2\nrate: " + hertz + " (" + hertz +
                   "/1)\nperiod_size: 1024\n");
    }

    fs::path root = fs::temp_directory_path() / ("pal-audio-contract-" + std::to_string (::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    int extraCards = 0;
    ListenerProbe reported; // outlives the audio system, whose poller may still be calling it
    std::optional<AlsaAudioSystem> alsa;
    ObjectId card = 0;
};

template <typename System>
class PropertyListenerContract : public ::testing::Test
{
protected:
    System audio;
};

using Systems = ::testing::Types<InProcessSystem, AlsaSystem>;

class SystemNames
{
public:
    template <typename System>
    static std::string GetName (int)
    {
        return std::is_same_v<System, InProcessSystem> ? "InProcess" : "Alsa";
    }
};

TYPED_TEST_SUITE (PropertyListenerContract, Systems, SystemNames);

// A listener that stays inside its call until the test lets it go.
struct BlockingListener
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished { false };

    static Status proc (ObjectId, std::uint32_t, const PropertyAddress*, void* client)
    {
        auto& self = *static_cast<BlockingListener*> (client);
        self.entered.set_value();
        self.released.wait();
        self.finished = true;
        return 0;
    }
};

TYPED_TEST (PropertyListenerContract, RemovingAListenerWaitsForItsRunningCall)
{
    auto& system = this->audio.system();
    const auto device = this->audio.device();
    BlockingListener listener;
    ASSERT_EQ (system.addPropertyListener (device, rateAddress, BlockingListener::proc, &listener), status::ok);
    this->audio.changeRate (96000.0);
    ASSERT_EQ (listener.entered.get_future().wait_for (testsupport::scaled (std::chrono::seconds (5))),
               std::future_status::ready);

    auto removal = std::async (std::launch::async,
                               [&]
                               {
                                   const auto result = system.removePropertyListener (
                                       device, rateAddress, BlockingListener::proc, &listener);
                                   return std::pair (result, listener.finished.load());
                               });
    // Still inside the call, so the removal cannot have returned.
    EXPECT_EQ (removal.wait_for (std::chrono::milliseconds (50)), std::future_status::timeout);

    listener.release.set_value();
    const auto [result, finishedFirst] = removal.get();
    EXPECT_EQ (result, status::ok);
    EXPECT_TRUE (finishedFirst);
}

struct SelfRemovingListener
{
    AudioSystem* system = nullptr;
    ObjectId device = 0;
    std::atomic<int> calls { 0 };
    std::atomic<Status> reading { -1 };
    std::atomic<Status> removal { -1 };

    static Status proc (ObjectId, std::uint32_t, const PropertyAddress*, void* client)
    {
        auto& self = *static_cast<SelfRemovingListener*> (client);
        ++self.calls;
        double rate = 0;
        self.reading = getPropertyValue (*self.system, self.device, rateAddress, rate); // calling back in is fine
        self.removal =
            self.system->removePropertyListener (self.device, rateAddress, &SelfRemovingListener::proc, client);
        return 0;
    }
};

TYPED_TEST (PropertyListenerContract, AListenerMayCallBackInAndRemoveItself)
{
    auto& system = this->audio.system();
    const auto device = this->audio.device();
    SelfRemovingListener listener { &system, device };
    ListenerProbe after; // added later, so it hears a change only once the listener has had its turn
    ASSERT_EQ (system.addPropertyListener (device, rateAddress, SelfRemovingListener::proc, &listener), status::ok);
    ASSERT_EQ (system.addPropertyListener (device, rateAddress, ListenerProbe::proc, &after), status::ok);

    this->audio.changeRate (96000.0);
    this->audio.changeRate (44100.0);
    ASSERT_TRUE (after.waitForCalls (2));

    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.reading, status::ok);
    EXPECT_EQ (listener.removal, status::ok);
    EXPECT_EQ (system.removePropertyListener (device, rateAddress, ListenerProbe::proc, &after), status::ok);
}

TYPED_TEST (PropertyListenerContract, EveryListenerHearsTheChangesInTheirOrderOnOneOtherThread)
{
    auto& system = this->audio.system();
    const auto device = this->audio.device();
    ListenerProbe first, second;
    for (auto* probe : { &first, &second })
    {
        ASSERT_EQ (system.addPropertyListener (device, rateAddress, ListenerProbe::proc, probe), status::ok);
        ASSERT_EQ (system.addPropertyListener (systemObject, devicesListener, ListenerProbe::proc, probe), status::ok);
    }

    this->audio.changeRate (96000.0);
    this->audio.addDevice();
    this->audio.changeRate (44100.0);
    this->audio.addDevice();

    const std::vector<std::pair<ObjectId, FourCharCode>> expected {
        { device, selector::nominalSampleRate },
        { systemObject, selector::devices },
        { device, selector::nominalSampleRate },
        { systemObject, selector::devices },
    };
    for (auto* probe : { &first, &second })
    {
        ASSERT_TRUE (probe->waitForCalls (expected.size()));
        const auto calls = probe->calls();
        std::vector<std::pair<ObjectId, FourCharCode>> heard;
        for (const auto& call : calls)
        {
            heard.emplace_back (call.objectId, call.addresses.at (0).selector);
            EXPECT_EQ (call.thread, calls.front().thread);
        }
        EXPECT_EQ (heard, expected);
        EXPECT_NE (calls.front().thread, std::this_thread::get_id());
    }

    for (auto* probe : { &first, &second })
    {
        EXPECT_EQ (system.removePropertyListener (device, rateAddress, ListenerProbe::proc, probe), status::ok);
        EXPECT_EQ (system.removePropertyListener (systemObject, devicesListener, ListenerProbe::proc, probe),
                   status::ok);
    }
}

} // namespace
