/*
 * Checks the shared UI test helpers: component snapshots, the pixel probe with its tolerance and
 * failure messages, PNG writing, installing a default look and feel, connecting a simulated device
 * into the fixture's model, and draining posted messages. SolidComponent fills a 20 by 10 area
 * with one colour, so every pixel of its snapshot is known in advance.
 */
#include "testsupport/ui/UiTest.h"

#include "ada/KalmoraProducts.h"

#include <gmock/gmock.h>

namespace
{

using testsupport::pixelIs;
using ::testing::HasSubstr;

struct SolidComponent : public juce::Component
{
    explicit SolidComponent (juce::Colour c) : colour (c) { setBounds (0, 0, 20, 10); }
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

// Adds nothing to UiTest; it only gives TEST_F a fixture with the model and helpers.
struct UiTestSupport : public testsupport::UiTest
{
};

TEST_F (UiTestSupport, ProbesASnapshotWithinTheTolerance)
{
    SolidComponent component (juce::Colour (0xFF5AA9E6));
    const auto image = testsupport::snapshotOf (component);

    // The snapshot covers exactly the component's 20 by 10 local bounds.
    ASSERT_EQ (image.getBounds(), component.getLocalBounds());
    EXPECT_TRUE (pixelIs (image, 0, 0, juce::Colour (0xFF5AA9E6), "the corner"));
    // 0xFF5AA9E6 and 0xFF5DA6E6 differ by 3 in red and in green and by 0 in blue, so a tolerance
    // of 3 passes and a tolerance of 2 fails.
    EXPECT_TRUE (pixelIs (image, 19, 9, juce::Colour (0xFF5DA6E6), "a step off", 3));
    EXPECT_FALSE (pixelIs (image, 19, 9, juce::Colour (0xFF5DA6E6), "a step off", 2));
}

TEST_F (UiTestSupport, AWrongColourFailsWithAReadableMessage)
{
    SolidComponent component (juce::Colour (0xFFCE383D));
    const auto image = testsupport::snapshotOf (component);

    const auto wrong = pixelIs (image, 3, 4, juce::Colour (0xFF51C63F), "the lamp");
    ASSERT_FALSE (wrong);
    EXPECT_THAT (wrong.message(), HasSubstr ("\"the lamp\" at (3, 4) is #FFCE383D, expected #FF51C63F"));

    // x = 20 is one past the last column of a 20-wide image, so the probe fails and reports the
    // image size.
    const auto outside = pixelIs (image, 20, 0, juce::Colour (0xFFCE383D), "past the edge");
    ASSERT_FALSE (outside);
    EXPECT_THAT (outside.message(), HasSubstr ("outside the 20x10 image"));
}

TEST_F (UiTestSupport, WritesSnapshotsThatDecode)
{
    SolidComponent component (juce::Colour (0xFFEAC541));
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ui-support-png");
    const auto file = testsupport::writePng (testsupport::snapshotOf (component), folder, "solid");

    const auto decoded = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (decoded.isValid()) << file.getFullPathName();
    // (10, 5) is the centre of the 20 by 10 image; the same colour there after decoding shows the
    // PNG holds what was snapshotted.
    EXPECT_TRUE (pixelIs (decoded, 10, 5, juce::Colour (0xFFEAC541), "decoded centre"));
    folder.deleteRecursively();
}

TEST_F (UiTestSupport, InstallsTheLookAndFeelAsTheDefaultUntilTheEnd)
{
    auto lookAndFeel = std::make_unique<juce::LookAndFeel_V3>();
    auto* installed = lookAndFeel.get();
    // The fixture takes ownership, and a component made afterwards picks it up as its look and
    // feel.
    useLookAndFeel (std::move (lookAndFeel));

    juce::Component component;
    EXPECT_EQ (&component.getLookAndFeel(), installed);

    // Passing nullptr uninstalls it, after which the same component resolves to a different look
    // and feel.
    useLookAndFeel (nullptr);
    EXPECT_NE (&component.getLookAndFeel(), installed);
}

TEST_F (UiTestSupport, ConnectsAKnownKalmoraTwo)
{
    // Fills the fixture's own model, which the checks below then read.
    connectKalmoraTwo();

    ASSERT_TRUE (model.hasDevice());
    EXPECT_TRUE (model.deviceSpecificationKnown());
    EXPECT_EQ (model.getTypeOfConnectedDevice(), kalmora::deviceConstants::kalmoraTwo);
    ASSERT_FALSE (model.getPreampRoles().empty());
    EXPECT_TRUE (model.isPhantomPowerEnabled (*model.getPreampRoles().begin()));
    for (const auto role : model.getChannelStripRoles())
        EXPECT_FALSE (model.getMeterLevels (role).empty()) << static_cast<int> (role);
}

TEST_F (UiTestSupport, DrainsWhatWasPostedBefore)
{
    int handled = 0;
    // Both callbacks are posted before draining, and drainMessages must run both of them and
    // report success.
    juce::MessageManager::callAsync ([&handled] { ++handled; });
    juce::MessageManager::callAsync ([&handled] { ++handled; });

    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (handled, 2);
}

} // namespace
