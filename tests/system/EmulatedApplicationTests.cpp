// The emulated application as a user meets it: a child process on the test display with its own HOME,
// a Kalmora Two from the emulator plugged in at start, driven through its command channel.
#include "Limits.h"

#include <emulated-app/EmulatedAppProcess.h>
#include <testsupport/HostileFiles.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::EmulatedAppProcess;
using kalmora::system_tests::replyLimit;

const std::string connectPage = "deviceDisconnectedPanel";
const std::string kalmoraTwoPage = "kalmoraTwoMainPage";

enum class Theme
{
    light,
    dark
};

std::string themeName (Theme theme)
{
    return theme == Theme::light ? "light" : "dark";
}

enum class Analytics
{
    bypassed,
    asked
};

void PrintTo (Theme theme, std::ostream* out)
{
    *out << themeName (theme);
}

/** The mean perceived brightness of the image, 0 (black) to 1 (white), from every fourth pixel. */
float meanBrightness (const juce::Image& image)
{
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4, ++count)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return count == 0 ? 0.0f : static_cast<float> (sum / count);
}

// A window in the Light theme is mostly near white, one in the Dark theme mostly near black.
constexpr float lightAtLeast = 0.6f;
constexpr float darkAtMost = 0.4f;

const std::string welcome = "Welcome to Kalmora Zez";
const std::string doNotShare = "Do not share usage data";
const std::string connectedTwo = "Connected: Kalmora Two";
const std::string sampleRate = "Sample rate: 48kHz";
const std::string factoryButton = "Restore factory defaults";

/** Starts the emulated application with a fresh HOME; the process is gone when the test ends. */
class EmulatedApplication : public ::testing::Test
{
protected:
    EmulatedApplication()
        : home (std::filesystem::temp_directory_path() /
                ("kalmora-system-" + juce::Uuid().toDashedString().toStdString()))
    {
        std::filesystem::create_directories (home);
    }

