// Non-volatile segments by name and the "App_Env" variables, against the emulator's flash.
#include <apx/AppEnvironment.h>
#include <apx/FirmwareSegments.h>
#include <apx/PalDeviceProxy.h>
#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/co-processor/NvmWriteCheck.h>

#include <gtest/gtest.h>

using kalmora::emulator::Emulator;
using kalmora::emulator::Fault;
using kalmora::emulator::Model;

namespace
{

// A successful result yields "no error", so comparing it with an expected message fails with
// readable output instead of reading an error that is not there.
template <typename T>
std::string errorText (const ada::Result<T>& result)
{
    return result.has_value() ? std::string ("no error") : ada::result::description (result);
}

// Each char becomes one byte. By default a single zero byte is appended, matching the zero-ended
// images that serialise produces and the emulator stores.
std::vector<std::byte> bytesOf (std::string_view text, bool zeroEnded = true)
{
    std::vector<std::byte> bytes;
    for (char c : text)
        bytes.push_back (static_cast<std::byte> (c));
    if (zeroEnded)
        bytes.push_back (std::byte { 0 });
    return bytes;
}

class SegmentTest : public ::testing::Test
{
protected:
    // Commands recorded while seeding the environment are cleared, so writesSent in each test
    // counts only that test's own traffic.
    SegmentTest()
    {
        face->initialise();
        setEnvironment ("serial_str=KLM1-77\nmodel=Kalmora One\n");
        emulator.clearCommands();
    }

    ~SegmentTest() override { face->shutdown(); }

    // Reads and writes go straight to the emulator's device state rather than through the proxy,
    // so the tests can check the stored text independently of AppEnvironment.
    void setEnvironment (const std::string& text)
    {
        emulator.withState ([&] (kalmora::emulator::DeviceState& s) { s.setEnvironmentText (text); });
    }

    std::string environment()
    {
        return emulator.withState ([] (kalmora::emulator::DeviceState& s) { return s.environmentText(); });
    }

    // Counts category-4 commands with index 2 or 4, the ones this file treats as writes. Index 5,
    // which the download faults below target, is not counted.
    std::size_t writesSent()
    {
        // The bool converts to 0 or 1, so each matching command adds exactly one.
        std::size_t count = 0;
        for (const auto& command : emulator.commands())
            count += command.category == 4 && (command.index == 2 || command.index == 4);
        return count;
    }

