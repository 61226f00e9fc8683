/*
 * Checks EnhancePresetModel, a view over one "EnhancePreset" value-tree child whose index picks a
 * built-in preset. On construction, the view fills any missing property from that preset. It then
 * reads and writes compression, the three EQ band levels and rumble reduction, tells only its own
 * listeners of each change, compares itself with the preset's defaults, and copies its properties
 * to and from streams. PresetTree builds the preamp-and-preset pair each test needs. Recorder
 * writes every callback into a log shared by several recorders, so one log shows which views heard
 * a change and in what order.
 */
#include <enhance/EnhancePresetModel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using kalmora::EnhancePresetModel;
using kalmora::enhance::CompressionAmount;
using kalmora::enhance::EqBand;
using kalmora::enhance::RumbleReduction;
namespace ids = kalmora::enhancePresetTreeConstant;

// Turns decibels into linear gain as 10^(dB/20), so 0 dB gives 1.0 and -6 dB about 0.501; the
// tests compare levels made this way with what the model stores.
utils::Level levelOf (double decibels)
{
    return utils::Level (static_cast<float> (std::pow (10.0, decibels / 20.0)));
}

// value() makes a percent that create rejects end the test with an exception instead of passing an
// empty result on.
CompressionAmount compressionAmount (float percent)
{
    return CompressionAmount::create (percent).value();
}

/** Writes each callback as one text, tagged with the recorder's name. */
class Recorder : public EnhancePresetModel::Listener
{
public:
    // The log is held by reference, so it must outlive every recorder writing to it; several
    // recorders share one log so a test sees all views' callbacks in one sequence.
    Recorder (std::vector<std::string>& sharedLog, std::string recorderName)
        : log (sharedLog)
        , name (std::move (recorderName))
    {
    }

    void compressionAmountChanged (const EnhancePresetModel&) override { log.push_back (name + ":compression"); }

    void eqBandLevelChanged (const EnhancePresetModel&, EqBand band) override
    {
        // The band's number is its enum value, which the tests read as bass 0, mid 1, treble 2.
        log.push_back (name + ":band" + std::to_string (static_cast<int> (band)));
    }

    void rumbleReductionChanged (const EnhancePresetModel&) override { log.push_back (name + ":rumble"); }

private:
    std::vector<std::string>& log;
    std::string name;
};

/** A preamp subtree holding one fresh "EnhancePreset" child that carries only its index. */
struct PresetTree
{
    // The preamp index defaults to 1, which the role test shows gives the guest role; the preset
    // is appended under the preamp so the model can read its parent's index.
    explicit PresetTree (int presetIndex, int preampIndex = 1)
    {
        preamp.setProperty (kalmora::multiTreeConstant::index, preampIndex, nullptr);
        preset.setProperty (kalmora::multiTreeConstant::index, presetIndex, nullptr);
        preamp.appendChild (preset, nullptr);
    }

    juce::ValueTree preamp { "Preamp" };
    juce::ValueTree preset { ids::enhancePresetTreeType };
};

// Preset 2 is "Warm": compression 75, bass and treble -1 dB, mid 2.5 dB, rumble 80, which reads as
// High.
TEST (EnhancePresetModel, AFreshSubtreeIsFilledFromItsBuiltInPreset)
{
    PresetTree tree (2);
    const EnhancePresetModel model (tree.preset);

    // Properties are stored as doubles, so gains go through double to float before they are
    // compared with Level::toGain.
    EXPECT_EQ (static_cast<double> (tree.preset[ids::compression]), 75.0);
    EXPECT_EQ (static_cast<float> (static_cast<double> (tree.preset[ids::bassEqBandLevel])), levelOf (-1.0).toGain());
    EXPECT_EQ (static_cast<float> (static_cast<double> (tree.preset[ids::midEqBandLevel])), levelOf (2.5).toGain());
    EXPECT_EQ (static_cast<float> (static_cast<double> (tree.preset[ids::trebleEqBandLevel])), levelOf (-1.0).toGain());
    EXPECT_EQ (static_cast<double> (tree.preset[ids::rumbleReduction]), 80.0);
    EXPECT_TRUE (model.hasDefaultSettings());

    EXPECT_EQ (model.getIndex(), 2);
    EXPECT_EQ (model.getName(), "Warm");
    EXPECT_EQ (model.getPreampRole(), kalmora::PreampRole::guest);
    EXPECT_EQ (model.getCompressionAmount(), compressionAmount (75.0f));
    EXPECT_EQ (model.getEqBandLevel (EqBand::mid), levelOf (2.5));
    EXPECT_EQ (model.getRumbleReduction(), RumbleReduction (RumbleReduction::High));

    // Stored values are kept: only missing properties are filled.
    tree.preset.setProperty (ids::compression, 20.0, nullptr);
    // With compression at 20 and rumble gone, a new view fills only the rumble property and leaves
    // the 20.
    tree.preset.removeProperty (ids::rumbleReduction, nullptr);
    const EnhancePresetModel second (tree.preset);
    EXPECT_EQ (second.getCompressionAmount(), compressionAmount (20.0f));
    EXPECT_EQ (static_cast<double> (tree.preset[ids::rumbleReduction]), 80.0);
}

