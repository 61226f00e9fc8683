/*
 * Tests the enhance-preset editing controls, all of which read and write a shared Model: the
 * compress and equaliser strips, the restore button, the rumble-reduction radio group, the preset
 * dropdown, and the advanced view that hosts them. The fixture connects through connectKalmoraTwo
 * and asks for every role's four preset models, so each preset tree already holds its built-in
 * values before any control is built. A typical test builds controls on a preset model, moves a
 * control or writes the model, and drains messages so deferred write-backs land. It then checks
 * the control or the tree. PresetTreeWrites counts writes to preset-typed trees, which lets tests
 * show that opening or reselecting something writes nothing.
 */
#include "preamp/AdvancedPreampControls.h"
#include "preamp/EnhancePresetControls.h"
#include "preamp/EnhanceSliderGroup.h"
#include "preamp/RumbleReductionControls.h"

#include <enhance/TreeConstants.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/GainDecibels.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using kalmora::PreampRole;
using kalmora::enhance::EqBand;

/** Counts the property writes that reach any preset tree of the model. Message thread; owned by a test. */
class PresetTreeWrites : private juce::ValueTree::Listener
{
public:
    // root is the parent of the host preamp tree, and a ValueTree listener hears property changes
    // in every tree beneath the one it is attached to. Writes to the presets of both roles
    // therefore reach this listener.
    explicit PresetTreeWrites (const kalmora::Model& model)
        : root (model.findPreampTree (PreampRole::host).getParent())
    {
        root.addListener (this);
    }

    // Detaches from the shared tree, so a later write cannot call into a destroyed listener.
    ~PresetTreeWrites() override { root.removeListener (this); }

    int count() const noexcept { return written.size(); }
    // Entries read like "name=value" and are joined for gtest failure messages.
    std::string describe() const { return written.joinIntoString (", ").toStdString(); }

private:
    // Only trees of the preset type are recorded, so writes to preamp trees under the same root do
    // not count.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (tree.hasType (kalmora::enhancePresetTreeConstant::enhancePresetTreeType))
            written.add (property.toString() + "=" + tree[property].toString());
    }

    juce::ValueTree root;
    juce::StringArray written;
};

class EnhanceEditTest : public testsupport::UiTest
{
protected:
    // The constructor does its setup in a fixed order: the look-and-feel first, then the device
    // connection, then the preset models. The preset models are built last because they fill their
    // trees from the built-in values.
    EnhanceEditTest()
    {
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        connectKalmoraTwo();
        // The device side builds every preset's model once, which fills the trees from the built-in values.
        for (const auto role : model.getPreampRoles())
            for (int index = 0; index < 4; ++index)
                model.getEnhancePresetModel (role, index);
    }

    // Returns the preset model by value. The tests edit through this object and then read the
    // results back through the model's trees and controls.
    kalmora::EnhancePresetModel presetModel (PreampRole role, int index) const
    {
        return *model.getEnhancePresetModel (role, index);
    }

    // Works out 20·log10(gain). For example, a gain of 2 gives about 6.02 dB. A gain of 0 would
    // give minus infinity, so callers use it only on levels the strips have already clamped.
    static double decibels (const kalmora::EnhancePresetModel& preset, EqBand band)
    {
        return 20.0 * std::log10 (static_cast<double> (preset.getEqBandLevel (band).toGain()));
    }
};

// Half the slider travel maps to 75, so the lower half covers 0–75 and the upper half covers
// 75–100. The compress strip shows no end labels.
TEST_F (EnhanceEditTest, CompressionRunsFromNoneToAllInWholeStepsWithSeventyFiveAtMidTravel)
{
    kalmora::CompressControlStrip strip (presetModel (PreampRole::host, 0));
    auto& slider = strip.getSlider().getInnerSlider();

    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 100.0);
    EXPECT_DOUBLE_EQ (slider.getInterval(), 1.0);
    EXPECT_NEAR (slider.proportionOfLengthToValue (0.5), 75.0, 1.0e-9);
    EXPECT_NEAR (slider.valueToProportionOfLength (75.0), 0.5, 1.0e-9);
    EXPECT_TRUE (strip.getMaximumLabel().getText().isEmpty());
    EXPECT_TRUE (strip.getMinimumLabel().getText().isEmpty());
    EXPECT_EQ (strip.getNameLabel().getText(), "Compress");
    EXPECT_EQ (strip.getSlider().getInnerSlider().getTitle(), "Compress");
}