    // Members are built in declaration order, and each one needs the one before it: the face wraps
    // the emulator, the proxy wraps the face, and the store wraps the proxy. The third option
    // matches the 1024-byte App_Env size the fit test expects.
    Emulator emulator { Emulator::Options { Model::One, 77, 1024 } };
    std::shared_ptr<kalmora::emulator::DirectFace> face = std::make_shared<kalmora::emulator::DirectFace> (emulator, kalmora::emulator::DirectFace::Options::fast());
    apx::PalDeviceProxy proxy { face };
    apx::AppEnvironment environmentStore { proxy };
};

TEST_F (SegmentTest, SetClearAndGetKeepEveryOtherKeyAndTheSerialLineFirst)
{
    // The value may contain '='; getAll below returns "a=b", so only the first '=' splits key from
    // value. "alpha" lands after serial_str even though 'a' sorts before 's'.
    ASSERT_TRUE (environmentStore.set ("alpha", "a=b"));
    EXPECT_EQ (environment(), "serial_str=KLM1-77\nalpha=a=b\nmodel=Kalmora One\n");

    ASSERT_TRUE (environmentStore.clear ("model"));
    EXPECT_EQ (environment(), "serial_str=KLM1-77\nalpha=a=b\n");

    // get succeeds with an empty optional for a missing key; only a transport failure is an error.
    EXPECT_EQ (environmentStore.get ("alpha").value(), std::optional<std::string> ("a=b"));
    EXPECT_EQ (environmentStore.get ("missing").value(), std::optional<std::string>());
    const auto all = environmentStore.getAll();
    ASSERT_TRUE (all);
    EXPECT_EQ (*all, (std::map<std::string, std::string> { { "alpha", "a=b" }, { "serial_str", "KLM1-77" } }));

    // Clearing an absent key still rewrites (and so still succeeds).
    emulator.clearCommands();
    EXPECT_TRUE (environmentStore.clear ("absent"));
    EXPECT_GT (writesSent(), 0u);
    EXPECT_TRUE (kalmora::emulator::findNvmWriteProblems (emulator.commands()).empty());
}

TEST_F (SegmentTest, AFailedDownloadIsAnErrorAndNothingIsWritten)
{
    const auto before = environment();
    for (const auto& change :
         std::vector<std::function<ada::Result<void>()>> { [&]
                                                           { return environmentStore.set ("powerCycleCounter", "3"); },
                                                           [&] { return environmentStore.clear ("model"); } })
    {
        // A fresh fault is added before each change, because every change downloads the segment
        // before it writes anything.
        emulator.addFault (Fault::failWith (4, 5, 0x22));
        EXPECT_EQ (errorText (change()), "failed to download segment");
    }
    // A reply cut to 10 bytes is reported the same way as a refused download.
    emulator.addFault (Fault::shortReply (4, 5, 10));
    EXPECT_EQ (errorText (environmentStore.getAll()), "failed to download segment");

    EXPECT_EQ (writesSent(), 0u);
    EXPECT_EQ (environment(), before);
}

TEST_F (SegmentTest, RefusedKeysAndValuesLeaveTheSegmentUntouched)
{
    // Keys are refused if empty or if they contain a space, tab, '=' or newline. Values are
    // refused if empty or if they contain a newline.
    for (const auto& [key, value, text] :
         std::vector<std::tuple<std::string, std::string, std::string>> { { "", "v", "invalid key" },
                                                                          { "a b", "v", "invalid key" },
                                                                          { "a\tb", "v", "invalid key" },
                                                                          { "a=b", "v", "invalid key" },
                                                                          { "a\nb", "v", "invalid key" },
                                                                          { "k", "", "invalid value" },
                                                                          { "k", "x\ny", "invalid value" } })
    {
        EXPECT_EQ (errorText (environmentStore.set (key, value)), text) << key << "/" << value;
    }
    // Validation happens before any device traffic that writes.
    EXPECT_EQ (writesSent(), 0u);
}

TEST (EnvironmentVariables, ParsesEveryLineEndingSkipsBadLinesAndLetsTheLastDuplicateWin)
{
    // Accepts "\r\n", "\r" and "\n" line endings. "noequals", "=x" and "empty=" are dropped, and
    // the later b=3 replaces b=1.
    const auto variables = apx::EnvironmentVariables::deserialise (
        bytesOf ("b=1\r\na=2\rnoequals\n=x\nempty=\nb=3\nserial_str=S\0tail=1"));
    EXPECT_EQ (variables.getAll(),
               (std::map<std::string, std::string> { { "a", "2" }, { "b", "3" }, { "serial_str", "S" } }));

    const auto image = variables.serialise();
    // Output puts serial_str first, then the other keys bytewise, each line ending "\n", plus one
    // zero byte. It deserialises back to an equal set.
    EXPECT_EQ (image, bytesOf ("serial_str=S\na=2\nb=3\n"));
    EXPECT_EQ (apx::EnvironmentVariables::deserialise (image), variables);

    // An empty set serialises to a lone zero byte. Both that and no bytes at all deserialise to
    // zero entries.
    EXPECT_EQ (apx::EnvironmentVariables().serialise(), bytesOf (""));
    EXPECT_EQ (apx::EnvironmentVariables::deserialise (bytesOf ("")).size(), 0u);
    EXPECT_EQ (apx::EnvironmentVariables::deserialise ({}).size(), 0u);
}

TEST (EnvironmentVariables, KeyOrderPutsTheSerialKeyFirstThenBytewise)
{
    const apx::EnvironmentVariables::KeyCompare less;
    // serial_str sorts before "A" even though 's' (0x73) is above 'A' (0x41). The comparison stays
    // irreflexive, a prefix sorts first, and 'Z' (0x5A) sorts before 'a' (0x61).
    EXPECT_TRUE (less ("serial_str", "A"));
    EXPECT_FALSE (less ("A", "serial_str"));
    EXPECT_FALSE (less ("serial_str", "serial_str"));
    EXPECT_TRUE (less ("ab", "abc"));
    EXPECT_TRUE (less ("Z", "a"));
}

TEST_F (SegmentTest, UpdateWritesTheWholeImageAfterAnEraseAndRefusesUnknownNames)
{
    std::vector<std::byte> image (3000);
    // Byte i holds the low 8 bits of i*7; for example, i = 40 gives 280, stored as 24.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::byte> (i * 7);

    ASSERT_TRUE (apx::updateNvmSegment (proxy, image, apx::firmwareSegments::appSettings));
    EXPECT_TRUE (kalmora::emulator::findNvmWriteProblems (emulator.commands()).empty());

    const auto back = apx::FirmwareSegment::appSettings (proxy).download();
    ASSERT_TRUE (back);
    // A download may return the whole segment, which can be longer than the image, so only the
    // written prefix is compared.
    ASSERT_GE (back->size(), image.size());
    EXPECT_TRUE (std::equal (image.begin(), image.end(), back->begin()));

    emulator.clearCommands();
    // Unknown or unsupported segments are refused by name before any erase or program command is
    // sent.
    EXPECT_EQ (errorText (apx::updateNvmSegment (proxy, image, apx::firmwareSegments::esp32)), "invalid segment index");
    EXPECT_EQ (errorText (apx::eraseNvmSegment (proxy, { "Nope" })), "invalid segment index");
    EXPECT_EQ (errorText (apx::downloadNvmSegment (proxy, { "Nope" })), "invalid segment index");
    EXPECT_EQ (writesSent(), 0u);
}

TEST_F (SegmentTest, EnvironmentThatNoLongerFitsIsRefusedBeforeAnythingIsErased)
{
    // "serial_str=KLM1-77\n" and "model=Kalmora One\n" (37 bytes), "pad=", the value, "\n" and the zero byte:
    // a value of 981 bytes fills the segment's 1024 exactly.
    const auto before = environment();
    // 982 bytes gives 37 + 4 + 982 + 1 + 1 = 1025, one byte over. The refusal happens before the
    // erase, so the stored text and the write count stay unchanged.
    EXPECT_EQ (errorText (environmentStore.set ("pad", std::string (982, 'v'))),
               "image of 1025 bytes does not fit segment App_Env of 1024 bytes");
    EXPECT_EQ (environment(), before);
    EXPECT_EQ (writesSent(), 0u);

    ASSERT_TRUE (environmentStore.set ("pad", std::string (981, 'v')));
    const auto all = environmentStore.getAll();
    ASSERT_TRUE (all);
    // "pad" sorts after "model", so the image holds serial_str, model and pad: three entries.
    EXPECT_EQ (all->size(), 3u);
    EXPECT_EQ (all->at ("pad"), std::string (981, 'v'));
}

TEST_F (SegmentTest, RefusedProgramRecordFailsTheUpdate)
{
    // The fault on index 4 makes the program step refuse, after the download has succeeded.
    emulator.addFault (Fault::failWith (4, 4, 0x22));
    EXPECT_EQ (errorText (environmentStore.set ("alpha", "1")), "failed to update segment");
}

TEST_F (SegmentTest, TransportFailuresOfEraseAndProgramAreReported)
{
    // An erase that never completes: the platform gives up and throws.
    emulator.withState ([] (kalmora::emulator::DeviceState& s)
                        { s.segments[static_cast<std::size_t> (s.findSegment ("App_Settings"))].eraseSteps = { 0 }; });
    EXPECT_EQ (errorText (apx::eraseNvmSegment (proxy, apx::firmwareSegments::appSettings)), "failed to erase segment");
    // Updating the same stuck segment is reported as an update failure, not as an erase failure.
    EXPECT_EQ (errorText (apx::updateNvmSegment (proxy, bytesOf ("x"), apx::firmwareSegments::appSettings)),
               "failed to update segment");
}

} // namespace
