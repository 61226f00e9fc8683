/*
 * Tests how ThemeManager reads and writes the user's theme file and keeps the model's colour
 * scheme role in step with it. Each test starts with the user settings folder deleted and writes a
 * file only when a case needs one. It then constructs a Model and a ThemeManager over it:
 * construction loads a valid role into the model without touching the file, and each later change
 * of role writes the file. The hostile-file test feeds damaged files from the test support's
 * catalogue. It checks that startup leaves the model alone and logs once, and that the first write
 * moves the old file aside as theme.xml.unreadable wherever the catalogue says so.
 */
#include "widgets/LookAndFeel.h"
#include "base-components/ThemeManager.h"

#include <testsupport/HostileFiles.h>
#include <testsupport/LogCapture.h>
#include <testsupport/ui/FakeDarkModeSource.h>
#include <trelvane/SettingsDirectory.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

using kalmora::ColourScheme;

// HOME belongs to the whole run: every test starts without a settings folder.
class ThemeManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Deleting the whole folder, not just the file, lets tests check that the manager creates
        // the folder itself.
        trelvane::getUserSettingsDirectory().deleteRecursively();
        ASSERT_FALSE (trelvane::getUserSettingsDirectory().exists());
    }

    static void writeThemeFile (const juce::String& text)
    {
        const auto file = kalmora::getUserThemeSettingsFile();
        // The parent must be created first, since SetUp removed it.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // Writes 8-bit text with no Unicode header, and nullptr leaves line endings unconverted,
        // so the bytes on disk are exactly the given text, CRLFs included.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    // The raw bytes, so that a byte-order mark or UTF-16 would show.
    static std::string readThemeFile()
    {
        juce::MemoryBlock bytes;
        kalmora::getUserThemeSettingsFile().loadFileAsData (bytes);
        // A missing file leaves the block empty and reads as an empty string, the same as an empty
        // file.
        return bytes.isEmpty() ? std::string()
                               : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }
};

TEST_F (ThemeManagerTest, LoadsTheRoleAtStartWithoutWritingItBack)
{
    const struct
    {
        const char* what;
        std::optional<juce::String> file;
        ColourScheme::Role expected; // the model holds Light before the manager starts
    } cases[] {
        { "role 2",
          R"(<?xml version="1.0" encoding="UTF-8"?>)"
          "\r\n<Theme colourScheme=\"2\"/>\r\n",
          ColourScheme::Dark },
        { "role 0", "<Theme colourScheme=\"0\"/>", ColourScheme::System },
        { "any root name", "<Settings colourScheme=\"2\"/>", ColourScheme::Dark },
        // A value that names no role is refused like a broken file: the model keeps its own.
        { "a name, not a number", "<Theme colourScheme=\"Dark\"/>", ColourScheme::Light },
        { "no role", "<Theme/>", ColourScheme::Light },
        { "role above the three", "<Theme colourScheme=\"7\"/>", ColourScheme::Light },
        { "negative role", "<Theme colourScheme=\"-1\"/>", ColourScheme::Light },
        { "a fraction", "<Theme colourScheme=\"2.5\"/>", ColourScheme::Light },
        { "unknown attributes beside the role", "<Theme colourScheme=\"2\" accent=\"blue\"/>", ColourScheme::Dark },
        { "empty file", "", ColourScheme::Light },
        { "not XML", "colourScheme=2", ColourScheme::Light },
        { "missing file", std::nullopt, ColourScheme::Light },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from no settings folder, since the previous case may have left a file
        // behind.
        trelvane::getUserSettingsDirectory().deleteRecursively();
        if (c.file)
            writeThemeFile (*c.file);
        // Read before the manager exists, so the comparison below proves that loading neither
        // rewrote nor created the file.
        const auto before = readThemeFile();

        kalmora::Model model;
        // Light is set explicitly so that a refused file shows up as the model keeping Light,
        // which is distinct from System (0) and Dark (2).
        model.setColourScheme (ColourScheme::Light);
        const kalmora::ThemeManager manager { model };

        EXPECT_EQ (model.getColourScheme(), c.expected);
        EXPECT_EQ (readThemeFile(), before);
        // A missing file stays missing, because starting never writes.
        EXPECT_EQ (kalmora::getUserThemeSettingsFile().exists(), c.file.has_value());

        // The look and feel made afterwards starts with the loaded colours.
        testsupport::FakeDarkModeSource lightDesktop;
        const kalmora::LookAndFeel lookAndFeel { model, lightDesktop };
        // The look and feel is built after the manager, so it sees the loaded role; only Dark
        // expects the dark scheme, and System is expected to give the light one with this fake
        // desktop.
        EXPECT_EQ (lookAndFeel.getColourScheme(), c.expected == ColourScheme::Dark ? ColourScheme::buildDarkScheme()
                                                                                   : ColourScheme::buildLightScheme());
    }
}