// A missing band level reads as gain 1.0 (0 dB); a second view's filling then writes preset 0's
// mid of -1.5 dB into the shared tree. The first view hears that as a change, and the second view
// has no listener to report it.
TEST (EnhancePresetModel, FillingIsHeardByOtherViewsOnly)
{
    PresetTree tree (0);
    const EnhancePresetModel first (tree.preset);
    std::vector<std::string> log;
    Recorder recorder (log, "first");
    first.addListener (&recorder);

    // Removing a property is a change like any other.
    tree.preset.removeProperty (ids::midEqBandLevel, nullptr);
    EXPECT_EQ (log, (std::vector<std::string> { "first:band1" }));
    EXPECT_EQ (first.getEqBandLevel (EqBand::mid), utils::Level (1.0f));

    log.clear();
    const EnhancePresetModel second (tree.preset);
    EXPECT_EQ (log, (std::vector<std::string> { "first:band1" }));
    EXPECT_EQ (first.getEqBandLevel (EqBand::mid), levelOf (-1.5));
}

TEST (EnhancePresetModel, CopiesShareTheTreeButEachCallsOnlyItsOwnListeners)
{
    PresetTree tree (1);
    const EnhancePresetModel original (tree.preset);
    std::vector<std::string> log;
    Recorder older (log, "older");
    Recorder newer (log, "newer");
    // Adding older twice still yields one "older" entry per change, so a repeated add does not
    // double the callbacks.
    original.addListener (&older);
    original.addListener (&newer);
    original.addListener (&older);

    EnhancePresetModel copy (original);
    Recorder copied (log, "copy");
    copy.addListener (&copied);

    copy.setEqBandLevel (EqBand::mid, levelOf (4.0));
    EXPECT_EQ (original.getEqBandLevel (EqBand::mid), levelOf (4.0));
    // Sorting drops the order across views, which this part does not check; only who heard the
    // change matters here.
    std::sort (log.begin(), log.end());
    EXPECT_EQ (log, (std::vector<std::string> { "copy:band1", "newer:band1", "older:band1" }));

    // Most recent first, within one view's own listeners.
    log.clear();
    // copied was never on the original, so this removal does nothing; only the removal from copy
    // stops its callbacks.
    original.removeListener (&copied);
    copy.removeListener (&copied);
    copy.setCompressionAmount (compressionAmount (10.0f));
    EXPECT_EQ (log, (std::vector<std::string> { "newer:compression", "older:compression" }));

    // Setting the values they already hold produces no callbacks: only a real change is announced.
    log.clear();
    copy.setEqBandLevel (EqBand::mid, levelOf (4.0));
    copy.setCompressionAmount (compressionAmount (10.0f));
    EXPECT_TRUE (log.empty());

    // A moved view is a new view over the same tree, without the source's listeners.
    EnhancePresetModel moved (std::move (copy));
    Recorder movedRecorder (log, "moved");
    moved.addListener (&movedRecorder);
    // A change made straight on the tree reaches the listeners of every view over it: here moved,
    // and the original's newer and older.
    tree.preset.setProperty (ids::rumbleReduction, 60.0, nullptr);
    std::sort (log.begin(), log.end());
    EXPECT_EQ (log, (std::vector<std::string> { "moved:rumble", "newer:rumble", "older:rumble" }));
    // Stored 60 reads as Low, where 80 read as High and 70 reads as None in the range test.
    EXPECT_EQ (moved.getRumbleReduction(), RumbleReduction (RumbleReduction::Low));
}

