/*
 * Tests the analytics consent Model, a handle over a shared Analytics ValueTree whose
 * UserPreferences child stores userConsentsToAnalytics. It covers how stored values of any kind
 * read as granted, declined or notAsked, and how a change reaches the listeners of every handle on
 * the tree and in what order. It also covers how command-line flags override or suspend, and how
 * reading and writing XML files treat good, missing, malformed and hostile ones. RecordingListener
 * logs calls into a shared vector so order across listeners shows, and AnalyticsFiles gives each
 * test a fresh temporary folder and tree.
 */
#include <testsupport/HostileFiles.h>
#include <testsupport/ScopedCommandLine.h>
#include <trelvane/analytics/Model.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using trelvane::analytics::Model;
using Consent = Model::Consent;

// These names must match the ones the Model writes, as the expected XML text further down shows.
const juce::Identifier userPreferences { "UserPreferences" };
const juce::Identifier consentName { "userConsentsToAnalytics" };

// Reads the raw stored var rather than going through the Model, so tests can check its kind as
// well as its value.
juce::var storedConsent (const juce::ValueTree& analytics)
{
    return analytics.getChildWithName (userPreferences)[consentName];
}

/** Writes "<name>@<handle>" to a log shared by several listeners, so that order across them shows. */
class RecordingListener : public Model::Listener
{
public:
    // The log is held by reference and must outlive the listener.
    RecordingListener (std::string nameToUse, std::vector<std::string>& logToUse)
        : name (std::move (nameToUse))
        , log (logToUse)
    {
    }

    void consentChanged (Model& model) override
    {
        // handleName returns empty by default, so entries read like "oldest@" unless a test names
        // the handles.
        log.push_back (name + "@" + handleName (model));

        // onCall runs after the entry is logged, so a listener that removes others during its call
        // still records itself.
        if (onCall)
            onCall (model);
    }

    std::function<std::string (const Model&)> handleName = [] (const Model&) { return std::string(); };
    std::function<void (Model&)> onCall;

private:
    std::string name;
    std::vector<std::string>& log;
};

/** A fresh folder for the consent files of one test. */
class AnalyticsFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name no other test process can pick at the same moment.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kalmora-analytics-tests-" + juce::Uuid().toString());
        // ASSERT in SetUp stops the test when the folder cannot be made, so no test writes into a
        // missing folder.
        ASSERT_TRUE (folder.createDirectory());
    }

    // Removes the folder with every file the test made in it, kept-aside files included.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File fileWithText (const juce::String& text) const
    {
        // getNonexistentChildFile picks a fresh name each call, so several files made in one test
        // do not overwrite each other.
        const auto file = folder.getNonexistentChildFile ("analytics", ".xml");
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    juce::File folder;
    // A fresh tree per test; a Model built on it adds its UserPreferences child.
    juce::ValueTree analytics { "Analytics" };
};

TEST (AnalyticsModel, ConstructionAddsUserPreferencesOnceAndKeepsAnExistingAnswer)
{
    juce::ValueTree analytics { "Analytics" };
    const Model first (analytics);

    // Construction added exactly one child, UserPreferences, with no answer yet.
    ASSERT_EQ (analytics.getNumChildren(), 1);
    EXPECT_EQ (analytics.getChild (0).getType(), userPreferences);
    EXPECT_EQ (first.getConsent(), Consent::notAsked);

    analytics.getChild (0).setProperty (consentName, true, nullptr);
    // A second Model on the same tree, and a copy of it, add no child and read the answer already
    // stored.
    const Model second (analytics);
    const Model copy (second);

    EXPECT_EQ (analytics.getNumChildren(), 1);
    EXPECT_EQ (second.getConsent(), Consent::granted);
    EXPECT_EQ (copy.getConsent(), Consent::granted);
}

TEST (AnalyticsModel, AnInvalidTreeIsRefused)
{
    // An invalid tree is refused with std::invalid_argument rather than given a child.
    EXPECT_THROW (Model (juce::ValueTree {}), std::invalid_argument);
}

