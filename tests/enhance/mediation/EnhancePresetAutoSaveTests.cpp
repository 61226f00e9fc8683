// The preset files: which files a device uses, what a change writes, and that no unusable file can
// damage a preset or be damaged itself.
#include <enhance/mediation/EnhancePresetAutoSave.h>
#include <enhance/mediation/EnhancePresetFile.h>

#include "BandLevels.h"

#include <testsupport/HostileFiles.h>
#include <testsupport/LogCapture.h>
#include <testsupport/RecordingModelListener.h>

#include <ada/KalmoraProducts.h>
#include <trelvane/SettingsDirectory.h>
#include <utils/Decibels.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using kalmora::EnhancePresetModel;
using kalmora::Model;
using kalmora::PreampRole;
using kalmora::enhance::EnhancePresetAutoSave;
using kalmora::enhance::EqBand;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

kalmora::enhance::CompressionAmount compressionAmount (float percent)
{
    return kalmora::enhance::CompressionAmount::create (percent).value();
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

juce::MemoryBlock bytesOf (const std::vector<std::uint8_t>& bytes)
{
    return { bytes.data(), bytes.size() };
}

// Compared as plain vectors: JUCE's own comparison hands memcmp a null pointer for empty blocks.
using Bytes = std::vector<std::uint8_t>;

Bytes bytesIn (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

Bytes contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return bytesIn (block);
}

/** A later start over the same settings folder: a fresh model whose autosave reads the files once a
    Kalmora Two is known. */
struct NextRun
{
    NextRun()
    {
        model.addDevice ({});
        autoSave.emplace (model);
        model.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId));
    }

    Model model;
    std::optional<EnhancePresetAutoSave> autoSave;
};

/** A device added to a fresh model, its files in the settings folder, and the autosave listening. */
class EnhancePresetFiles : public testing::Test
{
protected:
    EnhancePresetFiles()
    {
        removeFiles();
        model.addDevice ({});
    }

    ~EnhancePresetFiles() override { removeFiles(); }

    void removeFiles()
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            file.deleteFile();
    }

    /** What the device offers becomes known: the autosave loads. */
    void knowDevice (std::uint32_t productId = ada::kalmoraTwoProductId)
    {
        model.setDeviceSpecification (testsupport::specificationFor (productId));
    }

    // Not replaceWithData: it deletes the file for no bytes.
    void writeFile (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        if (bytes.getSize() > 0)
        {
            ASSERT_TRUE (stream.write (bytes.getData(), bytes.getSize()));
        }
    }

    std::vector<juce::String> fileNames() const
    {
        std::vector<juce::String> names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            names.push_back (file.getFileName());
        std::sort (names.begin(), names.end());
        return names;
    }

    juce::ValueTree hostWarmTree() const { return model.findEnhancePresetTree (PreampRole::host, 2); }

    juce::File folder = trelvane::getUserSettingsDirectory().getChildFile ("Enhance");
    Model model;
    EnhancePresetAutoSave autoSave { model };
};

TEST_F (EnhancePresetFiles, EachPreampAndPresetOfTheDeviceHasItsFileAndLoadingWritesNone)
{
    knowDevice (ada::kalmoraOneProductId);

    std::vector<juce::String> names;
    for (const auto& presetModel : kalmora::enhance::collectPresetModels (model))
        names.push_back (autoSave.getFile (presetModel).getFileName());

    EXPECT_THAT (names, ElementsAre ("HostRadio_V1.enhance", "HostClean_V1.enhance", "HostWarm_V1.enhance",
                                     "HostBright_V1.enhance"));
    EXPECT_THAT (fileNames(), IsEmpty());
    EXPECT_TRUE (model.getEnhancePresetModel (PreampRole::host, 0)->hasDefaultSettings());
}

TEST_F (EnhancePresetFiles, AFileWithoutCompressionLeavesNoCompression)
{
    juce::ValueTree stored (kalmora::enhancePresetTreeConstant::enhancePresetTreeType);
    stored.setProperty (kalmora::multiTreeConstant::index, 1, nullptr);
    // A linear gain within the equaliser's range (-2.5 dB): any other would refuse the whole file.
    stored.setProperty (kalmora::enhancePresetTreeConstant::bassEqBandLevel, 0.75, nullptr);
    knowDevice();
    const auto clean = *model.getEnhancePresetModel (PreampRole::host, 1);
    writeFile ("HostClean_V1.enhance", bytesOf (stored));

    // Loaded anew into the trees that a view already shows.
    autoSave.modelDeviceSpecificationChanged();

    EXPECT_FALSE (model.findEnhancePresetTree (PreampRole::host, 1)
                      .hasProperty (kalmora::enhancePresetTreeConstant::compression));
    EXPECT_EQ (clean.getCompressionAmount().getPercent(), 0.0f);
}

