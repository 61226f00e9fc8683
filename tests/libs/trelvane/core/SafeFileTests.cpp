/*
 * Tests trelvane's file-safety layer on real files in a fresh temporary folder. readUserFile takes
 * only regular files up to a byte cap. checkXmlSafeToParse walks text the way the parser would and
 * refuses deep nesting and risky constructs, and textFromUserBytes turns raw bytes into valid
 * text. writeFileAtomically replaces a file through a hidden temporary, and
 * removeStaleTemporaryFiles clears leftovers. SafeFile combines these: its first read clears that
 * file's stale temporaries, and a refused file is moved aside once, at the first write.
 */
#include <testsupport/LogCapture.h>
#include <trelvane/SafeFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using trelvane::SafeFile;
using trelvane::UserFileContents;
using Outcome = UserFileContents::Outcome;

// Copies exactly getSize bytes, so the block need not end in a zero byte.
std::string textOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

juce::String nested (int depth)
{
    // nested (3) gives "<a><a><a></a></a></a>", an element depth of 3.
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
}

std::vector<juce::String> namesIn (const juce::File& folder)
{
    std::vector<juce::String> names;
    // Lists one level, both files and folders, including names starting with a dot.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.push_back (entry.getFile().getFileName());
    // Sorted so the comparisons do not depend on the order the directory returns.
    std::sort (names.begin(), names.end());
    return names;
}

class SafeFileTest : public ::testing::Test
{
protected:
    // The temporary file supplies only a unique path; SetUp creates a folder at that path.
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::File file = folder.getChildFile ("settings.xml");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }
};

// Each form a settings file can take on disk, and what reading it with a cap of 1000 bytes gives.
struct HostileForm
{
    const char* name;
    // Called with the path to fill; the form's name, with spaces made into hyphens, gives each
    // form its own file.
    std::function<void (const juce::File&)> make;
    Outcome expected;
};

TEST_F (SafeFileTest, ReadsOnlyRegularFilesUnderTheCapAndNeverBlocks)
{
    // The cap is inclusive: 1000 bytes are read, 1001 refused. Empty and binary files are read,
    // since content is not judged at this level. A folder, a named pipe, a link to a device and a
    // dangling link are refused, while a link to a regular file is followed. Opening the pipe for
    // reading would wait for a writer, so any attempt to open it would hang the loop.
    const std::vector<HostileForm> forms {
        { "missing", [] (const juce::File&) {}, Outcome::absent },
        { "empty", [] (const juce::File& f) { f.replaceWithText (""); }, Outcome::read },
        { "at the cap", [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("x", 1000)); }, Outcome::read },
        { "one byte over the cap", [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("x", 1001)); }, Outcome::refused },
        { "binary", [] (const juce::File& f) { const char bytes[] = { 0, 1, '\xff', '\xfe', 0 }; f.replaceWithData (bytes, sizeof (bytes)); }, Outcome::read },
        { "a folder", [] (const juce::File& f) { f.createDirectory(); }, Outcome::refused },
        { "a named pipe", [] (const juce::File& f) { ::mkfifo (f.getFullPathName().toRawUTF8(), 0644); }, Outcome::refused },
        { "a link to the zero device", [] (const juce::File& f) { ::symlink ("/dev/zero", f.getFullPathName().toRawUTF8()); }, Outcome::refused },
        { "a link to nothing", [] (const juce::File& f) { ::symlink ("no-such-file", f.getFullPathName().toRawUTF8()); }, Outcome::refused },
        { "a link to a regular file",
          [] (const juce::File& f)
          {
              // The link target is relative, so it resolves against the link's own folder.
              f.getSiblingFile ("real.xml").replaceWithText ("<real/>");
              ::symlink ("real.xml", f.getFullPathName().toRawUTF8());
          },
          Outcome::read },
    };

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        const auto target = folder.getChildFile (juce::String (form.name).replaceCharacter (' ', '-'));
        form.make (target);

        const auto contents = trelvane::readUserFile (target, 1000);

        EXPECT_EQ (contents.outcome, form.expected);
        // A reason is given exactly when the file is refused; absent files carry none.
        EXPECT_EQ (contents.reason.isEmpty(), form.expected != Outcome::refused);
        // Both absent and refused files must come back with no bytes.
        if (form.expected != Outcome::read)
        {
            EXPECT_TRUE (contents.bytes.isEmpty());
        }
    }
}

