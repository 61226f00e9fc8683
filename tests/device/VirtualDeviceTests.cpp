// The virtual Kalmora through device handles: alone, and plugged into a device library.
#include <device/VirtualDevice.h>

#include <testsupport/AdaWithoutPlatform.h>
#include <testsupport/FakeDevice.h>
#include <testsupport/SteppedClock.h>

#include <ada/Ada.h>
#include <ada/Device.h>
#include <ada/Errors.h>
#include <ada/KalmoraProducts.h>

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using kalmora::VirtualDevice;

// headphonesMuted left empty gives no starting mute; the table shows such a device starts with
// headphones unmuted.
const VirtualDevice::Options kalmoraTwo { .productId = ada::kalmoraTwoProductId, .headphonesMuted = {} };

//==============================================================================
// Answers as text, so one table can hold every kind of value.

std::string describe (const ada::Result<void>& result)
{
    // Success and errors both come from the library's description, which is "Ok" for a void
    // success in the table below.
    return ada::result::description (result);
}

// Errors become their description, while values become text by type. For example, a bool becomes
// true or false, a Level becomes its gain with four decimals (0.5 becomes "0.5000"), an enum
// becomes its underlying int, and other numbers go through to_string.
template <typename T>
std::string describe (const ada::Result<T>& result)
{
    if (! result.has_value())
        return ada::result::description (result);

    const auto& value = *result;

    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::is_same_v<T, std::string>)
        return value;
    else if constexpr (std::is_same_v<T, utils::Level>)
    {
        std::ostringstream text;
        text << std::fixed << std::setprecision (4) << value.toGain();
        return text.str();
    }
    else if constexpr (std::is_enum_v<T>)
        return std::to_string (static_cast<int> (value));
    else if constexpr (std::is_arithmetic_v<T>)
        return std::to_string (value);
    else
        return "a value";
}

/** One queued operation: whether it has answered yet, and its answer as text. */
struct Answer
{
    // Copies the typed result into two lambdas, so answers of different types fit in one vector.
    // isReady polls the result without waiting, while text blocks in get() until the operation has
    // answered.
    template <typename T>
    Answer (ada::AsyncResult<T> result)
        : isReady ([result] { return result.isReady(); })
        , text ([result] { return describe (result.get()); })
    {
    }

    std::function<bool()> isReady;
    std::function<std::string()> text;
};

/** Keeps a device's task thread busy until released, so a test can see that what it queues
    waits behind it. */
class BusyTaskThread
{
public:
    // Returns only once the pushed task is occupying the gate. Anything queued afterwards
    // therefore waits behind it until release().
    explicit BusyTaskThread (const utils::TaskSequencer& sequencer)
    {
        gate.close();
        sequencer.push ([this] { gate.pass(); });
        EXPECT_TRUE (gate.waitUntilOccupied());
    }

    // Releasing on destruction keeps a failed assertion from leaving the device's task thread
    // blocked for the rest of the run.
    ~BusyTaskThread() { release(); }

    void release() { gate.open(); }

private:
    testsupport::Gate gate;
};

/** Lets the device's task thread run everything queued so far. */
void drain (const VirtualDevice& device)
{
    // Tasks run in the order they were pushed, so waiting on an empty one means everything queued
    // before it has run.
    device.getTaskSequencer().push ([] {}).wait();
}

/** Every device callback in one ordered log, each entry naming the listener, with whether it came
    on the device's own task thread. */
class CallbackLog
{
public:
    void add (std::string entry)
    {
        {
            std::lock_guard lock (mutex);
            entries.push_back (std::move (entry));
        }
        // Notifying after the lock is dropped lets a woken waitFor take the mutex at once.
        changed.notify_all();
    }

    std::vector<std::string> get() const
    {
        std::lock_guard lock (mutex);
        return entries;
    }

    /** False when fewer entries than that have come within the (generous) limit. */
    bool waitFor (std::size_t count) const
    {
        std::unique_lock lock (mutex);
        // The predicate is checked first, so entries that are already there return at once. It
        // also guards against spurious wake-ups.
        return changed.wait_for (lock, testsupport::scaled (20s), [&] { return entries.size() >= count; });
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> entries;
};

class LoggingListener : public ada::DeviceListener
{
public:
    /** Without the device's task thread, where the callbacks come is not checked. */
    LoggingListener (std::string listenerName, CallbackLog& callbackLog,
                     const utils::TaskSequencer* deviceThread = nullptr)
        : name (std::move (listenerName))
        , log (callbackLog)
        , thread (deviceThread)
    {
    }

