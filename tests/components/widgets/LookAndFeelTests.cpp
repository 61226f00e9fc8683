/*
 * Checks that kalmora::LookAndFeel turns a Model's colour scheme role and a dark-mode source into
 * a light or dark colour table. Each test builds a Model, sets a role, and builds the look and
 * feel over that model and a fake desktop whose dark state the test controls. Later tests change
 * the desktop or the role after construction to show that the scheme is recomputed. They also
 * check that the look and feel holds one listener on the source and drops it when destroyed. The
 * last test installs the look and feel as the default and reads painted icon pixels.
 */
#include "base-components/Icons.h"
#include "widgets/LookAndFeel.h"

#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/Snapshots.h>

#include <gtest/gtest.h>

namespace
{

using kalmora::ColourScheme;

// One expected entry: a colour id and the ARGB value it must resolve to under the light scheme and
// under the dark scheme.
struct IdColours
{
    int colourId;
    juce::uint32 light;
    juce::uint32 dark;
};

// The colour table both themes must produce, written out from the palette rather than from the code.
const IdColours expectedColourTable[] {
    { 0, 0xFFE0E0E0, 0xFF1D1D1D },          { 1, 0xFFFFFFFF, 0xFF303030 },
    { 2, 0xFFF4F4F4, 0xFF2B2B2B },          { 3, 0xFF3F3F3F, 0xFF3F3F3F },
    { 4, 0xFFE0E0E0, 0xFFE0E0E0 },          { 5, 0xFF3F3F3F, 0xFFE0E0E0 },
    { 6, 0x33000000, 0x33000000 },          { 7, 0xBF000000, 0xBF000000 },
    { 8, 0x80000000, 0x80000000 },          { 9, 0xFFD0D0D0, 0xFF565656 },
    { 10, 0xFFE0E0E0, 0xFF3F3F3F },         { 11, 0xFFCE383D, 0xFFCE383D },
    { 12, 0xFF838383, 0xFF838383 },         { 13, 0xFF565656, 0xFF565656 },
    { 14, 0x00000000, 0x00000000 },         { 15, 0xFFD0D0D0, 0xFF565656 },
    { 16, 0xFFEAC541, 0xFFEAC541 },         { 17, 0xFF5AA9E6, 0xFF5AA9E6 },
    { 18, 0xFFE0E0E0, 0xFF1D1D1D },         { 19, 0xFF51C63F, 0xFF51C63F },
    { 20, 0xFFEFD471, 0xFFEFD471 },         { 21, 0x55CE383D, 0x55CE383D },
    { 22, 0xFFCE383D, 0xFFCE383D },         { 23, 0xFFE0E0E0, 0xFF1D1D1D },
    { 24, 0xFF3F3F3F, 0xFFE0E0E0 },         { 25, 0xFF3F3F3F, 0xFFE0E0E0 },
    { 26, 0x33000000, 0x33FFFFFF },         { 27, 0xFFCE383D, 0xFFCE383D },
    { 28, 0xFFD0D0D0, 0xFF565656 },         { 30, 0xFF51C63F, 0xFF51C63F },
    { 0x0C000000, 0xFF3F3F3F, 0xFFE0E0E0 }, { 0x0C000001, 0xFFE0E0E0, 0xFF1D1D1D },
    { 0x0C000003, 0xFF5AA9E6, 0xFF5AA9E6 }, { 0x1001F00, 0xFF3F3F3F, 0xFFE0E0E0 },
    { 0x1000281, 0xFF3F3F3F, 0xFFE0E0E0 },  { 0x1005801, 0x00000000, 0x00000000 },
    { 0x1000400, 0xFF838383, 0xFF838383 },  { 0x1000401, 0xFFD0D0D0, 0xFF565656 },
    { 0x1000700, 0x00000000, 0x00000000 },
};

// Every role is tried against both desktop states. Light and Dark ignore the desktop, while System
// picks the dark table only when the desktop is dark, as expectDark encodes.
TEST (LookAndFeel, FillsTheColourTableForEveryRole)
{
    const struct
    {
        ColourScheme::Role role;
        bool desktopIsDark;
        bool expectDark;
    } cases[] {
        { ColourScheme::Light, false, false },  { ColourScheme::Light, true, false },
        { ColourScheme::Dark, false, true },    { ColourScheme::Dark, true, true },
        { ColourScheme::System, false, false }, { ColourScheme::System, true, true },
    };

    // Being const and default-constructed, this reference gives the same answers for every case;
    // it stands for the values the kalmora look and feel must leave untouched.
    const trelvane::LookAndFeel makerDefaults;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "role " << ColourScheme::getName (c.role) << ", desktop dark "
                                         << c.desktopIsDark);
        // A fresh model, source and look and feel per case, so nothing from an earlier role
        // carries over; the role is set before construction, so this checks what the constructor
        // picks up.
        kalmora::Model model;
        model.setColourScheme (c.role);
        testsupport::FakeDarkModeSource desktop { c.desktopIsDark };
        kalmora::LookAndFeel lookAndFeel { model, desktop };