TEST (AnalyticsModel, EachAnswerIsStoredAsItsOwnKindOfValue)
{
    juce::ValueTree analytics { "Analytics" };
    Model model (analytics);

    model.setConsent (Consent::granted);
    // granted is stored as a bool true, declined as a bool false, and notAsked as an undefined
    // var.
    EXPECT_TRUE (storedConsent (analytics).isBool());
    EXPECT_TRUE (static_cast<bool> (storedConsent (analytics)));
    EXPECT_EQ (model.getConsent(), Consent::granted);

    model.setConsent (Consent::declined);
    EXPECT_TRUE (storedConsent (analytics).isBool());
    EXPECT_FALSE (static_cast<bool> (storedConsent (analytics)));
    EXPECT_EQ (model.getConsent(), Consent::declined);

    model.setConsent (Consent::notAsked);
    EXPECT_TRUE (storedConsent (analytics).isUndefined());
    EXPECT_EQ (model.getConsent(), Consent::notAsked);

    // A Consent value outside the enum converts to a void var.
    EXPECT_TRUE (juce::VariantConverter<Consent>::toVar (static_cast<Consent> (7)).isVoid());
}

struct StoredValueCase
{
    const char* description;
    juce::var stored;
    Consent expected;
};

void PrintTo (const StoredValueCase& storedCase, std::ostream* out)
{
    *out << storedCase.description;
}

class AnalyticsStoredValue : public ::testing::TestWithParam<StoredValueCase>
{
};

// Text is trimmed and compared without case, so " TRUE ", "Yes" and "no" are answers, as are 1 and
// 0 as text or number; any other number, text with trailing letters, empty text and the text
// undefined read as notAsked.
TEST_P (AnalyticsStoredValue, ReadsAsTheExpectedConsent)
{
    juce::ValueTree analytics { "Analytics" };
    const Model model (analytics);
    // The value goes into the tree after the Model is built, so getConsent must read it from the
    // tree each time.
    analytics.getChildWithName (userPreferences).setProperty (consentName, GetParam().stored, nullptr);

    EXPECT_EQ (model.getConsent(), GetParam().expected) << GetParam().description;
}

// Text is what comes back from a file.
INSTANTIATE_TEST_SUITE_P (Values, AnalyticsStoredValue,
                          ::testing::Values (StoredValueCase { "void", juce::var(), Consent::notAsked },
                                             StoredValueCase { "undefined", juce::var::undefined(), Consent::notAsked },
                                             StoredValueCase { "true", true, Consent::granted },
                                             StoredValueCase { "false", false, Consent::declined },
                                             StoredValueCase { "text 1", "1", Consent::granted },
                                             StoredValueCase { "text 0", "0", Consent::declined },
                                             StoredValueCase { "text 1 with blanks", " 1 ", Consent::granted },
                                             StoredValueCase { "number 1", 1, Consent::granted },
                                             StoredValueCase { "number 0", 0, Consent::declined },
                                             // Neither answer: a corrupt file must not send data.
                                             StoredValueCase { "leading integer", " 2abc", Consent::notAsked },
                                             StoredValueCase { "another number", "9", Consent::notAsked },
                                             StoredValueCase { "number 9", 9, Consent::notAsked },
                                             StoredValueCase { "text false", "FALSE", Consent::declined },
                                             StoredValueCase { "true in capitals with blanks", " TRUE ",
                                                               Consent::granted },
                                             StoredValueCase { "yes", "Yes", Consent::granted },
                                             StoredValueCase { "no", "no", Consent::declined },
                                             StoredValueCase { "empty text", "", Consent::notAsked },
                                             StoredValueCase { "the text undefined", "undefined", Consent::notAsked }));