    void onAutoGainInProgressChanged (int channel, bool inProgress) override
    {
        // With no thread given, every callback counts as on the device's thread and gets no
        // suffix. Otherwise a callback from elsewhere gets a suffix, which makes any exact log
        // comparison fail.
        const auto onDeviceThread = thread == nullptr || thread->isCurrentThread();
        log.add (name + ": auto gain " + std::to_string (channel) + (inProgress ? " true" : " false")
                 + (onDeviceThread ? "" : " (off the device's thread)"));
    }

    void onPreampMuteChanged (int channel, bool muted) override
    {
        // Unlike auto gain, preamp mute entries never record which thread they came on.
        log.add (name + ": preamp mute " + std::to_string (channel) + (muted ? " true" : " false"));
    }

private:
    std::string name;
    CallbackLog& log;
    const utils::TaskSequencer* thread;
};

//==============================================================================
enum class Kind
{
    // The answer is constant whatever was set before.
    fixed,
    // A value set earlier is read back, starting from a default.
    stored,
    // The setter answers Ok, but reads still give the default.
    ignored
};

struct AnswerRow
{
    const char* what;
    Kind kind;
    VirtualDevice::Options options;
    // Queues operations on the handle in order and returns them; answers lists the expected texts
    // in that same order.
    std::function<std::vector<Answer> (ada::Device&)> calls;
    std::vector<std::string> answers;
};

const ada::MixId mix0 { 0 };
const ada::MixId mix3 { 3 };
const ada::ChannelId input1 { 1 };
const ada::ChannelId input5 { 5 };

TEST (VirtualDevice, AnswersWithFixedOrStoredValuesAndIgnoresTheRestOnItsOwnThread)
{
    // kalmoraOne matters only for the product id row, and mutedHeadphones only for the row that
    // starts from a muted headphone.
    const VirtualDevice::Options kalmoraOne { .productId = ada::kalmoraOneProductId, .headphonesMuted = {} };
    const VirtualDevice::Options mutedHeadphones { .productId = ada::kalmoraTwoProductId, .headphonesMuted = true };

    // clang-format off
    const std::vector<AnswerRow> rows {
        { "product id of a Kalmora Two", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getProductId() }; }, { "23042" } },
        { "product id of a Kalmora One", Kind::fixed, kalmoraOne, [] (ada::Device& d) { return std::vector<Answer> { d.getProductId() }; }, { "23041" } },
        { "firmware version", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getFirmwareVersion() }; }, { "1.1.1769.0" } },
        { "driver version", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getDriverVersion() }; }, { "1.2.3.4" } },
        { "mixer level, unity everywhere", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getMixerLevel (mix0, input1), d.getMixerLevel (mix3, input5) }; }, { "1.0000", "1.0000" } },
        { "mixer mute", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getMixerMute (mix0, input1), d.getMixerMute (mix3, input5) }; }, { "false", "false" } },
        { "auto gain never in progress", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.startAutoGainForChannel (1), d.isAutoGainInProgressForChannel (1), d.isAutoGainInProgressForChannel (0) }; }, { "Ok", "false", "false" } },
        { "auto gain result is the value 0", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getAutoGainResultForChannel (0), d.getAutoGainResultForChannel (1) }; }, { "0", "0" } },
        { "auto gain target, -18 dB", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getAutoGainTargetLevel() }; }, { "0.1259" } },
        { "firmware not encrypted", Kind::fixed, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getFirmwareIsEncrypted() }; }, { "false" } },

        { "sample rate 48000 until set", Kind::stored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getSampleRate(), d.setSampleRate (44100), d.getSampleRate() }; }, { "48000", "Ok", "44100" } },
        { "preamp mute per channel", Kind::stored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.setPreampMuteForChannel (1, true), d.getPreampMuteForChannel (1), d.getPreampMuteForChannel (0), d.setPreampMuteForChannel (0, true), d.setPreampMuteForChannel (1, false), d.getPreampMuteForChannel (0), d.getPreampMuteForChannel (1) }; }, { "Ok", "true", "false", "Ok", "Ok", "true", "false" } },
        { "main output mute", Kind::stored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getMainOutputMute(), d.setMainOutputMute (true), d.getMainOutputMute() }; }, { "false", "Ok", "true" } },
        { "headphone mute, not muted without options", Kind::stored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.getHeadphoneMute(), d.setHeadphoneMute (true), d.getHeadphoneMute() }; }, { "false", "Ok", "true" } },
        { "headphone mute from the options", Kind::stored, mutedHeadphones, [] (ada::Device& d) { return std::vector<Answer> { d.getHeadphoneMute(), d.setHeadphoneMute (false), d.getHeadphoneMute() }; }, { "true", "Ok", "false" } },

        { "mixer level", Kind::ignored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.setMixerLevel (mix0, input1, utils::Level (0.5f)), d.getMixerLevel (mix0, input1) }; }, { "Ok", "1.0000" } },
        { "mixer mute", Kind::ignored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.setMixerMute (mix0, input1, true), d.getMixerMute (mix0, input1) }; }, { "Ok", "false" } },
        { "preamp gain stays 0", Kind::ignored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.setPreampGainForChannel (0, utils::Level (0.5f)), d.getPreampGainForChannel (0), d.getPreampGainForChannel (1) }; }, { "Ok", "0.0000", "0.0000" } },
        { "DSP stays off", Kind::ignored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.setDspForChannel (1, true), d.getDspForChannel (1), d.getDspForChannel (0) }; }, { "Ok", "false", "false" } },
        { "DSP preset index stays 0", Kind::ignored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.setDspPresetIndexForChannel (0, 2), d.getDspPresetIndexForChannel (0) }; }, { "Ok", "0" } },
        { "phantom power stays off", Kind::ignored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.setPhantomPowerForChannel (0, true), d.getPhantomPowerForChannel (0), d.getPhantomPowerForChannel (1) }; }, { "Ok", "false", "false" } },
        { "firmware segment", Kind::ignored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.updateFirmwareSegment ({ "app" }, std::vector<std::byte> (16)), d.getFirmwareVersion() }; }, { "Ok", "1.1.1769.0" } },
        { "cancelling auto gain", Kind::ignored, kalmoraTwo, [] (ada::Device& d) { return std::vector<Answer> { d.startAutoGainForChannel (0), d.cancelAutoGainForChannel (0), d.isAutoGainInProgressForChannel (0) }; }, { "Ok", "Ok", "false" } },
    };
    // clang-format on

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.what) + (row.kind == Kind::fixed    ? " (fixed)"
                                                : row.kind == Kind::stored ? " (stored)"
                                                                           : " (ignored)"));

        // Each row gets a fresh device, so values stored by one row cannot show up in the next.
        auto device = std::make_shared<VirtualDevice> (row.options);
        ada::Device handle { device };
        CallbackLog log;
        LoggingListener listener ("listener", log, &device->getTaskSequencer());
        handle.addListener (listener);

        // Everything waits behind the busy task thread: nothing is answered in place.
        BusyTaskThread busy (device->getTaskSequencer());
        // With the task thread held, none of these can have run yet, so an answer that is already
        // ready would mean it was answered on the calling thread.
        const auto answers = row.calls (handle);

        for (const auto& answer : answers)
            EXPECT_FALSE (answer.isReady());

        // After release, text() blocks on each answer in turn, which waits for them in queue
        // order.
        busy.release();
        std::vector<std::string> texts;

        for (const auto& answer : answers)
            texts.push_back (answer.text());

        EXPECT_EQ (texts, row.answers);

        // None of them tells the listeners anything (a run ends only long after).
        drain (*device);
        EXPECT_TRUE (log.get().empty());
    }
}