TEST_F (SafeFileTest, ReadGivesTheWholeFileAndSaysWhyItRefuses)
{
    file.replaceWithText ("<settings value=\"1\"/>");
    EXPECT_EQ (textOf (trelvane::readUserFile (file, 1000).bytes), "<settings value=\"1\"/>");

    // The reason names the cap that was exceeded.
    EXPECT_TRUE (trelvane::readUserFile (file, 5).reason.contains ("larger than 5 bytes"));

    ::mkfifo (folder.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0644);
    EXPECT_TRUE (trelvane::readUserFile (folder.getChildFile ("pipe"), 1000).reason.contains ("named pipe"));
    // Asking to read a folder is refused with a reason that names it as such.
    EXPECT_TRUE (trelvane::readUserFile (folder, 1000).reason.contains ("folder"));
}

TEST (SafeFileXml, AcceptsNestingUpToTheLimitAndRefusesDeeper)
{
    // The limit itself is allowed; one level more is refused.
    EXPECT_TRUE (trelvane::checkXmlSafeToParse (nested (trelvane::maximumXmlNestingDepth)).wasOk());
    EXPECT_TRUE (trelvane::checkXmlSafeToParse (nested (trelvane::maximumXmlNestingDepth + 1)).failed());

    juce::String reason;
    const auto atLimit = trelvane::parseUserXml (nested (trelvane::maximumXmlNestingDepth), reason);
    ASSERT_NE (atLimit, nullptr) << reason;

    // Far beyond what the parser's recursion survives.
    const auto deep = juce::String::repeatedString ("<a x='1'>", 1'000'000);
    // The nesting check refuses this before the parser recurses; the reason names the depth that
    // was exceeded.
    EXPECT_EQ (trelvane::parseUserXml (deep, reason), nullptr);
    EXPECT_TRUE (reason.contains ("nested deeper than 256"));
}

TEST (SafeFileXml, CountsElementsAsTheParserReadsThem)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool accepted;
    };
    const auto limit = trelvane::maximumXmlNestingDepth;
    const auto deeper = limit + 1;
    // Only real element openings add depth. Self-closing tags, siblings, comments and CDATA add
    // none, and a quoted value cannot close a tag. References are limited to the named ones and
    // in-range numeric ones. Processing instructions are accepted only before the root, and a
    // document type never. Deeper-than-limit cases check that no trick hides a level.
    const std::vector<Case> cases {
        { "self-closing elements add no depth", "<r>" + juce::String::repeatedString ("<a/>", 10000) + "</r>", true },
        { "siblings add no depth", "<r>" + juce::String::repeatedString ("<a></a>", 10000) + "</r>", true },
        { "elements inside comments are not read", "<r><!--" + juce::String::repeatedString ("<a>", 10000) + "--></r>", true },
        { "elements inside character data are not read", "<r><![CDATA[" + juce::String::repeatedString ("<a>", 10000) + "]]></r>", true },
        { "a closing form inside a quoted value does not close",
          juce::String::repeatedString ("<a x=\"/>\">", deeper), false },
        { "a closing tag inside a quoted value does not close",
          juce::String::repeatedString ("<a x='</a>'>", deeper), false },
        { "elements after a header and comments", "<?xml version=\"1.0\"?><!-- c -->" + nested (deeper), false },
        { "white space inside tags", juce::String::repeatedString ("< a\n\tb = 'c' >", deeper), false },
        { "text between levels", juce::String::repeatedString ("<a>text &amp; more", deeper), false },
        { "unterminated at depth", juce::String::repeatedString ("<a>", deeper), false },
        { "a processing instruction inside an element, on which the parser loops", "<r><?p?>text</r>", false },
        { "an element name the framework asserts on", "<r><1a/></r>", false },
        { "an attribute name the framework asserts on", "<r -x='1'/>", false },
        { "character references of ours", "<r a='&amp;&#60;&#x3C;'>&lt;&gt;&quot;&apos;&#233;</r>", true },
        { "a reference that eats the next '<'", "<r>&#x<![CDATA[<a>]]></r>", false },
        { "a reference at the very end", "<r>&#x", false },
        { "an entity whose name holds elements", "<r>&" + juce::String::repeatedString ("<a>", 1000) + ";</r>", false },
        { "an unknown entity", "<r>&nbsp;</r>", false },
        { "a lone '&' in a value", "<r a='fish & chips'/>", false },
        { "a character reference to nothing", "<r>&#0;</r>", false },
        { "a character reference beyond Unicode", "<r>&#x110000;</r>", false },
        { "a processing instruction before the root", "<?xml version=\"1.0\"?><?style x?><r/>", true },
        { "a document type is never accepted", "<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>", false },
        { "plain text", "just some words", true },
        { "empty", "", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (trelvane::checkXmlSafeToParse (c.text).wasOk(), c.accepted);
    }
}

