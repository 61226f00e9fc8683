/*
 * Tests how Model lays out and reads its ValueTree: a root "Model" holding Window and Preferences
 * children, a device subtree that addDevice starts and setDeviceSpecification fills with preamps,
 * channel strips and meters, gains kept as decibels, meter levels kept as JSON text, and role
 * lookup by index. The ModelWithTwo fixture gives tests a model whose device make-up is the
 * Kalmora Two's. xmlOf snapshots the whole tree, so a test can show a call wrote nothing anywhere.
 * Copies of a Model are handles on one shared tree, and several tests read through a second handle
 * to show that.
 */
#include <ada/KalmoraProducts.h>
#include <model/Model.h>
#include <testsupport/GainDecibels.h>
#include <testsupport/MessageThreadForTheRun.h>
#include <testsupport/RecordingModelListener.h>
#include <trelvane/analytics/Model.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using kalmora::MixerChannelRole;
using kalmora::Model;
using kalmora::PreampRole;
using testsupport::specificationFor;

namespace device = kalmora::deviceTreeConstant;

// Gathers the types of the direct children in tree order; tests compare whole sequences, so the
// order matters.
std::vector<juce::String> childTypes (const juce::ValueTree& tree)
{
    std::vector<juce::String> types;

    for (const auto& child : tree)
        types.push_back (child.getType().toString());

    return types;
}

// Serialises the parent of the window tree, which is the root, so comparing two snapshots catches
// a write anywhere, the device subtree included.
juce::String xmlOf (const Model& model)
{
    return model.findWindowTree().getParent().toXmlString();
}

/** A model with a connected Kalmora Two whose make-up is known. */
struct ModelWithTwo : public ::testing::Test
{
    // The device must be added before its make-up is set, since a make-up given with no device
    // writes nothing.
    ModelWithTwo()
    {
        model.addDevice (specificationIdentity());
        model.setDeviceSpecification (specificationFor (ada::kalmoraTwoProductId));
    }

    // Gives the same firmware version the Two's make-up leaves in the tree, so the fixture's
    // identity and the make-up agree.
    static kalmora::DeviceIdentity specificationIdentity()
    {
        kalmora::DeviceIdentity identity;
        identity.productId = ada::kalmoraTwoProductId;
        identity.firmwareVersion = "1769.0";
        return identity;
    }

    Model model;
};

//==============================================================================
TEST (ModelTree, AFreshModelHoldsTheWindowAndThePreferencesAndNoDevice)
{
    const Model model;
    const auto root = model.findWindowTree().getParent();

    EXPECT_EQ (root.getType().toString(), "Model");
    // A fresh root holds no properties of its own; language and the like only appear once set.
    EXPECT_EQ (root.getNumProperties(), 0);
    EXPECT_THAT (childTypes (root), ::testing::ElementsAre ("Window", "Preferences"));
    // The window child matches a freshly built WindowTreeBuilder tree property for property,
    // compared as XML.
    EXPECT_EQ (model.findWindowTree().toXmlString(), kalmora::WindowTreeBuilder().buildTree().toXmlString());
    EXPECT_FALSE (model.findWindowTree()[kalmora::windowTreeConstant::settingsIsVisible].isVoid());
    // Preferences properties come in a fixed order: the consent first, then whether it is known.
    EXPECT_EQ (model.findPreferencesTree().getPropertyName (0).toString(), "userAnalyticsConsent");
    EXPECT_EQ (model.findPreferencesTree().getPropertyName (1).toString(), "userAnalyticsConsentKnown");
    EXPECT_FALSE (model.hasDevice());
    // With no device, findDeviceTree answers an invalid tree rather than an empty one.
    EXPECT_FALSE (model.findDeviceTree().isValid());
}

