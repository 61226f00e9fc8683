/*
 * Checks the two role types and the device constants. Each MixerChannelRole must have an index
 * that follows its place in the table, a name, a clipping flag and a hash, and must round-trip
 * through lookup by index and by exact name. PreampRole has two named roles, and the conversions
 * between the two types keep the integer index. The constants give the channel names, the set of
 * supported product ids and the mapping from a product id to a device type.
 */
#include <device/ChannelRoles.h>
#include <device/DeviceConstants.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

namespace
{

using kalmora::MixerChannelRole;
using kalmora::PreampRole;

// One expected row: the role, its exact display name and whether it can clip.
struct MixerRoleCase
{
    MixerChannelRole::RoleVariant variant;
    const char* name;
    bool canClip;
};

TEST (ChannelRoles, MixerRolesHaveTheirIndexNameAndClipping)
{
    const MixerRoleCase cases[] {
        { MixerChannelRole::host, "Host", true },
        { MixerChannelRole::guest, "Guest", true },
        { MixerChannelRole::loopback1, "Loopback 1", false },
        { MixerChannelRole::loopback2, "Loopback 2", false },
        { MixerChannelRole::aux, "Aux", true },
        { MixerChannelRole::bluetooth, "Bluetooth", false },
        { MixerChannelRole::showMix, "Show Mix", true },
    };

    // The rows are listed in index order, so this counter is each role's expected index, 0 to 6.
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const MixerChannelRole role (c.variant);
        EXPECT_EQ (static_cast<int> (role), index);
        EXPECT_EQ (role.getName(), juce::String (c.name));
        EXPECT_EQ (role.canClip(), c.canClip);
        EXPECT_EQ (MixerChannelRole::fromIndex (index), role);
        EXPECT_EQ (MixerChannelRole::fromName (c.name), role);
        ++index;
    }

    // Seven roles means indices 0 to 6, so 7 and -1 give no role; name lookup is case-sensitive
    // and rejects unknown names.
    EXPECT_EQ (MixerChannelRole::fromIndex (7), std::nullopt);
    EXPECT_EQ (MixerChannelRole::fromIndex (-1), std::nullopt);
    EXPECT_EQ (MixerChannelRole::fromName ("loopback 1"), std::nullopt);
    EXPECT_EQ (MixerChannelRole::fromName ("Monitor"), std::nullopt);
    // A role hashes the same as its index: aux is 4.
    EXPECT_EQ (std::hash<MixerChannelRole> {}(MixerChannelRole::aux), std::hash<int> {}(4));
}

TEST (ChannelRoles, PreampRolesAndTheConversionsKeepTheIndex)
{
    EXPECT_EQ (PreampRole (PreampRole::host).getName(), "Host");
    EXPECT_EQ (PreampRole (PreampRole::guest).getName(), "Guest");
    EXPECT_EQ (PreampRole::fromIndex (1), PreampRole::guest);
    EXPECT_EQ (PreampRole::fromIndex (2), std::nullopt);
    EXPECT_EQ (PreampRole::fromIndex (-1), std::nullopt);
    EXPECT_EQ (PreampRole::fromName ("Guest"), PreampRole::guest);
    EXPECT_EQ (PreampRole::fromName ("guest"), std::nullopt);

    // The conversions keep the integer index in both directions: guest stays guest and host stays
    // host.
    EXPECT_EQ (static_cast<int> (MixerChannelRole (PreampRole (PreampRole::guest))), MixerChannelRole::guest);
    EXPECT_EQ (static_cast<int> (PreampRole (MixerChannelRole (MixerChannelRole::host))), PreampRole::host);

    // A mixer role with no preamp gives a preamp role without a name.
    const PreampRole fromAux (MixerChannelRole (MixerChannelRole::aux));
    // Converting aux keeps index 4, which lies outside PreampRole's two named roles, so asking for
    // its name throws std::out_of_range.
    EXPECT_EQ (static_cast<int> (fromAux), 4);
    EXPECT_THROW ((void)fromAux.getName(), std::out_of_range);
}

TEST (DeviceConstants, ChannelNamesAreTheEnglishTextsAndOnlyTheTwoIsTheTwo)
{
    namespace dc = kalmora::deviceConstants;
    EXPECT_EQ (dc::hostMixerChannelName, "Host");
    EXPECT_EQ (dc::guestMixerChannelName, "Guest");
    EXPECT_EQ (dc::showMixChannelName, "Show Mix");

    // Exactly the two product ids are supported; the other ids tried below, 0x8211 and 0, also map
    // to kalmoraOne.
    EXPECT_EQ (dc::supportedPids,
               (std::unordered_set<unsigned int> { ada::kalmoraOneProductId, ada::kalmoraTwoProductId }));
    EXPECT_EQ (dc::getDeviceTypeForPid (ada::kalmoraTwoProductId), dc::kalmoraTwo);
    EXPECT_EQ (dc::getDeviceTypeForPid (ada::kalmoraOneProductId), dc::kalmoraOne);
    EXPECT_EQ (dc::getDeviceTypeForPid (0x8211), dc::kalmoraOne);
    EXPECT_EQ (dc::getDeviceTypeForPid (0), dc::kalmoraOne);

    EXPECT_EQ (dc::refreshRateHz, 60);
    EXPECT_STREQ (dc::virtualDeviceSerialPrefix, "virtual");
}

} // namespace