TEST_F (EnhancePresetFiles, AChangeRewritesOnlyItsPresetsFileWithTheWholeTree)
{
    knowDevice();

    model.getEnhancePresetModel (PreampRole::host, 2)
        ->setEqBandLevel (EqBand::treble, utils::Level (utils::decibelsToGain (4.0)));

    ASSERT_THAT (fileNames(), ElementsAre ("HostWarm_V1.enhance"));
    const auto file = folder.getChildFile ("HostWarm_V1.enhance");
    EXPECT_EQ (contentOf (file), bytesIn (bytesOf (hostWarmTree())));
}

TEST_F (EnhancePresetFiles, ASavedPresetComesBackByteForByte)
{
    knowDevice();
    auto warm = *model.getEnhancePresetModel (PreampRole::host, 2);
    warm.setCompressionAmount (compressionAmount (33.0f));
    warm.setEqBandLevel (EqBand::mid, utils::Level (utils::decibelsToGain (-5.5)));
    warm.setRumbleReduction (kalmora::enhance::RumbleReduction::None);
    const auto saved = contentOf (folder.getChildFile ("HostWarm_V1.enhance"));

    NextRun next;
    auto& nextRun = next.model;

    EXPECT_EQ (bytesIn (bytesOf (nextRun.findEnhancePresetTree (PreampRole::host, 2))), saved);
    EXPECT_EQ (contentOf (folder.getChildFile ("HostWarm_V1.enhance")), saved) << "loading wrote the file";
    EXPECT_EQ (nextRun.getEnhancePresetModel (PreampRole::host, 2)->getCompressionAmount().getPercent(), 33.0f);
}

// A save that stops half way must leave the previous file whole: the new bytes go to another file that
// then takes the name, so a second name of the old file still shows the old bytes.
TEST_F (EnhancePresetFiles, ASaveReplacesTheFileInsteadOfWritingIntoIt)
{
    knowDevice();
    auto warm = *model.getEnhancePresetModel (PreampRole::host, 2);
    warm.setEqBandLevel (EqBand::bass, utils::Level (utils::decibelsToGain (-6.0)));
    const auto file = folder.getChildFile ("HostWarm_V1.enhance");
    const auto before = contentOf (file);
    const auto secondName = folder.getChildFile ("previous");
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), secondName.getFullPathName().toRawUTF8()), 0);

    warm.setEqBandLevel (EqBand::bass, utils::Level (utils::decibelsToGain (2.0)));

    EXPECT_EQ (contentOf (file), bytesIn (bytesOf (hostWarmTree())));
    EXPECT_EQ (contentOf (secondName), before);
}

//==============================================================================
// Files the autosave must not apply: each leaves the preset as it was and the file as it is, and says
// which file it ignored.
struct UnusableFile
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& goodHostWarm)> bytes;
};

std::vector<std::uint8_t> typeThenCount (std::uint32_t count)
{
    std::vector<std::uint8_t> bytes;
    for (const auto c : std::string ("EnhancePreset"))
        bytes.push_back (static_cast<std::uint8_t> (c));
    bytes.push_back (0);
    bytes.push_back (4);
    for (int k = 0; k < 4; ++k)
        bytes.push_back (static_cast<std::uint8_t> (count >> (8 * k)));
    return bytes;
}

/** The file with one more property, named by the given bytes and holding 1.0, after its last one. */
juce::MemoryBlock withExtraProperty (const juce::MemoryBlock& good, const char* name)
{
    // The property count follows the type and its size byte; the child count ends the file.
    const auto countAt = std::string ("EnhancePreset").size() + 1 + 1;
    juce::MemoryBlock block (good.getData(), good.getSize() - 1);
    block[countAt] = static_cast<char> (block[countAt] + 1);
    block.append (name, std::strlen (name) + 1);
    const std::uint8_t value[] = { 1, 9, 4, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0 };
    block.append (value, sizeof (value));
    return block;
}

/** The good file with one property set to a value no preset holds. */
std::function<juce::MemoryBlock (const juce::MemoryBlock&)> withProperty (const char* name, juce::var value)
{
    return [name, value] (const juce::MemoryBlock& good)
    {
        auto tree = juce::ValueTree::readFromData (good.getData(), good.getSize());
        tree.setProperty (name, value, nullptr);
        return bytesOf (tree);
    };
}