TEST (ModelTree, TheDirectorBuildsWithTheBuilderItWasLastGiven)
{
    kalmora::ValueTreeBuilder::Director director;
    // A director with no builder throws std::logic_error instead of building an empty tree.
    EXPECT_THROW (director.buildTree(), std::logic_error);

    director.setBuilder (std::make_unique<kalmora::WindowTreeBuilder>());
    const auto window = director.buildTree();
    director.setBuilder (std::make_unique<kalmora::PreferencesTreeBuilder>());
    const auto preferences = director.buildTree();

    EXPECT_FALSE (window.isEquivalentTo (preferences));
    // The application tree holds exactly the window and preferences trees, in that order, as built
    // separately above.
    const auto root = kalmora::ApplicationTreeBuilder().buildTree();
    ASSERT_EQ (root.getNumChildren(), 2);
    EXPECT_TRUE (root.getChild (0).isEquivalentTo (window));
    EXPECT_TRUE (root.getChild (1).isEquivalentTo (preferences));
    EXPECT_TRUE (root.isEquivalentTo (kalmora::buildApplicationTree()));
}

TEST (ModelTree, ADeviceGoesFromAbsentToIdentityToKnownAndBack)
{
    Model model;
    kalmora::DeviceIdentity identity;
    identity.productId = ada::kalmoraTwoProductId;
    identity.firmwareVersion = "1.2.3.4";
    identity.driverVersion = "5.6";

    // Adding a device writes only its identity properties; children appear once the make-up is
    // known.
    model.addDevice (identity);
    EXPECT_TRUE (model.hasDevice());
    EXPECT_FALSE (model.deviceSpecificationKnown());
    EXPECT_EQ (model.findDeviceTree().getNumChildren(), 0);

    const auto deviceTree = model.findDeviceTree();
    // Properties in the order the device tree is expected to hold them; the count check stops the
    // loop reading past the tree.
    const std::vector<juce::String> expectedOrder { "productId", "firmwareVersion", "firmwareIsEncrypted",
                                                    "isInMsdMode", "autoGainTarget", "driverVersion" };
    ASSERT_EQ (deviceTree.getNumProperties(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (deviceTree.getPropertyName (i).toString(), expectedOrder[static_cast<std::size_t> (i)]);
    // The product id is held as a 64-bit int, not a plain int.
    EXPECT_TRUE (deviceTree[device::productId].isInt64());
    EXPECT_EQ (model.getDriverVersion(), juce::String ("5.6"));
    EXPECT_EQ (model.getTypeOfConnectedDevice(), kalmora::deviceConstants::kalmoraTwo);

    model.setDeviceSpecification (specificationFor (ada::kalmoraTwoProductId));
    EXPECT_TRUE (model.deviceSpecificationKnown());
    // The identity fields given with the make-up replace the ones the device was added with.
    EXPECT_EQ (model.getFirmwareVersion(), "1769.0");
    // The make-up's identity has no driver version, so the one given with addDevice is gone
    // afterwards.
    EXPECT_EQ (model.getDriverVersion(), std::nullopt);

    model.removeDevice();
    EXPECT_FALSE (model.hasDevice());
    EXPECT_FALSE (model.deviceSpecificationKnown());
}

TEST (ModelTree, ASpecificationWithoutADeviceChangesNothing)
{
    Model model;
    const auto before = xmlOf (model);

    model.setDeviceSpecification (specificationFor (ada::kalmoraTwoProductId));

    EXPECT_EQ (xmlOf (model), before);
}

TEST_F (ModelWithTwo, TheTwoHasBothPreampsEachWithFourPresetsThenItsChannelsAndMeters)
{
    // Preamp trees come host first, then guest.
    const auto preamps = model.getAllPreampTrees();
    ASSERT_EQ (preamps.size(), 2u);
    EXPECT_EQ (kalmora::getPreampRole (preamps[0]), PreampRole::host);
    EXPECT_EQ (kalmora::getPreampRole (preamps[1]), PreampRole::guest);

    for (const auto& preamp : preamps)
    {
        EXPECT_THAT (childTypes (preamp), ::testing::Each (juce::String ("EnhancePreset")));
        ASSERT_EQ (preamp.getNumChildren(), 4);
        for (int i = 0; i < 4; ++i)
        {
            // Each preset child holds only its index, and the indices run 0 to 3 in child order.
            EXPECT_EQ (static_cast<int> (preamp.getChild (i)[kalmora::multiTreeConstant::index]), i);
            EXPECT_EQ (preamp.getChild (i).getNumProperties(), 1);
        }
    }

    const auto deviceSpecification = specificationFor (ada::kalmoraTwoProductId);
    EXPECT_EQ (model.getPreampRoles(), deviceSpecification.preampRoles);
    EXPECT_EQ (model.getChannelStripRoles(), deviceSpecification.channelStripRoles);

    // Preamps first, then channels, then meters.
    const auto types = childTypes (model.findDeviceTree());
    // std::find gives end() when a type is absent, so a missing group leaves an empty range. The
    // three all_of checks together hold only if preamps, channels and meters each form one run in
    // that order.
    const auto firstChannel = std::find (types.begin(), types.end(), "MixerChannel");
    const auto firstMeter = std::find (types.begin(), types.end(), "Meter");
    EXPECT_TRUE (std::all_of (types.begin(), firstChannel, [] (auto& t) { return t == "Preamp"; }));
    EXPECT_TRUE (std::all_of (firstChannel, firstMeter, [] (auto& t) { return t == "MixerChannel"; }));
    EXPECT_TRUE (std::all_of (firstMeter, types.end(), [] (auto& t) { return t == "Meter"; }));

    // Every meter of a role starts at zero level, and each role has as many meters as the make-up
    // gives it.
    for (const auto& [role, count] : deviceSpecification.numMetersPerRole)
    {
        EXPECT_EQ (model.getMeterLevels (role).size(), static_cast<std::size_t> (count)) << "role " << role;
        EXPECT_THAT (model.getMeterLevels (role), ::testing::Each (utils::Level (0.0f)));
    }

    // Preset indices 0 to 3 are valid; 4 and -1 both answer no preset rather than a clamped one.
    EXPECT_TRUE (model.getEnhancePresetModel (PreampRole::guest, 2).has_value());
    EXPECT_FALSE (model.getEnhancePresetModel (PreampRole::guest, 4).has_value());
    EXPECT_FALSE (model.getEnhancePresetModel (PreampRole::guest, -1).has_value());
}

TEST (ModelTree, TheOneHasNoGuestPreamp)
{
    Model model;
    model.addDevice ({});
    model.setDeviceSpecification (specificationFor (ada::kalmoraOneProductId));

    // The One's make-up gives only a host preamp, so the guest lookups answer nothing or an
    // invalid tree.
    EXPECT_EQ (model.getPreampRoles(), std::set<PreampRole> { PreampRole::host });
    EXPECT_TRUE (model.getEnhancePresetModel (PreampRole::host, 0).has_value());
    EXPECT_FALSE (model.getEnhancePresetModel (PreampRole::guest, 0).has_value());
    EXPECT_FALSE (model.findPreampTree (PreampRole::guest).isValid());
}

//==============================================================================
struct GainCase
{
    // Linear gain handed to the setter.
    float gain;
    // Decibels expected in the tree, as a double.
    double stored;
    // Linear gain expected from the getter, checked to within 1e-6.
    float readBack;
};

TEST_F (ModelWithTwo, GainsAreStoredAsFloatDecibelsWithAFloorOfMinus128)
{
    // Zero and negative gains have no finite decibels and are stored as the floor, -128. A gain of
    // 1e-7 is -140 dB, below the floor, so it too stores -128 and reads back as 10^(-128/20),
    // about 3.98e-7, within 1e-6 of zero. For 2.0 the float sum 20*log10(2) (about 6.0206) is
    // widened, so the stored double must equal that float exactly.
    const GainCase cases[] = {
        { 0.0f, -128.0, 0.0f },
        { 1.0f, 0.0, 1.0f },
        { 1.0e-7f, -128.0, 0.0f }, // -140 dB
        { -1.0f, -128.0, 0.0f },
        { 2.0f, static_cast<double> (20.0f * std::log10 (2.0f)), 2.0f },
        { 0.5f, static_cast<double> (20.0f * std::log10 (0.5f)), 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gain);
        model.setPreampGainLevel (PreampRole::guest, utils::Level (c.gain));
        model.setMixerGainLevel (MixerChannelRole::aux, utils::Level (c.gain));

        // Stored as a double, not as an int or a string.
        const auto preampStored = model.findPreampTree (PreampRole::guest)[kalmora::multiTreeConstant::gainDb];
        EXPECT_TRUE (preampStored.isDouble());
        EXPECT_EQ (static_cast<double> (preampStored), c.stored);
        EXPECT_EQ (static_cast<double> (model.findMixerChannelTree (MixerChannelRole::aux)[kalmora::multiTreeConstant::gainDb]),
                   c.stored);
        EXPECT_NEAR (model.getPreampGainLevel (PreampRole::guest).toGain(), c.readBack, 1.0e-6f);
        EXPECT_NEAR (model.getMixerGainLevel (MixerChannelRole::aux).toGain(), c.readBack, 1.0e-6f);
    }

    // Nothing stored reads as unity gain.
    EXPECT_EQ (model.getPreampGainLevel (PreampRole::host).toGain(), 1.0f);
}

TEST (ModelTree, TheStoredDecibelsOfEveryGainAreItsFloatDecibelsWidened)
{
    for (const auto& row : testsupport::gainDecibelsTable)
    {
        SCOPED_TRACE (row.gain);
        const auto stored = kalmora::toStoredDecibels (utils::Level (row.gain));
        // The stored double must round-trip through float unchanged, so it is always a widened
        // float value.
        EXPECT_EQ (stored, static_cast<double> (static_cast<float> (stored)));
        EXPECT_FLOAT_EQ (static_cast<float> (stored), static_cast<float> (row.decibels));
    }

    // NaN has no decibels and falls to the floor of -128.
    EXPECT_EQ (kalmora::toStoredDecibels (utils::Level (std::numeric_limits<float>::quiet_NaN())), -128.0);
}

TEST_F (ModelWithTwo, EachAutoGainTargetIsStoredInDecibelsAndReadBack)
{
    const std::pair<kalmora::autoGain::Target::Variant, double> cases[] = {
        { kalmora::autoGain::Target::defaultTarget, -18.0 },
        { kalmora::autoGain::Target::stream, -12.0 },
        { kalmora::autoGain::Target::camera, -9.0 },
    };

    // The make-up leaves the default target, -18 dB, in the tree before any setter runs.
    EXPECT_NEAR (static_cast<double> (model.findDeviceTree()[device::autoGainTarget]), -18.0, 1.0e-5);

    for (const auto& [variant, decibels] : cases)
    {
        model.setAutoGainTarget (variant);
        EXPECT_NEAR (static_cast<double> (model.findDeviceTree()[device::autoGainTarget]), decibels, 1.0e-5);
        EXPECT_EQ (model.getAutoGainTarget(), variant);
    }

    // A value matching none of the three targets, here -15 dB, reads as the default target.
    model.findDeviceTree().setProperty (device::autoGainTarget, -15.0, nullptr);
    EXPECT_EQ (model.getAutoGainTarget(), kalmora::autoGain::Target::defaultTarget);
}

TEST_F (ModelWithTwo, MeterLevelsAreOneLineJsonTextAndTwoLevelsMakeAStereoStrip)
{
    // Two levels are written as one JSON array of text; two levels make the strip stereo, and one
    // or none make it mono.
    model.setMeterLevels (MixerChannelRole::guest, { utils::Level (0.5f), utils::Level (0.25f) });

    const auto stored = model.findMeterTree (MixerChannelRole::guest)[kalmora::meterTreeConstant::levels];
    EXPECT_TRUE (stored.isString());
    EXPECT_EQ (stored.toString(), "[0.5, 0.25]");
    EXPECT_THAT (model.getMeterLevels (MixerChannelRole::guest), ::testing::ElementsAre (utils::Level (0.5f), utils::Level (0.25f)));
    EXPECT_EQ (model.getChannelConfiguration (MixerChannelRole::guest), kalmora::ChannelConfiguration::stereo);
    // The guest preamp's meters are its channel strip's.
    EXPECT_EQ (model.getMeterLevels (PreampRole::guest), model.getMeterLevels (MixerChannelRole::guest));

    model.setMeterLevels (MixerChannelRole::guest, { utils::Level (0.1f) });
    // The value read earlier is a copy and keeps the old text after the tree is written again.
    EXPECT_EQ (stored.toString(), "[0.5, 0.25]");
    EXPECT_EQ (model.findMeterTree (MixerChannelRole::guest)[kalmora::meterTreeConstant::levels].toString(),
               "[0.1000000014901161]");
    EXPECT_EQ (model.getChannelConfiguration (MixerChannelRole::guest), kalmora::ChannelConfiguration::mono);

    model.setMeterLevels (MixerChannelRole::guest, {});
    EXPECT_EQ (model.getChannelConfiguration (MixerChannelRole::guest), kalmora::ChannelConfiguration::mono);

    // Text that is not a JSON array, or not JSON at all, reads as no levels.
    for (const auto* text : { "not json", "{\"a\": 1}", "7" })
    {
        model.findMeterTree (MixerChannelRole::guest).setProperty (kalmora::meterTreeConstant::levels, text, nullptr);
        EXPECT_TRUE (model.getMeterLevels (MixerChannelRole::guest).empty()) << text;
    }
}

TEST_F (ModelWithTwo, MeterLevelsReadAreAlwaysWhatTheTreeHoldsNow)
{
    using ::testing::ElementsAre;
    using utils::Level;
    const auto levels = kalmora::meterTreeConstant::levels;
    // A copy is a handle on the same tree, so reads through it show writes made through model.
    const Model other (model); // a second handle on the same tree

    model.setMeterLevels (MixerChannelRole::aux, { Level (0.5f), Level (0.25f) });
    EXPECT_THAT (other.getMeterLevels (MixerChannelRole::aux), ElementsAre (Level (0.5f), Level (0.25f)));

    // Written past the setter: the text holds, for every handle.
    model.findMeterTree (MixerChannelRole::aux).setProperty (levels, "[0.125, 1.0]", nullptr);
    EXPECT_THAT (other.getMeterLevels (MixerChannelRole::aux), ElementsAre (Level (0.125f), Level (1.0f)));
    EXPECT_THAT (model.getMeterLevels (MixerChannelRole::aux), ElementsAre (Level (0.125f), Level (1.0f)));

    // The levels written before, written again right after a write past the setter, replace its text.
    model.setMeterLevels (MixerChannelRole::aux, { Level (0.5f), Level (0.25f) });
    model.findMeterTree (MixerChannelRole::aux).setProperty (levels, "[0.125, 1.0]", nullptr);
    model.setMeterLevels (MixerChannelRole::aux, { Level (0.5f), Level (0.25f) });
    EXPECT_EQ (model.findMeterTree (MixerChannelRole::aux)[levels].toString(), "[0.5, 0.25]");
    EXPECT_THAT (other.getMeterLevels (MixerChannelRole::aux), ElementsAre (Level (0.5f), Level (0.25f)));
    // Leaves the outside text on aux, which the next block expects to survive a write to host.
    model.findMeterTree (MixerChannelRole::aux).setProperty (levels, "[0.125, 1.0]", nullptr);

    // Each strip keeps its own.
    model.setMeterLevels (MixerChannelRole::host, { Level (0.75f) });
    EXPECT_THAT (other.getMeterLevels (MixerChannelRole::host), ElementsAre (Level (0.75f)));
    EXPECT_THAT (other.getMeterLevels (MixerChannelRole::aux), ElementsAre (Level (0.125f), Level (1.0f)));

    // Levels that are no short decimals read back as the text says.
    for (const auto gain : { 0.1f, 0.0316227749f, 1.0e-6f, 0.99999994f, 0.0f })
    {
        model.setMeterLevels (MixerChannelRole::loopback1, { Level (gain), Level (gain / 3.0f) });
        const auto text = model.findMeterTree (MixerChannelRole::loopback1)[levels];
        EXPECT_EQ (other.getMeterLevels (MixerChannelRole::loopback1),
                   juce::VariantConverter<std::vector<Level>>::fromVar (text))
            << text.toString();
    }
}

TEST (MeterLevelText, IsTheFrameworksJsonTextOfTheGainsOnOneLine)
{
    // The text as the framework's JSON writer makes it from the gains: the stored form all along.
    const auto frameworkText = [] (const std::vector<float>& gains)
    { return juce::JSON::toString (juce::vectorToVar<float> (gains), true, 15); };
    const auto storedText = [] (const std::vector<float>& gains)
    {
        std::vector<utils::Level> levels;
        for (const auto gain : gains)
            levels.emplace_back (gain);
        return juce::VariantConverter<std::vector<utils::Level>>::toVar (levels).toString();
    };

    // Covers an empty list, zero and negative zero, a subnormal (1e-40), large and long values,
    // infinity and NaN.
    std::vector<std::vector<float>> cases { {},
                                            { 0.0f },
                                            { 1.0f, 0.5f },
                                            { 0.1f },
                                            { -0.0f, -0.25f, 2.0f, 31.622776f },
                                            { 1.0e-5f, 1.0001e-5f, 9.9999e-6f, 1.0e-6f, 1.0e-30f, 1.0e-40f },
                                            { 999999.94f, 1.0e6f, 3.0e9f, 123.456f, 9999.999f, 0.099999994f },
                                            { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() } };
    // Every decade of a meter's range and beyond, in small and odd steps.
    std::vector<float> sweep;
    // Steps of 0.0137 dB from -140 to +12 dB give about 11,000 gains across every decade; float
    // accumulation makes the steps slightly uneven.
    for (float decibels = -140.0f; decibels <= 12.0f; decibels += 0.0137f)
        sweep.push_back (std::pow (10.0f, decibels / 20.0f));
    cases.push_back (sweep);

    for (const auto& gains : cases)
        for (std::size_t i = 0; i < gains.size() || i == 0; ++i)
        {
            const auto one = gains.empty() ? std::vector<float> {} : std::vector<float> { gains[i], gains[gains.size() - 1 - i] };
            // ASSERT stops at the first mismatch, so one bad value doesn't flood the output.
            ASSERT_EQ (storedText (one), frameworkText (one));
            if (gains.empty())
                break;
        }
}

struct FirmwareCase
{
    const char* version;
    bool encrypted;
    bool inMsdMode;
    // Expected from deviceFirmwareNeedsUpdate.
    bool firmwareNeedsUpdate;
    // Expected from deviceNeedsUpdate.
    bool needsUpdate;
};

TEST (ModelTree, TheFirmwareNeedsAnUpdateWhenItsVersionIsNoSuffixOfTheEmbeddedOne)
{
    // Per these cases, plain firmware and an empty version never need a firmware update, and a
    // device in MSD mode needs an update even when its firmware doesn't: "1.1.1769.0", encrypted,
    // in MSD mode gives false then true.
    const FirmwareCase cases[] = {
        { "1.2.3.4", true, false, true, true },     { "1.1.1769.0", true, false, false, false },
        { "1769.0", true, false, false, false },    { "", true, false, false, false },
        { "1.2.3.4", true, true, true, true },      { "1.1.1769.0", true, true, false, true },
        { "1.2.3.4", false, false, false, false }, { "1.2.3.4", false, true, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.version) + (c.encrypted ? " encrypted" : " plain") + (c.inMsdMode ? " msd" : ""));
        Model model;
        kalmora::DeviceIdentity identity;
        identity.firmwareVersion = c.version;
        identity.firmwareIsEncrypted = c.encrypted;
        identity.isInMsdMode = c.inMsdMode;
        model.addDevice (identity);

        EXPECT_EQ (model.deviceFirmwareNeedsUpdate(), c.firmwareNeedsUpdate);
        EXPECT_EQ (model.deviceNeedsUpdate(), c.needsUpdate);
    }
}

TEST_F (ModelWithTwo, FactoryResetAndAutoGainWriteBothOfTheirFlags)
{
    // A factory reset raises both flags; cancelling the update clears only the in-progress one and
    // leaves the request set.
    model.restoreFactoryDefaults();
    EXPECT_TRUE (model.getFactoryDefaultRequested());
    EXPECT_TRUE (model.isDeviceUpdateInProgress());
    model.cancelDeviceUpdate();
    EXPECT_TRUE (model.getFactoryDefaultRequested());
    EXPECT_FALSE (model.isDeviceUpdateInProgress());

    model.startAutoGain (PreampRole::guest);
    EXPECT_TRUE (model.isAutoGainInProgress (PreampRole::guest));
    EXPECT_TRUE (model.isAutoGainInProgressForAnyPreamp());
    // Stopping clears the in-progress flag and keeps the exit status, which the tree holds as an
    // int: failure is 1.
    model.stopAutoGain (PreampRole::guest, kalmora::AutoGainExitStatus::failure);
    EXPECT_FALSE (model.isAutoGainInProgressForAnyPreamp());
    EXPECT_EQ (model.getAutoGainExitStatus (PreampRole::guest), kalmora::AutoGainExitStatus::failure);
    EXPECT_EQ (static_cast<int> (model.findPreampTree (PreampRole::guest)[kalmora::preampTreeConstant::autoGainExitStatus]), 1);
}

TEST (ModelTree, WithoutADeviceEveryGetterAnswersItsAbsentValueAndNoSetterWrites)
{
    Model model;
    // Set before the snapshot, so the language write is part of what every later snapshot is
    // compared with.
    model.setLanguage (kalmora::german);
    const auto before = xmlOf (model);

    model.setPreampGainLevel (PreampRole::host, utils::Level (0.5f));
    model.setPreampMuteState (PreampRole::host, true);
    model.startAutoGain (PreampRole::host);
    model.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::failure);
    model.setPreampEnhanced (PreampRole::host, true);
    model.setPhantomPowerEnabled (PreampRole::host, true);
    model.setEnhancePresetIndex (PreampRole::host, 2);
    model.setEnhanceEditPanelVisibility (PreampRole::host, true);
    model.setMixerGainLevel (MixerChannelRole::aux, utils::Level (0.5f));
    model.setMixerMute (MixerChannelRole::aux, true);
    model.setMeterLevels (MixerChannelRole::aux, { utils::Level (0.5f) });
    model.setAutoGainTarget (kalmora::autoGain::Target::camera);
    model.setSpeakersMuted (true);
    model.setHeadphonesMuted (true);
    // With no device, none of these setters writes anything into the tree.
    EXPECT_EQ (xmlOf (model), before);

    // The values each getter answers when no device is present.
    EXPECT_EQ (model.getTypeOfConnectedDevice(), kalmora::deviceConstants::kalmoraOne);
    EXPECT_EQ (model.getFirmwareVersion(), "");
    EXPECT_EQ (model.getDriverVersion(), std::nullopt);
    EXPECT_FALSE (model.firmwareIsEncrypted());
    EXPECT_FALSE (model.deviceNeedsUpdate());
    EXPECT_EQ (model.getAutoGainTarget(), kalmora::autoGain::Target::defaultTarget);
    EXPECT_EQ (model.getPreampGainLevel (PreampRole::host).toGain(), 1.0f);
    EXPECT_FALSE (model.isPreampMuted (PreampRole::host));
    EXPECT_EQ (model.getEnhancePresetIndex (PreampRole::host), 0);
    EXPECT_EQ (model.getAutoGainExitStatus (PreampRole::host), kalmora::AutoGainExitStatus::success);
    EXPECT_TRUE (model.getMeterLevels (MixerChannelRole::aux).empty());
    EXPECT_EQ (model.getChannelConfiguration (MixerChannelRole::aux), kalmora::ChannelConfiguration::mono);
    EXPECT_TRUE (model.getPreampRoles().empty());
    EXPECT_FALSE (model.speakersMuted());
    EXPECT_EQ (model.getColourScheme(), kalmora::ColourScheme::System);
}