// Counts the element itself as one, so a leaf gives 1 and "<a><a/></a>" gives 2.
int elementDepth (const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        deepest = std::max (deepest, elementDepth (*child));
    return 1 + deepest;
}

// The walk must never see less nesting than the parser builds, whatever tricks the text plays: random
// texts from pieces that open, close, quote, comment and break elements. A text the parser would loop on
// hangs this test.
TEST (SafeFileXml, NeverCountsLessThanTheParserNests)
{
    // Mostly pieces of well-formed text, so that many texts parse; now and then one that breaks it.
    const char* wellFormed[] = { "<a>", "</a>", "<a/>", "<a x='/>'>", "<a x=\"</a>\">", "<!-- <a> -->",
                                 "<![CDATA[<a>]]>", "text", "&amp;", "&#60;", "< a>", "<a x='1' y=\"2\">",
                                 "<\xc3\xa9>", "</\xc3\xa9>", "\xc3\xa9" };
    // Drawn once in 20 picks (nextInt (20) == 0), so most texts still parse.
    const char* breaking[] = { "<?p <a> ?>", "<a x=1>", "<a x>", "<", ">", "'", "\"", "/", "=", " ", "<!--", "-->",
                               "<b c='", "<1>", "&#x", "&x", "&#1", ";", "&" };
    // A fixed seed makes every run try the same 20000 texts, so a failure repeats.
    juce::Random random (4141);
    int parsedDeep = 0;
    for (int i = 0; i < 20000; ++i)
    {
        juce::String text;
        // Each text has 1 to 59 pieces: the range end is exclusive, and the loop runs n times.
        for (int n = random.nextInt ({ 1, 60 }); --n >= 0;)
            text << juce::String::fromUTF8 (random.nextInt (20) == 0
                                                ? breaking[random.nextInt (static_cast<int> (std::size (breaking)))]
                                                : wellFormed[random.nextInt (static_cast<int> (std::size (wellFormed)))]);

        juce::String reason;
        const auto parsed = trelvane::parseUserXml (text, reason);
        if (parsed == nullptr)
            continue;
        const auto depth = elementDepth (*parsed);
        // Below depth 3 the limit used below would be less than 1.
        if (depth < 3)
            continue;
        ++parsedDeep;
        // A refusal at limit depth - 2 means the walk counted at least depth - 1. So the walk's
        // count may trail the built depth by at most one level.
        EXPECT_TRUE (trelvane::checkXmlSafeToParse (text, depth - 2).failed()) << text << " parses " << depth << " deep";
    }
    // Without enough deeply parsed texts, the loop would pass while checking nearly nothing.
    EXPECT_GT (parsedDeep, 100) << "too few texts nested at all to tell anything";
}

TEST (SafeFileXml, TextFromBytesDropsTheByteOrderMarkAndRepairsBrokenSequences)
{
    const char withMark[] = "\xef\xbb\xbf<r/>";
    // The leading mark is dropped, and the rest is passed through as it was.
    EXPECT_EQ (trelvane::textFromUserBytes (juce::MemoryBlock (withMark, sizeof (withMark) - 1)), "<r/>");

    const char broken[] = "<r a='\xe2\x82'/>\xf0";
    // A truncated multi-byte sequence and a lone trailing lead byte must still give valid UTF-8,
    // and the intact prefix is kept.
    const auto text = trelvane::textFromUserBytes (juce::MemoryBlock (broken, sizeof (broken) - 1));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8())));
    EXPECT_TRUE (text.startsWith ("<r a='"));

    // A character in more bytes than it needs is no character: written back it would come out shorter,
    // under another name.
    const char overlong[] = "<r a\xc1\x81='1'/>";
    // Each byte of the overlong pair becomes a replacement character of its own, so the name gains
    // two characters rather than decoding to a shorter one.
    EXPECT_EQ (trelvane::textFromUserBytes (juce::MemoryBlock (overlong, sizeof (overlong) - 1)),
               juce::String::fromUTF8 ("<r a\xef\xbf\xbd\xef\xbf\xbd='1'/>"));
}

