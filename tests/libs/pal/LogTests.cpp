/*
 * Tests the platform log in three parts. formatLine turns a level and a message into a tag, a
 * colon and the quoted message. The level macros neither evaluate their arguments nor write
 * anything below the current threshold. ScopedSink installs a sink and a threshold and puts the
 * previous pair back when it goes out of scope. Capture is the sink: it formats each line it
 * receives and appends it under a mutex.
 */
#include <pal/Log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{

// Keeps each written line already formatted, so tests compare whole strings.
struct Capture : Pal::log::Sink
{
    std::mutex mutex;
    std::vector<std::string> lines;

    void write (Pal::log::Level level, std::string_view message) override
    {
        // The lock lets writes from other threads append without racing the vector.
        std::lock_guard lock (mutex);
        lines.push_back (Pal::log::formatLine (level, message));
    }
};

TEST (PalLog, LinesCarryTheLevelTagAndTheQuotedMessage)
{
    using Pal::log::Level;
    struct Case
    {
        Level level;
        const char* message;
        const char* line;
    };
    // An empty message still gives its tag and a pair of empty quotes, as "ERR:\"\"" shows.
    for (auto c : { Case { Level::verbose, "++ DeviceBase::initialise()", "VRB:\"++ DeviceBase::initialise()\"" },
                    Case { Level::info, "Adding device", "INF:\"Adding device\"" },
                    Case { Level::warning, "w", "WRN:\"w\"" }, Case { Level::error, "", "ERR:\"\"" } })
        EXPECT_EQ (Pal::log::formatLine (c.level, c.message), c.line);
}

TEST (PalLog, DisabledLevelsAreNeitherFormattedNorWritten)
{
    auto capture = std::make_shared<Capture>();
    Pal::log::ScopedSink scope (capture, Pal::log::Level::info);

    // Counts evaluations of the macro's arguments, so a disabled level shows as zero.
    int evaluated = 0;
    PAL_VRB ("-- %d: Pal::USBDevice::dcpCommand()", ++evaluated);
    EXPECT_EQ (evaluated, 0);

    // The arguments are formatted printf-style: 0x81u prints in decimal as 129.
    PAL_INF ("Using interface index %u, endpoint %u", 2u, 0x81u);
    PAL_ERR ("Error claiming interface: %d", -3);
    EXPECT_THAT (capture->lines, testing::ElementsAre ("INF:\"Using interface index 2, endpoint 129\"",
                                                       "ERR:\"Error claiming interface: -3\""));

    // Lowering the threshold takes effect at once for the same sink, without a new scope.
    Pal::log::setThreshold (Pal::log::Level::verbose);
    PAL_VRB ("-- %d: Pal::USBDevice::dcpCommand()", ++evaluated);
    EXPECT_EQ (evaluated, 1);
    EXPECT_EQ (capture->lines.back(), "VRB:\"-- 1: Pal::USBDevice::dcpCommand()\"");
}

TEST (PalLog, ScopedSinkRestoresThePreviousSinkAndThreshold)
{
    auto outer = std::make_shared<Capture>();
    Pal::log::ScopedSink outerScope (outer, Pal::log::Level::warning);
    {
        auto inner = std::make_shared<Capture>();
        // The inner scope replaces both sink and threshold; on leaving it, the outer warning
        // threshold drops "dropped" and keeps "kept".
        Pal::log::ScopedSink innerScope (inner, Pal::log::Level::verbose);
        PAL_VRB ("inner");
        EXPECT_EQ (inner->lines.size(), 1u);
    }
    PAL_INF ("dropped");
    PAL_WRN ("kept");
    EXPECT_THAT (outer->lines, testing::ElementsAre ("WRN:\"kept\""));
}

} // namespace