// The defaults allow a small tolerance: compression off by 0.05 still counts, off by 0.2 does not,
// and a band 0.01 dB off does not. Rumble set away and back counts again, so the check compares
// values rather than tracking edits.
TEST (EnhancePresetModel, WhatCountsAsTheDefaultSettings)
{
    struct Case
    {
        const char* what;
        std::function<void (EnhancePresetModel&)> edit;
        bool isDefault;
    };

    const Case cases[] {
        { "untouched", [] (EnhancePresetModel&) {}, true },
        { "compression 75.05", [] (EnhancePresetModel& m) { m.setCompressionAmount (compressionAmount (75.05f)); },
          true },
        { "compression 75.2", [] (EnhancePresetModel& m) { m.setCompressionAmount (compressionAmount (75.2f)); },
          false },
        { "bass 0.01 dB off", [] (EnhancePresetModel& m) { m.setEqBandLevel (EqBand::bass, levelOf (-0.99)); }, false },
        { "treble 0.01 dB off", [] (EnhancePresetModel& m) { m.setEqBandLevel (EqBand::treble, levelOf (-1.01)); },
          false },
        { "rumble low", [] (EnhancePresetModel& m) { m.setRumbleReduction (RumbleReduction::Low); }, false },
        { "rumble none", [] (EnhancePresetModel& m) { m.setRumbleReduction (RumbleReduction::None); }, false },
        { "rumble low, then high again",
          [] (EnhancePresetModel& m)
          {
              m.setRumbleReduction (RumbleReduction::Low);
              m.setRumbleReduction (RumbleReduction::High);
          },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PresetTree tree (2);
        EnhancePresetModel model (tree.preset);
        c.edit (model);
        EXPECT_EQ (model.hasDefaultSettings(), c.isDefault);
    }
}

// Preset 0's defaults include treble 1.5 dB and rumble Low. Reset announces compression, treble
// and rumble, but not bass or mid, which were never changed.
TEST (EnhancePresetModel, ResetWritesTheDefaultsBackAndAnnouncesOnlyWhatChanged)
{
    PresetTree tree (0);
    EnhancePresetModel model (tree.preset);
    model.setCompressionAmount (compressionAmount (30.0f));
    model.setEqBandLevel (EqBand::treble, levelOf (-6.0));
    model.setRumbleReduction (RumbleReduction::None);
    ASSERT_FALSE (model.hasDefaultSettings());

    std::vector<std::string> log;
    Recorder recorder (log, "r");
    model.addListener (&recorder);
    model.reset();

    EXPECT_TRUE (model.hasDefaultSettings());
    EXPECT_EQ (log, (std::vector<std::string> { "r:compression", "r:band2", "r:rumble" }));
    EXPECT_EQ (model.getRumbleReduction(), RumbleReduction (RumbleReduction::Low));
    EXPECT_EQ (model.getEqBandLevel (EqBand::treble), levelOf (1.5));
}

// EqBand value 3 lies past treble. Reading it gives gain 0, writing it changes nothing and calls
// no one, and asking for its default throws.
TEST (EnhancePresetModel, BandValuesOutsideTheThreeBands)
{
    PresetTree tree (3);
    EnhancePresetModel model (tree.preset);
    std::vector<std::string> log;
    Recorder recorder (log, "r");
    model.addListener (&recorder);
    // A deep copy, so later edits to the tree cannot also change the snapshot it is compared with.
    const auto before = tree.preset.createCopy();

    EXPECT_EQ (model.getEqBandLevel (static_cast<EqBand> (3)), utils::Level (0.0f));
    model.setEqBandLevel (static_cast<EqBand> (3), levelOf (6.0));
    EXPECT_TRUE (tree.preset.isEquivalentTo (before));
    EXPECT_TRUE (log.empty());
    EXPECT_THROW (model.getDefaultEqBandLevel (static_cast<EqBand> (3)), std::out_of_range);
    EXPECT_EQ (EnhancePresetModel::getEqBands(), (std::array<EqBand, 3> { EqBand::bass, EqBand::mid, EqBand::treble }));
}

// Compression above 100 or below 0 reads as 0, and a rumble value that names no level (70) reads
// as None.
TEST (EnhancePresetModel, StoredValuesOutOfRangeReadAsTheDefaultsOfTheTree)
{
    PresetTree tree (1);
    const EnhancePresetModel model (tree.preset);

    tree.preset.setProperty (ids::compression, 120.0, nullptr);
    EXPECT_EQ (model.getCompressionAmount(), compressionAmount (0.0f));
    tree.preset.setProperty (ids::compression, -5.0, nullptr);
    EXPECT_EQ (model.getCompressionAmount(), compressionAmount (0.0f));
    tree.preset.setProperty (ids::rumbleReduction, 70.0, nullptr);
    EXPECT_EQ (model.getRumbleReduction(), RumbleReduction (RumbleReduction::None));
}

// Index 3 is the highest one used elsewhere; index 4, a negative index or none at all makes the
// constructor throw, because no built-in preset is found.
TEST (EnhancePresetModel, ASubtreeWhoseIndexNamesNoPresetCannotBeViewed)
{
    for (const auto& index : { juce::var (4), juce::var (-1), juce::var() })
    {
        SCOPED_TRACE (index.toString());
        juce::ValueTree preset (ids::enhancePresetTreeType);
        if (! index.isVoid())
            preset.setProperty (kalmora::multiTreeConstant::index, index, nullptr);

        EXPECT_THROW (EnhancePresetModel { preset }, std::bad_optional_access);
    }
}

// Of these parent indices only 1 gives guest; 0, 6 and a missing index all give host.
TEST (EnhancePresetModel, ThePreampRoleComesFromTheParentsIndex)
{
    struct Case
    {
        juce::var parentIndex;
        kalmora::PreampRole role;
    };

    const Case cases[] { { 0, kalmora::PreampRole::host },
                         { 1, kalmora::PreampRole::guest },
                         { 6, kalmora::PreampRole::host },
                         { juce::var(), kalmora::PreampRole::host } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parentIndex.toString());
        PresetTree tree (0);
        tree.preamp.setProperty (kalmora::multiTreeConstant::index, c.parentIndex, nullptr);
        EXPECT_EQ (EnhancePresetModel (tree.preset).getPreampRole(), c.role);
    }
}

