// The fourth generation's preamp and input controls, each table run on the strategy and through a mounted
// device's handle, and checked on the emulated unit's own app space.
#include "Gen4OnPath.h"

#include <kalmora-emulator/Faults.h>
#include <testsupport/LogCapture.h>
#include <kalmora-emulator/app-space/AppSpace.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace gen4test;
namespace kemu = kalmora::emulator;

namespace
{

constexpr auto first = firstId;   // 2079.0, "airPlus", input 1 without "instrument"
constexpr auto second = secondId; // 2078.9, input 2 without controls
constexpr auto third = thirdId;   // 2080.1, inputs 2 and 3 without "instrument"

// Builds the exact refusal text the strategy gives when a channel lacks a control. The tests
// compare whole strings, so any change to that wording must be matched here.
std::string notSupported (const std::string& control)
{
    return control + " control not supported on given channel";
}

// Turns decibels into a Level by way of gain. It is the inverse of decibelsOf below, so a value
// written with one can be read back with the other.
utils::Level decibels (double value)
{
    return utils::Level (utils::decibelsToGain (value));
}

// Reads a Level back as float decibels. The round trip through gain is not exact, so callers
// compare the result with EXPECT_NEAR at 0.01 dB.
float decibelsOf (const utils::Level& level)
{
    return utils::gainToDecibels (level.toGain());
}

/** The unit holds the value from before the mount (the strategy reads the app space whole when it mounts). */
Gen4OnPath::Arrangement storedIn (std::string member, std::int64_t value, unsigned index = 0)
{
    // Captures the member name and value by copy, so the returned arrangement outlives the
    // caller's arguments. Gen4OnPath runs it before it makes the strategy, so the mount's first
    // read of the app space already holds the value.
    return [=] (emu::Unit& unit) { unit.set (member, { index }, value); };
}

// Holds no state of its own. Each test builds its own Gen4OnPath from GetParam(), so one body runs
// once on the strategy path and once on the handle path.
class Gen4Preamp : public testing::TestWithParam<Path>
{
};

// Names each instance after its path, so a failure report shows which path broke.
INSTANTIATE_TEST_SUITE_P (BothPaths, Gen4Preamp, bothPaths(),
                          [] (const auto& param) { return std::string (testsupport::pathName (param.param)); });

//==============================================================================
// Every per-channel operation, on a channel with its control and on one without

struct ControlCase
{
    // Used as the SCOPED_TRACE label, so a failure inside the shared loop names its case.
    const char* name;
    // The control name that appears in the refusal text, checked through notSupported.
    const char* control;
    // Runs the operation on a given channel and reduces its result to errorText, so getters and
    // setters of any result type share this one field.
    std::function<std::string (Operations&, int)> run;
    /** The element the operation writes (on a channel with the control), and its value there. */
    const char* member = nullptr;
    // The raw value expected in element `member`. It is checked only when member is set, which
    // getter rows leave null.
    std::int64_t written = 0;
};

// Adapts a typed operation to the string form ControlCase holds. Success shows as "no error"
// whatever value a getter returned, so these rows test only whether the call is accepted.
template <typename T>
std::function<std::string (Operations&, int)> op (std::function<ada::Result<T> (Operations&, int)> f)
{
    // Copies the std::function into the lambda, so the adapter stays valid after the temporary
    // argument is gone.
    return [f] (Operations& o, int channel) { return errorText (f (o, channel)); };
}

// Returns a fresh table on each call. Two rows can share a control and a member and differ only in
// the value: "set air" writes 1 to inputAir, while "set air mode" writes 2. "cancel auto gain"
// expects 0 because the test starts auto gain before every row.
std::vector<ControlCase> controlCases()
{
    using O = Operations;
    using ada::Result;
    return {
        { "set phantom power", "phantom-power",
          op<void> ([] (O& o, int c) { return o.setPhantomPowerForChannel (c, true); }), "phantomPower", 1 },
        { "get phantom power", "phantom-power",
          op<bool> ([] (O& o, int c) { return o.getPhantomPowerForChannel (c); }) },
        { "set air", "air", op<void> ([] (O& o, int c) { return o.setAirForChannel (c, true); }), "inputAir", 1 },
        { "get air", "air", op<bool> ([] (O& o, int c) { return o.getAirForChannel (c); }) },
        { "set air mode", "air",
          op<void> ([] (O& o, int c) { return o.setAirModeForChannel (c, ada::AirMode::second); }), "inputAir", 2 },
        { "get air mode", "air", op<ada::AirMode> ([] (O& o, int c) { return o.getAirModeForChannel (c); }) },
        { "set clip safe", "clip-safe",
          op<void> ([] (O& o, int c) { return o.setClipSafeEnabledForChannel (c, true); }), "clipSafe", 1 },
        { "get clip safe", "clip-safe", op<bool> ([] (O& o, int c) { return o.getClipSafeEnabledForChannel (c); }) },
        { "start auto gain", "auto-gain", op<void> ([] (O& o, int c) { return o.startAutoGainForChannel (c); }),
          "autoGainInProgress", 1 },
        { "cancel auto gain", "auto-gain", op<void> ([] (O& o, int c) { return o.cancelAutoGainForChannel (c); }),
          "autoGainInProgress", 0 },
        { "auto gain in progress", "auto-gain",
          op<bool> ([] (O& o, int c) { return o.isAutoGainInProgressForChannel (c); }) },
        { "auto gain result", "auto-gain",
          op<ada::AutoGainResult> ([] (O& o, int c) { return o.getAutoGainResultForChannel (c); }) },
        { "set preamp gain", "preamp-gain",
          op<void> ([] (O& o, int c) { return o.setPreampGainForChannel (c, decibels (40.0)); }), "preampGain", 40 },
        { "get preamp gain", "preamp-gain",
          op<utils::Level> ([] (O& o, int c) { return o.getPreampGainForChannel (c); }) },
        { "get preamp gain range", "preamp-gain",
          op<ada::GainRange> ([] (O& o, int c) { return o.getPreampGainRangeForChannel (c); }) },
        { "set input type", "instrument",
          op<void> ([] (O& o, int c) { return o.setInputTypeForChannel (c, ada::InputType::instrument); }),
          "instrumentInput", 1 },
        { "get input type", "instrument",
          op<ada::InputType> ([] (O& o, int c) { return o.getInputTypeForChannel (c); }) },
        { "set link", "channel-link", op<void> ([] (O& o, int c) { return o.setLinkForChannel (c, true); }),
          "channelLink", 1 },
        { "get link", "channel-link", op<bool> ([] (O& o, int c) { return o.getLinkForChannel (c); }) },
    };
}

TEST_P (Gen4Preamp, EveryPerChannelOperationNeedsItsControlOnTheChannel)
{
    // The second model's inputs 0 and 1 have every control (booleans: firmware below 2079.0); input 2 has none.
    Gen4OnPath unit (second, GetParam());
    // The reference stays valid while `unit` lives, and every case below runs against this same
    // unit.
    auto& o = unit.operations();

    // Cases share one unit, so each one starts from the state the earlier cases left behind.
    for (const auto& c : controlCases())
    {
        SCOPED_TRACE (c.name);
        // Puts 1 into autoGainInProgress before every case, so "cancel auto gain" is seen writing
        // 0 rather than leaving a zero unchanged. ASSERT ends the test if starting auto gain
        // itself fails.
        ASSERT_TRUE (o.startAutoGainForChannel (1).has_value()); // so that cancelling writes something

        // Channel 1 of the second model has every control, so each operation must succeed there.
        EXPECT_EQ (c.run (o, 1), "no error");
        if (c.member != nullptr)
        {
            // A linked pair shares one element.
            const auto index = std::string (c.member) == "channelLink" ? 0u : 1u;
            EXPECT_EQ (unit.unit->get (c.member, { index }), c.written);
        }

        // Snapshot of the whole app space. It shows that a refusal happens before any write, for
        // getters and setters alike.
        const auto before = unit.unit->appSpace().image();
        // Channel 2 exists but has no controls. It must give the same refusal as channel 9, which
        // does not exist at all.
        EXPECT_EQ (c.run (o, 2), notSupported (c.control));
        EXPECT_EQ (c.run (o, 9), notSupported (c.control)) << "no such input";
        EXPECT_EQ (unit.unit->appSpace().image(), before) << "nothing written";
    }
}

//==============================================================================
// Phantom power

TEST_P (Gen4Preamp, PhantomPowerIsBooleanBefore2079AndEnumeratedFrom2079On)
{
    // For each model, the raw phantomPower values the setter writes for on and for off.
    struct Row
    {
        std::uint32_t model;
        std::int64_t on;
        std::int64_t off;
    };
    // The second model stores the booleans 1 and 0. The first and third store the enumerated 2 for
    // on and 3 for off. Each row builds a fresh unit.
    for (const auto& row : { Row { second, 1, 0 }, Row { first, 2, 3 }, Row { third, 2, 3 } })
    {
        SCOPED_TRACE (row.model);
        Gen4OnPath unit (row.model, GetParam());
        auto& o = unit.operations();

        ASSERT_TRUE (o.setPhantomPowerForChannel (1, true).has_value());
        EXPECT_EQ (unit.unit->get ("phantomPower", { 1 }), row.on);
        // The untouched element 0 of a fresh unit must already hold the model's off value, so this
        // checks both the default and that the write stayed on channel 1.
        EXPECT_EQ (unit.unit->get ("phantomPower", { 0 }), row.off) << "the other input untouched";
        // The getter must map the raw value back to a bool, whichever encoding the model uses.
        EXPECT_EQ (o.getPhantomPowerForChannel (1), true);
        ASSERT_TRUE (o.setPhantomPowerForChannel (1, false).has_value());
        EXPECT_EQ (unit.unit->get ("phantomPower", { 1 }), row.off);
        EXPECT_EQ (o.getPhantomPowerForChannel (1), false);
    }
}

TEST_P (Gen4Preamp, TheEnumeratedPhantomPowerReadsOneAndTwoAsOn)
{
    // The brace-initialised pairs deduce std::pair<int, bool>. Stored values 1 and 2 must read as
    // on, and 3 and 0 as off.
    for (const auto& [stored, on] : { std::pair { 1, true }, { 2, true }, { 3, false }, { 0, false } })
    {
        // Needs a fresh unit per value, because storedIn writes only before the mount.
        Gen4OnPath unit (first, GetParam(), storedIn ("phantomPower", stored));
        EXPECT_EQ (unit.operations().getPhantomPowerForChannel (0), on) << stored;
    }
}

//==============================================================================
// Clip safe

TEST_P (Gen4Preamp, ClipSafeAndItsAttenuation)
{
    Gen4OnPath unit (third, GetParam());
    auto& o = unit.operations();

    // Channel 3 of the third model has clip safe. Element 2 must stay 0, which shows the write
    // went to one channel only.
    ASSERT_TRUE (o.setClipSafeEnabledForChannel (3, true).has_value());
    EXPECT_EQ (unit.unit->get ("clipSafe", { 3 }), 1);
    EXPECT_EQ (unit.unit->get ("clipSafe", { 2 }), 0);
    EXPECT_EQ (o.getClipSafeEnabledForChannel (3), true);
    ASSERT_TRUE (o.setClipSafeEnabledForChannel (3, false).has_value());
    EXPECT_EQ (unit.unit->get ("clipSafe", { 3 }), 0);

    // Raw digitalGainMaxdB values paired with the expected attenuation in decibels. The -128 row's
    // expectedDb is never used, because the branch below sends it to the silence check.
    for (const auto& [stored, expectedDb] :
         { std::pair { -6, -6.0f }, { 0, 0.0f }, { -127, -127.0f }, { -128, -128.0f } })
    {
        // Writes one field of element 0 of the clipSafeParams struct before the mount, so the
        // device-wide read sees it.
        Gen4OnPath other (third, GetParam(),
                          [stored] (emu::Unit& u)
                          { u.appSpace().setField ("clipSafeParams", { 0 }, "digitalGainMaxdB", stored); });
        const auto attenuation = other.operations().getClipSafeAttenuation();
        ASSERT_TRUE (attenuation.has_value());
        // -128 is the only row below -127. It must read as exact silence, while -127 still reads
        // as a level of about -127 dB.
        if (stored < -127)
            EXPECT_EQ (*attenuation, utils::Level (0.0f)) << "below -127 is silence";
        else
            EXPECT_NEAR (decibelsOf (*attenuation), expectedDb, 0.01f) << stored;
    }
}

//==============================================================================
// Automatic gain

TEST_P (Gen4Preamp, AutoGainStartsCancelsAndMapsItsExitStatus)
{
    Gen4OnPath unit (first, GetParam());
    auto& o = unit.operations();

    // Start writes 1 only to channel 1's element. Element 0 must stay 0.
    ASSERT_TRUE (o.startAutoGainForChannel (1).has_value());
    EXPECT_EQ (unit.unit->get ("autoGainInProgress", { 1 }), 1);
    EXPECT_EQ (unit.unit->get ("autoGainInProgress", { 0 }), 0);
    EXPECT_EQ (o.isAutoGainInProgressForChannel (1), true);
    ASSERT_TRUE (o.cancelAutoGainForChannel (1).has_value());
    EXPECT_EQ (unit.unit->get ("autoGainInProgress", { 1 }), 0);
    EXPECT_EQ (o.isAutoGainInProgressForChannel (1), false);

    using R = ada::AutoGainResult;
    // Exit statuses mapped to results: 0 and 1 mean success, and 2 and 6 have their own failure
    // kinds. The other shown values, including the negative -1, fall to plain failure.
    const std::pair<int, R> statuses[] = { { 0, R::success },          { 1, R::success }, { 2, R::secondFailureKind },
                                           { 6, R::thirdFailureKind }, { 4, R::failure }, { -1, R::failure },
                                           { 3, R::failure } };
    for (const auto& [status, expected] : statuses)
    {
        // Stores the status on channel 1 before a fresh unit mounts, then reads the result back
        // through the path.
        Gen4OnPath other (first, GetParam(), storedIn ("autoGainExitStatus", status, 1));
        EXPECT_EQ (other.operations().getAutoGainResultForChannel (1), expected) << status;
    }
}

// Calls the static mapping directly, without a unit. It repeats the table above and adds -6 as a
// second negative status.
TEST (Gen4AutoGainResult, StatusMap)
{
    using R = ada::AutoGainResult;
    using S = ada::Ardentis4thGenApxDeviceStrategy;
    EXPECT_EQ (S::toAutoGainResult (0), R::success);
    EXPECT_EQ (S::toAutoGainResult (1), R::success);
    EXPECT_EQ (S::toAutoGainResult (2), R::secondFailureKind);
    EXPECT_EQ (S::toAutoGainResult (6), R::thirdFailureKind);
    EXPECT_EQ (S::toAutoGainResult (4), R::failure);
    EXPECT_EQ (S::toAutoGainResult (-6), R::failure);
}

/** The first model with its exit-status control moved to a member the firmware does not have. */
emu::ModelDescription withUnreadableExitStatus()
{
    // Renames the member behind every source's "auto-gain-exit-status" control to one the unit's
    // member table lacks. withDocument leaves that table as it is, so only the host's read of the
    // status fails.
    return withDocument (first,
                         [] (juce::var& document)
                         {
                             // Sources that have no "controls" object are skipped by the if below.
                             for (auto& source : *deviceSection (document).getProperty ("sources").getArray())
                                 if (auto* controls = source["controls"].getDynamicObject())
                                     controls->getProperty ("auto-gain-exit-status")
                                         .getDynamicObject()
                                         ->setProperty ("member", "autoGainStatus");
                         });
}

TEST_P (Gen4Preamp, AnUnreadableExitStatusIsTheReadsErrorNotASuccess)
{
    Gen4OnPath unit (withUnreadableExitStatus(), GetParam());
    // The read error must come back as it is, with its member name, rather than be mapped to an
    // AutoGainResult.
    EXPECT_EQ (errorText (unit.operations().getAutoGainResultForChannel (0)), "Member autoGainStatus does not exist");
}

TEST_P (Gen4Preamp, AutoGainTargetIsStoredAsDecibelsBelowFullScale)
{
    Gen4OnPath unit (first, GetParam());
    auto& o = unit.operations();

    // A target of -18 dB is stored as the positive number 18 in meanTargetNegDBFS, that is,
    // decibels below full scale.
    ASSERT_TRUE (o.setAutoGainTargetLevel (decibels (-18.0)).has_value());
    EXPECT_EQ (unit.unit->get ("meanTargetNegDBFS"), 18);
    const auto target = o.getAutoGainTargetLevel();
    ASSERT_TRUE (target.has_value());
    EXPECT_NEAR (decibelsOf (*target), -18.0f, 0.01f);

    // A positive target is refused before any write, so the stored 18 stays.
    EXPECT_EQ (errorText (o.setAutoGainTargetLevel (decibels (1.0))), "Auto-gain target level cannot be positive");
    EXPECT_EQ (unit.unit->get ("meanTargetNegDBFS"), 18) << "nothing stored";

    // 0 dB stores 0 and reads back as gain 1.0 exactly.
    ASSERT_TRUE (o.setAutoGainTargetLevel (decibels (0.0)).has_value());
    EXPECT_EQ (unit.unit->get ("meanTargetNegDBFS"), 0);
    EXPECT_EQ (o.getAutoGainTargetLevel(), utils::Level (1.0f));

    // A stored 128 must read as silence, not as a level of about -128 dB.
    Gen4OnPath silent (first, GetParam(), storedIn ("meanTargetNegDBFS", 128));
    EXPECT_EQ (silent.operations().getAutoGainTargetLevel(), utils::Level (0.0f)) << "128 below full scale is silence";
}

//==============================================================================
// Preamp gain

TEST_P (Gen4Preamp, GainIsLimitedToTheRangeOfTheInputsTypeAndPlug)
{
    // Puts 1 into inputTRSPresent before the mount, which marks a jack in input 0 for this unit.
    Gen4OnPath unit (first, GetParam(), storedIn ("inputTRSPresent", 1));
    auto& o = unit.operations();
    // The instrument range runs from 7 to 70 dB. The default range starts at gain 1.0, that is 0
    // dB, and ends at 70 dB.
    const ada::GainRange instrumentRange { decibels (7.0), decibels (70.0) };
    const ada::GainRange defaultRange { utils::Level (1.0f), decibels (70.0) };

    // Input 0 has the instrument switch; the range follows only with a jack in.
    {
        // The same model without the jack element set. Choosing instrument here must leave the
        // default range in place.
        Gen4OnPath unplugged (first, GetParam());
        ASSERT_TRUE (unplugged.operations().setInputTypeForChannel (0, ada::InputType::instrument).has_value());
        EXPECT_EQ (unplugged.operations().getPreampGainRangeForChannel (0), defaultRange) << "no plug";
    }
    ASSERT_TRUE (o.setInputTypeForChannel (0, ada::InputType::instrument).has_value());
    EXPECT_EQ (o.getPreampGainRangeForChannel (0), instrumentRange);
    EXPECT_EQ (o.getPreampGainRangeForChannel (1), defaultRange);

    struct Row
    {
        unsigned channel;
        double decibels;
        std::int64_t stored;
    };
    // Requests are clamped to the channel's range and then rounded. 80 becomes 70. 3 becomes 7 on
    // the instrument input but stays 3 on the default range. 42.4 becomes 42, and 12.5 becomes 13.
    const Row rows[] = {
        { 0, 80.0, 70 }, { 0, 3.0, 7 },   { 0, 42.4, 42 }, // instrument with a jack in
        { 1, 3.0, 3 },   { 1, 80.0, 70 }, { 1, 12.5, 13 }, // the default range, halves away from zero
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE (o.setPreampGainForChannel (static_cast<int> (row.channel), decibels (row.decibels)).has_value());
        EXPECT_EQ (unit.unit->get ("preampGain", { row.channel }), row.stored) << row.channel << " " << row.decibels;
        // The read-back is compared with the stored whole decibels, not with the value requested.
        const auto read = o.getPreampGainForChannel (static_cast<int> (row.channel));
        ASSERT_TRUE (read.has_value());
        EXPECT_NEAR (decibelsOf (*read), static_cast<float> (row.stored), 0.01f);
    }

    // Gain 0 is minus infinity in decibels. It must be clamped to the bottom of channel 1's
    // default range, which is 0.
    ASSERT_TRUE (o.setPreampGainForChannel (1, utils::Level (0.0f)).has_value());
    EXPECT_EQ (unit.unit->get ("preampGain", { 1 }), 0) << "silence is the bottom of the range";
}

//==============================================================================
// Input types

TEST_P (Gen4Preamp, InputTypesFollowTheSwitchOrTheModel)
{
    using T = ada::InputType;
    {
        // Each block builds its own unit, so a trace names the model behind a failure.
        SCOPED_TRACE ("first model: input 1 has no instrument switch");
        Gen4OnPath unit (first, GetParam());
        auto& o = unit.operations();
        // Input 0 has the switch and offers line and instrument. Input 1 has no switch and offers
        // only microphone.
        EXPECT_EQ (o.getAvailableInputTypesForChannel (0), (std::vector { T::line, T::instrument }));
        EXPECT_EQ (o.getAvailableInputTypesForChannel (1), (std::vector { T::microphone }));
        EXPECT_EQ (o.getInputTypeForChannel (1), T::microphone);
        // A refused type change must leave the whole app space as it was.
        const auto before = unit.unit->appSpace().image();
        EXPECT_EQ (errorText (o.setInputTypeForChannel (1, T::line)), notSupported ("instrument"));
        EXPECT_EQ (unit.unit->appSpace().image(), before);

        ASSERT_TRUE (o.setInputTypeForChannel (0, T::instrument).has_value());
        // The first model stores the enumerated values: 2 for instrument and 3 for line.
        EXPECT_EQ (unit.unit->get ("instrumentInput", { 0 }), 2);
        EXPECT_EQ (o.getInputTypeForChannel (0), T::instrument);
        ASSERT_TRUE (o.setInputTypeForChannel (0, T::line).has_value());
        EXPECT_EQ (unit.unit->get ("instrumentInput", { 0 }), 3);
        EXPECT_EQ (o.getInputTypeForChannel (0), T::line);
        // Microphone is refused even on a channel that has the switch, and element 0 keeps 3.
        EXPECT_EQ (errorText (o.setInputTypeForChannel (0, T::microphone)), "microphone input type not supported");
        EXPECT_EQ (unit.unit->get ("instrumentInput", { 0 }), 3);
    }
    {
        SCOPED_TRACE ("second model: booleans; input 2 has no controls at all");
        Gen4OnPath unit (second, GetParam());
        auto& o = unit.operations();
        // The second model stores booleans, so instrument is written as 1.
        ASSERT_TRUE (o.setInputTypeForChannel (1, T::instrument).has_value());
        EXPECT_EQ (unit.unit->get ("instrumentInput", { 1 }), 1);
        EXPECT_EQ (o.getInputTypeForChannel (1), T::instrument);
        // A channel with no controls lists no types but is not an error. Reading its type,
        // however, is refused.
        EXPECT_EQ (o.getAvailableInputTypesForChannel (2), std::vector<T> {});
        EXPECT_EQ (errorText (o.getInputTypeForChannel (2)), notSupported ("instrument"));
    }
    {
        SCOPED_TRACE ("third model: inputs 2 and 3 are line inputs");
        Gen4OnPath unit (third, GetParam());
        auto& o = unit.operations();
        // On the third model, inputs 2 and 3 offer only line. Input 1 still offers line and
        // instrument. Input 4 gets an empty list rather than an error.
        EXPECT_EQ (o.getAvailableInputTypesForChannel (2), (std::vector { T::line }));
        EXPECT_EQ (o.getInputTypeForChannel (3), T::line);
        EXPECT_EQ (o.getAvailableInputTypesForChannel (1), (std::vector { T::line, T::instrument }));
        EXPECT_EQ (o.getAvailableInputTypesForChannel (4), std::vector<T> {}) << "not an analogue input";
    }
}

//==============================================================================
// Link

TEST_P (Gen4Preamp, LinkAnswersItsWrite)
{
    Gen4OnPath unit (third, GetParam());
    auto& o = unit.operations();

    ASSERT_TRUE (o.setLinkForChannel (3, true).has_value());
    EXPECT_EQ (unit.unit->get ("channelLink", { 1 }), 1) << "inputs 2 and 3 share the second element";
    EXPECT_EQ (unit.unit->get ("channelLink", { 0 }), 0);
    // Channel 2 shares element 1 with channel 3, so it reads the link just set.
    EXPECT_EQ (o.getLinkForChannel (2), true);

    // A refused write: the link says so; the phantom power setter does not look.
    unit.unit->emulator().addFault (
        kemu::Fault::failWith (kemu::appspace::command::category, kemu::appspace::command::write, 5));
    // The queued fault makes the next app-space write fail. The link setter reports an error, and
    // the element keeps 1.
    EXPECT_NE (errorText (o.setLinkForChannel (3, false)), "no error");
    EXPECT_EQ (unit.unit->get ("channelLink", { 1 }), 1);
    // A second fault is queued for the phantom power call. That setter still reports success, and
    // element 0 keeps 3, the enumerated off value, so the write of on did not land.
    unit.unit->emulator().addFault (
        kemu::Fault::failWith (kemu::appspace::command::category, kemu::appspace::command::write, 5));
    EXPECT_TRUE (o.setPhantomPowerForChannel (0, true).has_value());
    EXPECT_EQ (unit.unit->get ("phantomPower", { 0 }), 3);
}

//==============================================================================
// Device-wide settings

TEST_P (Gen4Preamp, MassStoragePowerSelectedInputAndOutputLevel)
{
    // Sets three members before the mount, so the first read of the app space already sees them.
    Gen4OnPath unit (first, GetParam(),
                     [] (emu::Unit& u)
                     {
                         u.set ("inLowVoltageState", { 0 }, 1);
                         u.set ("selectedInput", { 0 }, 1);
                         u.set ("outputVol", { 0 }, -20);
                     });
    auto& o = unit.operations();

    // Setting mass-storage mode must cause exactly one immediate flash save, with the new value in
    // the saved copy.
    const auto savesBefore = unit.unit->appSpace().flashSaves().immediate;
    ASSERT_TRUE (o.setMsdMode (true).has_value());
    EXPECT_EQ (unit.unit->get ("enableMSD"), 1);
    EXPECT_EQ (unit.unit->appSpace().flashSaves().immediate, savesBefore + 1);
    EXPECT_EQ (unit.unit->appSpace().savedValue ("enableMSD"), 1) << "saved at once";

    // The raw 1 stored in inLowVoltageState is compared as a PowerMode, without naming its
    // meaning.
    EXPECT_EQ (o.getPowerMode(), static_cast<ada::PowerMode> (1));
    EXPECT_EQ (o.getSelectedInput(), 1);

    struct Row
    {
        utils::Level level;
        std::int64_t stored;
    };
    // outputVol -20, stored before the mount, must read back as -20 dB.
    const auto level = o.getMainOutputLevel();
    ASSERT_TRUE (level.has_value());
    EXPECT_NEAR (decibelsOf (*level), -20.0f, 0.01f);

    // Silence stores -127. +6 dB is clamped to 0, and -130 dB is clamped to -127. Half-decibel
    // requests are pinned as they land: -10.5 stores -10 and -11.5 stores -12, while -20.2 stores
    // -20.
    const Row rows[] = {
        { utils::Level (0.0f), -127 }, { decibels (6.0), 0 },     { decibels (-10.5), -10 },
        { decibels (-11.5), -12 },     { decibels (-20.2), -20 }, { decibels (-130.0), -127 },
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE (o.setMainOutputLevel (row.level).has_value());
        EXPECT_EQ (unit.unit->get ("outputVol"), row.stored) << row.level;
    }
}

//==============================================================================
// Factory reset

void moveAwayFromDefaults (emu::Unit& unit)
{
    // Moves rate, clock and standalone away from the values a factory reset must restore, so the
    // tests can tell whether the reset reached them.
    unit.emulator().withState (
        [] (kemu::DeviceState& state)
        {
            state.sampleRate = 96000;
            state.clockSource = emu::fourthgen::spdifClock;
        });
    unit.set ("enableStandalone", { 0 }, 1);
}

TEST_P (Gen4Preamp, FactoryResetErasesTheSettingsThenRestoresRateClockAndStandalone)
{
    Gen4OnPath unit (third, GetParam(), moveAwayFromDefaults);
    // Empties the command log, so the searches below see only the factory reset's commands.
    unit.unit->emulator().clearCommands();

    ASSERT_TRUE (unit.operations().restoreFactoryDefaults().has_value());
    EXPECT_EQ (unit.unit->sampleRate(), 48000u);
    EXPECT_EQ (unit.unit->clockSource(), emu::fourthgen::internalClock);
    EXPECT_EQ (unit.unit->get ("enableStandalone"), 0);
    // The erased settings hold only what was saved after the erase.
    EXPECT_EQ (unit.unit->appSpace().savedValue ("enableStandalone"), 0);

    // The erase came before the standalone write.
    const auto commands = unit.unit->emulator().commands();
    // The first command with category 4 and index 2 is taken as the erase, the same pair the
    // failed-erase test injects a fault on. The first app-space write with index 1 is taken as the
    // standalone write.
    const auto erase = std::ranges::find_if (commands, [] (const auto& c) { return c.category == 4 && c.index == 2; });
    const auto write = std::ranges::find_if (
        commands, [] (const auto& c) { return c.category == kemu::appspace::command::category && c.index == 1; });
    ASSERT_NE (erase, commands.end());
    ASSERT_NE (write, commands.end());
    // Compares the positions of the two commands in the log. The erase must come first.
    EXPECT_LT (erase - commands.begin(), write - commands.begin());
}

TEST_P (Gen4Preamp, ARateAndClockTheAudioDeviceRefusesAreLoggedAndTheResetStillEnds)
{
    Gen4OnPath unit (third, GetParam(), moveAwayFromDefaults);
    // The platform device loses its audio device, so setting rate and clock fails. The log capture
    // starts only after the mount, so it holds the reset's lines.
    unit.platformDevice().loseAudioDevice (true);
    const testsupport::LogCapture log;

    // The reset's result reflects the erase. A refused rate or clock does not make it fail.
    EXPECT_EQ (errorText (unit.operations().restoreFactoryDefaults()), "no error") << "the erase succeeded";

    EXPECT_EQ (unit.unit->appSpace().savedValue ("enableStandalone"), 0) << "the settings were erased";
    EXPECT_EQ (unit.unit->get ("enableStandalone"), 0) << "the step after rate and clock still ran";
    // Rate and clock keep the values arranged before the mount.
    EXPECT_EQ (unit.unit->sampleRate(), 96000u);
    EXPECT_EQ (unit.unit->clockSource(), emu::fourthgen::spdifClock);
    // The platform device's proxy answers a refused clock neutrally and logs it itself.
    for (const char* step : { "set the sample rate", "setClockSource" })
    {
        // Each step must be logged exactly once, with its cause in the line.
        const auto lines = log.linesContaining (step);
        ASSERT_EQ (lines.size(), 1u) << step;
        EXPECT_THAT (lines.front(), testing::HasSubstr ("Unable to find audio device")) << "with its cause";
    }
}

TEST_P (Gen4Preamp, AFailedEraseStopsTheFactoryReset)
{
    // Two ways to damage the erase: the command itself is refused, or the App_Settings segment is
    // removed from the device state.
    for (const auto& damage : { std::string ("refused"), std::string ("no segment") })
    {
        SCOPED_TRACE (damage);
        Gen4OnPath unit (third, GetParam(), moveAwayFromDefaults);
        const auto saves = unit.unit->appSpace().flashSaves().immediate;
        if (damage == "refused")
            unit.unit->emulator().addFault (kemu::Fault::failWith (4, 2, 5));
        else
            unit.unit->emulator().withState (
                [] (kemu::DeviceState& state)
                { std::erase_if (state.segments, [] (const auto& s) { return s.name == "App_Settings"; }); });

        // A failed erase ends the reset. Rate, clock, standalone and the flash save count must all
        // stay as they were.
        EXPECT_NE (errorText (unit.operations().restoreFactoryDefaults()), "no error");
        EXPECT_EQ (unit.unit->sampleRate(), 96000u);
        EXPECT_EQ (unit.unit->clockSource(), emu::fourthgen::spdifClock);
        EXPECT_EQ (unit.unit->get ("enableStandalone"), 1);
        EXPECT_EQ (unit.unit->appSpace().flashSaves().immediate, saves);
    }
}

//==============================================================================
// Meters

std::uint32_t fullScale (emu::Unit& unit)
{
    // The full-scale peak for the unit's meter resolution. For example, 12 bits gives (1 << 12) -
    // 1 = 4095.
    const auto bits = unit.emulator().withState ([] (kemu::DeviceState& s) { return s.meterBitResolution; });
    return (1u << bits) - 1;
}

/** Level `route` is full scale and labelled with the channels at the ends of that route of router buffer 0. */
void expectFullScaleOnRoute (const std::vector<ada::MeterLevel>& levels, std::size_t route, Operations& o,
                             std::uint32_t sourcePin, std::uint32_t destinationPin)
{
    // Maps a router pin to the id of the channel that has it.
    const auto byPin = [] (const std::vector<ada::Channel>& channels, std::uint32_t pin)
    { return std::ranges::find_if (channels, [pin] (const auto& c) { return c.routerPin == pin; })->id; };
    // An ASSERT in a void helper returns only from the helper. The calling test continues with
    // this failure recorded.
    ASSERT_GT (levels.size(), route);
    EXPECT_EQ (levels[route].source, byPin (*o.getInputs(), sourcePin));
    EXPECT_EQ (levels[route].destination, byPin (*o.getOutputs(), destinationPin));
    EXPECT_EQ (levels[route].level, utils::Level (1.0f));
}

// The strategy alone: on the handle path the meter timer would clear the peak first.
TEST (Gen4Meters, APeakOnTheUnitIsLabelledByItsRoute)
{
    // Only the strategy path is used here, so nothing but this explicit read clears the peak.
    Gen4OnPath unit (first, Path::strategy);
    auto& o = unit.operations();

    // Route 1 takes the second analogue input to the second mixer input.
    unit.unit->setPeak (1, fullScale (*unit.unit));
    // The read returns one level for each peak the unit describes, each labelled by its route.
    const auto levels = o.getMeterLevels();
    ASSERT_TRUE (levels.has_value());
    EXPECT_EQ (levels->size(), unit.unit->description().peakCount);
    expectFullScaleOnRoute (*levels, 1, o, emu::fourthgen::pin::analogueIn + 1, emu::fourthgen::pin::mixerIn + 1);
    // Route 0 has no peak set, so it reads as silence.
    EXPECT_EQ ((*levels)[0].level, utils::Level (0.0f));
    EXPECT_EQ (unit.unit->peaks()[1], 0u) << "read with clear";
}

/** Keeps the meter levels the device posts. */
class MeterListener : public ada::DeviceListener
{
public:
    // May run on the device's own thread, so `received` is guarded by the mutex, and each batch
    // wakes any waiter.
    void onMeterLevelsChanged (const std::vector<ada::MeterLevel>& levels) override
    {
        std::lock_guard lock (mutex);
        received.push_back (levels);
        arrived.notify_all();
    }

