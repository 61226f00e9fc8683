// The fourth generation's construction, identity and link tables, each run on the strategy itself and
// through a control-protocol device that mounts it, and checked on the emulated unit's own state.
#include "Gen4OnPath.h"

#include <apx/Metadata.h>
#include <apx/PalDeviceProxy.h>

#include <gmock/gmock.h>

#include <string>
#include <tuple>
#include <vector>

using namespace gen4test;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace
{

std::string pathAndModel (const testing::TestParamInfo<std::tuple<Path, std::uint32_t>>& info)
{
    return std::string (testsupport::pathName (std::get<0> (info.param))) + modelName (std::get<1> (info.param));
}

auto everyModel()
{
    return testing::Values (firstId, secondId, thirdId, multiProcessorId);
}

std::vector<std::int64_t> buttonCounters (const emu::Unit& unit)
{
    std::vector<std::int64_t> counters;
    for (int i = 0; i < 4; ++i)
        counters.push_back (unit.get ("buttonPressCounters", { i }));
    return counters;
}

/** The inputs that have clip safe, each told it is off: "c, false". */
std::vector<std::string> clipSafeOffForInputs (int count)
{
    std::vector<std::string> events;
    for (int c = 0; c < count; ++c)
        events.push_back (std::to_string (c) + ", false");
    return events;
}

int inputsWithControls (std::uint32_t productId)
{
    return productId == thirdId ? 4 : 2;
}

//==============================================================================
// Construction

class Gen4Construction : public testing::TestWithParam<std::tuple<Path, std::uint32_t>>
{
protected:
    Path path() const { return std::get<0> (GetParam()); }
    std::uint32_t model() const { return std::get<1> (GetParam()); }
};

TEST_P (Gen4Construction, ZeroesTheButtonCountersTheUnitStartsWith)
{
    Gen4OnPath unit (model(), path(),
                     [] (emu::Unit& u)
                     {
                         for (int i = 0; i < 4; ++i)
                             u.set ("buttonPressCounters", { i }, 7 + i);
                     });

    EXPECT_THAT (buttonCounters (*unit.unit), ElementsAre (0, 0, 0, 0));
}

TEST_P (Gen4Construction, ResetsTheSecondAirModeAndClipSafeOnlyAtQuadBandRates)
{
    struct Row
    {
        std::uint32_t rate;
        bool resets;
    };
    for (const auto row : { Row { 48000, false }, Row { 96000, false }, Row { 176400, true }, Row { 192000, true } })
    {
        SCOPED_TRACE (row.rate);
        Gen4OnPath unit (model(), path(),
                         [&] (emu::Unit& u)
                         {
                             setUnitSampleRate (u, row.rate);
                             // Input 2 remembers the second air mode, input 1 the first.
                             u.set ("previouslySelectedAirMode", { 1 }, 2);
                         });

        if (row.resets)
        {
            EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 1 }), 1);
            EXPECT_THAT (unit.argumentsOf ("onAirModeChanged"), ElementsAre ("1, 0"));
            EXPECT_THAT (unit.argumentsOf ("onClipSafeEnabledChanged"),
                         ElementsAreArray (clipSafeOffForInputs (inputsWithControls (model()))));
        }
        else
        {
            EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 1 }), 2);
            EXPECT_THAT (unit.argumentsOf ("onAirModeChanged"), IsEmpty());
            EXPECT_THAT (unit.argumentsOf ("onClipSafeEnabledChanged"), IsEmpty());
        }
        EXPECT_EQ (unit.unit->get ("previouslySelectedAirMode", { 0 }), 1) << "the first mode stays";
    }
}

INSTANTIATE_TEST_SUITE_P (Gen4, Gen4Construction, testing::Combine (bothPaths(), everyModel()), pathAndModel);

} // namespace