TEST (AnalyticsModel, AChangeThroughOneHandleReachesEveryHandlesListenersNewestFirst)
{
    juce::ValueTree analytics { "Analytics" };
    Model first (analytics);
    // first and second share one tree, so a change through any handle on it reaches the listeners
    // of both.
    Model second (first);
    std::vector<std::string> log;

    RecordingListener older ("older", log);
    RecordingListener newer ("newer", log);
    RecordingListener other ("other", log);
    for (auto* listener : { &older, &newer, &other })
        listener->handleName = [&first] (const Model& model) { return &model == &first ? "first" : "second"; };

    first.addListener (older);
    first.addListener (newer);
    // Adding older again changes nothing: it is logged once per change below.
    first.addListener (older);
    second.addListener (other);

    // Neither a copy nor a moved-to handle takes listeners along.
    Model copy (first);
    Model moved (std::move (copy));
    // The change goes through moved, which has no listeners of its own, yet still reaches first's
    // and second's listeners.
    moved.setConsent (Consent::granted);

    EXPECT_THAT (log, ::testing::UnorderedElementsAre ("newer@first", "older@first", "other@second"));
    const auto newerAt = std::find (log.begin(), log.end(), "newer@first");
    const auto olderAt = std::find (log.begin(), log.end(), "older@first");
    // Within one handle the newest listener is called first.
    EXPECT_LT (newerAt, olderAt);

    log.clear();
    moved.setConsent (Consent::granted);
    EXPECT_TRUE (log.empty()) << "an equal answer is no change";

    first.removeListener (older);
    second.removeListener (other);
    // After the removals only newer is left anywhere, so a change through first reaches newer
    // alone.
    first.setConsent (Consent::declined);
    EXPECT_THAT (log, ::testing::ElementsAre ("newer@first"));
}

TEST (AnalyticsModel, AListenerMayRemoveItselfAndOthersDuringACall)
{
    juce::ValueTree analytics { "Analytics" };
    Model model (analytics);
    std::vector<std::string> log;
    RecordingListener oldest ("oldest", log);
    RecordingListener middle ("middle", log);
    RecordingListener newest ("newest", log);
    model.addListener (oldest);
    model.addListener (middle);
    model.addListener (newest);

    // newest is called first and removes itself and middle during its call; middle is then
    // skipped, oldest still runs, and the next change reaches oldest alone.
    newest.onCall = [&] (Model& m)
    {
        m.removeListener (newest);
        m.removeListener (middle);
    };

    model.setConsent (Consent::granted);
    EXPECT_THAT (log, ::testing::ElementsAre ("newest@", "oldest@"));

    log.clear();
    model.setConsent (Consent::declined);
    EXPECT_THAT (log, ::testing::ElementsAre ("oldest@"));
}

TEST (AnalyticsModel, BypassAnswersDeclinedWhateverIsStoredYetStillStores)
{
    juce::ValueTree analytics { "Analytics" };
    Model model (analytics);
    {
        // ScopedCommandLine sets the program's arguments for its scope only.
        const testsupport::ScopedCommandLine commandLine ({ "--bypass-analytics" });
        model.setConsent (Consent::granted);

        // With --bypass-analytics the Model answers declined and suspends, while the tree still
        // stores the granted answer just set.
        EXPECT_EQ (model.getConsent(), Consent::declined);
        EXPECT_TRUE (trelvane::analytics::shouldBeSuspended (model));
        EXPECT_TRUE (static_cast<bool> (storedConsent (analytics)));
    }

    {
        // Neither "=1" nor a change of case counts as the flag, so the stored granted shows again.
        const testsupport::ScopedCommandLine commandLine ({ "--bypass-analytics=1", "--Bypass-Analytics" });
        EXPECT_EQ (model.getConsent(), Consent::granted);
        EXPECT_FALSE (trelvane::analytics::shouldBeSuspended (model));
    }
}

TEST (AnalyticsModel, ATestRunIsNamedByItsWholeArgumentAndSuspendsEvenWithConsent)
{
    juce::ValueTree analytics { "Analytics" };
    Model model (analytics);
    model.setConsent (Consent::granted);

    struct Case
    {
        std::vector<std::string> arguments;
        bool testRun;
    };
    // Only the exact argument --test-analytics, in any place, marks a test run, and a test run
    // suspends even though consent is granted.
    const Case cases[] = {
        { {}, false },
        { { "--test-analytics" }, true },
        { { "--request-feedback", "--test-analytics" }, true },
        { { "--Test-Analytics", "--test-analytics=1" }, false },
    };

    for (const auto& c : cases)
    {
        const testsupport::ScopedCommandLine commandLine (c.arguments);
        EXPECT_EQ (trelvane::analytics::isTestRun(), c.testRun) << ::testing::PrintToString (c.arguments);
        EXPECT_EQ (trelvane::analytics::shouldBeSuspended (model), c.testRun) << ::testing::PrintToString (c.arguments);
    }

    // Without test flags, notAsked and declined each suspend on their own.
    model.setConsent (Consent::notAsked);
    EXPECT_TRUE (trelvane::analytics::shouldBeSuspended (model));
    model.setConsent (Consent::declined);
    EXPECT_TRUE (trelvane::analytics::shouldBeSuspended (model));
}