TEST_F (ThemeManagerTest, WritesEachChangeOnceWithCrLfIntoAFolderItCreates)
{
    kalmora::Model model;
    const kalmora::ThemeManager manager { model };
    // Construction alone created nothing on disk.
    EXPECT_FALSE (trelvane::getUserSettingsDirectory().exists());

    // The first change, to Dark (written as 2), is what creates the folder and the file.
    model.setColourScheme (ColourScheme::Dark);

    const auto text = juce::String (readThemeFile());
    ASSERT_TRUE (text.startsWith ("<?xml")) << text; // no byte-order mark, not UTF-16
    EXPECT_TRUE (text.contains (R"(encoding="UTF-8")")) << text;
    EXPECT_TRUE (text.contains (R"(<Theme colourScheme="2"/>)")) << text;
    EXPECT_TRUE (text.endsWith ("\r\n")) << text;
    // Every line feed must follow a carriage return, so the whole file uses CRLF; the check after
    // the loop rules out a CR written twice before one LF.
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == '\n')
        {
            EXPECT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    EXPECT_FALSE (text.contains ("\r\r")) << text;

    // The same role again is no change and writes nothing.
    ASSERT_TRUE (kalmora::getUserThemeSettingsFile().deleteFile());
    model.setColourScheme (ColourScheme::Dark);
    EXPECT_FALSE (kalmora::getUserThemeSettingsFile().exists());

    model.setColourScheme (ColourScheme::System);
    EXPECT_TRUE (juce::String (readThemeFile()).contains (R"(<Theme colourScheme="0"/>)"));

    // What it wrote is what the next start reads.
    model.setColourScheme (ColourScheme::Dark);
    // A fresh model and manager read back what was last written, Dark, closing the round trip.
    kalmora::Model nextStart;
    const kalmora::ThemeManager nextManager { nextStart };
    EXPECT_EQ (nextStart.getColourScheme(), ColourScheme::Dark);
}

// Whatever a crash, a full disk or a mistake left as theme.xml, the start neither hangs nor fails, the
// model keeps its role, and the first change keeps the old file aside before writing a good one.
TEST_F (ThemeManagerTest, AHostileFileIsIgnoredThenKeptAsideAtTheFirstWrite)
{
    const auto file = kalmora::getUserThemeSettingsFile();
    // The catalogue's damaged forms are built from a good file's text and the manager's size
    // limit. One more form is added whose role is a name: it is well-formed XML, yet it is still
    // refused.
    auto forms = testsupport::hostileFiles ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Theme colourScheme=\"2\"/>\r\n",
                                            kalmora::ThemeManager::maximumFileSize);
    forms.push_back ({ "a role that is a name", [] (const juce::File& f) { f.replaceWithText ("<Theme colourScheme=\"Dark\"/>"); } });

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        trelvane::getUserSettingsDirectory().deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        form.make (file);
        // Capture starts before the manager exists, so the single "ignored" line from the start is
        // counted.
        testsupport::LogCapture log;

        kalmora::Model model;
        model.setColourScheme (ColourScheme::Light);
        const kalmora::ThemeManager manager { model };
        EXPECT_EQ (model.getColourScheme(), ColourScheme::Light);
        EXPECT_TRUE (testsupport::somethingIsAt (file)) << "reading never removes the user's file";
        // Nothing is moved aside at start; that happens only at the first write.
        EXPECT_FALSE (testsupport::somethingIsAt (file.getSiblingFile ("theme.xml.unreadable")));

        model.setColourScheme (ColourScheme::Dark);

        EXPECT_TRUE (juce::String (readThemeFile()).contains (R"(<Theme colourScheme="2"/>)"));
        // Whether the old file was kept aside depends on the form, as the catalogue records in
        // keptAside.
        EXPECT_EQ (testsupport::somethingIsAt (file.getSiblingFile ("theme.xml.unreadable")), form.keptAside);
        // Across both the start and the write, the file is reported as ignored exactly once.
        EXPECT_EQ (log.linesContaining (file.getFullPathName().toStdString() + " ignored").size(), 1u);

        kalmora::Model nextStart;
        const kalmora::ThemeManager nextManager { nextStart };
        EXPECT_EQ (nextStart.getColourScheme(), ColourScheme::Dark);
        // Leaves removal of the form to the test support before the next pass deletes the folder.
        testsupport::removeHostileFile (file);
    }
}

} // namespace