TEST_F (EnhanceEditTest, EqualiserBandsRunFromMinusSixToPlusSixDecibelsInTenthsLabelledAtTheEnds)
{
    for (const auto band : { EqBand::bass, EqBand::mid, EqBand::treble })
    {
        SCOPED_TRACE (static_cast<int> (band));
        kalmora::EqControlStrip strip (presetModel (PreampRole::host, 0), band);
        auto& slider = strip.getSlider();

        // Every band uses the same range of ±6 dB in steps of 0.1. The centre of travel is 0 dB
        // and the end labels read "+6" and "-6".
        EXPECT_EQ (slider.getRange(), juce::Range<double> (-6.0, 6.0));
        EXPECT_DOUBLE_EQ (slider.getInnerSlider().getInterval(), 0.1);
        EXPECT_NEAR (slider.getInnerSlider().proportionOfLengthToValue (0.5), 0.0, 1.0e-9);
        EXPECT_EQ (strip.getMaximumLabel().getText(), "+6");
        EXPECT_EQ (strip.getMinimumLabel().getText(), "-6");
        EXPECT_EQ (strip.getNameLabel().getText(), kalmora::getBandName (band));
    }

    // formatRangeEnd puts a plus sign on zero and on positive values, and prints whole numbers
    // with no decimal part.
    EXPECT_EQ (kalmora::formatRangeEnd (0.5), "+0.5");
    EXPECT_EQ (kalmora::formatRangeEnd (0.0), "+0");
    EXPECT_EQ (kalmora::formatRangeEnd (-12.0), "-12");
}

TEST_F (EnhanceEditTest, AStoredLevelShowsAtTheNearestStepAndThatStepIsWrittenBack)
{
    struct Case
    {
        float storedGain;
        double shownDecibels;
    };

    // Levels from elsewhere (a preset file, the device) need not lie on a step or inside the range.
    const std::vector<Case> cases {
        { std::pow (10.0f, 2.53f / 20.0f), 2.5 },
        { std::pow (10.0f, -2.04f / 20.0f), -2.0 },
        { std::pow (10.0f, 9.0f / 20.0f), 6.0 },
        { 0.0f, -6.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.storedGain);
        auto preset = presetModel (PreampRole::host, 1);
        preset.setEqBandLevel (EqBand::mid, utils::Level (c.storedGain));

        kalmora::EqControlStrip strip (preset, EqBand::mid);
        EXPECT_NEAR (strip.getSlider().getValue(), c.shownDecibels, 1.0e-9);

        // The snapped value reaches the tree only after queued messages run. Before the drain the
        // tree still holds the stored level.
        ASSERT_TRUE (drainMessages());
        EXPECT_NEAR (decibels (preset, EqBand::mid), c.shownDecibels, 1.0e-4);
    }
}

// Each expected value comes from gainDecibelsTable and must match to within gtest's double
// tolerance, not just roughly.
TEST_F (EnhanceEditTest, ABandsDecibelsAreThoseOfItsGainInDoublePrecisionWithAFloorOfMinus128)
{
    auto preset = presetModel (PreampRole::host, 1);

    for (const auto& row : testsupport::gainDecibelsTable)
    {
        SCOPED_TRACE (row.gain);
        preset.setEqBandLevel (EqBand::treble, utils::Level (row.gain));
        EXPECT_DOUBLE_EQ (kalmora::getDecibelLevel (preset, EqBand::treble), row.decibels);
    }
}

// The restore button follows whether the preset's current values differ from its built-in ones. It
// also has to react to slider moves made through a separate slider group that is built on the same
// preset.
TEST_F (EnhanceEditTest, RestoreIsEnabledExactlyWhileTheEditsDifferFromTheBuiltInPreset)
{
    kalmora::EnhancePresetControls controls (model, PreampRole::host);
    kalmora::EnhanceSliderGroup sliders (presetModel (PreampRole::host, 0));
    ASSERT_TRUE (drainMessages());
    auto& restore = controls.getResetButton();

    EXPECT_FALSE (restore.isEnabled()) << "unedited";

    sliders.getEqStrip (EqBand::treble).getSlider().setValue (-3.0, juce::sendNotificationSync);
    EXPECT_TRUE (restore.isEnabled()) << "a slider moved";

    restore.getInnerButton().triggerClick();
    ASSERT_TRUE (drainMessages());
    // 1.5 dB is treble's built-in value for host preset 0. After the reset drains, the slider
    // group reads the restored tree.
    EXPECT_NEAR (sliders.getEqStrip (EqBand::treble).getSlider().getValue(), 1.5, 1.0e-9) << "the slider follows";
    EXPECT_FALSE (restore.isEnabled()) << "reset";

    sliders.getCompressStrip().getSlider().setValue (40.0, juce::sendNotificationSync);
    ASSERT_TRUE (restore.isEnabled());
    // A preamp tree without its presets: the model has no preset model to restore.
    model.findPreampTree (PreampRole::host).removeAllChildren (nullptr);
    model.setEnhancePresetIndex (PreampRole::host, 3);
    EXPECT_FALSE (restore.isEnabled()) << "no preset model";
    EXPECT_TRUE (controls.hasDefaultSettings());
}