        // Values are compared as raw ARGB, so alpha matters too, as in 0x33000000 against
        // 0x33FFFFFF for id 26; the hex id in the message names the failing entry.
        for (const auto& entry : expectedColourTable)
            EXPECT_EQ (lookAndFeel.findColour (entry.colourId).getARGB(), c.expectDark ? entry.dark : entry.light)
                << "colour id 0x" << std::hex << entry.colourId;

        // Left to the components that use it.
        EXPECT_FALSE (lookAndFeel.isColourSpecified (29));

        // These ids are absent from the table and must resolve exactly as the trelvane defaults
        // do, in either scheme.
        for (const int makerId : { 0x0C000002, 0x0C000004, 0x0C000005, 0x0C000006, 0x0C000007 })
            EXPECT_EQ (lookAndFeel.findColour (makerId), makerDefaults.findColour (makerId))
                << "colour id 0x" << std::hex << makerId;
    }
}

// Only System must switch to the opposite scheme when the desktop flips; Light and Dark keep their
// table whatever the desktop now says.
TEST (LookAndFeel, FollowsTheDesktopOnlyWhileTheRoleIsSystem)
{
    const struct
    {
        ColourScheme::Role role;
        bool startDark;
        bool expectDarkAfterSwitch;
    } cases[] {
        { ColourScheme::System, false, true }, { ColourScheme::System, true, false },
        { ColourScheme::Light, false, false }, { ColourScheme::Light, true, false },
        { ColourScheme::Dark, false, true },   { ColourScheme::Dark, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "role " << ColourScheme::getName (c.role) << ", desktop dark at first "
                                         << c.startDark);
        kalmora::Model model;
        model.setColourScheme (c.role);
        testsupport::FakeDarkModeSource desktop { c.startDark };
        kalmora::LookAndFeel lookAndFeel { model, desktop };

        // The fake source is flipped after the look and feel exists, so the expectation relies on
        // it reacting to the change rather than reading the state once.
        desktop.setDarkModeActive (! c.startDark);

        // Both the stored scheme and the colour findColour returns for id 0 are compared, so the
        // table must be refreshed together with the scheme.
        const auto expected =
            c.expectDarkAfterSwitch ? ColourScheme::buildDarkScheme() : ColourScheme::buildLightScheme();
        EXPECT_EQ (lookAndFeel.getColourScheme(), expected);
        EXPECT_EQ (lookAndFeel.findColour (0).getARGB(), expected.getColour (0));
    }
}