const std::vector<UnusableFile>& unusableFiles()
{
    using Block = juce::MemoryBlock;
    static const std::vector<UnusableFile> files {
        { "empty", [] (const Block&) { return Block(); } },
        { "not a tree",
          [] (const Block&) {
              return bytesOf (std::vector<std::uint8_t> { 0xde, 0xad, 0xbe, 0xef, 0x07 });
          } },
        { "truncated",
          [] (const Block& good)
          {
              Block block (good);
              block.setSize (good.getSize() - 3);
              return block;
          } },
        { "bytes after the tree",
          [] (const Block& good)
          {
              Block block (good);
              block.append ("x", 1);
              return block;
          } },
        { "another tree type",
          [] (const Block&) {
              return bytesOf (juce::ValueTree ("Preamp", { { kalmora::multiTreeConstant::index, 2 } }));
          } },
        { "another preset's index",
          [] (const Block& good)
          {
              auto tree = juce::ValueTree::readFromData (good.getData(), good.getSize());
              tree.setProperty (kalmora::multiTreeConstant::index, 3, nullptr);
              return bytesOf (tree);
          } },
        { "no index",
          [] (const Block& good)
          {
              auto tree = juce::ValueTree::readFromData (good.getData(), good.getSize());
              tree.removeProperty (kalmora::multiTreeConstant::index, nullptr);
              return bytesOf (tree);
          } },
        { "a child",
          [] (const Block& good)
          {
              auto tree = juce::ValueTree::readFromData (good.getData(), good.getSize());
              tree.appendChild (juce::ValueTree ("Extra"), nullptr);
              return bytesOf (tree);
          } },
        { "a value larger than the file",
          [] (const Block& good)
          {
              // The first property's value size byte: after the type, the count and "index".
              Block block (good);
              const auto at = std::string ("EnhancePreset").size() + 1 + 2 + std::string ("index").size() + 1;
              block[at] = 1;
              block[at + 1] = 0x7f;
              return block;
          } },
        // JUCE would write such names back without their terminator, and refuse its own file next time.
        { "a property name that is not text", [] (const Block& good) { return withExtraProperty (good, "\xf0"); } },
        { "a property name in an overlong form",
          [] (const Block& good) { return withExtraProperty (good, "a\xc1\x9e"); } },
        { "compression as text", withProperty ("compression", "75") },
        { "compression above 100", withProperty ("compression", 150.0) },
        { "a band level that is not finite", withProperty ("midEqBandLevel", std::numeric_limits<double>::infinity()) },
        { "a negative band level", withProperty ("bassEqBandLevel", -1.0) },
        { "a band level that is not a number",
          withProperty ("trebleEqBandLevel", std::numeric_limits<double>::quiet_NaN()) },
        { "a rumble reduction that is no option", withProperty ("rumbleReduction", 70.0) },
        { "a rumble reduction that is true", withProperty ("rumbleReduction", true) },
        // JUCE's reader would go round its loop that many times.
        { "19 bytes claiming 2^31 - 1 properties",
          [] (const Block&) { return bytesOf (typeThenCount (0x7fffffffu)); } },
    };
    return files;
}

TEST_F (EnhancePresetFiles, AnUnusableFileIsIgnoredAndKept)
{
    knowDevice();
    auto warm = *model.getEnhancePresetModel (PreampRole::host, 2);
    warm.setEqBandLevel (EqBand::bass, utils::Level (utils::decibelsToGain (-6.0)));
    const auto saved = contentOf (folder.getChildFile ("HostWarm_V1.enhance"));
    ASSERT_EQ (saved, bytesIn (bytesOf (hostWarmTree())));
    const juce::MemoryBlock good (saved.data(), saved.size());

    for (const auto& unusable : unusableFiles())
    {
        SCOPED_TRACE (unusable.name);
        const auto bytes = unusable.bytes (good);
        writeFile ("HostWarm_V1.enhance", bytes);
        testsupport::LogCapture log;

        NextRun next;
        auto& nextRun = next.model;

        const auto preset = nextRun.getEnhancePresetModel (PreampRole::host, 2);
        EXPECT_TRUE (preset.has_value()) << "the subtree lost its index";
        EXPECT_TRUE (preset.has_value() && preset->hasDefaultSettings());
        EXPECT_EQ (contentOf (folder.getChildFile ("HostWarm_V1.enhance")), bytesIn (bytes));
        EXPECT_THAT (log.linesContaining ("HostWarm_V1.enhance"), SizeIs (1));
    }
}