// Source and target both use preset 3, but the target sits under preamp 0. The source lacks
// rumble, so reading the stream must remove rumble from the target rather than keep its filled
// value.
TEST (EnhancePresetModel, ReadingAStreamTakesItsPropertiesAndRemovesTheOthers)
{
    PresetTree source (3);
    EnhancePresetModel written (source.preset);
    written.setCompressionAmount (compressionAmount (12.0f));
    written.setEqBandLevel (EqBand::bass, levelOf (-3.0));
    source.preset.removeProperty (ids::rumbleReduction, nullptr);
    juce::MemoryOutputStream output;
    written.writeTo (output);

    PresetTree target (3, 0);
    EnhancePresetModel model (target.preset);
    std::vector<std::string> log;
    Recorder recorder (log, "r");
    model.addListener (&recorder);
    // false means the input reads output's buffer without copying it, so output must stay alive
    // while readFrom runs.
    juce::MemoryInputStream input (output.getData(), output.getDataSize(), false);
    model.readFrom (input);

    EXPECT_EQ (model.getCompressionAmount(), compressionAmount (12.0f));
    EXPECT_EQ (model.getEqBandLevel (EqBand::bass), levelOf (-3.0));
    EXPECT_FALSE (target.preset.hasProperty (ids::rumbleReduction));
    EXPECT_EQ (model.getRumbleReduction(), RumbleReduction (RumbleReduction::None));
    std::sort (log.begin(), log.end());
    // Mid and treble already match preset 3's defaults in the target, so only bass, compression
    // and the removed rumble are announced.
    EXPECT_EQ (log, (std::vector<std::string> { "r:band0", "r:compression", "r:rumble" }));
    EXPECT_TRUE (target.preset.isEquivalentTo (source.preset));
}

TEST (EnhancePresetComparisons, AgainstABuiltInPreset)
{
    const auto radio = kalmora::enhance::buildRadioPreset();
    EXPECT_TRUE (kalmora::compare (radio, compressionAmount (74.95f)));
    EXPECT_FALSE (kalmora::compare (radio, compressionAmount (74.8f)));
    EXPECT_TRUE (kalmora::compare (radio, EqBand::treble, levelOf (1.5)));
    EXPECT_FALSE (kalmora::compare (radio, EqBand::treble, levelOf (1.51)));
    EXPECT_THROW (kalmora::compare (radio, static_cast<EqBand> (3), utils::Level (1.0f)), std::out_of_range);
    EXPECT_TRUE (kalmora::compare (radio, RumbleReduction (RumbleReduction::Low)));
    EXPECT_FALSE (kalmora::compare (radio, RumbleReduction (RumbleReduction::High)));

    // A band that has no gain compares as silence.
    auto withHighPass = radio;
    withHighPass.bands[0] = ada::filters::HighPass {};
    EXPECT_TRUE (kalmora::compare (withHighPass, EqBand::bass, utils::Level (0.0f)));
    // Gain 1.0 fails, so a band without gain is not taken as unity gain.
    EXPECT_FALSE (kalmora::compare (withHighPass, EqBand::bass, utils::Level (1.0f)));
}

} // namespace