// For every built-in preset, building and laying out the full view at 405×310 must not write any
// preset property. The strips' snapping may only write when a stored value is off-step or out of
// range.
TEST_F (EnhanceEditTest, OpeningTheEditViewOnEachBuiltInPresetWritesNothingAndLeavesRestoreDisabled)
{
    for (int index = 0; index < 4; ++index)
    {
        SCOPED_TRACE (index);
        model.setEnhancePresetIndex (PreampRole::host, index);
        PresetTreeWrites writes (model);

        kalmora::AdvancedPreampControls view (model, PreampRole::host);
        view.setBounds (0, 0, 405, 310);
        ASSERT_TRUE (drainMessages());

        EXPECT_EQ (writes.count(), 0) << writes.describe();
        EXPECT_FALSE (view.getBody().getPresetControls().getResetButton().isEnabled());
    }
}

TEST_F (EnhanceEditTest, AfterARestoreTheSlidersWriteBackLeavesRestoreDisabled)
{
    for (int index = 0; index < 4; ++index)
    {
        SCOPED_TRACE (index);
        model.setEnhancePresetIndex (PreampRole::host, index);
        kalmora::AdvancedPreampControls view (model, PreampRole::host);
        auto& body = view.getBody();
        auto& restore = body.getPresetControls().getResetButton();

        // Every control is moved away from its built-in value, including the rumble option at
        // index 0. This makes sure the restore changes something for each of the four presets.
        body.getSliderGroup()->getCompressStrip().getSlider().setValue (10.0, juce::sendNotificationSync);
        for (const auto band : { EqBand::bass, EqBand::mid, EqBand::treble })
            body.getSliderGroup()->getEqStrip (band).getSlider().setValue (-5.3, juce::sendNotificationSync);
        body.getRumbleReductionControls()->getRadioGroup().setSelectedIndex (0);
        ASSERT_TRUE (restore.isEnabled());

        restore.getInnerButton().triggerClick();
        ASSERT_TRUE (drainMessages());
        ASSERT_TRUE (drainMessages());

        EXPECT_FALSE (restore.isEnabled());
        EXPECT_TRUE (presetModel (PreampRole::host, index).hasDefaultSettings());
    }
}

// Guest preset 0 stores Low, which shows as radio index 1. Clicking the option that is already
// selected writes nothing, and clicking index 2 writes exactly one property. The test expects that
// property to hold 80.
TEST_F (EnhanceEditTest, RumbleReductionShowsTheStoredOptionAndWritesOnlyANewChoice)
{
    auto preset = presetModel (PreampRole::guest, 0);
    ASSERT_EQ (preset.getRumbleReduction().getOption(), kalmora::enhance::RumbleReduction::Low);

    PresetTreeWrites writes (model);
    kalmora::RumbleReductionControls controls (preset);
    auto& group = controls.getRadioGroup();
    EXPECT_EQ (group.getSelectedIndex(), 1);
    EXPECT_EQ (writes.count(), 0) << "opening: " << writes.describe();

    group.getButton (1)->getInnerButton().triggerClick();
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (writes.count(), 0) << "the selected option: " << writes.describe();

    group.getButton (2)->getInnerButton().triggerClick();
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (writes.count(), 1) << writes.describe();
    EXPECT_FLOAT_EQ (static_cast<float> (model.findEnhancePresetTree (
                         PreampRole::guest, 0)[kalmora::enhancePresetTreeConstant::rumbleReduction]),
                     80.0f);

    // reset restores the built-in option, and the radio group follows it back to index 1 without a
    // click.
    preset.reset();
    EXPECT_EQ (group.getSelectedIndex(), 1) << "a restore moves the choice back";
}