TEST (ModelTree, TheAnalyticsConsentLivesInOneAnalyticsChildMadeOnFirstUse)
{
    Model model;
    const Model copy (model);
    const auto root = model.findWindowTree().getParent();
    // The Analytics child doesn't exist until getAnalytics is first called.
    EXPECT_FALSE (root.getChildWithName ("Analytics").isValid());

    auto analytics = model.getAnalytics();
    EXPECT_THAT (childTypes (root), ::testing::ElementsAre ("Window", "Preferences", "Analytics"));
    EXPECT_THAT (childTypes (root.getChildWithName ("Analytics")), ::testing::ElementsAre ("UserPreferences"));
    EXPECT_EQ (analytics.getConsent(), trelvane::analytics::Model::Consent::notAsked);

    analytics.setConsent (trelvane::analytics::Model::Consent::granted);
    // A handle copied before the consent was set still sees it, since all handles share one tree.
    Model other (copy);
    EXPECT_EQ (other.getAnalytics().getConsent(), trelvane::analytics::Model::Consent::granted);
    // A second getAnalytics call reuses the child instead of adding another.
    EXPECT_EQ (root.getNumChildren(), 3);
    // Nothing else in the model follows the consent.
    EXPECT_FALSE (static_cast<bool> (model.findPreferencesTree()[kalmora::preferencesTreeConstant::userAnalyticsConsent]));
}

