/*
 * Tests the value types of ada/DeviceTypes.h. It covers ChannelId presence and equality, short
 * names, FirmwareVersion ordering and bounds-checked indexing, and the defaults and equality of
 * filters and dynamics. It also checks the texts of one enum, the fixed enum numbers at compile
 * time, and button and knob ids used as unordered_map keys.
 */
#include <ada/DeviceTypes.h>
#include <ada/Errors.h>

#include <gtest/gtest.h>

#include <unordered_map>

namespace
{

// One row of the equality table: two ids and whether they must compare equal.
struct ChannelIdCase
{
    ada::ChannelId a;
    ada::ChannelId b;
    bool equal;
};

TEST (ChannelIdTests, EqualityTreatsEveryAbsentIdAlike)
{
    // Two absent ids are equal whatever their indices, an absent id never equals a present one
    // even at the same index, and present ids compare by index.
    const ChannelIdCase cases[] = {
        { ada::ChannelId(), ada::ChannelId(), true },
        { ada::ChannelId (7, false), ada::ChannelId(), true }, // the index of an absent id plays no part
        { ada::ChannelId(), ada::ChannelId (0), false },
        { ada::ChannelId (3, false), ada::ChannelId (3), false },
        { ada::ChannelId (3), ada::ChannelId (3, true), true },
        { ada::ChannelId (3), ada::ChannelId (4), false },
    };

    for (const auto& c : cases)
    {
        // The message prints both index and presence, since equal indices alone do not decide the
        // outcome.
        EXPECT_EQ (c.a == c.b, c.equal) << c.a.index() << "/" << c.a.isPresent() << " vs " << c.b.index() << "/"
                                        << c.b.isPresent();
        // The reversed comparison must agree, so equality is symmetric.
        EXPECT_EQ (c.b == c.a, c.equal);
    }
}

TEST (ChannelIdTests, DefaultIsAbsentWithIndexZeroAndAnIndexMakesItPresent)
{
    EXPECT_FALSE (ada::ChannelId().isPresent());
    EXPECT_EQ (ada::ChannelId().index(), 0);
    EXPECT_TRUE (ada::ChannelId (2).isPresent());
    EXPECT_EQ (ada::ChannelId (2).index(), 2);
}

TEST (ChannelTests, ShortNameRunsFromTheFirstDigitToTheEnd)
{
    // Everything from the first digit on is kept, spaces included, as "3 L" shows; a name with no
    // digit, or an empty one, gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        { "USB 1", "1" }, { "Mic 12", "12" }, { "Playback 3 L", "3 L" }, { "Headphones", "" }, { "", "" },
    };

    for (const auto& [name, shortName] : cases)
        EXPECT_EQ (ada::getShortNameFromName (name), shortName) << name;
}

TEST (FirmwareVersionTests, OrderingUsesOnlyMajorAndMinor)
{
    // a and b differ in text and in the last two parts but share 2.5, so neither is less than the
    // other.
    const ada::FirmwareVersion a { { "ESP32" }, { 2, 5, 9, 9 } };
    const ada::FirmwareVersion b { { "App_Upgrade" }, { 2, 5, 0, 0 } };
    EXPECT_FALSE (a < b);
    EXPECT_FALSE (b < a);

    const ada::FirmwareVersion c { {}, { 2, 6, 0, 0 } };
    const ada::FirmwareVersion d { {}, { 3, 0, 0, 0 } };
    EXPECT_TRUE (a < c);
    EXPECT_FALSE (c < a);
    EXPECT_TRUE (c < d); // the major part decides before the minor one
    EXPECT_FALSE (d < c);
}

TEST (FirmwareVersionTests, IndexGivesThePartsAndRejectsAnythingElse)
{
    ada::FirmwareVersion version { { "ESP32" }, { 1, 2, 3, 4 } };

    // The parts are 1, 2, 3, 4 at indices 0 to 3, so version[i] equals i + 1.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ (version[i], i + 1);

    // The non-const index returns a writable reference into parts.
    version[2] = 30;
    EXPECT_EQ (version.parts[2], 30);

    // 4 is one past the end, and size_t(-1) wraps to the largest value, so a huge index must be
    // refused too.
    for (const std::size_t bad : { std::size_t { 4 }, std::size_t { 100 }, static_cast<std::size_t> (-1) })
    {
        try
        {
            // as_const selects the const overload, so its bounds check is the one under test.
            std::as_const (version)[bad];
            ADD_FAILURE() << "index " << bad << " was accepted";
        }
        catch (const ada::Exception& e)
        {
            // The exception carries this exact text.
            EXPECT_STREQ (e.what(), "Invalid firmware segment access");
        }
    }
}