// One model and one dark desktop serve the look and feel's whole lifetime; a new model's default
// role must resolve to the dark scheme on this dark desktop.
TEST (LookAndFeel, FollowsTheModelsRoleAndStopsListeningWhenDestroyed)
{
    kalmora::Model model;
    testsupport::FakeDarkModeSource desktop { true };

    {
        kalmora::LookAndFeel lookAndFeel { model, desktop };
        EXPECT_EQ (lookAndFeel.getColourScheme(), ColourScheme::buildDarkScheme());

        // Changing the role on the model alone, with no call on the look and feel, must switch its
        // scheme; 0xFFE0E0E0 is id 0's light value in the table.
        model.setColourScheme (ColourScheme::Light);
        EXPECT_EQ (lookAndFeel.getColourScheme(), ColourScheme::buildLightScheme());
        EXPECT_EQ (lookAndFeel.findColour (0).getARGB(), 0xFFE0E0E0u);

        // Back to System on the still-dark desktop gives dark again, and the source has exactly
        // one listener while the look and feel lives.
        model.setColourScheme (ColourScheme::System);
        EXPECT_EQ (lookAndFeel.getColourScheme(), ColourScheme::buildDarkScheme());
        EXPECT_EQ (desktop.getNumListeners(), 1);
    }

    // Once the inner scope ends, the source must hold no listener at all.
    EXPECT_EQ (desktop.getNumListeners(), 0);
    model.setColourScheme (ColourScheme::Dark); // must reach no destroyed look and feel
}

TEST (LookAndFeel, RefreshRateIsSixty)
{
    // A static value, checked without building a look and feel.
    EXPECT_EQ (kalmora::LookAndFeel::getRefreshRate(), 60);
}

// Without a source of its own it asks the desktop; a chosen role does not depend on the answer.
TEST (LookAndFeel, FollowsTheDesktopByDefault)
{
    kalmora::Model model;
    model.setColourScheme (ColourScheme::Dark);
    kalmora::LookAndFeel lookAndFeel { model };
    EXPECT_EQ (lookAndFeel.getColourScheme(), ColourScheme::buildDarkScheme());

    // A role change must still reach a look and feel built without an explicit source.
    model.setColourScheme (ColourScheme::Light);
    EXPECT_EQ (lookAndFeel.getColourScheme(), ColourScheme::buildLightScheme());
}

} // namespace

namespace
{

// For each scheme, paints the close icon over a 48 by 48 window and reads the centre pixel. It
// must be the scheme's icon colour when enabled, and the same colour at half alpha once the icon
// is disabled.
TEST (LookAndFeel, PaintsIconsInTheSchemesIconColourAndFadedWhenDisabled)
{
    const std::pair<ColourScheme::Role, juce::uint32> cases[] { { ColourScheme::Light, 0xFF3F3F3F },
                                                               { ColourScheme::Dark, 0xFFE0E0E0 } };

    for (const auto& [role, iconColour] : cases)
    {
        SCOPED_TRACE (ColourScheme::getName (role).toStdString());
        kalmora::Model model;
        model.setColourScheme (role);
        // The desktop is light in both cases, so the dark case shows that the Dark role alone
        // selects the icon colour.
        testsupport::FakeDarkModeSource desktop { false };
        kalmora::LookAndFeel lookAndFeel { model, desktop };
        // Installed as the default so the window and icon, given no look and feel of their own,
        // paint with it; it is removed at the end of each pass.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        {
            // The close icon's cross passes through the middle of its square.
            juce::Component window;
            window.setBounds (0, 0, 48, 48);
            kalmora::IconComponent icon (kalmora::getCloseIcon());
            icon.setBounds (window.getLocalBounds());
            window.addAndMakeVisible (icon);

            // The enabled snapshot is also written as a PNG named after the role, for inspection;
            // only the pixel probes decide the result.
            const auto enabled = testsupport::snapshotOf (window);
            testsupport::writePng (enabled, testsupport::getSnapshotFolder().getChildFile ("look-and-feel"),
                                   "close-icon-" + ColourScheme::getName (role).toLowerCase());
            // (24, 24) is half of 48 on both axes.
            EXPECT_TRUE (testsupport::pixelIs (enabled, 24, 24, juce::Colour (iconColour), "the middle of the cross"));

            // A fresh snapshot after disabling must show the same colour at alpha 0.5.
            icon.setEnabled (false);
            EXPECT_TRUE (testsupport::pixelIs (testsupport::snapshotOf (window), 24, 24,
                                               juce::Colour (iconColour).withAlpha (0.5f), "the faded cross"));
        }

        // Cleared before lookAndFeel goes out of scope at the end of the loop body, so JUCE keeps
        // no pointer to a destroyed look and feel.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}

} // namespace