TEST (ModelTree, TheLanguageReadsAsEnglishUnlessItHoldsAnInt)
{
    Model model;
    EXPECT_EQ (model.getLanguage(), kalmora::english);

    model.setLanguage (kalmora::japanese);
    EXPECT_EQ (model.getLanguage(), kalmora::japanese);

    const auto root = model.findWindowTree().getParent();
    // Only a plain int counts: the string "9", the double 9.0 and the 64-bit int 9 all read as
    // English.
    for (const auto& value : { juce::var ("9"), juce::var (9.0), juce::var (juce::int64 (9)) })
    {
        model.findWindowTree().getParent().setProperty (kalmora::applicationTreeConstant::language, value, nullptr);
        EXPECT_EQ (model.getLanguage(), kalmora::english) << value.toString();
    }
}

TEST (ModelTree, CopiedHandlesShareOneTree)
{
    Model first;
    const Model second (first);
    Model third;

    first.setSettingsPanelVisibility (true);
    first.setColourScheme (kalmora::ColourScheme::Dark);
    EXPECT_TRUE (second.isSettingsPanelVisible());
    EXPECT_EQ (second.getColourScheme(), kalmora::ColourScheme::Dark);
    // Copies compare equal; a separately built model doesn't.
    EXPECT_TRUE (first == second);
    EXPECT_FALSE (first == third);

    // After assignment, third shares first's tree and sees its writes.
    third = first;
    EXPECT_TRUE (third == second);
    EXPECT_TRUE (third.isSettingsPanelVisible());
}