TEST (FilterTests, DefaultsAndEquality)
{
    const ada::FilterParameters defaultFilter;
    // A default-constructed variant holds its first alternative, which is Peaking.
    ASSERT_TRUE (std::holds_alternative<ada::filters::Peaking> (defaultFilter));
    const auto& peaking = std::get<ada::filters::Peaking> (defaultFilter);
    EXPECT_EQ (peaking.frequency, 1.0f);
    EXPECT_EQ (peaking.q, 0.70710677f);
    EXPECT_EQ (peaking.gain, utils::Level (1.0f));
    EXPECT_EQ (ada::filters::HighPass().q, 0.70710677f);

    ada::filters::Peaking otherQ;
    otherQ.q = 0.5f;
    // q alone makes these differ, so it takes part in equality.
    EXPECT_NE (ada::filters::Peaking(), otherQ);

    // Same fields, different alternative: not equal.
    const ada::FilterParameters shelf = ada::filters::HighShelf { 1.0f, 0.70710677f, utils::Level (1.0f) };
    EXPECT_NE (defaultFilter, shelf);
    // A default HighShelf holds the same three values as the explicit one above.
    EXPECT_EQ (shelf, ada::FilterParameters (ada::filters::HighShelf {}));
}

TEST (FilterTests, GetLevelGivesTheGainOfPeakingAndShelfOnly)
{
    // HighPass has no gain, so there is no level.
    EXPECT_EQ (ada::getLevel (ada::filters::HighPass { 80.0f, 1.4f }), std::nullopt);
    EXPECT_EQ (ada::getLevel (ada::filters::Peaking { 130.0f, 0.5f, utils::Level (0.5f) }), utils::Level (0.5f));
    EXPECT_EQ (ada::getLevel (ada::filters::HighShelf { 6000.0f, 1.0f, utils::Level (2.0f) }), utils::Level (2.0f));
}

TEST (DynamicsParametersTests, DefaultIsANeutralCompressor)
{
    // Every level is 1, the ratio is 1, and attack and release are zero.
    const ada::DynamicsParameters p;
    EXPECT_EQ (p.role, ada::DynamicsParameters::Role::compression);
    EXPECT_EQ (p.threshold, utils::Level (1.0f));
    EXPECT_EQ (p.width, utils::Level (1.0f));
    EXPECT_EQ (p.makeUpGain, utils::Level (1.0f));
    EXPECT_EQ (p.ratio, 1.0f);
    EXPECT_EQ (p.attack.count(), 0);
    EXPECT_EQ (p.release.count(), 0);
}

TEST (EnumerationTests, DirectMonitorModeTexts)
{
    const auto& texts = ada::directMonitorMode::directMonitorModeStringMap;
    // Exactly two texts, so DirectMonitorMode has no text for any other value.
    ASSERT_EQ (texts.size(), 2u);
    EXPECT_EQ (texts.at (ada::DirectMonitorMode::mono), "mono");
    EXPECT_EQ (texts.at (ada::DirectMonitorMode::stereo), "stereo");
}

// The numbers are what devices and the other subsystems exchange; the names are ours.
static_assert (static_cast<int> (ada::InputType::line) == 0 && static_cast<int> (ada::InputType::instrument) == 1 &&
               static_cast<int> (ada::InputType::microphone) == 2);
// A wrong number fails the build rather than a test.
static_assert (static_cast<int> (ada::AutoGainResult::failure) == 0 &&
               static_cast<int> (ada::AutoGainResult::success) == 1);
static_assert (static_cast<int> (ada::DirectMonitor::off) == 0 && static_cast<int> (ada::DirectMonitor::stereo) == 2);
static_assert (static_cast<int> (ada::DirectMonitorMode::mono) == 1 &&
               static_cast<int> (ada::DirectMonitorMode::stereo) == 2);
static_assert (static_cast<int> (ada::Channel::Type::analogue) == 0 &&
               static_cast<int> (ada::Channel::Type::mixer) == 5 && static_cast<int> (ada::Channel::Type::dsp) == 6);
// PowerMode must fit in one byte.
static_assert (sizeof (ada::PowerMode) == 1);
// MixId comparison must work in a constant expression.
static_assert (ada::MixId { 1 } < ada::MixId { 2 });

TEST (IdentifierTests, ButtonsAndKnobsKeyUnorderedMaps)
{
    std::unordered_map<ada::ButtonId, int> clicks;
    // Equal ids hash to the same key, so the two clicks on 3 add up in one entry.
    clicks[ada::ButtonId { 3 }] += 1;
    clicks[ada::ButtonId { 3 }] += 1;
    clicks[ada::ButtonId { 4 }] += 1;
    EXPECT_EQ (clicks.size(), 2u);
    EXPECT_EQ (clicks.at (ada::ButtonId { 3 }), 2);

    std::unordered_map<ada::RotaryKnobId, int> positions { { ada::RotaryKnobId { 1 }, 4095 } };
    EXPECT_EQ (positions.at (ada::RotaryKnobId { 1 }), 4095);
}

} // namespace
