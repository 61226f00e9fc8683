// The fourth generation's mixer and the read side of direct monitoring, on the strategy and through a mounted
// device's handle. The second model is used throughout: three unlinked analogue inputs on mixer inputs 0 to 2,
// the linked "USB 1"/"USB 2" on 3 and 4, "Direct Monitor" on mixer outputs 0 and 1, "Loopback" on 2 and 3.
// Every write is checked on the unit: its mixer coefficients, "mixerState", both direct-monitor arrays and
// its saves to flash.
#include "Gen4OnPath.h"

#include <kalmora-emulator/app-space/AppSpace.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace gen4test;

namespace
{

using ada::ChannelId;
using ada::MixId;

// Each test runs once for every Path that bothPaths() yields, and path() hands the current one to
// Gen4OnPath.
class Gen4Mixer : public testing::TestWithParam<Path>
{
protected:
    Path path() const { return GetParam(); }
};

// Instances are named by testsupport::pathName, so a failing run names its path.
INSTANTIATE_TEST_SUITE_P (BothPaths, Gen4Mixer, bothPaths(),
                          [] (const auto& param) { return std::string (testsupport::pathName (param.param)); });

// A mix's outputs are mixer outputs 2 * index and 2 * index + 1, so this mix drives outputs 0 and
// 1 and the loopback mix drives 2 and 3.
constexpr MixId directMix { 0 };
constexpr MixId loopbackMix { 1 };
// The number of inputs in each "mixerState" mix of the second model, and the size of every
// Coefficients and direct-monitor row here.
constexpr int mixerInputs = 5;

// 0.70710677 is 1 / sqrt (2): a centred input at unity feeds that much into each side, so both
// sides together keep its power.
constexpr float centred = 0.70710677f; // each side of a centred input at unity
// Half of centred, for a centred input at half gain.
constexpr float halfCentred = 0.35355338f;
constexpr float balanceHalfWay = 0.38268343f; // sin (pi / 8): the first member at balance 0.5
// The unit keeps 16-bit coefficients, 4096 being unity.
constexpr float coefficientTolerance = 1.5f / 4096.0f;

/** One mixer input's two coefficients. */
struct Side
{
    float left;
    float right;
};

using Coefficients = std::array<Side, mixerInputs>;

ChannelId inputNamed (Gen4OnPath& unit, const std::string& name)
{
    // The ids come from the operations' own input list, so the tests address channels the same way
    // a caller would.
    const auto channels = unit.operations().getInputs().value();
    for (const auto& channel : channels)
        if (channel.name == name)
            return channel.id;
    // An input missing from the model is a mistake in the test, not a result to check, so it
    // throws.
    throw std::logic_error ("the model has no input " + name);
}

struct Inputs
{
    ChannelId analogue1, analogue2, analogue3, usb1, usb2;
};

Inputs inputsOf (Gen4OnPath& unit)
{
    return { inputNamed (unit, "Analogue 1"), inputNamed (unit, "Analogue 2"), inputNamed (unit, "Analogue 3"),
             inputNamed (unit, "USB 1"), inputNamed (unit, "USB 2") };
}

// The arrangement sets the live mode, the remembered mode and the mirroring flag together; by
// default the remembered mode is mono and the loopback mix does not mirror.
Gen4OnPath::Arrangement withDirectMonitoring (std::int64_t directMonitoring, std::int64_t remembered = 1,
                                              std::int64_t mirrors = 0)
{
    return [=] (emu::Unit& u)
    {
        u.set ("directMonitoring", { 0 }, directMonitoring);
        u.set ("previouslySelectedDirectMonitorMode", { 0 }, remembered);
        u.set ("loopbackMirrorsDirectMonitorMix", { 0 }, mirrors);
    };
}

void expectCoefficients (emu::Unit& unit, MixId mix, const Coefficients& expected, const std::string& what)
{
    // For the loopback mix, index 1, the left output is 2 and the right output is 3.
    const auto leftOutput = static_cast<std::uint32_t> (2 * mix.index);
    for (std::uint32_t input = 0; input < mixerInputs; ++input)
    {
        EXPECT_NEAR (unit.mixerCoefficient (input, leftOutput), expected[input].left, coefficientTolerance)
            << what << ": input " << input << " left";
        EXPECT_NEAR (unit.mixerCoefficient (input, leftOutput + 1), expected[input].right, coefficientTolerance)
            << what << ": input " << input << " right";
    }
}

std::int64_t stateField (emu::Unit& unit, MixId mix, int input, const char* field)
{
    // Reads one field of "mixerState" element {mix index, input} directly from the unit.
    return unit.appSpace().getField (
        "mixerState", { static_cast<std::uint32_t> (mix.index), static_cast<std::uint32_t> (input) }, field);
}

/** Element {side, input} of a direct-monitor array: side 0 left, 1 right. */
std::array<std::int64_t, 2 * mixerInputs> directArray (emu::Unit& unit, const char* member)
{
    // The array is laid out as the left row then the right row, so element {1, 3} lands at index 1
    // * 5 + 3 = 8.
    std::array<std::int64_t, 2 * mixerInputs> values {};
    for (std::uint32_t side = 0; side < 2; ++side)
        for (std::uint32_t input = 0; input < mixerInputs; ++input)
            values[side * mixerInputs + input] = unit.get (member, { side, input });
    return values;
}

// The unit's count of deferred flash saves, compared before and after a write.
int deferredSaves (Gen4OnPath& unit)
{
    return static_cast<int> (unit.unit->appSpace().flashSaves().deferredRequests);
}

//==============================================================================
// Level, pan, mute and solo on a plain mix

struct MixRow
{
    const char* name;
    // Each row's write, given the operations and the model's input ids.
    std::function<ada::Result<void> (Operations&, const Inputs&)> action;
    // The loopback mix's expected left and right coefficient for each of the five mixer inputs,
    // after the write.
    Coefficients coefficients;
    /** Fields of "mixerState" the write must leave: {input, field, value}. */
    std::vector<std::tuple<int, const char*, std::int64_t>> state;
};

// Every row starts from a fresh unit, so each write is checked against the power-up mix and not
// against an earlier row.
TEST_P (Gen4Mixer, EachWriteSolvesTheWholeMixAndStoresTheListAsGiven)
{
    // At power-up every input is at 0 dB, centred: the pair, balanced at 0, plays hard left and right.
    const std::vector<MixRow> rows {
        { "a mono input's level",
          [] (Operations& o, const Inputs& i)
          { return o.setMixerLevel (loopbackMix, i.analogue1, utils::Level (0.5f)); },
          { { { halfCentred, halfCentred }, { centred, centred }, { centred, centred }, { 1, 0 }, { 0, 1 } } },
          { { 0, "levelDb", -6 }, { 1, "levelDb", 0 } } },
        { "a mono input panned hard right",
          [] (Operations& o, const Inputs& i) { return o.setMixerPan (loopbackMix, i.analogue1, 1.0f); },
          { { { 0, 1 }, { centred, centred }, { centred, centred }, { 1, 0 }, { 0, 1 } } },
          { { 0, "pan", 127 }, { 1, "pan", 0 } } },
        { "a mono input muted",
          [] (Operations& o, const Inputs& i) { return o.setMixerMute (loopbackMix, i.analogue1, true); },
          { { { 0, 0 }, { centred, centred }, { centred, centred }, { 1, 0 }, { 0, 1 } } },
          { { 0, "mute", 1 }, { 0, "effectiveMute", 1 }, { 1, "effectiveMute", 0 } } },
        { "a mono input soloed silences every other",
          [] (Operations& o, const Inputs& i) { return o.setMixerSolo (loopbackMix, i.analogue2, true); },
          { { { 0, 0 }, { centred, centred }, { 0, 0 }, { 0, 0 }, { 0, 0 } } },
          { { 1, "solo", 1 }, { 0, "effectiveMute", 1 }, { 4, "effectiveMute", 1 }, { 0, "mute", 0 } } },
        { "balance 0.5 set on the pair's first member",
          [] (Operations& o, const Inputs& i) { return o.setMixerPan (loopbackMix, i.usb1, 0.5f); },
          { { { centred, centred }, { centred, centred }, { centred, centred }, { balanceHalfWay, 0 }, { 0, 1 } } },
          { { 3, "pan", 63 }, { 4, "pan", 63 } } },
        { "balance 0.5 set on the pair's second member",
          [] (Operations& o, const Inputs& i) { return o.setMixerPan (loopbackMix, i.usb2, 0.5f); },
          { { { centred, centred }, { centred, centred }, { centred, centred }, { balanceHalfWay, 0 }, { 0, 1 } } },
          { { 3, "pan", 63 }, { 4, "pan", 63 } } },
        { "balance 1 silences the first member",
          [] (Operations& o, const Inputs& i) { return o.setMixerPan (loopbackMix, i.usb1, 1.0f); },
          { { { centred, centred }, { centred, centred }, { centred, centred }, { 0, 0 }, { 0, 1 } } },
          { { 3, "pan", 127 }, { 4, "pan", 127 } } },
        { "balance 0 leaves both members at their level",
          [] (Operations& o, const Inputs& i) { return o.setMixerPan (loopbackMix, i.usb2, 0.0f); },
          { { { centred, centred }, { centred, centred }, { centred, centred }, { 1, 0 }, { 0, 1 } } },
          { { 3, "pan", 0 }, { 4, "pan", 0 } } },
        { "the pair's level set on its second member",
          [] (Operations& o, const Inputs& i) { return o.setMixerLevel (loopbackMix, i.usb2, utils::Level (0.5f)); },
          { { { centred, centred }, { centred, centred }, { centred, centred }, { 0.5f, 0 }, { 0, 0.5f } } },
          { { 3, "levelDb", -6 }, { 4, "levelDb", -6 } } },
        { "the pair muted through one member",
          [] (Operations& o, const Inputs& i) { return o.setMixerMute (loopbackMix, i.usb2, true); },
          { { { centred, centred }, { centred, centred }, { centred, centred }, { 0, 0 }, { 0, 0 } } },
          { { 3, "mute", 1 }, { 4, "mute", 1 }, { 3, "effectiveMute", 1 } } },
        { "the pair soloed through one member",
          [] (Operations& o, const Inputs& i) { return o.setMixerSolo (loopbackMix, i.usb1, true); },
          { { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 1, 0 }, { 0, 1 } } },
          { { 3, "solo", 1 }, { 4, "solo", 1 }, { 0, "effectiveMute", 1 } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A fresh unit per row, so the rows do not share state.
        Gen4OnPath unit (secondId, path());
        const auto inputs = inputsOf (unit);
        const auto saves = deferredSaves (unit);

        // The action runs a second time only when the assertion fails, to build the message from
        // its error.
        ASSERT_TRUE (row.action (unit.operations(), inputs).has_value())
            << errorText (row.action (unit.operations(), inputs));

        expectCoefficients (*unit.unit, loopbackMix, row.coefficients, row.name);
        for (const auto& [input, field, value] : row.state)
            EXPECT_EQ (stateField (*unit.unit, loopbackMix, input, field), value) << input << " " << field;
        // One deferred save per write, however many fields the write touches.
        EXPECT_EQ (deferredSaves (unit), saves + 1) << "the stored mix is saved once";
        // Neither the direct monitor mix nor its arrays are touched by another mix.
        expectCoefficients (*unit.unit, directMix, {}, "direct monitor outputs");
        EXPECT_EQ (directArray (*unit.unit, "monoDirectMonitorMixCoeffs"), (std::array<std::int64_t, 10> {}));
    }
}

TEST_P (Gen4Mixer, TheGettersReadTheChannelsOwnInputAndSilenceAsZero)
{
    Gen4OnPath unit (secondId, path(),
                     [] (emu::Unit& u)
                     {
                         // The arranged state gives USB 1 -6 dB with solo, USB 2 -128 dB with
                         // mute, and Analogue 1 effectively muted and panned fully left.
                         u.appSpace().setField ("mixerState", { 1, 3 }, "levelDb", -6);
                         u.appSpace().setField ("mixerState", { 1, 4 }, "levelDb", -128);
                         u.appSpace().setField ("mixerState", { 1, 4 }, "mute", 1);
                         u.appSpace().setField ("mixerState", { 1, 3 }, "solo", 1);
                         u.appSpace().setField ("mixerState", { 1, 0 }, "effectiveMute", 1);
                         u.appSpace().setField ("mixerState", { 1, 0 }, "pan", -128);
                     });
    const auto inputs = inputsOf (unit);
    auto& o = unit.operations();

    // -6 dB reads back as a gain of 10 ^ (-6 / 20), about 0.501187.
    EXPECT_NEAR (o.getMixerLevel (loopbackMix, inputs.usb1).value().toGain(), 0.501187f, 1e-5f);
    EXPECT_EQ (o.getMixerLevel (loopbackMix, inputs.usb2).value().toGain(), 0.0f) << "-128 dB reads as silence";
    // The pair shares a level on writes, yet each member reads its own mute, so USB 1 reads
    // unmuted while USB 2 reads muted.
    EXPECT_FALSE (o.getMixerMute (loopbackMix, inputs.usb1).value()) << "each member reads its own input";
    EXPECT_TRUE (o.getMixerMute (loopbackMix, inputs.usb2).value());
    EXPECT_TRUE (o.getMixerSolo (loopbackMix, inputs.usb1).value());
    EXPECT_TRUE (o.getMixerEffectiveMute (loopbackMix, inputs.analogue1).value());
    // A stored pan of -128 reads as -1.
    EXPECT_EQ (o.getMixerPan (loopbackMix, inputs.analogue1).value(), -1.0f);
}

//==============================================================================
// The direct monitor mix

/** Element {side, input} of a direct-monitor array, left row then right row. */
using DirectArray = std::array<std::int64_t, 2 * mixerInputs>;

void expectArray (emu::Unit& unit, const char* member, const DirectArray& expected)
{
    // Each stored element may differ by one step from the expected one, so rounding of the scaled
    // values passes.
    const auto stored = directArray (unit, member);
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_NEAR (static_cast<double> (stored[i]), static_cast<double> (expected[i]), 1.0)
            << member << " side " << i / mixerInputs << " input " << i % mixerInputs;
}

// Analogue 1 at half gain, every other input at unity; the mono array centres every mono source, the stereo
// one pans the first pair hard left and right and leaves the third source centred.
const DirectArray monoArray { 2896, 5792, 5792, 8192, 0, 2896, 5792, 5792, 0, 8192 };
// Unity is 8192 here: 5792 is 8192 * 0.7071 for a centred input, 2896 is half of that for Analogue
// 1 at half gain, and 4096 is Analogue 1 at half gain panned hard left.
const DirectArray stereoArray { 4096, 0, 5792, 8192, 0, 0, 8192, 5792, 0, 8192 };

struct DirectRow
{
    const char* name;
    std::int64_t directMonitoring;
    std::int64_t remembered;
    // The expected coefficients on the direct monitor outputs after the write.
    Coefficients directOutputs;
    // The pans getMixerPan should report for the three analogue inputs.
    std::array<float, 3> pans;
};

// Both arrays are written in every mode, and the mode picks which one reaches the direct monitor
// outputs; with monitoring off, no coefficients are written at all.
TEST_P (Gen4Mixer, TheDirectMonitorMixForcesItsPansAndWritesBothArrays)
{
    const Coefficients none {};
    const std::vector<DirectRow> rows {
        { "stereo pans the mono pairs hard",
          2,
          2,
          { { { 0.5f, 0 }, { 0, 1 }, { centred, centred }, { 1, 0 }, { 0, 1 } } },
          { -1.0f, 1.0f, 0.0f } },
        { "mono centres every mono source",
          1,
          2,
          { { { halfCentred, halfCentred }, { centred, centred }, { centred, centred }, { 1, 0 }, { 0, 1 } } },
          { 0.0f, 0.0f, 0.0f } },
        { "off writes no coefficients, only the state and both arrays", 0, 2, none, { -1.0f, 1.0f, 0.0f } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Gen4OnPath unit (secondId, path(), withDirectMonitoring (row.directMonitoring, row.remembered));
        const auto inputs = inputsOf (unit);
        const auto saves = deferredSaves (unit);

        // Halving Analogue 1 is the one write each row makes.
        ASSERT_TRUE (unit.operations().setMixerLevel (directMix, inputs.analogue1, utils::Level (0.5f)).has_value());

        expectCoefficients (*unit.unit, directMix, row.directOutputs, "direct monitor outputs");
        expectArray (*unit.unit, "monoDirectMonitorMixCoeffs", monoArray);
        expectArray (*unit.unit, "stereoDirectMonitorMixCoeffs", stereoArray);
        EXPECT_EQ (stateField (*unit.unit, directMix, 0, "levelDb"), -6);
        // The mix is read with its forced pans, and stored as read; the balanced copy is never stored.
        EXPECT_EQ (stateField (*unit.unit, directMix, 0, "pan"), row.pans[0] < 0.0f ? -128 : 0);
        // The USB pair's pan is never forced and stays at 0.
        EXPECT_EQ (stateField (*unit.unit, directMix, 3, "pan"), 0);
        EXPECT_EQ (deferredSaves (unit), saves + 1);
        // The loopback mix does not mirror here, so its outputs stay all zero.
        expectCoefficients (*unit.unit, loopbackMix, none, "loopback outputs, not mirrored");

        const std::array channels { inputs.analogue1, inputs.analogue2, inputs.analogue3 };
        for (std::size_t i = 0; i < channels.size(); ++i)
            EXPECT_EQ (unit.operations().getMixerPan (directMix, channels[i]).value(), row.pans[i]) << "source " << i;
        EXPECT_EQ (unit.operations().getMixerPan (loopbackMix, inputs.analogue1).value(), 0.0f)
            << "the loopback mix reads its own pan while it does not mirror";
    }
}

TEST_P (Gen4Mixer, AMirroringLoopbackMixFollowsTheDirectMonitorMix)
{
    // Stereo live and remembered, with the loopback mix mirroring.
    Gen4OnPath unit (secondId, path(), withDirectMonitoring (2, 2, 1));
    const auto inputs = inputsOf (unit);
    const auto saves = deferredSaves (unit);

    ASSERT_TRUE (unit.operations().setMixerLevel (directMix, inputs.analogue1, utils::Level (0.5f)).has_value());

    const Coefficients stereo { { { 0.5f, 0 }, { 0, 1 }, { centred, centred }, { 1, 0 }, { 0, 1 } } };
    expectCoefficients (*unit.unit, directMix, stereo, "direct monitor outputs");
    // The mirroring loopback mix gets exactly the stereo coefficients that the direct monitor
    // outputs get.
    expectCoefficients (*unit.unit, loopbackMix, stereo, "loopback outputs");
    EXPECT_EQ (stateField (*unit.unit, loopbackMix, 0, "levelDb"), -6) << "the loopback mix stores the same list";
    EXPECT_EQ (stateField (*unit.unit, loopbackMix, 0, "pan"), -128);
    // Each of the two stored mixes is saved once.
    EXPECT_EQ (deferredSaves (unit), saves + 2) << "both stored mixes are saved";
    // The mirroring loopback mix reads the forced pans -1 and 1 for the analogue pair.
    EXPECT_EQ (unit.operations().getMixerPan (loopbackMix, inputs.analogue1).value(), -1.0f);
    EXPECT_EQ (unit.operations().getMixerPan (loopbackMix, inputs.analogue2).value(), 1.0f);
}

TEST_P (Gen4Mixer, DirectMonitorCoefficientsBeyondTheSixteenBitsSaturate)
{
    // Mono direct monitoring, so both arrays are written and the mono one reaches the outputs.
    Gen4OnPath unit (secondId, path(), withDirectMonitoring (1));
    const auto inputs = inputsOf (unit);

    // 24 dB: 16 times unity, far beyond what 16 bits at 8192 a unit hold.
    ASSERT_TRUE (unit.operations().setMixerLevel (directMix, inputs.analogue1, utils::Level (16.0f)).has_value());

    // 16 * 8192 is 131072, past 65535, so the element saturates at 65535; in mono both sides of
    // Analogue 1 do.
    EXPECT_EQ (unit.unit->get ("monoDirectMonitorMixCoeffs", { 0, 0 }), 65535);
    EXPECT_EQ (unit.unit->get ("monoDirectMonitorMixCoeffs", { 1, 0 }), 65535);
    EXPECT_EQ (unit.unit->get ("stereoDirectMonitorMixCoeffs", { 0, 0 }), 65535);
    // In the stereo array Analogue 1 is hard left, so its right element stays 0 rather than
    // saturating.
    EXPECT_EQ (unit.unit->get ("stereoDirectMonitorMixCoeffs", { 1, 0 }), 0);
}

//==============================================================================
// Values and states the mixer refuses

TEST_P (Gen4Mixer, ValuesThatAreNotFiniteAreRefusedBeforeAnythingIsWritten)
{
    const auto infinity = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Each row holds a name, a write of a value that is not finite, and the error text it must
    // give.
    const std::vector<std::tuple<const char*, std::function<ada::Result<void> (Operations&, ChannelId)>, const char*>>
        rows {
            { "infinite level",
              [=] (Operations& o, ChannelId c) { return o.setMixerLevel (directMix, c, utils::Level (infinity)); },
              "Mixer level is not a finite number" },
            { "level not a number",
              [=] (Operations& o, ChannelId c) { return o.setMixerLevel (directMix, c, utils::Level (nan)); },
              "Mixer level is not a finite number" },
            { "pan not a number", [=] (Operations& o, ChannelId c) { return o.setMixerPan (directMix, c, nan); },
              "Mixer pan is not a finite number" },
            { "infinite pan", [=] (Operations& o, ChannelId c) { return o.setMixerPan (directMix, c, -infinity); },
              "Mixer pan is not a finite number" },
        };

    for (const auto& [name, action, text] : rows)
    {
        SCOPED_TRACE (name);
        // Mirroring is on, so a write that got through would show on both mixes' outputs.
        Gen4OnPath unit (secondId, path(), withDirectMonitoring (1, 1, 1));
        // A snapshot of the whole app space, so that any stored byte at all would show as a
        // change.
        const auto image = unit.unit->appSpace().image();
        const auto saves = deferredSaves (unit);

        EXPECT_EQ (errorText (action (unit.operations(), inputNamed (unit, "Analogue 1"))), text);

        // The whole app space matches the snapshot, the save count is unchanged, and both mixes'
        // outputs stay zero.
        EXPECT_EQ (unit.unit->appSpace().image(), image) << "nothing stored";
        EXPECT_EQ (deferredSaves (unit), saves);
        expectCoefficients (*unit.unit, directMix, {}, "direct monitor outputs");
        expectCoefficients (*unit.unit, loopbackMix, {}, "loopback outputs");
    }
}

TEST_P (Gen4Mixer, APanBeyondEitherSideIsStoredAsThatSide)
{
    Gen4OnPath unit (secondId, path());
    const auto analogue1 = inputNamed (unit, "Analogue 1");

    // A pan of 1.5 is stored as 127 and reads back as 1.
    ASSERT_TRUE (unit.operations().setMixerPan (loopbackMix, analogue1, 1.5f).has_value());
    EXPECT_EQ (stateField (*unit.unit, loopbackMix, 0, "pan"), 127);
    EXPECT_EQ (unit.operations().getMixerPan (loopbackMix, analogue1).value(), 1.0f);

    // A pan of -7 is stored as -128 and reads back as -1.
    ASSERT_TRUE (unit.operations().setMixerPan (loopbackMix, analogue1, -7.0f).has_value());
    EXPECT_EQ (stateField (*unit.unit, loopbackMix, 0, "pan"), -128);
    EXPECT_EQ (unit.operations().getMixerPan (loopbackMix, analogue1).value(), -1.0f);
}

/** The model with two more mixer destinations than "mixerState" has inputs, and the USB pair routed to them. */
emu::ModelDescription withUsbPairBeyondTheMixerState()
{
    return withDocument (secondId,
                         [] (juce::var& document)
                         {
                             auto* destinations = deviceSection (document).getProperty ("destinations").getArray();
                             // With i = 0 the new entry is named "Mixer Input 6" on router pin
                             // mixerIn + 5, and with i = 1 "Mixer Input 7" on mixerIn + 6, both
                             // past the five inputs of "mixerState".
                             for (int i = 0; i < 2; ++i)
                             {
                                 auto entry = juce::DynamicObject::Ptr (new juce::DynamicObject());
                                 entry->setProperty ("name", "Mixer Input " + juce::String (mixerInputs + i + 1));
                                 entry->setProperty ("type", "mixer");
                                 entry->setProperty ("router-pin",
                                                     static_cast<int> (emu::fourthgen::pin::mixerIn) + mixerInputs + i);
                                 destinations->add (entry.get());
                             }
                         });
}

void routeUsbPairBeyondTheMixerState (emu::Unit& unit)
{
    // Each route whose source is host input 0 or 1 is redirected to mixerIn + 5 or mixerIn + 6, so
    // the USB pair lands on the new destinations.
    auto routes = unit.routes (0);
    for (auto& route : routes)
        for (std::uint32_t i = 0; i < 2; ++i)
            if (emu::wire::sourcePin (route) == emu::fourthgen::pin::hostIn + i)
                route = emu::wire::route (emu::fourthgen::pin::hostIn + i,
                                          emu::fourthgen::pin::mixerIn + static_cast<std::uint32_t> (mixerInputs) + i);
    unit.setRoutes (0, routes);
}

TEST_P (Gen4Mixer, ARouterThatDisagreesWithTheMixerStateChangesNothing)
{
    // Each row gives a name, the mix written and the channel whose level is set; every row must
    // fail with the same text.
    const std::vector<std::tuple<const char*, MixId, const char*>> rows {
        { "the pair's own inputs lie beyond the stored mix", loopbackMix, "USB 1" },
        { "balancing the pair fails for a mono input's write", loopbackMix, "Analogue 1" },
        { "the same on the mirrored direct monitor mix", directMix, "Analogue 1" },
    };

    for (const auto& [name, mix, channel] : rows)
    {
        SCOPED_TRACE (name);
        Gen4OnPath unit (withUsbPairBeyondTheMixerState(), path(),
                         [] (emu::Unit& u)
                         {
                             // The stereo mirrored arrangement is applied first, then the USB pair
                             // is re-routed past the stored mix.
                             withDirectMonitoring (2, 2, 1) (u);
                             routeUsbPairBeyondTheMixerState (u);
                         });
        const auto image = unit.unit->appSpace().image();
        const auto saves = deferredSaves (unit);

        EXPECT_EQ (errorText (unit.operations().setMixerLevel (mix, inputNamed (unit, channel), utils::Level (0.5f))),
                   "Mixer state does not match the device's router and mixes");

        // The app space matches the snapshot taken before the write, and no save was requested.
        EXPECT_EQ (unit.unit->appSpace().image(), image) << "nothing stored";
        EXPECT_EQ (deferredSaves (unit), saves);
        expectCoefficients (*unit.unit, directMix, {}, "direct monitor outputs");
        expectCoefficients (*unit.unit, loopbackMix, {}, "loopback outputs");
    }
}

TEST_P (Gen4Mixer, AMixerStateThatIsNotTwoDimensionalChangesNothing)
{
    // The same bytes described as one flat list of mixes times inputs.
    const auto flat = withDocument (secondId,
                                    [] (juce::var& document)
                                    {
                                        // The shape of "mixerState" is replaced by a single
                                        // dimension of 2 * 5 = 10 elements over the same bytes.
                                        auto member = document["structs"]["APP_SPACE"]["members"]["mixerState"];
                                        juce::Array<juce::var> shape { juce::var (2 * mixerInputs) };
                                        member.getDynamicObject()->setProperty ("array-shape", shape);
                                    });
    Gen4OnPath unit (flat, path());
    const auto image = unit.unit->appSpace().image();
    const auto saves = deferredSaves (unit);

    EXPECT_EQ (errorText (unit.operations().setMixerLevel (loopbackMix, inputNamed (unit, "Analogue 1"),
                                                           utils::Level (0.5f))),
               "Mixer state should be a 2D array");

    EXPECT_EQ (unit.unit->appSpace().image(), image) << "nothing stored";
    EXPECT_EQ (deferredSaves (unit), saves);
    expectCoefficients (*unit.unit, loopbackMix, {}, "loopback outputs");

    // Pending notifications are delivered first, so the check below sees only what the change
    // itself caused.
    unit.deliver();
    EXPECT_EQ (heardAfter (unit, [] (emu::Unit& u) { u.setFields ("mixerState", { 1, 0 }, { { "levelDb", -6 } }); }),
               std::vector<std::string> {})
        << "a change the flat list cannot place in a mix tells nobody";
}

TEST_P (Gen4Mixer, ArgumentsOutsideTheMixerAreRefusedWithTheirOwnTexts)
{
    Gen4OnPath unit (secondId, path());
    auto& o = unit.operations();
    const auto analogue1 = inputNamed (unit, "Analogue 1");
    const auto mixerSource = inputNamed (unit, "Mixer 1");

    // Mix 2 is past the model's two mixes and -1 is below them; both give "Invalid MixId".
    EXPECT_EQ (errorText (o.setMixerLevel (MixId { 2 }, analogue1, utils::Level (1.0f))), "Invalid MixId");
    EXPECT_EQ (errorText (o.getMixerMute (MixId { -1 }, analogue1)), "Invalid MixId");
    // "Mixer 1" is an input, but it is not routed into the mixer, so writing and reading it are
    // both refused.
    EXPECT_EQ (errorText (o.setMixerSolo (loopbackMix, mixerSource, true)), "Source not routed to mixer");
    EXPECT_EQ (errorText (o.getMixerLevel (loopbackMix, mixerSource)), "Source not routed to mixer");
}

//==============================================================================
// Direct monitoring, read side

emu::ModelDescription withoutMember (std::uint32_t productId, const char* member)
{
    // The named member is removed from APP_SPACE, so the unit is built without it.
    return withDocument (productId, [member] (juce::var& document)
                         { document["structs"]["APP_SPACE"]["members"].getDynamicObject()->removeProperty (member); });
}

TEST_P (Gen4Mixer, DirectMonitoringReadsItsStateAndTheModeItWillUse)
{
    struct Row
    {
        // The live and remembered modes arranged on the unit.
        std::int64_t directMonitoring, remembered;
        // The expected text of getDirectMonitor: the mode as a number, or the error.
        std::string state;
        bool enabled;
        std::string mode;
    };
    // The table shows the rule: the mode follows a live value of 1 or 2, and otherwise falls back
    // to the remembered value, which must itself be 1 or 2; only live 1 or 2 counts as enabled.
    const std::vector<Row> rows {
        { 0, 2, "0", false, "2" },
        { 1, 2, "1", true, "1" },
        { 2, 0, "2", true, "2" },
        { 3, 1, "Invalid value in app space field: directMonitoring", false, "1" },
        { 0, 0, "0", false, "Invalid value in app space field: previouslySelectedDirectMonitorMode" },
    };

    // A value is shown as its number and an error as its text, so one string compares either
    // outcome.
    const auto text = [] (const auto& result)
    { return result.has_value() ? std::to_string (static_cast<int> (*result)) : errorText (result); };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("directMonitoring " + std::to_string (row.directMonitoring) + ", remembered " +
                      std::to_string (row.remembered));
        Gen4OnPath unit (secondId, path(), withDirectMonitoring (row.directMonitoring, row.remembered));
        EXPECT_EQ (text (unit.operations().getDirectMonitor()), row.state);
        EXPECT_EQ (unit.operations().getDirectMonitorEnabled().value(), row.enabled);
        EXPECT_EQ (text (unit.operations().getDirectMonitorMode()), row.mode);
    }
}

TEST_P (Gen4Mixer, WithoutItsMemberEachReadSaysTheFeatureIsMissing)
{
    {
        // Without "directMonitoring", both the state and the enabled read fail with the same text.
        Gen4OnPath unit (withoutMember (secondId, "directMonitoring"), path());
        EXPECT_EQ (errorText (unit.operations().getDirectMonitor()),
                   "directMonitoring feature not supported on device");
        EXPECT_EQ (errorText (unit.operations().getDirectMonitorEnabled()),
                   "directMonitoring feature not supported on device");
    }
    {
        Gen4OnPath unit (withoutMember (secondId, "previouslySelectedDirectMonitorMode"), path(),
                         [] (emu::Unit& u) { u.set ("directMonitoring", { 0 }, 2); });
        EXPECT_EQ (errorText (unit.operations().getDirectMonitorMode()),
                   "previouslySelectedDirectMonitorMode feature not supported on device");
    }
    {
        // Without "mixerState", a write and a read are refused with different texts.
        Gen4OnPath unit (withoutMember (secondId, "mixerState"), path());
        const auto analogue1 = inputNamed (unit, "Analogue 1");
        EXPECT_EQ (errorText (unit.operations().setMixerLevel (loopbackMix, analogue1, utils::Level (1.0f))),
                   "No mixer state in App Space");
        EXPECT_EQ (errorText (unit.operations().getMixerSolo (loopbackMix, analogue1)),
                   "App Space mixer state does not exist");
    }
    {
        Gen4OnPath unit (withoutMember (secondId, "loopbackMirrorsDirectMonitorMix"), path());
        EXPECT_EQ (errorText (unit.operations().getLoopbackMirrorsDirectMonitorMix()),
                   "loopbackMirrorsDirectMonitorMix feature not supported on device");
    }
    {
        // The mirroring flag reads true even while direct monitoring is off.
        Gen4OnPath unit (secondId, path(), withDirectMonitoring (0, 1, 1));
        EXPECT_TRUE (unit.operations().getLoopbackMirrorsDirectMonitorMix().value());
    }
}

//==============================================================================
// A mix changed on the device

TEST_P (Gen4Mixer, AMixChangedOnTheDeviceReportsOnlyTheFieldsThatDiffer)
{
    Gen4OnPath unit (secondId, path());
    unit.deliver();

    // Two different fields change on two inputs of the loopback mix between the two deliveries.
    unit.unit->appSpace().setField ("mixerState", { 1, 0 }, "levelDb", -6);
    unit.unit->appSpace().setField ("mixerState", { 1, 1 }, "mute", 1);
    unit.deliver();

    const auto levels = unit.argumentsOf ("onMixerLevelChanged");
    // Exactly one level and one mute notification arrive, and none for pan, solo or effective
    // mute.
    ASSERT_EQ (levels.size(), 1u);
    EXPECT_EQ (unit.argumentsOf ("onMixerMuteChanged").size(), 1u);
    EXPECT_TRUE (unit.argumentsOf ("onMixerPanChanged").empty());
    EXPECT_TRUE (unit.argumentsOf ("onMixerSoloChanged").empty());
    EXPECT_TRUE (unit.argumentsOf ("onMixerEffectiveMuteChanged").empty());
}

// The mix store on its own: a list of the wrong length is refused before anything is written.
TEST (Gen4MixStore, AListOfAnotherLengthThanTheDevicesMixIsRefusedAndNothingIsWritten)
{
    // The unit, its face, the proxy, the metadata and the AppSpace are built by hand, so the mix
    // store is checked without going through the operations.
    const auto unit = emu::fourthgen::makeUnit (secondId);
    const auto face = std::make_shared<emu::UnitFace> (*unit);
    face->initialise();
    apx::PalDeviceProxy proxy (face);
    const auto metadata = apx::metadata::getMetadata (proxy);
    ASSERT_TRUE (metadata.has_value());
    apx::AppSpace space (proxy, *metadata);

    // value_or (-1) makes a failed count read as -1 instead of matching five.
    ASSERT_EQ (ada::getNumberOfChannelsInMix (space).value_or (-1), mixerInputs);
    const auto before = stateField (*unit, loopbackMix, 0, "levelDb");
    // An empty mix one input short of what "mixerState" holds.
    auto quiet = ada::createEmptyMix (mixerInputs - 1);

    const auto refused = ada::saveMixInAppSpace (space, loopbackMix, quiet);
    ASSERT_FALSE (refused.has_value());
    EXPECT_EQ (ada::result::description (refused), "Mix size does not match App Space");
    // The refused save left the stored level of input 0 as it was.
    EXPECT_EQ (stateField (*unit, loopbackMix, 0, "levelDb"), before);

    // Appending a copy of an empty entry brings the list to five, the length the device's mix has.
    quiet.push_back (quiet.front());
    EXPECT_TRUE (ada::saveMixInAppSpace (space, loopbackMix, quiet).has_value());
    // The saved empty entries store a level of -128 dB.
    EXPECT_EQ (stateField (*unit, loopbackMix, 0, "levelDb"), -128);
}

} // namespace