TEST (VirtualDevice, EveryDeviceHasItsOwnSerialNumber)
{
    const auto first = std::make_shared<VirtualDevice> (kalmoraTwo);
    const auto second = std::make_shared<VirtualDevice> (kalmoraTwo);
    const auto hasTheForm = [] (const std::string& text)
    {
        const std::string digits = "0123456789abcdef";
        // This needs 39 characters: the "virtual" prefix, then 32 characters all taken from the
        // lowercase hex digits. find_first_not_of from index 7 gives npos only when every later
        // character qualifies.
        return text.size() == 7 + 32 && text.starts_with ("virtual")
               && text.find_first_not_of (digits, 7) == std::string::npos;
    };

    for (const auto& device : { first, second })
    {
        const auto text = device->getSerialNumberText().toStdString();
        EXPECT_TRUE (hasTheForm (text)) << text;

        ada::Device handle { device };
        // The handle's answer, the text form and serialNumber() must all agree for the same
        // device.
        EXPECT_EQ (describe (handle.getSerialNumber().get()), text);
        EXPECT_EQ (device->serialNumber(), text);
    }

    // Two devices built with identical options still get different serials.
    EXPECT_NE (first->getSerialNumberText(), second->getSerialNumberText());
    EXPECT_EQ (VirtualDevice::serialNumberPrefix, "virtual");
}

