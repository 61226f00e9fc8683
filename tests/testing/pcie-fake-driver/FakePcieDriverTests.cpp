/*
 * Tests for the fake PCIe driver: a published bus service, connections taking command and version
 * calls, notifications delivered on a notification port's run loop, matching watches with retained
 * service handles, and knobs that force refusals and statuses. Each FakeDriverBench test gets a
 * driver with one published service, that service's bus and an open connection. send() builds the
 * three-scalar command call. Notifications are observed through the plain function hear, whose
 * address a registration payload hands to the bus; it appends each delivery and its thread to a
 * global list.
 */
#include <pcie-fake-driver/FakePcieDriver.h>

#include <kalmora-emulator/Emulator.h>
#include <pal/pcie/RunLoop.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace kalmora::pciefake;
namespace pcie = Pal::pcie;
namespace status = Pal::pcie::status;
using kalmora::emulator::Emulator;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Little-endian bytes of value, width long; e.g. le(0x0302, 4) is 02 03 00 00.
Bytes le (std::uint64_t value, std::size_t width)
{
    Bytes out;
    for (std::size_t i = 0; i < width; ++i)
        out.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
    return out;
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

// A fresh emulator of model Two.
std::shared_ptr<Emulator> kalmoraTwo()
{
    return std::make_shared<Emulator> (Emulator::Options { .model = kalmora::emulator::Model::Two });
}

/** One answer of the command method, as the host sees it. */
struct Answer
{
    Status status = status::success;
    std::uint64_t result = 1; // pre-set as the host does
    std::uint32_t scalarCount = 1;
    Bytes data;
};

// Input scalars are deviceId, category and index; the output buffer holds capacity bytes and size
// goes in as capacity and comes back as the count written.
Answer send (pcie::Connection& connection, std::uint64_t deviceId, std::uint16_t category, std::uint16_t index,
             const Bytes& parameters = {}, std::size_t capacity = 1024)
{
    const std::uint64_t scalars[] = { deviceId, category, index };
    Answer answer;
    answer.data.resize (capacity);
    std::size_t size = capacity;
    answer.status = connection.callMethod (pcie::selector::dcpCommand, scalars, 3, parameters.data(), parameters.size(),
                                           &answer.result, &answer.scalarCount, answer.data.data(), &size);
    // The data is cut to the size the driver reported, so a call that wrote nothing yields empty
    // data.
    answer.data.resize (size);
    return answer;
}

/** What a notification carried when it reached the host. Plain functions are what the driver calls. */
struct Heard
{
    std::uint64_t reference;
    Status result;
    std::vector<std::uint64_t> arguments;
    std::thread::id thread;
};

// Global because hear is a plain function with no captured state; each fixture constructor clears
// it.
std::mutex heardMutex;
std::vector<Heard> heard;

void hear (std::uint64_t reference, Status result, const std::uint64_t* arguments, std::uint32_t count)
{
    std::lock_guard lock (heardMutex);
    heard.push_back (
        { reference, result, std::vector<std::uint64_t> (arguments, arguments + count), std::this_thread::get_id() });
}

// Three 8-byte little-endian words, 24 bytes in all: the address of hear, the reference the bus
// passes back with each notification, and 0x40. Rows with 23 bytes are refused, and 24 zero bytes
// withdraw the callback.
Bytes registration (std::uint64_t reference)
{
    return join ({ le (reinterpret_cast<std::uintptr_t> (&hear), 8), le (reference, 8), le (0x40, 8) });
}

/** A run loop on a thread of its own, carrying the source of a port of the fake driver. */
class LoopThread
{
public:
    // The source is added before the thread starts; the constructor blocks on the future, so
    // threadId is set before it returns.
    explicit LoopThread (const std::shared_ptr<pcie::RunLoopSource>& source)
    {
        std::promise<std::thread::id> started;
        auto id = started.get_future();
        loop.addSource (source);
        thread = std::thread (
            [this, &started]
            {
                started.set_value (std::this_thread::get_id());
                loop.run();
            });
        threadId = id.get();
    }

    ~LoopThread()
    {
        loop.stop();
        thread.join();
    }

    /** Returns once everything queued on the loop before it has run. */
    void settle()
    {
        // Queues a marker behind all earlier work and waits for it up to a scaled ten seconds,
        // failing the test on timeout.
        std::promise<void> done;
        loop.perform ([&done] { done.set_value(); });
        ASSERT_EQ (done.get_future().wait_for (testsupport::scaled (std::chrono::seconds (10))),
                   std::future_status::ready);
    }

    pcie::RunLoop loop;
    std::thread::id threadId;

private:
    std::thread thread;
};

/** The driver with one published bus and a connection to it. */
class FakeDriverBench : public testing::Test
{
protected:
    // Clears the global record so each test starts with nothing heard.
    FakeDriverBench()
    {
        std::lock_guard lock (heardMutex);
        heard.clear();
    }

    std::shared_ptr<pcie::Connection> connect (ServiceHandle s)
    {
        // Starts as error so the expectation proves open wrote success.
        Status result = status::error;
        auto c = driver.open (s, pcie::connectionType, result);
        EXPECT_EQ (result, status::success);
        return c;
    }

    static std::vector<std::vector<std::uint64_t>> heardArguments()
    {
        std::lock_guard lock (heardMutex);
        std::vector<std::vector<std::uint64_t>> out;
        for (const auto& h : heard)
            out.push_back (h.arguments);
        return out;
    }

    // Members initialise in declaration order: the driver exists before publish, and the bus and
    // connection use the service published just above.
    FakePcieDriver driver;
    const ServiceHandle service = driver.publish();
    FakeBus& bus = driver.bus (service);
    const std::shared_ptr<pcie::Connection> connection = connect (service);
};

TEST_F (FakeDriverBench, TheBusConfigurationIsAnsweredInItsEightyEightByteLayout)
{
    // Two units with ids 7 and 0x1122334455667788, in that order.
    bus.attachQuietly (kalmoraTwo(), 7);
    bus.attachQuietly (kalmoraTwo(), 0x1122334455667788);

    // 40 bytes: 8 zero, then six 4-byte fields (clock source, rate, bus state, buffer size, 32,
    // 2048), then 8 zero. Five 8-byte id slots and a 4-byte count with 4 padding bytes bring the
    // answer to 88.
    const auto header = [] (std::uint32_t rate)
    {
        return join ({ Bytes (8, 0), le (0x0302, 4), le (rate, 4), le (0xA5, 4), le (512, 4), le (32, 4), le (2048, 4),
                       Bytes (8, 0) });
    };
    const auto fixed = header (96000);
    struct Row
    {
        const char* what;
        std::function<void()> setUp;
        Bytes expected;
    };
    // Knobs are not reset between rows; the third row's 30 bytes fall inside the header, so the
    // extra ids of the second row cannot show in it.
    const Row rows[] = {
        { "two units", [] {},
          join ({ header (96000), le (7, 8), le (0x1122334455667788, 8), Bytes (24, 0), le (2, 4), Bytes (4, 0) }) },
        { "more than five ids: five listed, the count as reported",
          [&]
          {
              bus.configure (
                  [] (FakeBus::Knobs& k)
                  {
                      // Six ids in all: only 7, 0x1122334455667788, 21, 22 and 23 fit in the five
                      // slots, and the count is the reported 6.
                      k.extraDeviceIds = { 21, 22, 23, 24 };
                      k.reportedDeviceCount = 6;
                  });
          },
          join ({ header (96000), le (7, 8), le (0x1122334455667788, 8), le (21, 8), le (22, 8), le (23, 8), le (6, 4),
                  Bytes (4, 0) }) },
        { "a short answer", [&] { bus.configure ([] (FakeBus::Knobs& k) { k.busConfigBytes = 30; }); },
          Bytes (fixed.begin(), fixed.begin() + 30) },
    };

    // These four values are the ones the header lambda places in the answer.
    bus.changeClockSource (0x0302);
    bus.changeSampleRate (96000);
    bus.changeBusState (0xA5);
    bus.changeBufferSize (512);
    for (const auto& row : rows)
    {
        row.setUp();
        // Device 0 is the bus itself; category 0x400 index 4 with capacity 88.
        const auto answer = send (*connection, 0, 0x400, 4, {}, 88);
        EXPECT_EQ (answer.status, status::success) << row.what;
        EXPECT_EQ (answer.result, 0u) << row.what;
        EXPECT_THAT (answer.data, ElementsAreArray (row.expected)) << row.what;
    }
    // A capacity below 88 takes what fits.
    EXPECT_EQ (send (*connection, 0, 0x400, 4, {}, 12).data.size(), 12u);
}

TEST_F (FakeDriverBench, TheVersionCallAnswersSixteenBytes)
{
    struct Row
    {
        const char* what;
        std::function<void (FakeBus::Knobs&)> knobs;
        std::size_t capacity;
        Status status;
        Bytes expected;
    };
    // 16 bytes: 4 zero, the minimum API version as 4 bytes, the driver version as 8. A 32-byte
    // capacity still gets 16; 15 is refused with nothing written.
    const Row rows[] = {
        { "defaults", [] (FakeBus::Knobs&) {}, 16, status::success,
          join ({ le (0, 4), le (0x7000, 4), le (0x0003000200010000, 8) }) },
        { "a newer driver",
          [] (FakeBus::Knobs& k)
          {
              k.minimumApiVersion = 0x7001;
              k.driverVersion = 0x0102030405060708;
          },
          32, status::success, join ({ le (0, 4), le (0x7001, 4), le (0x0102030405060708, 8) }) },
        { "too small a buffer", [] (FakeBus::Knobs&) {}, 15, status::badArgument, {} },
        { "refused", [] (FakeBus::Knobs& k) { k.versionStatus = status::notReadable; }, 16, status::notReadable, {} },
    };
    for (const auto& row : rows)
    {
        bus.configure (
            [&] (FakeBus::Knobs& k)
            {
                // Resets every knob to its default, so each row starts from the same state.
                k = {};
                row.knobs (k);
            });
        // Prefilled with 0xEE, so bytes the call did not write would show in the comparison.
        Bytes out (row.capacity, 0xEE);
        std::size_t size = out.size();
        EXPECT_EQ (connection->callStructMethod (pcie::selector::getVersion, nullptr, 0, out.data(), &size), row.status)
            << row.what;
        out.resize (size);
        EXPECT_EQ (out, row.expected) << row.what;
    }
}

TEST_F (FakeDriverBench, ACommandReachesItsUnitOnTheCallersThread)
{
    const auto unit = kalmoraTwo();
    const auto id = bus.attachQuietly (unit);
    // The same command on a separate emulator gives the bytes the attached unit should answer.
    const auto direct = kalmoraTwo()->handle ({ 0, 2, 0, {} });

    const auto info = send (*connection, id, 0, 2);
    EXPECT_EQ (info.status, status::success);
    EXPECT_EQ (info.result, 0u);
    EXPECT_EQ (info.scalarCount, 1u);
    EXPECT_EQ (info.data, direct.data);

    // The reply is cut at the capacity; the unit's result code comes back in the scalar.
    EXPECT_EQ (send (*connection, id, 0, 2, {}, 10).data, Bytes (direct.data.begin(), direct.data.begin() + 10));
    // Unknown to the unit: the transport call succeeds and the unit's own result code arrives in
    // the scalar, with no data.
    const auto refused = send (*connection, id, 0x800, 1, { 1, 2, 3 });
    EXPECT_EQ (refused.status, status::success);
    EXPECT_EQ (refused.result, static_cast<std::uint64_t> (kalmora::emulator::result::unknownCommand));
    EXPECT_TRUE (refused.data.empty());

    const auto commands = unit->commands();
    // Two (0, 2) commands and the refused one reached the unit; the call to id + 1 below comes
    // after this count.
    ASSERT_EQ (commands.size(), 3u);
    EXPECT_EQ (commands[2].category, 0x800);
    EXPECT_EQ (commands[2].index, 1);
    EXPECT_EQ (commands[2].payload, (Bytes { 1, 2, 3 }));

    // id + 1 was never attached, so the call fails as a whole.
    EXPECT_EQ (send (*connection, id + 1, 0, 2).status, status::error);

    // The failed call to the unknown id is still recorded, last, with its device id and the
    // caller's thread.
    const auto calls = driver.calls();
    ASSERT_FALSE (calls.empty());
    const auto& last = calls.back();
    EXPECT_EQ (last.kind, Call::Kind::command);
    EXPECT_EQ (last.service, service);
    EXPECT_EQ (last.deviceId, id + 1);
    EXPECT_EQ (last.thread, std::this_thread::get_id());
}

TEST_F (FakeDriverBench, BusCommandsAnswerAndChangeTheBus)
{
    const auto unit = kalmoraTwo();
    bus.attachQuietly (unit, 3);

    struct Row
    {
        std::uint16_t index;
        Bytes parameters;
        Status status;
        Bytes answer;
    };
    // Index 5 needs four bytes of rate and index 3 exactly 24 bytes; index 11 answers a four-byte
    // word, 1 for 44100 and 192000, 0 for 22050, and is refused without parameters; index 7 is
    // refused.
    const Row rows[] = {
        { 1, {}, status::success, {} },
        { 2, {}, status::success, {} },
        { 3, registration (0x10002), status::success, {} },
        { 3, Bytes (23, 0), status::badArgument, {} },
        { 5, le (88200, 4), status::success, {} },
        { 5, le (88200, 2), status::badArgument, {} },
        { 6, le (0x0200, 4), status::success, {} },
        { 9, le (128, 4), status::success, {} },
        { 11, le (44100, 4), status::success, le (1, 4) },
        { 11, le (192000, 4), status::success, le (1, 4) },
        { 11, le (22050, 4), status::success, le (0, 4) },
        { 11, {}, status::badArgument, {} },
        { 7, {}, status::badArgument, {} },
    };
    for (const auto& row : rows)
    {
        const auto answer = send (*connection, 0, 0x400, row.index, row.parameters, 4);
        EXPECT_EQ (answer.status, row.status) << row.index;
        EXPECT_EQ (answer.data, row.answer) << row.index;
    }
    // Another category on device 0 is refused.
    EXPECT_EQ (send (*connection, 0, 0x401, 1).status, status::badArgument);

    const auto configuration = bus.configuration();
    // 88200 holds because the two-byte attempt at index 5 was refused and changed nothing.
    EXPECT_EQ (configuration.sampleRate, 88200u);
    EXPECT_EQ (configuration.clockSourceId, 0x0200u);
    EXPECT_EQ (configuration.bufferSize, 128u);
    EXPECT_EQ (bus.registeredReference(), 0x10002u);
    // Sample rate and clock source also reach the attached unit's state.
    unit->withState (
        [] (kalmora::emulator::DeviceState& s)
        {
            EXPECT_EQ (s.sampleRate, 88200.0);
            EXPECT_EQ (s.clockSource, 0x0200u);
        });

    // Twenty-four zero bytes withdraw the callback.
    EXPECT_EQ (send (*connection, 0, 0x400, 3, Bytes (24, 0)).status, status::success);
    EXPECT_EQ (bus.registeredReference(), std::nullopt);
}

TEST_F (FakeDriverBench, TheCommandMethodRefusesOtherShapes)
{
    const std::uint64_t scalars[] = { 0, 0x400, 1 };
    std::uint64_t out = 1;
    struct Row
    {
        const char* what;
        std::uint32_t selector;
        std::uint32_t scalarsIn;
        std::uint32_t scalarsOut;
    };
    const Row rows[] = {
        { "two scalars in", 2, 2, 1 },
        { "four scalars in", 2, 4, 1 },
        { "no scalar out", 2, 3, 0 },
        { "the version selector", 0, 3, 1 },
    };
    for (const auto& row : rows)
    {
        auto count = row.scalarsOut;
        std::size_t size = 0;
        EXPECT_EQ (
            connection->callMethod (row.selector, scalars, row.scalarsIn, nullptr, 0, &out, &count, nullptr, &size),
            status::badArgument)
            << row.what;
    }
    Status result = status::success;
    EXPECT_EQ (driver.open (service, 1, result), nullptr);
    EXPECT_EQ (result, status::badArgument);
    EXPECT_EQ (connection->setNotificationPort (1, nullptr), status::badArgument);
}

TEST_F (FakeDriverBench, NotificationsReachTheHostOnThePortsLoop)
{
    const auto port = driver.createNotificationPort();
    LoopThread loop (port->getRunLoopSource());
    const auto unit = kalmoraTwo();

    // Nothing without a registered callback and an attached port.
    bus.notify (0x10);
    // The first notify happens with no callback registered and reaches nobody.
    ASSERT_EQ (send (*connection, 0, 0x400, 3, registration (0x30005)).status, status::success);
    bus.notify (0x10);
    // Attaching the port after the second notify.
    ASSERT_EQ (connection->setNotificationPort (0, port), status::success);

    const auto id = bus.attach (unit);
    bus.changeSampleRate (44100);
    unit->raiseNotification (0x80200000);
    bus.notify (0x20, 0x08, id, 2);
    bus.notifyWithReference (0x70001, 0x10);
    loop.settle();

    // Eight deliveries in order; the seventh carries only two arguments.
    EXPECT_THAT (heardArguments(),
                 ElementsAre (ElementsAre (0x01, 0, 0), ElementsAre (0x10, 0, 0), ElementsAre (0x08, 0, 0),
                              ElementsAre (0x10, 0, 0), ElementsAre (0x20, 0x04, id),
                              ElementsAre (0x20, 0x80200000, id), ElementsAre (0x20, 0x08), ElementsAre (0x10, 0, 0)));
    {
        std::lock_guard lock (heardMutex);
        ASSERT_EQ (heard.size(), 8u);
        for (std::size_t i = 0; i < heard.size(); ++i)
        {
            EXPECT_EQ (heard[i].thread, loop.threadId) << i;
            EXPECT_EQ (heard[i].result, status::success) << i;
            // Only the last delivery, from notifyWithReference, carries its own reference; all
            // others carry the registered 0x30005.
            EXPECT_EQ (heard[i].reference, i == 7 ? 0x70001u : 0x30005u) << i;
        }
    }

    // Detached, the unit's bits and the bus's changes reach nobody.
    ASSERT_EQ (connection->setNotificationPort (0, nullptr), status::success);
    // With the port detached, neither this raise nor the detach reaches the host.
    unit->raiseNotification (0x00200000);
    bus.detach (id);
    loop.settle();
    EXPECT_EQ (heardArguments().size(), 8u);
    // The unit keeps the rate the bus set while it was attached.
    EXPECT_EQ (unit->withState ([] (kalmora::emulator::DeviceState& s) { return s.sampleRate; }), 44100.0);
}

TEST_F (FakeDriverBench, WatchesFireOnThePortsLoopOnceDrained)
{
    const auto port = driver.createNotificationPort();
    LoopThread loop (port->getRunLoopSource());
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> fired;
    // Registers a callback that records the watch's name and the thread it ran on.
    const auto watch = [&] (pcie::ServiceEvent event, const char* name, std::string_view className)
    {
        return driver.addMatchingNotification (*port, event, className,
                                               [&, name]
                                               {
                                                   std::lock_guard lock (mutex);
                                                   fired.emplace_back (name, std::this_thread::get_id());
                                               });
    };
    const auto firedNames = [&]
    {
        std::lock_guard lock (mutex);
        std::vector<std::string> names;
        for (const auto& [name, thread] : fired)
        {
            EXPECT_EQ (thread, loop.threadId);
            names.push_back (name);
        }
        return names;
    };
    const auto drain = [] (pcie::ServiceIterator& it)
    {
        std::vector<ServiceHandle> out;
        // The iterator ends with a null handle.
        while (const auto s = it.next())
            out.push_back (s);
        return out;
    };

    const auto arrival = watch (pcie::ServiceEvent::firstPublish, "arrival", pcie::driverClassName);
    const auto removal = watch (pcie::ServiceEvent::terminate, "removal", pcie::driverClassName);
    const auto other = watch (pcie::ServiceEvent::firstPublish, "other", "com_other_Driver");
    ASSERT_NE (arrival, nullptr);
    ASSERT_NE (removal, nullptr);

    // Not armed before it is drained: a publish is only queued.
    const auto second = driver.publish();
    loop.settle();
    // A watch fires only after it has been drained once; before that the publish is just queued.
    EXPECT_TRUE (firedNames().empty());
    // The first drain also lists the service published by the fixture.
    EXPECT_THAT (drain (*arrival), ElementsAre (service, second));
    EXPECT_TRUE (drain (*removal).empty());
    EXPECT_TRUE (drain (*other).empty());
    // Each handle a drain hands out is retained: service and second.
    EXPECT_EQ (driver.retainedHandles(), 2u);

    // Armed: two publishes, one callback, both services held.
    const auto third = driver.publish();
    const auto fourth = driver.publish();
    loop.settle();
    // Two publishes while armed produce a single callback.
    EXPECT_THAT (firedNames(), ElementsAre ("arrival"));
    EXPECT_THAT (drain (*arrival), ElementsAre (third, fourth));

    driver.terminate (second);
    loop.settle();
    EXPECT_THAT (firedNames(), ElementsAre ("arrival", "removal"));
    EXPECT_THAT (drain (*removal), ElementsAre (second));

    // service, second, third and fourth from the arrival drains plus second again from the removal
    // drain; releasing each once, second twice, empties the count.
    EXPECT_EQ (driver.retainedHandles(), 5u);
    for (const auto s : { service, second, third, fourth, second })
        driver.release (s);
    EXPECT_EQ (driver.retainedHandles(), 0u);
}

TEST_F (FakeDriverBench, TheServiceListRetainsWhatItHandsOut)
{
    const auto second = driver.publish();
    struct Row
    {
        std::string_view className;
        std::function<void (FakePcieDriver::Knobs&)> knobs;
        std::optional<std::vector<ServiceHandle>> listed;
    };
    // A listing refused by the knob is nullopt, an unknown class an empty vector.
    const Row rows[] = {
        { pcie::driverClassName, [] (FakePcieDriver::Knobs&) {}, std::vector { service, second } },
        { "com_other_Driver", [] (FakePcieDriver::Knobs&) {}, std::vector<ServiceHandle> {} },
        { pcie::driverClassName, [] (FakePcieDriver::Knobs& k) { k.refuseListing = true; }, std::nullopt },
    };
    for (const auto& row : rows)
    {
        driver.configure (
            [&] (FakePcieDriver::Knobs& k)
            {
                k = {};
                row.knobs (k);
            });
        EXPECT_EQ (driver.getMatchingServices (row.className), row.listed) << row.className;
    }
    EXPECT_NE (service, 0u);
    // Only the first row's listing retained handles, one each for service and second.
    EXPECT_EQ (driver.retainedHandles(), 2u);
    driver.release (service);
    driver.release (second);
    driver.release (second); // one too many changes nothing
    EXPECT_EQ (driver.retainedHandles(), 0u);
}

TEST_F (FakeDriverBench, ATerminatedServiceAnswersErrorsAndTellsNothing)
{
    const auto port = driver.createNotificationPort();
    LoopThread loop (port->getRunLoopSource());
    const auto unit = kalmoraTwo();
    const auto id = bus.attachQuietly (unit);
    ASSERT_EQ (send (*connection, 0, 0x400, 3, registration (5)).status, status::success);
    ASSERT_EQ (connection->setNotificationPort (0, port), status::success);
    EXPECT_EQ (driver.openConnections(), 1u);

    // After terminate no notification is delivered, though a callback and port are set.
    driver.terminate (service);
    bus.notify (0x10);
    unit->raiseNotification (0x00200000);
    loop.settle();
    EXPECT_TRUE (heardArguments().empty());

    EXPECT_EQ (send (*connection, id, 0, 2).status, status::error);
    std::size_t size = 16;
    Bytes out (16);
    EXPECT_EQ (connection->callStructMethod (0, nullptr, 0, out.data(), &size), status::error);
    EXPECT_EQ (connection->setNotificationPort (0, port), status::error);
    Status result = status::success;
    EXPECT_EQ (driver.open (service, 0, result), nullptr);
    EXPECT_EQ (result, status::error);
    EXPECT_EQ (driver.getMatchingServices (pcie::driverClassName), std::vector<ServiceHandle> {});
    // No command reached the unit after termination.
    EXPECT_TRUE (unit->commands().empty());

    // Closing still removes the connection from the count.
    connection->close();
    EXPECT_EQ (driver.openConnections(), 0u);
}

TEST_F (FakeDriverBench, KnobsOfTheDriverRefuseWhatTheyName)
{
    struct Row
    {
        const char* what;
        std::function<void (FakePcieDriver::Knobs&)> knobs;
        std::function<bool()> refused;
    };
    const auto port = driver.createNotificationPort();
    const auto watch = [&] (pcie::ServiceEvent event)
    { return driver.addMatchingNotification (*port, event, pcie::driverClassName, [] {}) == nullptr; };
    const Row rows[] = {
        { "no port", [] (auto& k) { k.refuseNotificationPort = true; },
          [&] { return driver.createNotificationPort() == nullptr; } },
        { "a port without source", [] (auto& k) { k.portWithoutSource = true; },
          [&] { return driver.createNotificationPort()->getRunLoopSource() == nullptr; } },
        { "no arrival watch", [] (auto& k) { k.refuseArrivalWatch = true; },
          [&] { return watch (pcie::ServiceEvent::firstPublish) && ! watch (pcie::ServiceEvent::terminate); } },
        { "no terminate watch", [] (auto& k) { k.refuseTerminateWatch = true; },
          [&] { return watch (pcie::ServiceEvent::terminate) && ! watch (pcie::ServiceEvent::firstPublish); } },
        { "no listing", [] (auto& k) { k.refuseListing = true; },
          [&] { return ! driver.getMatchingServices (pcie::driverClassName).has_value(); } },
        { "no run loop", [] (auto& k) { k.noRunLoop = true; }, [&] { return driver.getCurrentRunLoop() == nullptr; } },
        { "no observer", [] (auto& k) { k.refuseObserver = true; },
          [&]
          {
              pcie::RunLoop loop;
              return ! driver.addEntryObserver (loop, [] {});
          } },
    };
    for (const auto& row : rows)
    {
        // Every row is checked once with all knobs off, then with its own knob; refusing one kind
        // of watch leaves the other kind working.
        driver.configure ([] (auto& k) { k = {}; });
        EXPECT_FALSE (row.refused()) << row.what << " without the knob";
        driver.configure (row.knobs);
        EXPECT_TRUE (row.refused()) << row.what;
    }
}

TEST_F (FakeDriverBench, KnobsOfTheBusAnswerTheirStatuses)
{
    const auto unit = kalmoraTwo();
    const auto id = bus.attachQuietly (unit);
    const auto port = driver.createNotificationPort();

    // The rule applies to this device only.
    bus.failCommand (0, 2, status::notReadable, id);
    const auto notReadable = send (*connection, id, 0, 2);
    EXPECT_EQ (notReadable.status, status::notReadable);
    EXPECT_TRUE (notReadable.data.empty()); // no bytes, nothing stale

    bus.failCommand (0x400, 4, status::badArgument);
    EXPECT_EQ (send (*connection, 0, 0x400, 4).status, status::badArgument);
    bus.failCommand (0x400, 4, status::success); // removes the rule
    // With the rule removed the full 88-byte answer comes back despite the 1024-byte capacity.
    EXPECT_EQ (send (*connection, 0, 0x400, 4).data.size(), 88u);

    // The driver answers the code itself, so the unit never sees the command.
    bus.answerResult (1, 0, 0x22, id);
    const auto code = send (*connection, id, 1, 0);
    EXPECT_EQ (code.status, status::success);
    EXPECT_EQ (code.result, 0x22u);
    EXPECT_TRUE (unit->commands().empty()); // refused by the driver, never reached the unit

    bus.clearFailures();
    EXPECT_EQ (send (*connection, id, 0, 2).data.size(), 88u);

    // The status applies to attaching a port; detaching with nullptr still succeeds.
    bus.configure ([] (FakeBus::Knobs& k) { k.setPortStatus = status::error; });
    EXPECT_EQ (connection->setNotificationPort (0, port), status::error);
    EXPECT_EQ (connection->setNotificationPort (0, nullptr), status::success);

    // Any status given to the knob is passed through to open unchanged.
    bus.configure ([] (FakeBus::Knobs& k) { k.openStatus = static_cast<Status> (0xE00002C5u); });
    Status result = status::success;
    EXPECT_EQ (driver.open (service, 0, result), nullptr);
    EXPECT_EQ (result, static_cast<Status> (0xE00002C5u));
}

TEST_F (FakeDriverBench, AGateHoldsACommandWhileTheConnectionCloses)
{
    const auto unit = kalmoraTwo();
    const auto id = bus.attachQuietly (unit);
    // Holds the (1, 0) command for this device until the gate opens.
    const auto gate = bus.holdCommand (1, 0, id);

    auto held = std::async (std::launch::async,
                            [&] {
                                return std::pair { send (*connection, id, 1, 0), std::this_thread::get_id() };
                            });
    // The held command has reached the gate but not the unit.
    ASSERT_TRUE (gate->waitUntilReached());
    EXPECT_TRUE (unit->commands().empty());
    // Other commands pass.
    EXPECT_EQ (send (*connection, id, 0, 2).status, status::success);

    connection->close();
    // After close new commands fail, while the held one is still pending.
    EXPECT_EQ (send (*connection, id, 0, 2).status, status::error);
    gate->open();
    const auto [answer, thread] = held.get();
    EXPECT_EQ (answer.status, status::success); // the call in flight completes on a live bus
    // The (0, 2) command passed first; the held (1, 0) reached the unit only after the gate
    // opened.
    ASSERT_EQ (unit->commands().size(), 2u);
    EXPECT_EQ (unit->commands()[1].category, 1);

    const auto calls = driver.calls();
    const auto first = std::ranges::find_if (calls, [] (const Call& c) { return c.kind == Call::Kind::command; });
    ASSERT_NE (first, calls.end());
    // The first command recorded is the held one, made on the async thread.
    EXPECT_EQ (first->thread, thread);
    EXPECT_EQ (calls.back().kind, Call::Kind::command);
    EXPECT_TRUE (std::ranges::any_of (calls, [] (const Call& c) { return c.kind == Call::Kind::close; }));
}

} // namespace