TEST (ModelTree, RoleFunctionsReadHostForAnIndexThatNamesNoRole)
{
    // Each pair is an index value and the role number expected: absent, 9 and -1 name no preamp
    // role and read as host (0); 1 and the string "1" read as 1.
    const std::pair<juce::var, int> cases[] = { { juce::var(), 0 }, { 1, 1 }, { 9, 0 }, { -1, 0 }, { "1", 1 } };

    for (const auto& [index, expected] : cases)
    {
        juce::ValueTree tree ("Preamp");
        if (! index.isVoid())
            tree.setProperty (kalmora::multiTreeConstant::index, index, nullptr);

        EXPECT_EQ (static_cast<int> (kalmora::getPreampRole (tree)), expected) << index.toString();
        EXPECT_EQ (static_cast<int> (trelvane::fromVar<PreampRole> (index)), expected) << index.toString();
    }

    // Index 6 names showMix, while 7 names no channel strip role and falls back to host.
    juce::ValueTree strip ("MixerChannel", { { kalmora::multiTreeConstant::index, 6 } });
    EXPECT_EQ (kalmora::getChannelStripRole (strip), MixerChannelRole::showMix);
    strip.setProperty (kalmora::multiTreeConstant::index, 7, nullptr);
    EXPECT_EQ (kalmora::getChannelStripRole (strip), MixerChannelRole::host);
}

TEST (ModelTree, ColourSchemeRolesHaveTheirNames)
{
    EXPECT_EQ (kalmora::ColourScheme::getName (kalmora::ColourScheme::System), "System");
    EXPECT_EQ (kalmora::ColourScheme::getName (kalmora::ColourScheme::Light), "Light");
    EXPECT_EQ (kalmora::ColourScheme::getName (kalmora::ColourScheme::Dark), "Dark");
    // A role outside the three named ones answers an empty name.
    EXPECT_EQ (kalmora::ColourScheme::getName (static_cast<kalmora::ColourScheme::Role> (3)), "");
}

} // namespace