TEST_F (SafeFileTest, AtomicWriteReplacesTheFileWholeAndKeepsItsModeAndLinks)
{
    file.replaceWithText ("old");
    ::chmod (file.getFullPathName().toRawUTF8(), 0640);

    // The new contents replace the old whole, and the file's 0640 mode survives the replacement.
    ASSERT_TRUE (trelvane::writeFileAtomically (file, juce::String ("new text")).wasOk());
    EXPECT_EQ (file.loadFileAsString(), "new text");
    struct stat status {};
    ::stat (file.getFullPathName().toRawUTF8(), &status);
    EXPECT_EQ (status.st_mode & 07777, 0640u);

    const auto link = folder.getChildFile ("link.xml");
    ::symlink ("settings.xml", link.getFullPathName().toRawUTF8());
    // Writing through a link replaces the file the link points to; the link itself stays a link.
    ASSERT_TRUE (trelvane::writeFileAtomically (link, juce::String ("through the link")).wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (file.loadFileAsString(), "through the link");

    // Only the two names remain, so no temporary is left after either write.
    EXPECT_EQ (namesIn (folder), (std::vector<juce::String> { "link.xml", "settings.xml" }));
}

TEST_F (SafeFileTest, AFailedWriteNamesFileAndCauseAndLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        juce::File target;
        const char* cause;
    };
    folder.getChildFile ("in-the-way").createDirectory();
    // Each message must name the full path and the cause. "No such file" comes from the system's
    // text for a missing directory.
    const std::vector<Case> cases {
        { "a folder in its place", folder.getChildFile ("in-the-way"), "folder" },
        { "a missing folder", folder.getChildFile ("missing/settings.xml"), "No such file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = trelvane::writeFileAtomically (c.target, juce::String ("x"));
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.target.getFullPathName())) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.cause)) << result.getErrorMessage();
    }
    // Neither failure leaves a temporary or a new file behind.
    EXPECT_EQ (namesIn (folder), (std::vector<juce::String> { "in-the-way" }));
}

