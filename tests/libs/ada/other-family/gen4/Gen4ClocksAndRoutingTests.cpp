// The fourth generation's clocks, sample rates and routing, each run on the strategy itself and through
// a control-protocol device that mounts it, and checked on the emulated unit's clock and router buffers.
#include "Gen4OnPath.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace gen4test;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace
{

namespace pin = emu::fourthgen::pin;
using emu::wire::route;

//==============================================================================
// Clocks and sample rates

class Gen4Clocks : public testing::TestWithParam<Path>
{
protected:
    Path path() const { return GetParam(); }
};

// Turns each clock into "id name" text, such as "41 Internal", so a list can be matched against
// plain strings. It calls value() directly, so it expects a successful result.
std::vector<std::string> clockNames (const ada::Result<std::vector<ada::Clock>>& clocks)
{
    std::vector<std::string> names;
    for (const auto& clock : clocks.value())
        names.push_back (std::to_string (clock.id) + " " + clock.name);
    return names;
}

// On the third model, both clocks are listed and S/PDIF can be chosen. An unlisted id is refused
// without touching the unit, and so is the second clock on the first model, which lacks it.
TEST_P (Gen4Clocks, ListsChoosesAndRefusesClocks)
{
    Gen4OnPath unit (thirdId, path());
    auto& device = unit.operations();

    EXPECT_THAT (clockNames (device.getClocks()), ElementsAre ("41 Internal", "42 S/PDIF"));
    EXPECT_EQ (device.getClockSource()->id, emu::fourthgen::internalClock);

    ASSERT_TRUE (device.setClockSource (emu::fourthgen::spdifClock).has_value());
    // The choice is checked on the emulated unit as well as through getClockSource, so the write
    // itself is tested, not only the read back.
    EXPECT_EQ (unit.unit->clockSource(), emu::fourthgen::spdifClock);
    EXPECT_EQ (device.getClockSource()->name, "S/PDIF");

    // An id the metadata does not list leaves the unit's clock alone.
    EXPECT_EQ (errorText (device.setClockSource (7)), "invalid clock id");
    // The clock is still S/PDIF from the earlier successful set, which shows the refused id wrote
    // nothing.
    EXPECT_EQ (unit.unit->clockSource(), emu::fourthgen::spdifClock);

    // A model with one clock refuses the other model's second clock.
    Gen4OnPath first (firstId, path());
    EXPECT_EQ (errorText (first.operations().setClockSource (emu::fourthgen::spdifClock)), "invalid clock id");
    EXPECT_EQ (first.unit->clockSource(), emu::fourthgen::internalClock);
}

TEST_P (Gen4Clocks, ASourceTheMetadataDoesNotListIsNoClockSource)
{
    // The arrangement puts the S/PDIF id straight into the emulator's device state. setClockSource
    // on this model refuses that id, as the previous test shows.
    Gen4OnPath unit (firstId, path(),
                     [] (emu::Unit& u)
                     {
                         u.emulator().withState ([] (kalmora::emulator::DeviceState& state)
                                                 { state.clockSource = emu::fourthgen::spdifClock; });
                     });

    // The getter reports an error rather than a clock the metadata does not list. getClocks still
    // lists only the first model's one clock.
    EXPECT_EQ (errorText (unit.operations().getClockSource()), "device has no clock source");
    EXPECT_THAT (clockNames (unit.operations().getClocks()), ElementsAre ("41 Internal"));
}

TEST_P (Gen4Clocks, SampleRatesComeFromTheMetadata)
{
    Gen4OnPath unit (secondId, path());
    const auto rates = unit.operations().getAvailableSampleRates();
    ASSERT_TRUE (rates.has_value());
    std::vector<std::uint32_t> hertz;
    // Each rate is cast to 32-bit hertz so the list compares element by element, order included,
    // with the model description's sampleRates.
    for (const auto rate : *rates)
        hertz.push_back (static_cast<std::uint32_t> (rate));
    EXPECT_EQ (hertz, unit.unit->description().sampleRates);
}

INSTANTIATE_TEST_SUITE_P (Gen4, Gen4Clocks, bothPaths(), testsupport::pathOnly);

//==============================================================================
// Routing

class Gen4Routing : public testing::TestWithParam<Path>
{
protected:
    // Every routing test builds the first model afresh, so each starts from the unit's default
    // routes.
    Gen4Routing()
        : unit (firstId, GetParam())
    {
    }

    // Looks up a channel id by display name in the current input or output list; value() expects
    // the list to be read successfully.
    ada::ChannelId input (const std::string& name) { return idOf (unit.operations().getInputs().value(), name); }
    ada::ChannelId output (const std::string& name) { return idOf (unit.operations().getOutputs().value(), name); }

    // A linear search by name. An unknown name throws, so a misspelt channel fails the test
    // instead of yielding a default id.
    static ada::ChannelId idOf (const std::vector<ada::Channel>& channels, const std::string& name)
    {
        for (const auto& channel : channels)
            if (channel.name == name)
                return channel.id;
        throw std::invalid_argument ("no channel " + name);
    }

    /** The entries of a buffer that route something (destination pin not 0). */
    std::vector<std::uint32_t> usedEntries (int buffer) const
    {
        std::vector<std::uint32_t> used;
        // Free entries (destination pin 0) are skipped. On a fresh unit this leaves buffer 0's
        // defaults and an empty list for buffers 1 and 2.
        for (const auto word : unit.unit->routes (buffer))
            if (emu::wire::destinationPin (word) != 0)
                used.push_back (word);
        return used;
    }

    /** What onRoutingsChanged should carry: the routings read back now, as the listener writes them. */
    std::string routingsText()
    {
        // Builds text such as "[3->7 0->2]": each routing's source index, "->" and destination
        // index, separated by single spaces and bracketed.
        std::string text = "[";
        const auto routings = unit.operations().getRoutings().value();
        for (std::size_t i = 0; i < routings.size(); ++i)
            text += (i > 0 ? " " : "") + std::to_string (routings[i].source.index()) + "->" +
                    std::to_string (routings[i].destination.index());
        return text + "]";
    }

    Gen4OnPath unit;
};

TEST_P (Gen4Routing, ReadsBufferZeroAsChannelPairs)
{
    const auto routings = unit.operations().getRoutings();
    ASSERT_TRUE (routings.has_value());
    EXPECT_THAT (*routings, Contains (ada::Routing { input ("USB 1"), output ("Mixer Input 3") }));
    EXPECT_THAT (*routings, Contains (ada::Routing { input ("Mixer 1"), output ("Monitor 1") }));
    // Equal counts mean every used entry of buffer 0 became a routing, with none dropped for an
    // unknown channel.
    EXPECT_EQ (routings->size(), usedEntries (0).size()) << "every route of the unit names two known channels";
}

TEST_P (Gen4Routing, WritesAllThreeBuffersThenTellsTheRoutingsReadBack)
{
    ASSERT_TRUE (unit.operations().setRoutings ({ { input ("USB 2"), output ("Monitor 1") } }).has_value());

    // The word the emulator should hold: USB 2's pin is one past USB 1's (hostIn), and Monitor 1
    // is monitorOut.
    const auto written = route (pin::hostIn + 1, pin::monitorOut);
    for (int buffer = 0; buffer < 3; ++buffer)
    {
        SCOPED_TRACE (buffer);
        EXPECT_THAT (usedEntries (buffer), Contains (written));
    }
    // Buffer 0 replaced the monitor's entry; the others started empty and took the first free one.
    EXPECT_THAT (usedEntries (0), Not (Contains (route (pin::mixerOut, pin::monitorOut))));
    EXPECT_THAT (usedEntries (1), ElementsAre (written));

    EXPECT_THAT (unit.operations().getRoutings().value(),
                 Contains (ada::Routing { input ("USB 2"), output ("Monitor 1") }));
    // Exactly one notification is expected, and its text must equal the routings read back after
    // the write.
    EXPECT_THAT (unit.argumentsOf ("onRoutingsChanged"), ElementsAre (routingsText()));
}

TEST_P (Gen4Routing, AnUnsetSourceClearsTheDestinationInEveryBuffer)
{
    // A default ChannelId as source means no source, so the destination is to be cleared.
    ASSERT_TRUE (unit.operations().setRoutings ({ { ada::ChannelId {}, output ("Monitor 2") } }).has_value());

    // The cleared entry keeps Monitor 2's pin (monitorOut + 1) with source pin 0, so usedEntries
    // still counts it.
    const auto cleared = route (0, pin::monitorOut + 1);
    for (int buffer = 0; buffer < 3; ++buffer)
        EXPECT_THAT (usedEntries (buffer), Contains (cleared)) << buffer;
    EXPECT_THAT (unit.operations().getRoutings().value(),
                 Not (Contains (testing::Field (&ada::Routing::destination, output ("Monitor 2")))));
}

TEST_P (Gen4Routing, RoutingsWithoutBothChannelsAreLeftOutAndStillSucceed)
{
    // Takes a snapshot of buffer 0, free entries included, to prove below that the call changed
    // nothing in it.
    const auto before = unit.unit->routes (0);
    // A source that is an output's index only, and a destination that is no output.
    ASSERT_TRUE (unit.operations()
                     .setRoutings ({ { ada::ChannelId { 99 }, output ("Monitor 1") },
                                     { input ("USB 1"), ada::ChannelId { 99 } } })
                     .has_value());

    // Neither routing names two known channels, so buffer 0 is unchanged and buffer 1 stays empty.
    // Yet the call succeeds and a notification is still sent.
    EXPECT_EQ (unit.unit->routes (0), before);
    EXPECT_TRUE (usedEntries (1).empty());
    EXPECT_THAT (unit.argumentsOf ("onRoutingsChanged"), ElementsAre (routingsText()));
}

TEST_P (Gen4Routing, ClearingUnroutesOnlyMatchingRoutingsAndRewritesTheRest)
{
    const auto current = unit.operations().getRoutings().value();
    ASSERT_TRUE (unit.operations().clearRoutings ({ { input ("Mixer 1"), output ("Monitor 1") } }).has_value());

    // Mixer 1's entry for Monitor 1 now has source pin 0.
    EXPECT_THAT (usedEntries (0), Contains (route (0, pin::monitorOut)));
    EXPECT_THAT (usedEntries (0), Contains (route (pin::hostIn, pin::mixerIn + 2))) << "USB 1 still feeds the mixer";
    // Every current route is written again, so the empty buffers now hold them all.
    EXPECT_EQ (usedEntries (1).size(), current.size());
    EXPECT_EQ (usedEntries (2), usedEntries (1));
    // One routing fewer is read back than before, while buffer 1 above holds as many used entries
    // as before the clear. So the rewritten buffers keep an entry for the cleared destination as
    // well.
    EXPECT_EQ (unit.operations().getRoutings()->size(), current.size() - 1);
}

TEST_P (Gen4Routing, ClearingWhatIsNotRoutedChangesNothingButStillRewritesAndTells)
{
    const auto before = unit.unit->routes (0);
    ASSERT_TRUE (unit.operations().clearRoutings ({ { input ("USB 2"), output ("Monitor 1") } }).has_value());

    // Buffer 0 is identical, and buffers 1 and 2 become copies of its used entries, order
    // included.
    EXPECT_EQ (unit.unit->routes (0), before);
    EXPECT_EQ (usedEntries (1), usedEntries (0));
    EXPECT_EQ (usedEntries (2), usedEntries (0));
    EXPECT_THAT (unit.argumentsOf ("onRoutingsChanged"), ElementsAre (routingsText()));
}

INSTANTIATE_TEST_SUITE_P (Gen4, Gen4Routing, bothPaths(), testsupport::pathOnly);

} // namespace