//==============================================================================
// Operations it leaves to the interface.

template <typename T>
std::decay_t<T> anyArgument()
{
    using Value = std::decay_t<T>;

    // Level is built from gain 0 explicitly, while every other parameter is value-initialised, for
    // example 0, false or an empty string or vector.
    if constexpr (std::is_same_v<Value, utils::Level>)
        return utils::Level (0.0f);
    else
        return Value {};
}

// The four operations the handle answers itself are members of its interface, not of the handle.
template <typename R, typename Class, typename... Parameters>
std::string callWithAnyArguments (ada::Device& handle, R (Class::*operation) (Parameters...) const)
{
    // Calls the member through the handle with one default argument per parameter, blocks on the
    // async result and returns it as text.
    return describe ((handle.*operation) (anyArgument<Parameters>()...).get());
}

// This is the non-const overload, so &ada::Device::name resolves whether or not the operation is
// const.
template <typename R, typename Class, typename... Parameters>
std::string callWithAnyArguments (ada::Device& handle, R (Class::*operation) (Parameters...))
{
    return describe ((handle.*operation) (anyArgument<Parameters>()...).get());
}

// An operation the virtual device leaves alone must answer an error whose text is exactly its own
// name. Each one in the table must not.
TEST (VirtualDevice, OperationsItDoesNotOverrideAnswerNotImplementedWithTheirNames)
{
    // The operations of the answer table; every other one is the interface's.
    const std::set<std::string> overridden {
        "getProductId",
        "getSerialNumber",
        "getFirmwareVersion",
        "getDriverVersion",
        "setSampleRate",
        "getSampleRate",
        "setMixerLevel",
        "getMixerLevel",
        "setMixerMute",
        "getMixerMute",
        "getMeterLevels",
        "startAutoGainForChannel",
        "cancelAutoGainForChannel",
        "isAutoGainInProgressForChannel",
        "getAutoGainResultForChannel",
        "getAutoGainTargetLevel",
        "setPreampMuteForChannel",
        "getPreampMuteForChannel",
        "setPreampGainForChannel",
        "getPreampGainForChannel",
        "setDspForChannel",
        "getDspForChannel",
        "setDspPresetIndexForChannel",
        "getDspPresetIndexForChannel",
        "updateFirmwareSegment",
        "getFirmwareIsEncrypted",
        "setPhantomPowerForChannel",
        "getPhantomPowerForChannel",
        "setMainOutputMute",
        "getMainOutputMute",
        "setHeadphoneMute",
        "getHeadphoneMute",
    };

    auto device = std::make_shared<VirtualDevice> (kalmoraTwo);
    ada::Device handle { device };
    std::set<std::string> seen;

// ADA_DEVICE_OPERATIONS expands this once per operation of the handle, and only the name is used.
// Collecting names in seen lets the loop below catch a table entry that names no real operation.
#define KALMORA_CHECK_OPERATION(handling, name, ValueType, qualifier, parameters, arguments)                           \
    {                                                                                                                  \
        seen.insert (#name);                                                                                           \
        const auto answer = callWithAnyArguments (handle, &ada::Device::name);                                         \
        if (overridden.contains (#name))                                                                               \
            EXPECT_NE (answer, #name) << "an operation of the table: " #name;                                          \
        else                                                                                                           \
            EXPECT_EQ (answer, #name);                                                                                 \
    }

    ADA_DEVICE_OPERATIONS (KALMORA_CHECK_OPERATION)

#undef KALMORA_CHECK_OPERATION

    for (const auto& name : overridden)
        EXPECT_TRUE (seen.contains (name)) << name;

    // The message alone could come from any error: the kind is the interface's.
    const auto inputs = handle.getInputs().get();
    // getInputs is not in the table, so it fails, and rethrowing shows the error is of the
    // NotImplemented kind, not just carrying that text.
    ASSERT_FALSE (inputs.has_value());
    EXPECT_THROW (inputs.error().throwException(), ada::NotImplemented);
}

//==============================================================================
TEST (VirtualDevice, ChannelsOtherThanZeroAndOneAnswerInvalidChannelAndTouchNothing)
{
    auto device = std::make_shared<VirtualDevice> (kalmoraTwo);
    ada::Device handle { device };
    CallbackLog log;
    LoggingListener listener ("listener", log, &device->getTaskSequencer());
    handle.addListener (listener);

    // Valid channels are 0 and 1, so these are the nearest values just outside that range on each
    // side.
    for (const int channel : { 2, -1 })
    {
        SCOPED_TRACE (channel);

        // All fourteen per-channel operations are queued before any is read. Each must refuse with
        // the same text.
        const std::vector<Answer> answers {
            handle.setPreampMuteForChannel (channel, true),
            handle.getPreampMuteForChannel (channel),
            handle.setPreampGainForChannel (channel, utils::Level (0.5f)),
            handle.getPreampGainForChannel (channel),
            handle.setDspForChannel (channel, true),
            handle.getDspForChannel (channel),
            handle.setDspPresetIndexForChannel (channel, 1),
            handle.getDspPresetIndexForChannel (channel),
            handle.setPhantomPowerForChannel (channel, true),
            handle.getPhantomPowerForChannel (channel),
            handle.startAutoGainForChannel (channel),
            handle.cancelAutoGainForChannel (channel),
            handle.isAutoGainInProgressForChannel (channel),
            handle.getAutoGainResultForChannel (channel),
        };

        for (const auto& answer : answers)
            EXPECT_EQ (answer.text(), "Invalid channel");
    }

    // The channels that exist are as they were.
    EXPECT_EQ (describe (handle.getPreampMuteForChannel (0).get()), "false");
    // The refused setPreampMute for channel 2 must not have reached channel 0 or 1.
    EXPECT_EQ (describe (handle.getPreampMuteForChannel (1).get()), "false");

    const auto refused = handle.setPreampMuteForChannel (2, true).get();
    ASSERT_FALSE (refused.has_value());
    // The refusal rethrows as the library's base exception type.
    EXPECT_THROW (refused.error().throwException(), ada::Exception);
}

//==============================================================================
struct MeterRow
{
    int seconds;
    bool moving;
};

TEST (VirtualDevice, MetersMoveDuringSecondsThatAreMultiplesOfThreeAndRestOtherwise)
{
    const MeterRow rows[] = { { 0, true }, { 3, true }, { 57, true }, { 1, false }, { 2, false }, { 31, false }, { 59, false } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.seconds);
        // The injected function stands in for the clock's seconds of the minute, so a row fixes
        // which kind of second the reading falls in.
        auto device = std::make_shared<VirtualDevice> (kalmoraTwo, VirtualDevice::defaultAutoGainRunLength,
                                                       [seconds = row.seconds] { return seconds; });
        ada::Device handle { device };

        const auto readings = handle.getMeterLevels().get();
        ASSERT_TRUE (readings.has_value());
        // A reading has 100 meters, none of them tied to a source or destination.
        ASSERT_EQ (readings->size(), 100u);

        int aboveSilence = 0;

        for (const auto& reading : *readings)
        {
            EXPECT_FALSE (reading.source.isPresent());
            EXPECT_FALSE (reading.destination.isPresent());
            EXPECT_GE (reading.level.toGain(), 0.0f);
            // A moving meter stays in [0, 1.25), and a resting one is exactly 0.
            EXPECT_LT (reading.level.toGain(), 1.25f);

            if (reading.level.toGain() > 0.0f)
                ++aboveSilence;
        }

        if (row.moving)
            EXPECT_GE (aboveSilence, 95); // each is a product of three draws, so 0 practically never
        else
            EXPECT_EQ (aboveSilence, 0);
    }
}

TEST (VirtualDevice, MeterReadingsLeaveTheFrameworksSharedGeneratorAlone)
{
    auto device = std::make_shared<VirtualDevice> (kalmoraTwo, VirtualDevice::defaultAutoGainRunLength, [] { return 0; });
    ada::Device handle { device };

    // Another thread (the message thread, in the application) may use the shared one meanwhile.
    auto& shared = juce::Random::getSystemRandom();
    // An unchanged seed shows the meter values were drawn from a generator other than the shared
    // one.
    const auto seed = shared.getSeed();
    ASSERT_TRUE (handle.getMeterLevels().get().has_value());
    EXPECT_EQ (shared.getSeed(), seed);
}

//==============================================================================
// The end of an auto gain run.

TEST (VirtualDevice, ARunEndsAfterItsLengthEvenWhenCancelledTellingListenersInRegistrationOrder)
{
    // With a 20 ms run on the real clock, the end of the run arrives shortly after the start.
    auto device = std::make_shared<VirtualDevice> (kalmoraTwo, 20ms, VirtualDevice::currentSecondsOfTheMinute);
    ada::Device handle { device };
    // These are two handles to one device. Their listeners are still told in the order they were
    // added, across handles.
    ada::Device otherHandle { device };
    CallbackLog log;
    LoggingListener first ("first", log, &device->getTaskSequencer());
    LoggingListener second ("second", log, &device->getTaskSequencer());
    handle.addListener (first);
    otherHandle.addListener (second);

    EXPECT_EQ (describe (handle.startAutoGainForChannel (1).get()), "Ok");
    // Cancelling answers Ok but does not stop the end of the run from being told.
    EXPECT_EQ (describe (handle.cancelAutoGainForChannel (1).get()), "Ok");

    ASSERT_TRUE (log.waitFor (2));
    // Draining after the wait makes sure no extra callback is still queued when the log is
    // compared exactly.
    drain (*device);
    EXPECT_EQ (log.get(), (std::vector<std::string> { "first: auto gain 1 false", "second: auto gain 1 false" }));

    // A start after the end is a run of its own, with its own channel.
    EXPECT_EQ (describe (handle.startAutoGainForChannel (0).get()), "Ok");
    ASSERT_TRUE (log.waitFor (4));
    drain (*device);
    EXPECT_EQ (log.get().at (2), "first: auto gain 0 false");
    EXPECT_EQ (log.get().at (3), "second: auto gain 0 false");
}

TEST (VirtualDevice, ARestartMovesTheEndOfTheRunAndReportsTheLatestChannel)
{
    constexpr utils::Seconds runLength { 2.0 };

    testsupport::SteppedClock clock;
    // The stepped clock's timer fires only when the test advances the clock, so the run's end
    // comes at exact simulated times.
    auto device = std::make_shared<VirtualDevice> (kalmoraTwo, runLength, VirtualDevice::currentSecondsOfTheMinute,
                                                   clock.makeTimer());
    ada::Device handle { device };
    CallbackLog log;
    LoggingListener listener ("listener", log, &device->getTaskSequencer());
    handle.addListener (listener);

    // Moves the clock on, then lets the device's thread run what a shot queued meanwhile: the end of the
    // run, and then the listeners' calls it queues in turn.
    const auto advance = [&] (utils::Seconds by)
    {
        clock.advance (by);
        drain (*device);
        drain (*device);
    };

    ASSERT_EQ (describe (handle.startAutoGainForChannel (0).get()), "Ok");
    // The restart on channel 1 comes halfway through the first run.
    advance (runLength * 0.5);
    ASSERT_EQ (describe (handle.startAutoGainForChannel (1).get()), "Ok");

    // The first run would have ended at a run's length; the moved one ends a run after the restart.
    advance (runLength * 0.75);
    // At 2.5 s the first run's end (2 s) has passed, but the moved end (3 s) has not, so nothing
    // has been told yet.
    EXPECT_EQ (log.get(), std::vector<std::string> {}) << "a run and a quarter after the first start";

    advance (runLength * 0.25);
    EXPECT_EQ (log.get(), std::vector<std::string> { "listener: auto gain 1 false" });
    // Each start arms a full run length, not whatever was left of the earlier run.
    EXPECT_EQ (clock.delaysStarted(), (std::vector<utils::Seconds> { runLength, runLength }));
}

//==============================================================================
// Plugged into the device library.

class AnyProduct : public ada::DeviceSupport
{
public:
    // Accepting every product id lets the library take the virtual device whatever id it reports.
    bool supportsDeviceWithProductId (unsigned int) const override { return true; }
};

class LibraryListener : public ada::Ada::Listener
{
public:
    explicit LibraryListener (CallbackLog& callbackLog)
        : log (callbackLog)
    {
    }

    void onAdaDeviceConnected (const ada::Device&) override { log.add ("connected"); }
    void onAdaDeviceDisconnected (const ada::Device&) override { log.add ("disconnected"); }

private:
    CallbackLog& log;
};

TEST (VirtualDevice, RemovedWithARunPendingItTellsNobodyTheRunEnded)
{
    constexpr utils::Seconds runLength { 0.5 };
    testsupport::SteppedClock clock;
    const auto library = std::make_shared<ada::Ada> (std::make_unique<AnyProduct>(), testsupport::adaWithoutPlatform());

    // An error answers an empty serial, which never matches a plugged-in device.
    const auto serialOf = [] (const ada::Device& device)
    {
        const auto serial = device.getSerialNumber().get();
        return serial.has_value() ? *serial : std::string();
    };

    const auto plugIn = [&]
    {
        // Each device gets its own serial, so the wait below finds exactly the one just added.
        auto device = std::make_unique<VirtualDevice> (kalmoraTwo, runLength, VirtualDevice::currentSecondsOfTheMinute,
                                                       clock.makeTimer());
        const auto serial = device->getSerialNumberText().toStdString();
        library->addVirtualDevice (std::move (device));
        const auto found = library->waitForMatchingDevice ([&] (const ada::Device& d) { return serialOf (d) == serial; }, 10s);
        EXPECT_TRUE (found.has_value());
        // If the device is not found within 10 s, the failure is recorded and a handle to nothing
        // is returned.
        return found.value_or (ada::Device (std::weak_ptr<ada::Device::Implementation> {}));
    };

    CallbackLog announcements;
    LibraryListener libraryListener (announcements);
    library->addListener (libraryListener);

    CallbackLog removedLog;
    LoggingListener removedListener ("removed", removedLog);

    // Kept to the end, so its listener stays registered for as long as the device lives.
    auto removed = plugIn();
    removed.addListener (removedListener);
    ASSERT_EQ (describe (removed.startAutoGainForChannel (1).get()), "Ok");

    library->removeVirtualDevice (removed);
    ASSERT_TRUE (announcements.waitFor (2));
    // Entry 0 is the earlier "connected", so entry 1 must be the removal.
    EXPECT_EQ (announcements.get().at (1), "disconnected");

    // The library lets a removed device go once its task thread has run what was queued before
    // the removal, then on its discovery thread: after one call on each (the first may already
    // find it gone) it has gone.
    const auto answeredOnItsThread = removed.getProductId().get();
    // By now the library lists no devices.
    EXPECT_TRUE (library->getConnectedDevices().empty());
    EXPECT_EQ (describe (removed.getProductId().get()), ada::DeviceDisconnected().what()) << "it is gone";

    // Another device, found after the discovery thread let the removed one go, starts a run: only
    // that run is pending, and once its end is told, the removed one's would have been too.
    CallbackLog controlLog;
    auto control = plugIn();
    LoggingListener controlListener ("control", controlLog);
    control.addListener (controlListener);
    ASSERT_EQ (describe (control.startAutoGainForChannel (0).get()), "Ok");
    // Only the control device's end of run is armed, so the removed device left no shot behind.
    EXPECT_EQ (clock.armedShots(), 1) << "the removed device's end of run is still armed";

    // Advancing fires the control's shot. Once its listener has heard, the removed device's end
    // would have been told too, had it been pending.
    clock.advance (runLength);
    ASSERT_TRUE (controlLog.waitFor (1));
    EXPECT_TRUE (removedLog.get().empty());
    // Listeners are removed before the locals they refer to are destroyed.
    library->removeListener (libraryListener);
    control.removeListener (controlListener);
}

} // namespace
