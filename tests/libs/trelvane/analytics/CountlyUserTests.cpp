/*
 * Checks how the identity file is read, made and kept, and how CountlyUser holds its id and
 * properties. The parameterised Identity cases write given bytes, or none, to user.id, call
 * getOrCreateUuid, then compare the returned id and the bytes left on disk. The hostile-file test
 * sets each form from the support library at user.id, captures the log and checks that a fresh id
 * replaces it, that some forms are moved aside and that at most one line is logged. The later
 * tests build CountlyUser objects on the same folder and check their id and their case-insensitive
 * properties, including reads while another thread writes.
 */
#include <testsupport/HostileFiles.h>
#include <testsupport/LogCapture.h>
#include <trelvane/analytics/CountlyUser.h>

#include <trelvane/JsonDocument.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace
{

using trelvane::analytics::CountlyUser;
using trelvane::analytics::getOrCreateUuid;

// Each test gets its own randomly named parent folder holding "Analytics", so tests running at the
// same time never share user.id.
class AnalyticsFolder : public ::testing::Test
{
protected:
    // The parent folder is deleted, not just "Analytics", so the uniquely named folder leaves
    // nothing behind.
    void TearDown() override { folder.getParentDirectory().deleteRecursively(); }

    // A name no other test process can pick at the same moment.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kalmora-analytics-user-" + juce::Uuid().toString())
                            .getChildFile ("Analytics");
    juce::File identityFile = folder.getChildFile ("user.id");
};

// Matches only the lower-case 8-4-4-4-12 hex layout with a 4 opening the third group and one of 8,
// 9, a or b opening the fourth.
bool isDashedLowerCaseVersion4 (const juce::String& id)
{
    return std::regex_match (id.toStdString(),
                             std::regex ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

struct IdentityCase
{
    // Label for the case, printed by PrintTo so a failure names the case rather than dumping the
    // struct.
    const char* what;
    std::optional<std::string> fileBytes; // none: no file
    std::optional<std::string> keptAs;    // none: a new identity is made

    friend void PrintTo (const IdentityCase& c, std::ostream* os) { *os << c.what; }
};

class Identity : public AnalyticsFolder, public ::testing::WithParamInterface<IdentityCase>
{
};

TEST_P (Identity, IsKeptByteForByteOrMadeAfresh)
{
    const auto& c = GetParam();

    // The folder is made only when there are bytes to write; in the "missing" case getOrCreateUuid
    // must make the folder and the file itself, since the file is then expected to hold the new
    // id.
    if (c.fileBytes.has_value())
    {
        ASSERT_TRUE (folder.createDirectory());
        // No byte-order mark and no line-ending conversion, so the file holds exactly the given
        // bytes.
        ASSERT_TRUE (identityFile.replaceWithText (*c.fileBytes, false, false, nullptr));
    }

    const auto id = getOrCreateUuid (identityFile);
    juce::MemoryBlock bytes;
    identityFile.loadFileAsData (bytes);
    // Read as raw bytes so the comparison below sees any change, even a re-encoding.
    const std::string onDisk (static_cast<const char*> (bytes.getData()), bytes.getSize());

    // A kept id comes back in the dashed lower-case form even when the file spells it otherwise
    // (upper case, braces, no dashes), while the file itself is not rewritten.
    if (c.keptAs.has_value())
    {
        EXPECT_EQ (id, juce::String (*c.keptAs)) << c.what;
        EXPECT_EQ (onDisk, *c.fileBytes) << c.what << ": the file is left as it was";
    }
    else
    {
        EXPECT_TRUE (isDashedLowerCaseVersion4 (id)) << c.what << ": " << id;
        EXPECT_EQ (onDisk, id.toStdString()) << c.what << ": the new id is the file's whole text";
        EXPECT_EQ (getOrCreateUuid (identityFile), id) << c.what << ": and is read back the next time";
    }
}

// The form that every readable spelling of the same id is returned as.
constexpr auto dashed = "0f8e2c4a-6b1d-4e3f-9a7c-5d2b8e1f0a6c";

INSTANTIATE_TEST_SUITE_P (
    Files, Identity,
    ::testing::Values (IdentityCase { "missing", std::nullopt, std::nullopt },
                       IdentityCase { "empty", "", std::nullopt },
                       IdentityCase { "all zero", "00000000-0000-0000-0000-000000000000", std::nullopt },
                       IdentityCase { "no hexadecimal digit", "{ ???? }", std::nullopt },
                       IdentityCase { "dashed", dashed, dashed },
                       IdentityCase { "upper case", "0F8E2C4A-6B1D-4E3F-9A7C-5D2B8E1F0A6C", dashed },
                       IdentityCase { "braces", "{0f8e2c4a-6b1d-4e3f-9a7c-5d2b8e1f0a6c}", dashed },
                       IdentityCase { "no dashes", "0f8e2c4a6b1d4e3f9a7c5d2b8e1f0a6c", dashed }));

// Whatever a crash or a mistake left as user.id, a new identity is made once, logged, and kept: the old
// file is moved aside, so the next start reads the new one rather than making yet another.
TEST_F (AnalyticsFolder, AHostileIdentityFileGivesOneNewIdentityAndIsKeptAside)
{
    auto forms = testsupport::hostileFiles (dashed, 4096);
    forms.push_back ({ "not an identity", [] (const juce::File& f) { f.replaceWithText ("{ ???? }"); } });
    forms.push_back ({ "all zero", [] (const juce::File& f) { f.replaceWithText ("00000000-0000-0000-0000-000000000000"); } });

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        // Each form needs the folder to exist before it is made at user.id.
        ASSERT_TRUE (folder.createDirectory());
        form.make (identityFile);
        // Capture starts after the form is made, so only lines logged by getOrCreateUuid are
        // counted.
        testsupport::LogCapture log;

        const auto id = getOrCreateUuid (identityFile);

        EXPECT_TRUE (isDashedLowerCaseVersion4 (id)) << id;
        EXPECT_EQ (identityFile.loadFileAsString(), id);
        // The old content ends up at user.id.unreadable exactly for the forms marked keptAside.
        EXPECT_EQ (testsupport::somethingIsAt (identityFile.getSiblingFile ("user.id.unreadable")), form.keptAside);
        // One "ignored" line per form, except the empty file, which is replaced without a word.
        EXPECT_EQ (log.linesContaining (identityFile.getFullPathName().toStdString() + " ignored").size(),
                   form.name == "empty" ? 0u : 1u);
        EXPECT_EQ (getOrCreateUuid (identityFile), id) << "the next start keeps the new identity";
        // Clears whatever the form left so the next form starts from an empty folder.
        testsupport::removeHostileFile (identityFile);
    }
}

TEST_F (AnalyticsFolder, UserTakesItsIdFromUserIdInTheFolder)
{
    // The first user creates user.id; the second reads the same file and so gets the same id.
    const CountlyUser first (folder);
    const CountlyUser second (folder);

    EXPECT_EQ (first.getIdentityFile(), identityFile);
    EXPECT_EQ (first.getUserId(), identityFile.loadFileAsString());
    EXPECT_EQ (second.getUserId(), first.getUserId());
}

// Serialises the properties to JSON text so tests can compare the exact order and spelling of
// keys.
std::string propertiesText (const CountlyUser& user)
{
    return trelvane::JsonDocument (user.getPropertiesAsJsonElement()).toString (true).toStdString();
}

// Keys match regardless of case: a later set replaces the value but keeps the first spelling and
// the first position.
TEST_F (AnalyticsFolder, PropertiesKeepTheirFirstPlaceAndIgnoreCase)
{
    CountlyUser user (folder);
    EXPECT_FALSE (user.hasProperties());
    // With no properties the element is invalid rather than an empty object.
    EXPECT_FALSE (user.getPropertiesAsJsonElement().isValid());

    user.setProperty ("cpu_model", "first");
    user.setProperty ("arch", "x");
    user.setProperty ("CPU_MODEL", "second");

    EXPECT_TRUE (user.hasProperties());
    EXPECT_EQ (user.getProperty ("Cpu_Model"), "second");
    EXPECT_EQ (user.getProperty ("absent"), "");
    EXPECT_EQ (propertiesText (user), R"({"cpu_model": "second", "arch": "x"})");
}

// The sender's thread reads the properties while the message thread may set them.
TEST_F (AnalyticsFolder, PropertiesAreReadWhileAnotherThreadSetsThem)
{
    CountlyUser user (folder);
    // The promise makes the reads below start only once the writer thread is running, so the two
    // actually overlap.
    std::promise<void> started;

    std::thread writer (
        [&]
        {
            started.set_value();

            // Writes cycle over seven keys; the last write to key3 is i = 199, since 199 % 7 = 3,
            // hence the "199" expected below.
            for (int i = 0; i < 200; ++i)
                user.setProperty ("key" + juce::String (i % 7), juce::String (i));
        });

    started.get_future().wait();

    for (int i = 0; i < 200; ++i)
        (void)propertiesText (user);

    writer.join();
    EXPECT_EQ (user.getProperty ("key3"), "199");
}

} // namespace