// Both controls are built while both indices are 0. Setting only the host index to 2 must move the
// host dropdown to "Warm" and leave the guest dropdown on "Radio".
TEST_F (EnhanceEditTest, TheDropdownsTickFollowsThePresetChosenElsewhereSoPickingTheOldOneIsHeard)
{
    // A page is built before the device's state reaches the model: the Host then turns out to run Warm.
    kalmora::EnhancePresetControls host (model, PreampRole::host);
    kalmora::EnhancePresetControls guest (model, PreampRole::guest);
    model.setEnhancePresetIndex (PreampRole::host, 2);

    auto& dropdown = host.getDropdown();
    EXPECT_EQ (dropdown.getSelectedItemIndex(), 2);
    EXPECT_EQ (dropdown.getFace().getText(), "Warm");
    EXPECT_EQ (guest.getDropdown().getSelectedItemIndex(), 0) << "the other role";
    EXPECT_EQ (guest.getDropdown().getFace().getText(), "Radio");

    // With enhance turned off, choosing a preset writes the index and turns enhance on for the
    // host only. The guest's index and enhance flag stay as they were.
    model.setPreampEnhanced (PreampRole::host, false);
    dropdown.getBox().setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (model.getEnhancePresetIndex (PreampRole::host), 0);
    EXPECT_TRUE (model.isPreampEnhanced (PreampRole::host)) << "choosing a preset turns enhance on";
    EXPECT_EQ (model.getEnhancePresetIndex (PreampRole::guest), 0);
    EXPECT_FALSE (model.isPreampEnhanced (PreampRole::guest));
}

TEST_F (EnhanceEditTest, TheDropdownListsTheBuiltInPresetsAndShowsNothingForAnIndexOutsideThem)
{
    kalmora::EnhancePresetsDropdown dropdown;
    const auto& box = dropdown.getBox();
    ASSERT_EQ (box.getNumItems(), 4);
    const juce::StringArray names { "Radio", "Clean", "Warm", "Bright" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (box.getItemText (i), names[i]);
        // Item ids run from 1 upward because a JUCE ComboBox does not accept 0 as an item id.
        EXPECT_EQ (box.getItemId (i), i + 1);
    }

    dropdown.showPreset (3);
    EXPECT_EQ (dropdown.getSelectedItemIndex(), 3);
    // Index 7 lies outside the four presets, so the dropdown clears its selection and returns -1.
    // getPresetName returns an empty string for indices outside 0–3.
    dropdown.showPreset (7);
    EXPECT_EQ (dropdown.getSelectedItemIndex(), -1);
    EXPECT_TRUE (kalmora::getPresetName (7).isEmpty());
    EXPECT_TRUE (kalmora::getPresetName (-1).isEmpty());
}

// The body builds a new slider group only when its own role's preset index changes, and it lays
// the new group out at once. Guest preset 3 stores +3 dB on mid. If the chosen preset has no tree,
// the current group stays in place.
TEST_F (EnhanceEditTest, TheBodyRebuildsItsSlidersForANewPresetAndKeepsThemForAnIndexWithoutOne)
{
    kalmora::AdvancedPreampControls view (model, PreampRole::guest);
    auto& body = view.getBody();
    view.setBounds (0, 0, 405, 310);
    const auto* first = body.getSliderGroup();
    ASSERT_NE (first, nullptr);

    model.setEnhancePresetIndex (PreampRole::host, 3);
    EXPECT_EQ (body.getSliderGroup(), first) << "the other role";

    model.setEnhancePresetIndex (PreampRole::guest, 3);
    ASSERT_NE (body.getSliderGroup(), first);
    EXPECT_FALSE (body.getSliderGroup()->getBounds().isEmpty()) << "laid out at once";
    EXPECT_NEAR (body.getSliderGroup()->getEqStrip (EqBand::mid).getSlider().getValue(), 3.0, 1.0e-9);

    auto missing = model.findEnhancePresetTree (PreampRole::guest, 1);
    missing.getParent().removeChild (missing, nullptr);
    const auto* kept = body.getSliderGroup();
    model.setEnhancePresetIndex (PreampRole::guest, 1);
    EXPECT_EQ (body.getSliderGroup(), kept);
}

// The header's enhance button follows the model only for its own role. A click writes the flag
// back once messages are pumped.
TEST_F (EnhanceEditTest, TheHeaderTogglesEnhanceAndFollowsItWithoutWritingBack)
{
    kalmora::AdvancedPreampControls view (model, PreampRole::guest);
    auto& enhance = view.getHeader().getEnhanceButton();
    EXPECT_EQ (view.getHeader().getTitle().getText(), "Guest");

    model.setPreampEnhanced (PreampRole::guest, true);
    EXPECT_TRUE (enhance.getToggleState());
    model.setPreampEnhanced (PreampRole::host, false);
    EXPECT_TRUE (enhance.getToggleState()) << "the other role";

    enhance.getInnerButton().triggerClick();
    ASSERT_TRUE (drainMessages());
    EXPECT_FALSE (model.isPreampEnhanced (PreampRole::guest));
}

} // namespace
