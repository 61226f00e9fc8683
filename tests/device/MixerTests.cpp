/*
 * Tests a Mixer that talks to a FakeDevice through an ada::Device handle, by checking the fake's
 * recorded state and operation log. The fixture owns the fake through a shared_ptr, so a test can
 * drop it with fake.reset() while the handle stays in place. snapshot() waits for the fake to go
 * idle before copying its state, so every write the mixer queued is visible to the checks. The
 * tests cover three things: a strip level or mute spreading over its crosspoints, the layout being
 * decided by a single product id read, and failed reads giving neutral answers.
 */
#include <device/DeviceConstants.h>
#include <device/Mixer.h>

#include <testsupport/FakeDevice.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace
{

using kalmora::Mixer;
using kalmora::MixerChannelRole;
using testsupport::FakeDevice;
namespace dc = kalmora::deviceConstants;

/** A fake device that reports the given product id, with a handle to it. */
class MixerOverFakeDevice : public testing::Test
{
protected:
    // Changes only the id the fake will report. It must come before a Mixer is built without a
    // layout, because that Mixer reads the id once, at construction.
    void reportProductId (unsigned int productId)
    {
        fake->withState ([productId] (FakeDevice::State& state) { state.productId = productId; });
    }

    // Waits first so that writes still queued in the fake are included, then returns a copy of its
    // whole state.
    FakeDevice::State snapshot()
    {
        fake->waitUntilIdle();
        return fake->withState ([] (FakeDevice::State& state) { return state; });
    }

    // Each product id read by a Mixer adds one "getProductId" entry to the log, so this count
    // tells how many layout lookups reached the device.
    long productIdReads()
    {
        const auto log = snapshot().operationLog;
        return std::ranges::count (log, std::string ("getProductId"));
    }

    // The fixture holds the owning pointer, so fake.reset() releases the device while the handle
    // built from it is still in use.
    std::shared_ptr<FakeDevice> fake = std::make_shared<FakeDevice>();
    ada::Device device { fake };
};

TEST_F (MixerOverFakeDevice, AStripLevelIsWrittenToEveryCrosspointAndReadBackFromTheFirst)
{
    reportProductId (ada::kalmoraTwoProductId);
    Mixer mixer (device);

    mixer.setMixerLevel (MixerChannelRole::host, utils::Level (1.0f));
    mixer.setMixerLevel (MixerChannelRole::aux, utils::Level (0.5f));
    mixer.setMixerMute (MixerChannelRole::bluetooth, true);

    const auto state = snapshot();
    for (int mix = 0; mix < 8; ++mix)
    {
        SCOPED_TRACE (mix);
        // Host lives at input 0 of all eight mixes, so one strip write must reach each of them.
        ASSERT_TRUE (state.mixerLevels.contains ({ mix, 0 }));
        EXPECT_FLOAT_EQ (state.mixerLevels.at ({ mix, 0 }).toGain(), 0.70794576f);
    }

    // Aux is input 3 of mix 7, and mix 2 has no Aux crosspoint at all, so nothing is written
    // there.
    EXPECT_EQ (state.mixerLevels.at ({ 7, 3 }).toGain(), 0.5f);
    EXPECT_FALSE (state.mixerLevels.contains ({ 2, 2 })); // mix (2, 3) has no Aux
    for (const auto& crosspoint : { std::pair { 0, 4 }, { 1, 5 }, { 2, 4 }, { 3, 5 }, { 6, 4 }, { 7, 5 } })
        EXPECT_TRUE (state.mixerMutes.at (crosspoint));

    // Only the six Bluetooth crosspoints listed above get a mute entry; muting one strip touches
    // no other crosspoint.
    EXPECT_EQ (state.mixerMutes.size(), 6u);
    // The getters read the first crosspoint and convert back, so host reads 1.0 although the
    // stored gain differs.
    EXPECT_FLOAT_EQ (mixer.getMixerLevel (MixerChannelRole::host).toGain(), 1.0f);
    EXPECT_EQ (mixer.getMixerLevel (MixerChannelRole::aux).toGain(), 0.5f);
    EXPECT_TRUE (mixer.getMixerMute (MixerChannelRole::bluetooth));
    EXPECT_FALSE (mixer.getMixerMute (MixerChannelRole::guest));
}

TEST_F (MixerOverFakeDevice, OneProductIdReadDecidesTheLayoutAndCopiesKeepIt)
{
    // The product id was read once, for a Kalmora Two; the device answers differently afterwards.
    const auto layout = dc::getMixerLayoutForPid (ada::kalmoraTwoProductId);
    reportProductId (ada::kalmoraOneProductId);

    // A layout passed in means no id is read, and the copy keeps that Kalmora Two layout, so guest
    // and bluetooth resolve even though the fake now reports a Kalmora One.
    Mixer mixer (device, layout);
    const Mixer copy = mixer;
    EXPECT_NO_THROW (mixer.setMixerLevel (MixerChannelRole::guest, utils::Level (1.0f)));
    EXPECT_NO_THROW (copy.getMixerLevel (MixerChannelRole::bluetooth));
    EXPECT_EQ (productIdReads(), 0);

    Mixer reading (device);
    const Mixer readingCopy = reading;
    // Building without a layout reads the id exactly once; copying the result reads nothing more.
    EXPECT_EQ (productIdReads(), 1);
    // The copy keeps the Kalmora One layout read at construction, which has no guest strip, so the
    // lookup throws.
    EXPECT_THROW ((void)readingCopy.getMixerLevel (MixerChannelRole::guest), std::out_of_range);
}

TEST_F (MixerOverFakeDevice, FailedReadsAnswerNeutralValues)
{
    const auto layout = dc::getKalmoraTwoMixerLayout();
    Mixer mixer (device, layout);
    fake.reset(); // the handles now answer "device disconnected"

    EXPECT_EQ (mixer.getMixerLevel (MixerChannelRole::host).toGain(), 0.0f);
    EXPECT_FALSE (mixer.getMixerMute (MixerChannelRole::host));
    EXPECT_NO_THROW (mixer.setMixerLevel (MixerChannelRole::host, utils::Level (1.0f)));

    // A Mixer built after the loss cannot read a product id, so it gets an empty layout, and any
    // role is then out of range.
    Mixer afterLoss (device);
    EXPECT_TRUE (afterLoss.getLayout().getRoles().empty());
    EXPECT_THROW (afterLoss.setMixerMute (MixerChannelRole::host, true), std::out_of_range);
}

} // namespace
