/*
 * Checks the analytics metrics against values built straight from JUCE's SystemStats and Desktop.
 * It covers how an operating system name splits into platform and version at its last blank, and
 * which members the session and crash metrics objects hold, and in what order, once written as
 * text and parsed back. It also checks that each single getter agrees with the matching member.
 * Members are compared as ordered name and value pairs, so a reordering fails as surely as a wrong
 * value.
 */
#include <trelvane/JsonDocument.h>
#include <trelvane/Project.h>
#include <trelvane/analytics/Metrics.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

namespace metrics = trelvane::analytics::metrics;

struct NameCase
{
    const char* name;
    const char* platform;
    const char* version;

    friend void PrintTo (const NameCase& c, std::ostream* os) { *os << c.name; }
};

class OperatingSystemNameSplit : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (OperatingSystemNameSplit, AtTheLastBlank)
{
    const auto& c = GetParam();
    const auto split = metrics::splitOperatingSystemName (c.name);
    EXPECT_EQ (split.platform, c.platform) << c.name;
    EXPECT_EQ (split.version, c.version) << c.name;
}

// A name with no blank gives the whole name as both platform and version, and an empty name gives
// two empty parts.
INSTANTIATE_TEST_SUITE_P (Names, OperatingSystemNameSplit,
                          ::testing::Values (NameCase { "Mac OSX 10.15", "Mac OSX", "10.15" },
                                             NameCase { "Windows 10", "Windows", "10" },
                                             NameCase { "Linux", "Linux", "Linux" }, NameCase { "", "", "" }));

// Written out the way the metrics are documented, not through the code under test.
juce::String expectedPlatform()
{
    // With no blank in the name, upToLastOccurrenceOf and fromLastOccurrenceOf both return the
    // whole string, matching the Linux case above.
    return juce::SystemStats::getOperatingSystemName().upToLastOccurrenceOf (" ", false, false);
}

juce::String expectedOsVersion()
{
    return juce::SystemStats::getOperatingSystemName().fromLastOccurrenceOf (" ", false, false);
}

juce::String expectedResolution()
{
    // Without a primary display the expected resolution is empty; otherwise it is the display's
    // total area as width x height, such as 1920x1080.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display == nullptr
               ? juce::String()
               : juce::String (display->totalArea.getWidth()) + "x" + juce::String (display->totalArea.getHeight());
}

struct Member
{
    std::string name;
    std::string value;

    // Defaulted equality compares name then value, so comparing vectors of Members checks order as
    // well as content.
    bool operator== (const Member&) const = default;
    friend void PrintTo (const Member& m, std::ostream* os) { *os << m.name << "=" << m.value; }
};

// Through the one-line text and back, as the service and the files see it.
std::vector<Member> membersAfterParsing (const trelvane::JsonElement& element)
{
    // The element is written out and parsed again, so the check sees what a reader of the text
    // sees rather than the in-memory object.
    const trelvane::JsonDocument parsed (trelvane::JsonDocument (element).toString (true));
    EXPECT_TRUE (parsed.parsedCorrectly());

    std::vector<Member> members;

    // A document that is not an object yields no members, so the comparison fails instead of
    // dereferencing null.
    if (auto* object = parsed.getDocumentElement().getElement().getDynamicObject())
        for (const auto& property : object->getProperties())
            members.push_back ({ property.name.toString().toStdString(), property.value.toString().toStdString() });

    return members;
}

TEST (Metrics, SessionMetricsInTheirOrder)
{
    // Session metrics hold six members, platform first and language last; the app version is the
    // fixed 1.6.0.
    EXPECT_EQ (membersAfterParsing (metrics::getMetricsAsJson()),
               (std::vector<Member> { { "_os", expectedPlatform().toStdString() },
                                      { "_os_version", expectedOsVersion().toStdString() },
                                      { "_device", juce::SystemStats::getDeviceDescription().toStdString() },
                                      { "_resolution", expectedResolution().toStdString() },
                                      { "_app_version", "1.6.0" },
                                      { "_lang", juce::SystemStats::getDisplayLanguage().toStdString() } }));
}

TEST (Metrics, CrashMetricsInTheirOrder)
{
    // Crash metrics lead with the app version, add the CPU model and leave out the language.
    EXPECT_EQ (membersAfterParsing (metrics::getCrashMetricsAsJson()),
               (std::vector<Member> { { "_app_version", "1.6.0" },
                                      { "_os", expectedPlatform().toStdString() },
                                      { "_os_version", expectedOsVersion().toStdString() },
                                      { "_device", juce::SystemStats::getDeviceDescription().toStdString() },
                                      { "_cpu", juce::SystemStats::getCpuModel().toStdString() },
                                      { "_resolution", expectedResolution().toStdString() } }));
}

TEST (Metrics, SingleGettersAgreeWithTheObject)
{
    // Each getter must match the member built from the same source, so changing one without the
    // other fails here.
    EXPECT_EQ (metrics::getPlatformName(), expectedPlatform());
    EXPECT_EQ (metrics::getOsVersion(), expectedOsVersion());
    EXPECT_EQ (metrics::getScreenArea(), expectedResolution());
    EXPECT_EQ (metrics::getCpuModel(), juce::SystemStats::getCpuModel());
    EXPECT_EQ (trelvane::getProjectVersion(), "1.6.0");
}

} // namespace