    /** Waits (with a limit that only a hang reaches) for levels that satisfy the condition. */
    std::optional<std::vector<ada::MeterLevel>>
    waitFor (const std::function<bool (const std::vector<ada::MeterLevel>&)>& wanted)
    {
        // On each wake-up, scans every batch received so far and keeps the last one that matches.
        std::unique_lock lock (mutex);
        std::optional<std::vector<ada::MeterLevel>> found;
        // The predicate runs before the first wait, so batches that arrived before the call still
        // count. On timeout the result is empty.
        arrived.wait_for (lock, testsupport::scaled (std::chrono::seconds (30)),
                          [&]
                          {
                              for (const auto& levels : received)
                                  if (wanted (levels))
                                      found = levels;
                              return found.has_value();
                          });
        return found;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    // Every batch the device has posted, in the order it arrived.
    std::vector<std::vector<ada::MeterLevel>> received;
};

TEST (Gen4Meters, APeakOnTheMountedUnitReachesTheListenersFromTheMeterTimer)
{
    // The handle path, whose meter timer reads the peaks on its own.
    Gen4OnPath unit (third, Path::handle);
    MeterListener meters;
    // Registered after the mount, so only batches from later timer ticks are seen.
    unit.apxDevice().addListener (meters);
    unit.unit->setPeak (2, fullScale (*unit.unit));

    // Batches from before the peak show route 2 at silence, so the wait looks for one where route
    // 2 is at full scale.
    const auto levels =
        meters.waitFor ([] (const auto& l) { return l.size() > 2 && l[2].level == utils::Level (1.0f); });
    // Removed before any ASSERT can end the test early, because `meters` is destroyed before the
    // device that would otherwise still call it.
    unit.apxDevice().removeListener (meters);
    ASSERT_TRUE (levels.has_value()) << "the 30 Hz timer reads the peak";
    // The labels are read through the same handle path the levels came from.
    expectFullScaleOnRoute (*levels, 2, unit.operations(), emu::fourthgen::pin::analogueIn + 2,
                            emu::fourthgen::pin::mixerIn + 2);
}

} // namespace