TEST_F (AnalyticsFiles, WritesTheTreeAsValueTreeXmlWithCrLfLines)
{
    Model model (analytics);
    // The old text is longer than the new XML, so an exact match shows the write replaced the file
    // rather than overwriting its start.
    const auto file = fileWithText ("an older and much longer text that the write must replace entirely\n");

    model.setConsent (Consent::granted);
    model.writeTo (file);
    // Lines end in CRLF, and granted is written as "1", declined as "0".
    EXPECT_EQ (file.loadFileAsString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                        "\r\n"
                                        "<Analytics>\r\n"
                                        "  <UserPreferences userConsentsToAnalytics=\"1\"/>\r\n"
                                        "</Analytics>\r\n");

    model.setConsent (Consent::declined);
    model.writeTo (file);
    EXPECT_TRUE (file.loadFileAsString().contains ("<UserPreferences userConsentsToAnalytics=\"0\"/>\r\n"));
}

TEST_F (AnalyticsFiles, AFailedWriteIsIgnored)
{
    Model model (analytics);
    model.setConsent (Consent::granted);
    const auto file = folder.getChildFile ("missing folder").getChildFile ("analytics.xml");

    // Writing into a folder that does not exist makes no file, throws nothing and leaves the
    // answer.
    model.writeTo (file);

    EXPECT_FALSE (file.exists());
    EXPECT_EQ (model.getConsent(), Consent::granted);
}

TEST_F (AnalyticsFiles, EveryAnswerSurvivesAWriteAndARead)
{
    const auto file = folder.getChildFile ("analytics.xml");

    for (const auto consent : { Consent::granted, Consent::declined, Consent::notAsked })
    {
        juce::ValueTree written { "Analytics" };
        Model writer (written);
        writer.setConsent (consent);
        // One file is reused, so each round's write replaces the last.
        writer.writeTo (file);

        // The reader starts from a different answer, so each case shows a change.
        juce::ValueTree read { "Analytics" };
        Model reader (read);
        // For declined and notAsked the reader starts at granted, for granted at declined.
        reader.setConsent (consent == Consent::granted ? Consent::declined : Consent::granted);
        reader.readFrom (file);

        EXPECT_EQ (reader.getConsent(), consent) << static_cast<int> (consent);
    }
}

TEST_F (AnalyticsFiles, TextThatDoesNotParseOrAMissingFileChangesNothing)
{
    Model model (analytics);
    model.setConsent (Consent::granted);
    std::vector<std::string> log;
    RecordingListener listener ("listener", log);
    model.addListener (listener);

    // An unclosed element, plain text, an absent file and a folder each fail to read, leaving the
    // answer and the listeners untouched.
    model.readFrom (fileWithText ("<Analytics><UserPreferences userConsentsToAnalytics=\"0\">"));
    model.readFrom (fileWithText ("not xml at all"));
    model.readFrom (folder.getChildFile ("absent.xml"));
    model.readFrom (folder);

    EXPECT_EQ (model.getConsent(), Consent::granted);
    EXPECT_TRUE (log.empty());
}

TEST_F (AnalyticsFiles, AFileWithoutTheAttributeTakesTheAnswerBack)
{
    Model model (analytics);
    model.setConsent (Consent::declined);

    // A UserPreferences child without the attribute reads as notAsked, and the property is removed
    // from the tree rather than kept.
    model.readFrom (fileWithText ("<Analytics><UserPreferences/></Analytics>"));

    EXPECT_EQ (model.getConsent(), Consent::notAsked);
    EXPECT_FALSE (analytics.getChildWithName (userPreferences).hasProperty (consentName));
}