    ~EmulatedApplication() override
    {
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    /** The colour scheme the settings hold before the first start (the role's number in theme.xml). */
    void chooseTheme (Theme theme)
    {
        const auto folder = settingsFolder();
        std::filesystem::create_directories (folder);
        std::ofstream (folder / "theme.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Theme colourScheme=\""
            << (theme == Theme::light ? 1 : 2) << "\"/>\r\n";
    }

    /** Where the emulated build keeps its settings under this HOME: beside the product's own folder. */
    std::filesystem::path settingsFolder() const
    {
        return home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez Emulated";
    }

    /** The real product's settings folder under this HOME, which the emulated build leaves alone. */
    std::filesystem::path productSettingsFolder() const
    {
        return home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez";
    }

    /** Starts a new process on the same HOME, working in HOME. The consent is asked unless analytics is
        bypassed. */
    void start (Analytics analytics = Analytics::bypassed, const std::vector<std::string>& extraArguments = {})
    {
        const char* display = std::getenv ("DISPLAY");
        ASSERT_NE (display, nullptr) << "the system tests need a display";
        std::vector<std::string> arguments { "--bypass-updater", kalmora::system_tests::awaitLimitArgument (
                                                                     kalmora::system_tests::awaitLimit) };
        if (analytics == Analytics::bypassed)
            arguments.push_back ("--bypass-analytics");
        arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());
        app.reset();
        app = std::make_unique<EmulatedAppProcess> (EmulatedAppProcess::Options {
            .executable = KALMORA_EMULATED_APP,
            .arguments = arguments,
            .environment = { { "HOME", home.string() }, { "XDG_RUNTIME_DIR", home.string() }, { "DISPLAY", display },
                             { "LANG", "en_US.UTF-8" } },
            .standardErrorFile = home / "stderr.txt",
            .workingDirectory = home,
        });
    }

    std::string request (const std::string& command)
    {
        return app->request (command, replyLimit).value_or ("(no reply to " + command + ")");
    }

    /** The window's content as the user sees it, into the build folder. */
    juce::Image snapshot (const std::string& name)
    {
        const std::filesystem::path folder = KALMORA_SCREENSHOT_FOLDER;
        std::filesystem::create_directories (folder);
        const auto file = folder / (name + ".png");
        EXPECT_EQ (request ("snapshot " + file.string()), "ok snapshot 900x680") << name;
        auto image = juce::ImageFileFormat::loadFrom (juce::File (file.string()));
        EXPECT_TRUE (image.isValid()) << file;
        return image;
    }

    /** The confirmation box as the user sees it. */
    void snapshotAlert (const std::string& name)
    {
        const std::filesystem::path folder = KALMORA_SCREENSHOT_FOLDER;
        std::filesystem::create_directories (folder);
        const auto file = folder / (name + ".png");
        EXPECT_TRUE (request ("snapshot-alert " + file.string()).starts_with ("ok snapshot ")) << name;
    }

    /** Waits for the answer the query would give; the reply is the answer, or what went wrong. */
    std::string await (const std::string& answer) { return request ("await " + answer); }

    /** An attribute of the root element of an XML file in the settings folder; empty when absent. */
    std::string storedAttribute (const std::string& file, const std::string& attribute) const
    {
        const auto xml = juce::parseXML (juce::File ((settingsFolder() / file).string()));
        if (xml == nullptr)
            return {};
        if (auto* element = xml->getChildByName ("UserPreferences"))
            return element->getStringAttribute (attribute).toStdString();
        return xml->getStringAttribute (attribute).toStdString();
    }

    std::string standardError() const { return app->standardError(); }

    void quitAndExpectACleanEnd()
    {
        ASSERT_EQ (request ("quit"), "ok quit");
        EXPECT_EQ (app->waitForExit (replyLimit), std::optional<int> (0)) << standardError();

        // JUCE's leak detector and the sanitizers write their reports to standard error.
        const auto errors = standardError();
        for (const auto* report : { "Leaked objects detected", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                    "WARNING: ThreadSanitizer", "runtime error:", "JUCE Assertion failure" })
            EXPECT_EQ (errors.find (report), std::string::npos) << report << "\n" << errors;
    }

    const std::filesystem::path home;
    std::unique_ptr<EmulatedAppProcess> app;
};

class EmulatedApplicationTest : public EmulatedApplication, public ::testing::WithParamInterface<Theme>
{
};

TEST_P (EmulatedApplicationTest, TheKalmoraTwoIsMirroredUnpluggingAsksForItAndQuitEndsCleanly)
{
    const auto theme = themeName (GetParam());
    chooseTheme (GetParam());
    start();
    ASSERT_NE (app, nullptr);
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();

    // The emulated unit reaches the model and the page controller leaves the connect page.
    ASSERT_EQ (request ("await device Two"), "device Two") << standardError();
    ASSERT_EQ (request ("await showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage);
    EXPECT_EQ (request ("showing " + connectPage), "hidden " + connectPage);
    snapshot (theme + "-kalmora-two");

    ASSERT_EQ (request ("unplug"), "ok unplug");
    ASSERT_EQ (request ("await device none"), "device none");
    ASSERT_EQ (request ("await showing " + connectPage), "showing " + connectPage);
    EXPECT_EQ (request ("showing " + kalmoraTwoPage), "hidden " + kalmoraTwoPage);
    snapshot (theme + "-connect-your-kalmora");

    // Plugged again, it is mirrored again.
    ASSERT_EQ (request ("plug"), "ok plug");
    ASSERT_EQ (request ("await device Two"), "device Two");
    ASSERT_EQ (request ("await showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage);

    quitAndExpectACleanEnd();
}

TEST_P (EmulatedApplicationTest, QuittingBeforeTheUnitIsMirroredEndsCleanly)
{
    chooseTheme (GetParam());
    start();
    ASSERT_NE (app, nullptr);
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();

    // No waiting for anything: the unit may still be mounting when the application goes.
    quitAndExpectACleanEnd();
}

// On a display without a window manager (the test display), an idle application writes nothing; a
// unit present at the start and an unplug are ordinary events, never errors.
TEST_F (EmulatedApplication, AtRestItWritesNothingAndAnUnplugIsNoError)
{
    start();
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
    ASSERT_EQ (await ("device Two"), "device Two") << standardError();
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();

    // A few seconds at rest, as a user reading the page.
    const auto settled = standardError();
    std::this_thread::sleep_for (3s);
    const auto rested = standardError();
    ASSERT_GE (rested.size(), settled.size());
    EXPECT_EQ (rested.substr (settled.size()), "") << "written at rest";

    ASSERT_EQ (request ("unplug"), "ok unplug");
    ASSERT_EQ (await ("showing " + connectPage), "showing " + connectPage) << standardError();
    ASSERT_EQ (request ("plug"), "ok plug");
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    quitAndExpectACleanEnd();

    const auto errors = standardError();
    for (const auto* fault : { "X returned", "ERR:", "ERROR:" })
        EXPECT_EQ (errors.find (fault), std::string::npos) << fault << "\n" << errors.substr (0, 2000);
}

// A crash while something sits at the crash log's temporary name (a pipe, a link to a file of the
// user's): the application still ends within seconds and writes its log where it belongs, the linked
// file keeps its content, and the next start is not turned away as a second instance.
TEST_F (EmulatedApplication, ACrashEndsItWhateverSitsAtTheCrashLogsTemporaryName)
{
    const auto analytics = settingsFolder() / "Analytics";
    const auto temporary = analytics / "crash-log.json.partial";
    const auto crashLog = analytics / "crash-log.json";
    const auto notes = home / "notes.txt";
    struct Case
    {
        const char* what;
        std::function<bool()> make;
    };
    const std::vector<Case> cases {
        { "a named pipe", [&] { return ::mkfifo (temporary.c_str(), 0600) == 0; } },
        { "a link to a file of the user's", [&] { return ::symlink (notes.c_str(), temporary.c_str()) == 0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::filesystem::create_directories (analytics);
        std::filesystem::remove (crashLog);
        std::ofstream (notes) << "my notes";
        start();
        ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
        ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
        // Made while it runs: the start clears that name.
        ASSERT_TRUE (c.make());

        ASSERT_EQ (::kill (app->processId(), SIGSEGV), 0);

        const auto ended = app->waitForExit (testsupport::scaled (10s));
        EXPECT_TRUE (ended.has_value()) << "still running after the crash";
        EXPECT_TRUE (! ended || *ended == 128 + SIGSEGV || *ended == 128 + SIGKILL) << ended.value_or (0);
        EXPECT_TRUE (std::filesystem::is_regular_file (std::filesystem::symlink_status (crashLog)));
        EXPECT_TRUE (juce::File (crashLog.string()).loadFileAsString().contains ("\"_name\": \"Segmentation fault\""));
        std::string kept;
        std::getline (std::ifstream (notes), kept);
        EXPECT_EQ (kept, "my notes");

        start();
        ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
        ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
        quitAndExpectACleanEnd();
        std::error_code ignored;
        std::filesystem::remove (temporary, ignored);
    }
}

// The emulated build beside a real installation: its settings are its own, a snapshot goes where a
// relative path points from its working folder, and an await that cannot be met says so in time.
TEST_F (EmulatedApplication, KeepsItsOwnSettingsSnapshotsRelativePathsAndTimesOutAwaits)
{
    // The user's real settings say Light; the emulated build's own say Dark.
    {
        std::filesystem::create_directories (productSettingsFolder());
        std::ofstream (productSettingsFolder() / "theme.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Theme colourScheme=\"1\"/>\r\n";
    }
    chooseTheme (Theme::dark);
    const auto realTheme = juce::File ((productSettingsFolder() / "theme.xml").string()).loadFileAsString();

    // The short limit is the one under test; an outcome that comes later than it is awaited again.
    start (Analytics::asked, { kalmora::system_tests::awaitLimitArgument (testsupport::scaled (500ms)) });
    const auto awaitOutcome = [this] (const std::string& answer)
    {
        const auto deadline = std::chrono::steady_clock::now() + replyLimit;
        auto reply = await (answer);
        while (reply.starts_with ("timeout ") && std::chrono::steady_clock::now() < deadline)
            reply = await (answer);
        return reply;
    };
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
    ASSERT_EQ (awaitOutcome ("device Two"), "device Two") << standardError();
    ASSERT_EQ (awaitOutcome ("label " + welcome), "label " + welcome) << standardError();

    ASSERT_EQ (request ("snapshot consent.png"), "ok snapshot 900x680") << standardError();
    const auto picture = juce::ImageFileFormat::loadFrom (juce::File ((home / "consent.png").string()));
    ASSERT_TRUE (picture.isValid()) << "written into the working folder";
    EXPECT_LE (meanBrightness (picture), darkAtMost) << "the emulated build's own Dark theme";

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ (request ("await label No such words"), "timeout await label No such words: no label No such words");
    EXPECT_LT (std::chrono::steady_clock::now() - started, testsupport::scaled (10s));
    EXPECT_EQ (awaitOutcome ("label " + welcome), "label " + welcome) << "the channel answers on";

    // Answering the consent writes a settings file: into the emulated build's folder only.
    ASSERT_EQ (request ("click " + doNotShare), "ok click " + doNotShare);
    ASSERT_EQ (awaitOutcome ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    quitAndExpectACleanEnd();

    EXPECT_EQ (storedAttribute ("Analytics/analytics.xml", "userConsentsToAnalytics"), "0");
    EXPECT_FALSE (std::filesystem::exists (productSettingsFolder() / "Analytics"));
    EXPECT_EQ (juce::File ((productSettingsFolder() / "theme.xml").string()).loadFileAsString(), realTheme);
    std::vector<std::string> realFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (productSettingsFolder()))
        realFiles.push_back (entry.path().filename().string());
    EXPECT_EQ (realFiles, std::vector<std::string> { "theme.xml" });
}

TEST_P (EmulatedApplicationTest, TheFirstStartAsksForConsentDecliningIsStoredAndARestartDoesNotAskAgain)
{
    const auto theme = themeName (GetParam());
    chooseTheme (GetParam());
    start (Analytics::asked);
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();

    // The consent comes before the device's page, even once the Kalmora is known.
    ASSERT_EQ (await ("device Two"), "device Two") << standardError();
    ASSERT_EQ (await ("label " + welcome), "label " + welcome) << standardError();
    EXPECT_EQ (request ("showing " + kalmoraTwoPage), "hidden " + kalmoraTwoPage);
    EXPECT_EQ (request ("button Share anonymous usage data"), "button Share anonymous usage data off");
    EXPECT_FALSE (std::filesystem::exists (settingsFolder() / "Analytics" / "analytics.xml"));
    const auto consentPage = snapshot (theme + "-consent");
    if (GetParam() == Theme::dark)
        EXPECT_LE (meanBrightness (consentPage), darkAtMost);
    else
        EXPECT_GE (meanBrightness (consentPage), lightAtLeast);

    ASSERT_EQ (request ("click " + doNotShare), "ok click " + doNotShare);
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    EXPECT_EQ (request ("label " + welcome), "no label " + welcome);
    EXPECT_EQ (storedAttribute ("Analytics/analytics.xml", "userConsentsToAnalytics"), "0");
    quitAndExpectACleanEnd();

    // A new process on the same HOME goes straight to the Kalmora.
    start (Analytics::asked);
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    EXPECT_EQ (request ("label " + welcome), "no label " + welcome);
    EXPECT_EQ (storedAttribute ("Analytics/analytics.xml", "userConsentsToAnalytics"), "0");
    quitAndExpectACleanEnd();
}

/** The settings page over the emulated Kalmora: one road, in the order a user would take it. */
class SettingsRoadTest : public EmulatedApplication
{
};

TEST_F (SettingsRoadTest, DeviceLinesTargetFactoryResetAndThemeReachTheUnitAndTheSettings)
{
    start();
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    const auto resetsAtStart = request ("unit resets");
    ASSERT_TRUE (resetsAtStart.starts_with ("unit resets ")) << resetsAtStart;

    ASSERT_EQ (request ("click Settings"), "ok click Settings");
    ASSERT_EQ (await ("label " + connectedTwo), "label " + connectedTwo) << standardError();
    EXPECT_EQ (request ("showing " + kalmoraTwoPage), "hidden " + kalmoraTwoPage);
    EXPECT_EQ (request ("label Kalmora Zez"), "label Kalmora Zez");
    EXPECT_EQ (request ("label Version: 1.6.0"), "label Version: 1.6.0");
    EXPECT_EQ (request ("label " + sampleRate), "label " + sampleRate);
    EXPECT_EQ (request ("button System"), "button System on");
    EXPECT_EQ (request ("button " + factoryButton), "button " + factoryButton + " off");
    // Bypassed analytics reads as declined.
    EXPECT_EQ (request ("button Share Kalmora Zez usage data"), "button Share Kalmora Zez usage data off");

    // The unit's own target, changed while it is away, is what the page shows once it is back.
    ASSERT_EQ (request ("unit set-target -9"), "ok unit set-target -9");
    ASSERT_EQ (request ("unplug"), "ok unplug");
    ASSERT_EQ (await ("label Disconnected"), "label Disconnected") << standardError();
    EXPECT_EQ (request ("label " + connectedTwo), "no label " + connectedTwo);
    EXPECT_EQ (request ("label " + sampleRate), "no label " + sampleRate);
    EXPECT_EQ (request ("button " + factoryButton), "no button " + factoryButton);
    EXPECT_EQ (request ("button Stream"), "no button Stream");
    snapshot ("light-settings-no-device");

    ASSERT_EQ (request ("plug"), "ok plug");
    ASSERT_EQ (await ("label " + connectedTwo), "label " + connectedTwo) << standardError();
    ASSERT_EQ (await ("button Camera on"), "button Camera on");
    EXPECT_EQ (request ("label " + sampleRate), "label " + sampleRate);
    EXPECT_EQ (request ("label Disconnected"), "no label Disconnected");
    snapshot ("light-settings-kalmora-two");

    ASSERT_EQ (request ("click Stream"), "ok click Stream");
    ASSERT_EQ (await ("unit target -12"), "unit target -12");
    EXPECT_EQ (request ("button Stream"), "button Stream on");

    // Cancel (Escape) leaves the unit alone.
    ASSERT_EQ (request ("click " + factoryButton), "ok click " + factoryButton);
    ASSERT_EQ (await ("alert " + factoryButton), "alert " + factoryButton) << standardError();
    snapshotAlert ("light-settings-confirmation");
    ASSERT_EQ (request ("keypress escape"), "ok keypress escape");
    ASSERT_EQ (await ("alert none"), "alert none");
    EXPECT_EQ (request ("unit resets"), resetsAtStart);
    EXPECT_EQ (request ("label " + connectedTwo), "label " + connectedTwo);

    // OK: the update page while the unit restarts, then the settings again with the unit's target.
    ASSERT_EQ (request ("click " + factoryButton), "ok click " + factoryButton);
    ASSERT_EQ (await ("alert " + factoryButton), "alert " + factoryButton) << standardError();
    ASSERT_EQ (request ("click-alert OK"), "ok click-alert OK");
    ASSERT_EQ (await ("label Updating your Kalmora"), "label Updating your Kalmora") << standardError();
    EXPECT_EQ (request ("label " + connectedTwo), "no label " + connectedTwo);
    snapshot ("light-settings-factory-reset-updating");
    ASSERT_EQ (await ("label " + connectedTwo), "label " + connectedTwo) << standardError();
    EXPECT_NE (request ("unit resets"), resetsAtStart);
    EXPECT_EQ (request ("label Updating your Kalmora"), "no label Updating your Kalmora");
    ASSERT_EQ (await ("button Stream on"), "button Stream on");
    EXPECT_EQ (request ("unit target"), "unit target -12");

    // Dark rebuilds the window dark and is kept.
    EXPECT_GE (meanBrightness (snapshot ("light-settings-before-dark")), lightAtLeast);
    ASSERT_EQ (request ("click Dark"), "ok click Dark");
    ASSERT_EQ (await ("button Dark on"), "button Dark on") << standardError();
    EXPECT_EQ (request ("button System"), "button System off");
    EXPECT_LE (meanBrightness (snapshot ("dark-settings-kalmora-two")), darkAtMost);
    EXPECT_EQ (storedAttribute ("theme.xml", "colourScheme"), "2");
    quitAndExpectACleanEnd();

    start();
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    EXPECT_LE (meanBrightness (snapshot ("dark-restarted-kalmora-two")), darkAtMost);
    ASSERT_EQ (request ("click Settings"), "ok click Settings");
    ASSERT_EQ (await ("label " + connectedTwo), "label " + connectedTwo) << standardError();
    EXPECT_EQ (request ("button Dark"), "button Dark on");
    ASSERT_EQ (request ("click " + factoryButton), "ok click " + factoryButton);
    ASSERT_EQ (await ("alert " + factoryButton), "alert " + factoryButton) << standardError();
    snapshotAlert ("dark-settings-confirmation");
    ASSERT_EQ (request ("keypress escape"), "ok keypress escape");
    ASSERT_EQ (await ("alert none"), "alert none");
    ASSERT_EQ (request ("unplug"), "ok unplug");
    ASSERT_EQ (await ("label Disconnected"), "label Disconnected") << standardError();
    snapshot ("dark-settings-no-device");
    quitAndExpectACleanEnd();
}

// The target is changed just before the reset, so the unit still holds a save for later when it erases
// its settings.
TEST_F (SettingsRoadTest, TheFactoryResetBringsBackTheUnitsFactoryTarget)
{
    start();
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    ASSERT_EQ (request ("click Settings"), "ok click Settings");
    ASSERT_EQ (await ("button Stream on"), "button Stream on") << standardError();

    ASSERT_EQ (request ("click Default"), "ok click Default");
    ASSERT_EQ (await ("unit target -18"), "unit target -18");
    ASSERT_EQ (request ("click " + factoryButton), "ok click " + factoryButton);
    ASSERT_EQ (await ("alert " + factoryButton), "alert " + factoryButton) << standardError();
    ASSERT_EQ (request ("click-alert OK"), "ok click-alert OK");
    ASSERT_EQ (await ("label Updating your Kalmora"), "label Updating your Kalmora") << standardError();
    ASSERT_EQ (await ("label " + connectedTwo), "label " + connectedTwo) << standardError();
    EXPECT_EQ (request ("unit target"), "unit target -12");
    ASSERT_EQ (await ("button Stream on"), "button Stream on");
    EXPECT_EQ (request ("button Default"), "button Default off");
    snapshot ("light-settings-factory-target-restored");
    quitAndExpectACleanEnd();
}

/** Every settings file replaced by one hostile form before the first start. */
class HostileSettingsTest : public EmulatedApplication, public ::testing::WithParamInterface<std::string>
{
protected:
    static std::vector<std::string> settingsFiles()
    {
        return { "theme.xml", "Feedback/feedback.xml", "Analytics/analytics.xml", "Analytics/user.id",
                 "Enhance/HostWarm_V1.enhance" };
    }

    juce::File settingsFile (const std::string& name) const { return juce::File ((settingsFolder() / name).string()); }

    bool keptAside (const std::string& name) const
    {
        return testsupport::somethingIsAt (settingsFile (name + ".unreadable"));
    }
};

// The start neither hangs nor fails: the window shows within a few seconds on the page of a first start,
// and each file the product writes keeps the user's original aside.
TEST_P (HostileSettingsTest, TheWindowShowsAsAtAFirstStartAndUsingItWritesGoodFiles)
{
    const auto fewSeconds = testsupport::scaled (15s);
    for (const auto& name : settingsFiles())
    {
        const auto file = settingsFile (name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        for (const auto& form : testsupport::hostileFiles ("", 1024 * 1024))
            if (form.name == GetParam())
                form.make (file);
        ASSERT_TRUE (testsupport::somethingIsAt (file)) << name;
    }

    start (Analytics::asked);
    ASSERT_EQ (app->nextReply (fewSeconds), "ready") << standardError();
    ASSERT_EQ (app->nextReply (fewSeconds), "painted") << standardError();
    ASSERT_EQ (await ("label " + welcome), "label " + welcome) << standardError();
    // Named for the form: the forms run side by side and read their pictures back.
    const auto form = juce::String (GetParam()).replaceCharacter (' ', '-').toStdString();
    snapshot ("hostile-settings-" + form);

    // Read at start: a new identity is made and the first start's dismissal recorded, each over a file
    // kept aside. The theme and the preset are not written yet, so they are still where they were.
    EXPECT_TRUE (keptAside ("Feedback/feedback.xml"));
    EXPECT_TRUE (keptAside ("Analytics/user.id"));
    EXPECT_TRUE (settingsFile ("Feedback/feedback.xml").existsAsFile());
    EXPECT_TRUE (settingsFile ("Analytics/user.id").existsAsFile());
    EXPECT_FALSE (keptAside ("theme.xml"));
    EXPECT_TRUE (testsupport::somethingIsAt (settingsFile ("theme.xml")));
    EXPECT_TRUE (testsupport::somethingIsAt (settingsFile ("Enhance/HostWarm_V1.enhance")));

    // Answering the consent and choosing a theme write good files.
    ASSERT_EQ (request ("click " + doNotShare), "ok click " + doNotShare);
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    EXPECT_EQ (storedAttribute ("Analytics/analytics.xml", "userConsentsToAnalytics"), "0");
    EXPECT_TRUE (keptAside ("Analytics/analytics.xml"));

    ASSERT_EQ (request ("click Settings"), "ok click Settings");
    ASSERT_EQ (await ("label " + connectedTwo), "label " + connectedTwo) << standardError();
    ASSERT_EQ (request ("click Dark"), "ok click Dark");
    ASSERT_EQ (await ("button Dark on"), "button Dark on") << standardError();
    EXPECT_EQ (storedAttribute ("theme.xml", "colourScheme"), "2");
    EXPECT_TRUE (keptAside ("theme.xml"));
    quitAndExpectACleanEnd();

    // The next start reads what was written: no question, the dark theme.
    start (Analytics::asked);
    ASSERT_EQ (app->nextReply (fewSeconds), "ready") << standardError();
    ASSERT_EQ (app->nextReply (fewSeconds), "painted") << standardError();
    ASSERT_EQ (await ("showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
    EXPECT_LE (meanBrightness (snapshot ("hostile-settings-next-start-" + form)), darkAtMost);
    quitAndExpectACleanEnd();
}

INSTANTIATE_TEST_SUITE_P (Forms, HostileSettingsTest,
                          testing::Values ("deeply nested", "a named pipe", "a link to the zero device", "a folder"),
                          [] (const auto& param)
                          { return juce::String (param.param).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

INSTANTIATE_TEST_SUITE_P (Themes, EmulatedApplicationTest, testing::Values (Theme::light, Theme::dark),
                          [] (const auto& param) { return param.param == Theme::light ? "Light" : "Dark"; });

} // namespace