// Whatever a crash, a full disk or a mistake left as a preset file, loading neither hangs nor changes the
// preset, and the next save keeps the old file aside before writing a good one.
TEST_F (EnhancePresetFiles, AHostileFileIsKeptAsideByTheNextSave)
{
    knowDevice();
    auto warm = *model.getEnhancePresetModel (PreampRole::host, 2);
    warm.setEqBandLevel (EqBand::bass, utils::Level (utils::decibelsToGain (-6.0)));
    const auto file = folder.getChildFile ("HostWarm_V1.enhance");
    const auto good = contentOf (file);
    auto forms = testsupport::hostileFiles (juce::String::fromUTF8 (reinterpret_cast<const char*> (good.data()),
                                                                    static_cast<int> (good.size())),
                                            64 * 1024);
    forms.push_back ({ "a value no preset holds",
                       [&good] (const juce::File& f)
                       {
                           const auto bytes = withProperty ("compression", 150.0) (juce::MemoryBlock (good.data(), good.size()));
                           f.replaceWithData (bytes.getData(), bytes.getSize());
                       } });

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        testsupport::removeHostileFile (file);
        form.make (file);
        testsupport::LogCapture log;

        NextRun next;
        auto& nextRun = next.model;
        auto preset = *nextRun.getEnhancePresetModel (PreampRole::host, 2);
        EXPECT_TRUE (preset.hasDefaultSettings());
        EXPECT_TRUE (testsupport::somethingIsAt (file));

        preset.setEqBandLevel (EqBand::treble, utils::Level (utils::decibelsToGain (3.0)));

        EXPECT_EQ (contentOf (file), bytesIn (bytesOf (nextRun.findEnhancePresetTree (PreampRole::host, 2))));
        EXPECT_EQ (testsupport::somethingIsAt (file.getSiblingFile ("HostWarm_V1.enhance.unreadable")), form.keptAside);
        EXPECT_THAT (log.linesContaining ("Ignoring enhance preset file " + file.getFullPathName().toStdString()), SizeIs (1));
    }
    testsupport::removeHostileFile (file);
}

// Only a band level an equaliser control can make is read; any other is refused like any bad file: the
// preset keeps its built-in values, says which file it ignored, and the next save keeps the file aside.
TEST_F (EnhancePresetFiles, ABandLevelOutsideTheEqualisersRangeIsRefusedAndKeptAside)
{
    knowDevice();
    auto warm = *model.getEnhancePresetModel (PreampRole::host, 2);
    warm.setEqBandLevel (EqBand::bass, utils::Level (utils::decibelsToGain (-6.0)));
    const auto file = folder.getChildFile ("HostWarm_V1.enhance");
    const auto saved = contentOf (file);
    const juce::MemoryBlock good (saved.data(), saved.size());

    for (const auto& level : bandlevels::all())
    {
        SCOPED_TRACE (level.what);
        testsupport::removeHostileFile (file);
        writeFile ("HostWarm_V1.enhance", withProperty ("midEqBandLevel", level.gain) (good));
        testsupport::LogCapture log;

        NextRun next;
        auto& nextRun = next.model;
        auto preset = *nextRun.getEnhancePresetModel (PreampRole::host, 2);

        const auto ignored = log.linesContaining ("Ignoring enhance preset file " + file.getFullPathName().toStdString());
        if (level.inRange)
        {
            EXPECT_EQ (preset.getEqBandLevel (EqBand::mid).toGain(), static_cast<float> (level.gain));
            EXPECT_THAT (ignored, IsEmpty());
        }
        else
        {
            EXPECT_TRUE (preset.hasDefaultSettings());
            EXPECT_THAT (ignored, SizeIs (1));
        }

        preset.setEqBandLevel (EqBand::treble, utils::Level (utils::decibelsToGain (3.0)));

        EXPECT_EQ (testsupport::somethingIsAt (file.getSiblingFile ("HostWarm_V1.enhance.unreadable")), ! level.inRange);
    }
    testsupport::removeHostileFile (file);
}

TEST (EnhancePresetFileStructure, AHugeCountIsRefusedFromTheBytesAlone)
{
    const auto bytes = bytesOf (typeThenCount (0x7fffffffu));
    ASSERT_EQ (bytes.getSize(), 19u);

    const auto rejection = kalmora::enhance::checkTreeStructure (bytes);

    ASSERT_TRUE (rejection.has_value());
    EXPECT_EQ (*rejection, "it claims 2147483647 properties but ends after 0");
}

TEST (EnhancePresetFileStructure, EveryTreeAPresetHoldsPasses)
{
    juce::ValueTree tree ("EnhancePreset", { { "index", 1 },
                                             { "compression", 75.0 },
                                             { "flag", true },
                                             { "off", false },
                                             { "name", "text" },
                                             { "big", juce::int64 (1) << 40 },
                                             { "nothing", juce::var() } });

    EXPECT_EQ (kalmora::enhance::checkTreeStructure (bytesOf (tree)), std::nullopt);
}

} // namespace