TEST_F (AnalyticsFiles, AReadThatChangesTheAnswerTellsTheReadingHandleTwiceAndOthersOnce)
{
    Model reading (analytics);
    Model other (analytics);
    std::vector<std::string> log;
    RecordingListener readingListener ("reading", log);
    RecordingListener otherListener ("other", log);
    reading.addListener (readingListener);
    other.addListener (otherListener);
    // The value " yes " is trimmed and read as granted.
    const auto granted = fileWithText ("<Analytics><UserPreferences userConsentsToAnalytics=\" yes \"/></Analytics>");

    // Both handles share the tree, so the tree change reaches both listeners, and the reading
    // handle then tells its own listener once more.
    reading.readFrom (granted);

    EXPECT_EQ (reading.getConsent(), Consent::granted);
    EXPECT_THAT (log, ::testing::UnorderedElementsAre ("reading@", "reading@", "other@"));
    EXPECT_EQ (log.back(), "reading@") << "the reading handle's own call comes after the tree's";

    log.clear();
    reading.readFrom (granted);
    EXPECT_TRUE (log.empty()) << "reading the same answer again tells nobody";
}

// Whatever a crash, a full disk or a mistake left as analytics.xml, reading it changes nothing, and the
// next write keeps it aside before writing a good file.
TEST_F (AnalyticsFiles, AHostileFileChangesNothingAndIsKeptAsideAtTheNextWrite)
{
    const auto file = folder.getChildFile ("analytics.xml");
    // hostileFiles builds damaged forms of a good file holding declined, given maximumFileSize;
    // each form says whether a write should keep it aside.
    const auto forms = testsupport::hostileFiles ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Analytics>\r\n"
                                                  "  <UserPreferences userConsentsToAnalytics=\"0\"/>\r\n</Analytics>\r\n",
                                                  Model::maximumFileSize);
    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        form.make (file);
        juce::ValueTree tree { "Analytics" };
        Model model (tree);
        model.setConsent (Consent::granted);

        // The read goes through a SafeFile limited to maximumFileSize and must leave the granted
        // answer set just before.
        trelvane::SafeFile safeFile (file, Model::maximumFileSize);
        model.readFrom (safeFile);
        EXPECT_EQ (model.getConsent(), Consent::granted);

        // Writing through the same SafeFile moves a form marked keptAside to
        // analytics.xml.unreadable, then writes a good file that a fresh reader reads as granted.
        model.writeTo (safeFile);
        EXPECT_EQ (testsupport::somethingIsAt (file.getSiblingFile ("analytics.xml.unreadable")), form.keptAside);
        juce::ValueTree readBack { "Analytics" };
        Model reader (readBack);
        reader.readFrom (file);
        EXPECT_EQ (reader.getConsent(), Consent::granted);
        // Clears the path before the next form is made.
        testsupport::removeHostileFile (file);
    }
}

TEST_F (AnalyticsFiles, AConsentThatIsNeitherAnswerReadsAsNotAskedAndIsKeptAside)
{
    // Each value is neither answer: empty text, a negative or other number, and text with trailing
    // letters.
    for (const auto* value : { "9", "-1", "2abc", "maybe", "" })
    {
        SCOPED_TRACE (value);
        const auto file = folder.getChildFile ("analytics.xml");
        const auto text = juce::String ("<Analytics><UserPreferences userConsentsToAnalytics=\"") + value + "\"/></Analytics>";
        ASSERT_TRUE (file.replaceWithText (text));
        juce::ValueTree tree { "Analytics" };
        Model model (tree);
        model.setConsent (Consent::granted);

        trelvane::SafeFile safeFile (file, Model::maximumFileSize);
        model.readFrom (safeFile);
        // Such a value reads as notAsked, which suspends sending.
        EXPECT_EQ (model.getConsent(), Consent::notAsked);
        EXPECT_TRUE (trelvane::analytics::shouldBeSuspended (model));

        model.setConsent (Consent::declined);
        model.writeTo (safeFile);
        // The write keeps the whole unreadable text aside unchanged and stores the new answer,
        // declined, as "0".
        EXPECT_EQ (file.getSiblingFile ("analytics.xml.unreadable").loadFileAsString(), text);
        EXPECT_TRUE (file.loadFileAsString().contains ("userConsentsToAnalytics=\"0\""));
        testsupport::removeHostileFile (file);
    }
}

} // namespace
