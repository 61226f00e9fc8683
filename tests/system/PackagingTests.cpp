// The files the run command installs: the udev rule must name exactly the devices the device library
// accepts, for the logged-in user only; the desktop entry must start the built program with our icon.
#include <ada/KalmoraProducts.h>
#include <pal/ProductRule.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

std::string read (const std::filesystem::path& file)
{
    std::ifstream in (file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hex4 (std::uint32_t value)
{
    char text[8];
    std::snprintf (text, sizeof (text), "%04x", value);
    return text;
}

/** The rule lines, without comments and blank lines. */
std::vector<std::string> ruleLines()
{
    std::vector<std::string> lines;
    std::istringstream in (read (std::filesystem::path (KALMORA_SOURCE_DIR) / "packaging/linux/70-kalmora.rules"));
    for (std::string line; std::getline (in, line);)
        if (! line.empty() && line.front() != '#')
            lines.push_back (line);
    return lines;
}

TEST (UdevRule, GrantsTheLoggedInUserBothKalmorasAndNothingElse)
{
    const auto lines = ruleLines();
    ASSERT_EQ (lines.size(), 2u);

    const std::regex match (R"re(ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f]{4})")re");
    std::set<std::string> devices;
    for (const auto& line : lines)
    {
        std::smatch ids;
        ASSERT_TRUE (std::regex_search (line, ids, match)) << line;
        devices.insert (ids[1].str() + ":" + ids[2].str());

        EXPECT_THAT (line, HasSubstr (R"(SUBSYSTEM=="usb")"));
        EXPECT_THAT (line, HasSubstr (R"(TAG+="uaccess")"));
        // Nothing wider than the seat's user: no mode, group or owner for everyone.
        EXPECT_THAT (line, Not (HasSubstr ("MODE")));
        EXPECT_THAT (line, Not (HasSubstr ("GROUP")));
        EXPECT_THAT (line, Not (HasSubstr ("OWNER")));
    }
    const auto vendor = hex4 (Pal::makerUsbVendorId);
    EXPECT_THAT (devices, ElementsAre (vendor + ":" + hex4 (ada::kalmoraOneProductId),
                                       vendor + ":" + hex4 (ada::kalmoraTwoProductId)));
    for (const auto productId : { ada::kalmoraOneProductId, ada::kalmoraTwoProductId })
        EXPECT_TRUE (Pal::productIdIsSupported (productId));
}

TEST (DesktopEntry, StartsTheBuiltProgramWithTheApplicationIcon)
{
    const auto entry = read (std::filesystem::path (KALMORA_SOURCE_DIR) / "packaging/linux/kalmora-zez.desktop.in");
    EXPECT_THAT (entry, testing::StartsWith ("[Desktop Entry]\n"));
    EXPECT_THAT (entry, HasSubstr ("\nType=Application\n"));
    EXPECT_THAT (entry, HasSubstr ("\nName=Kalmora Zez\n"));
    EXPECT_THAT (entry, HasSubstr ("\nExec=\"@EXECUTABLE@\"\n")); // the run command fills in the path
    EXPECT_THAT (entry, HasSubstr ("\nIcon=kalmora-zez\n"));
    // The window's class is the application's name: the desktop groups the window under the entry.
    EXPECT_THAT (entry, HasSubstr ("\nStartupWMClass=Kalmora Zez\n"));
    EXPECT_TRUE (std::filesystem::is_regular_file (std::filesystem::path (KALMORA_SOURCE_DIR) /
                                                   "resources/images/tray-icon.png"));
}

} // namespace