TEST_F (SafeFileTest, AWriteCutShortByALimitLeavesTheOldFileAndNoTemporary)
{
    file.replaceWithText ("old");
    const auto bigText = juce::String::repeatedString ("y", 100000);

    // The limit applies to the child alone; its exit status carries whether the write said it failed.
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { 1000, 1000 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        const auto result = trelvane::writeFileAtomically (file, bigText);
        ::_exit (result.failed() && result.getErrorMessage().contains ("too large") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the write did not fail naming the cause";

    // The old contents survive a cut-short write, and the temporary is removed.
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (folder), (std::vector<juce::String> { "settings.xml" }));
}

TEST_F (SafeFileTest, StaleTemporaryFilesOfOursAreRemovedAndNothingElse)
{
    for (const auto* name : { ".settings.xml.writing-Ab12Cd", ".events.json.writing-zzzzzz", "settings.xml",
                              ".settings.xml.writing-short", "notes.writing-abcdef", ".other" })
        folder.getChildFile (name).replaceWithText ("x");
    folder.getChildFile (".dir.writing-abcdef").createDirectory();

    // Only dot-prefixed names ending in ".writing-" plus six characters, which are files, are
    // removed. That makes 2 here. The five-character suffix, the name without a leading dot, the
    // folder and ".other" stay.
    EXPECT_EQ (trelvane::removeStaleTemporaryFiles (folder), 2);
    EXPECT_EQ (namesIn (folder), (std::vector<juce::String> { ".dir.writing-abcdef", ".other", ".settings.xml.writing-short",
                                                              "notes.writing-abcdef", "settings.xml" }));
}

TEST_F (SafeFileTest, ARefusedFileIsKeptAsideOnceBeforeTheFirstWrite)
{
    testsupport::LogCapture log;
    file.replaceWithText ("<settings><broken");
    folder.getChildFile ("settings.xml.unreadable").replaceWithText ("kept earlier");

    SafeFile settings (file, 1000);
    // Broken XML reads as null, and reading leaves the file as it was.
    EXPECT_EQ (settings.readXml(), nullptr);
    EXPECT_EQ (file.loadFileAsString(), "<settings><broken") << "a refused file is not touched by reading";

    // The first write moves the broken file aside. ".unreadable" is already taken, so it becomes
    // ".unreadable-2".
    ASSERT_TRUE (settings.write (juce::String ("<settings/>")).wasOk());
    // The second write keeps nothing more: moving aside happens once per SafeFile.
    ASSERT_TRUE (settings.write (juce::String ("<settings a='2'/>")).wasOk());

    EXPECT_EQ (file.loadFileAsString(), "<settings a='2'/>");
    EXPECT_EQ (folder.getChildFile ("settings.xml.unreadable").loadFileAsString(), "kept earlier");
    EXPECT_EQ (folder.getChildFile ("settings.xml.unreadable-2").loadFileAsString(), "<settings><broken");
    EXPECT_EQ (namesIn (folder),
               (std::vector<juce::String> { "settings.xml", "settings.xml.unreadable", "settings.xml.unreadable-2" }));

    const auto path = file.getFullPathName().toStdString();
    // The refusal and the move are each logged exactly once, with full paths.
    EXPECT_EQ (log.linesContaining (path + " ignored: it is not readable XML").size(), 1u);
    EXPECT_EQ (log.linesContaining (path + " kept as " + path + ".unreadable-2").size(), 1u);
}

TEST_F (SafeFileTest, SpecialFilesInThePlaceOfTheFileAreMovedAsideNotOpened)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
    };
    const std::vector<Case> cases {
        { "a folder", [] (const juce::File& f) { f.getChildFile ("inside").createDirectory(); } },
        { "a named pipe", [] (const juce::File& f) { ::mkfifo (f.getFullPathName().toRawUTF8(), 0644); } },
        { "a link to the zero device", [] (const juce::File& f) { ::symlink ("/dev/zero", f.getFullPathName().toRawUTF8()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.make (file);
        SafeFile settings (file, 1000);
        // A folder, a pipe or a link to a device reads as null without being opened.
        EXPECT_EQ (settings.readXml(), nullptr);
        // The write moves the entry aside and then creates a regular file in its place.
        ASSERT_TRUE (settings.write (juce::String ("<settings/>")).wasOk());
        EXPECT_EQ (trelvane::readUserFile (file, 1000).outcome, Outcome::read);
        EXPECT_EQ (file.loadFileAsString(), "<settings/>");

        struct stat status {};
        // lstat, not stat, so a moved link is found as a link rather than followed.
        EXPECT_EQ (::lstat ((file.getFullPathName() + ".unreadable").toRawUTF8(), &status), 0);
        // Clearing the file and each kind of moved entry: unlink handles pipes and links,
        // deleteRecursively handles folders.
        file.deleteFile();
        ::unlink ((file.getFullPathName() + ".unreadable").toRawUTF8());
        juce::File (file.getFullPathName() + ".unreadable").deleteRecursively();
    }
}

TEST_F (SafeFileTest, ARefusedFileRemovedBeforeTheWriteLeavesNothingToKeep)
{
    file.replaceWithText ("<settings><broken");
    SafeFile settings (file, 1000);
    EXPECT_EQ (settings.readXml(), nullptr);
    // The refused file vanished after reading, so the first write has nothing to keep aside.
    ASSERT_TRUE (file.deleteFile());

    ASSERT_TRUE (settings.write (juce::String ("<settings/>")).wasOk());
    EXPECT_EQ (namesIn (folder), (std::vector<juce::String> { "settings.xml" }));
}

TEST_F (SafeFileTest, AnEmptyOrValidFileIsReplacedWithoutKeepingAnything)
{
    for (const auto* content : { "", "<settings/>" })
    {
        file.replaceWithText (content);
        SafeFile settings (file, 1000);
        // Neither an empty file nor valid XML is refused, so writing keeps no copy.
        settings.readXml();
        ASSERT_TRUE (settings.write (juce::String ("<settings a='1'/>")).wasOk());
        EXPECT_EQ (namesIn (folder), (std::vector<juce::String> { "settings.xml" }));
    }
}

TEST_F (SafeFileTest, TheFirstReadRemovesStaleTemporariesOfThatFileOnly)
{
    folder.getChildFile (".settings.xml.writing-abcdef").replaceWithText ("torn");
    folder.getChildFile (".other.xml.writing-abcdef").replaceWithText ("torn");
    // Six characters but containing a quote, so it is not taken for one of SafeFile's own
    // temporaries.
    folder.getChildFile (".settings.xml.writing-user's").replaceWithText ("not ours");
    SafeFile settings (file, 1000);
    // The read also clears this file's stale temporary. The other file's leftover and the odd one
    // stay.
    EXPECT_EQ (settings.read().outcome, Outcome::absent);
    EXPECT_EQ (namesIn (folder), (std::vector<juce::String> { ".other.xml.writing-abcdef", ".settings.xml.writing-user's" }));
}

} // namespace
