/*
 * Tests AlsaAudioSystem against fake proc and USB sysfs trees in a temporary directory, unique per
 * process and test. The fixture writes the cards list, stream files, hw_params and USB attribute
 * files, builds a system over them, and queries devices, names, makers, streams, formats, rates
 * and clocks through the property helpers. Later tests rewrite files while a system is alive. They
 * check that ids stay stable while a card stays listed, and that listeners hear about new cards
 * and rate changes on a thread other than the test's.
 */
#include "ListenerProbe.h"
#include "PropertyAddresses.h"

#include "pal/audio/AlsaAudioSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

using namespace Pal::audio;
using namespace propertyAddresses;
namespace fs = std::filesystem;

// Wildcard scope, so the name and maker are read regardless of direction.
const PropertyAddress nameAddress { selector::name, scope::wildcard, element::main };
const PropertyAddress makerAddress { selector::manufacturer, scope::wildcard, element::main };

// What the kernel writes for a USB interface with a long product name: the card name is cut to 31
// bytes, the long name carries the manufacturer.
const std::string usbCardLines = " 1 [Two            ]: USB-Audio - Kalmora Two\n"
                                 "                      Kalmora Audio Kalmora Two at usb-0000:00:14.0-2, high speed\n";
// A non-USB card whose long name carries no separate manufacturer. Its driver name "HDA-Intel" is
// the maker the tests expect.
const std::string pchCardLines = " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                                 "                      HDA Intel PCH at 0xf7f10000 irq 32\n";

// Playback lists three discrete rates, so it yields three fixed-rate formats. Capture lists a
// continuous 8000 to 96000 range with two sample formats, so it yields two range formats.
const std::string usbStreamFile = "Kalmora Audio Kalmora Two at usb-0000:00:14.0-2, high speed : USB Audio\n"
                                  "\n"
                                  "Playback:\n"
                                  "  Status: Stop\n"
                                  "  Interface 1\n"
                                  "    Altset 1\n"
                                  "    Format: S32_LE\n"
                                  "    Channels: 4\n"
                                  "    Endpoint: 0x01 (1 OUT) (ASYNC)\n"
                                  "    Rates: 44100, 48000, 96000\n"
                                  "    Bits: 24\n"
                                  "\n"
                                  "Capture:\n"
                                  "  Status: Running\n"
                                  "    Interface = 2\n"
                                  "    Altset = 1\n"
                                  "    Momentary freq = 96000 Hz (0xc.0000)\n"
                                  "  Interface 2\n"
                                  "    Altset 1\n"
                                  "    Format: S16_LE S24_3LE\n"
                                  "    Channels: 2\n"
                                  "    Rates: 8000 - 96000 (continuous)\n";

// hw_params of an open substream: 2 channels of S24_3LE at 96000, which the tests read back as
// 96000 Hz, 2 channels, 24 bits in 3 bytes.
const std::string openParameters = "access: RW_INTERLEAVED\n"
                                   "format: S24_3LE\n"
                                   "subformat: STD\n"
                                   "channels: 2\n"
                                   "rate: 96000 (96000/1)\n"
                                   "period_size: 1024\n";

class AlsaAudioSystemTest : public ::testing::Test
{
protected:
    // Including the pid and the test name keeps concurrent runs and different tests from sharing
    // files.
    fs::path root = fs::temp_directory_path() / ("pal-audio-alsa-" + std::to_string (::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path proc = root / "proc";
    fs::path usb = root / "usb";

    // Points the system at the fake trees rather than the real proc and sysfs.
    AlsaAudioSystem::Options options() const { return { proc, usb, std::chrono::milliseconds (5) }; }

    void SetUp() override
    {
        // Removing first clears files left behind by an earlier aborted run of the same test.
        fs::remove_all (root);
        fs::create_directories (proc);
        fs::create_directories (usb);
    }

    void TearDown() override { fs::remove_all (root); }

    // Written whole and then renamed, so a poller never reads half a file.
    static void write (const fs::path& path, const std::string& text)
    {
        fs::create_directories (path.parent_path());
        const auto temporary = path.string() + ".new";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the rename.
        std::ofstream (temporary) << text;
        fs::rename (temporary, path);
    }

    // "closed\n" marks a substream that is not open, so it has no current format.
    void addPcm (int card, const std::string& name, const std::string& parameters = "closed\n")
    {
        write (proc / ("card" + std::to_string (card)) / name / "sub0" / "hw_params", parameters);
    }

    void addUsbCard (bool withSysfs)
    {
        const auto card = proc / "card1";
        // usbbus 001/005 matches the sysfs device 1-2 (bus 1, device 5), and that match is how
        // sysfs strings get paired with this card. The 1-3 entry (bus 1, device 6) must not match.
        write (card / "usbid", "1d5a:0102\n");
        write (card / "usbbus", "001/005\n");
        write (card / "stream0", usbStreamFile);
        addPcm (1, "pcm0p");
        addPcm (1, "pcm0c", openParameters);
        if (withSysfs)
        {
            write (usb / "1-2" / "busnum", "1\n");
            write (usb / "1-2" / "devnum", "5\n");
            write (usb / "1-2" / "product", "Kalmora Two Desktop Interface Gen 2\n");
            write (usb / "1-2" / "manufacturer", "Kalmora Audio\n");
            write (usb / "1-3" / "busnum", "1\n"); // another device on the bus
            write (usb / "1-3" / "devnum", "6\n");
            write (usb / "1-3" / "product", "Keyboard\n");
        }
    }

    static std::vector<ObjectId> deviceIds (AudioSystem& system)
    {
        std::vector<ObjectId> ids;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A failed query is recorded and an empty list is returned.
        EXPECT_EQ (getPropertyList (system, systemObject, devicesAddress, ids), status::ok);
        return ids;
    }

    static std::pair<std::string, std::string> nameAndMaker (AudioSystem& system, ObjectId device)
    {
        std::pair<std::string, std::string> result;
        EXPECT_EQ (getPropertyString (system, device, nameAddress, result.first), status::ok);
        EXPECT_EQ (getPropertyString (system, device, makerAddress, result.second), status::ok);
        return result;
    }
};

TEST_F (AlsaAudioSystemTest, NoCardsMeansNoDevices)
{
    // Both the kernel's "no soundcards" text and an empty file must give no devices. A missing
    // proc tree must too.
    for (const auto* cards : { "--- no soundcards ---\n", "" })
    {
        write (proc / "cards", cards);
        AlsaAudioSystem system (options());
        EXPECT_TRUE (deviceIds (system).empty());
    }

    fs::remove_all (proc); // no ALSA at all
    AlsaAudioSystem system (options());
    EXPECT_TRUE (deviceIds (system).empty());
}

TEST_F (AlsaAudioSystemTest, UsbCardAnswersWithTheWholeUsbStringsFromSysfs)
{
    // The cards file truncates the product to "...Interface G", but sysfs holds the whole "...Gen
    // 2". ids[1] is card 1, listed after the PCH card.
    write (proc / "cards", pchCardLines + " 1 [Two            ]: USB-Audio - Kalmora Two Desktop Interface G\n"
                                          "                      Kalmora Audio Kalmora Two Desktop Interface G at "
                                          "usb-0000:00:14.0-2, high speed\n");
    addUsbCard (true);
    AlsaAudioSystem system (options());

    const auto ids = deviceIds (system);
    ASSERT_EQ (ids.size(), 2u);
    EXPECT_EQ (nameAndMaker (system, ids[1]),
               (std::pair<std::string, std::string> { "Kalmora Two Desktop Interface Gen 2", "Kalmora Audio" }));
}

TEST_F (AlsaAudioSystemTest, CardNamesStandInWhenSysfsDoesNotKnowTheDevice)
{
    // Without a sysfs match, the names come from the cards file. In the first case the long name
    // begins with "Kalmora Audio" before the product, giving that as maker. In the second case the
    // long name starts with the product, so the maker is empty.
    const struct
    {
        std::string cardLines;
        std::string name;
        std::string maker;
    } cases[] = {
        { usbCardLines, "Kalmora Two", "Kalmora Audio" },
        { " 1 [Two            ]: USB-Audio - Kalmora Two\n"
          "                      Kalmora Two at usb-0000:00:14.0-2, high speed\n",
          "Kalmora Two", "" },
    };
    addUsbCard (false);
    for (const auto& c : cases)
    {
        write (proc / "cards", c.cardLines);
        AlsaAudioSystem system (options());
        const auto ids = deviceIds (system);
        ASSERT_EQ (ids.size(), 1u);
        EXPECT_EQ (nameAndMaker (system, ids[0]), std::pair (c.name, c.maker));
    }
}

TEST_F (AlsaAudioSystemTest, OtherCardsGiveTheirNameAndDriver)
{
    write (proc / "cards", pchCardLines);
    // One closed playback substream and no stream file give a single stream with no available
    // formats.
    addPcm (0, "pcm0p");
    AlsaAudioSystem system (options());

    const auto ids = deviceIds (system);
    ASSERT_EQ (ids.size(), 1u);
    EXPECT_EQ (nameAndMaker (system, ids[0]), (std::pair<std::string, std::string> { "HDA Intel PCH", "HDA-Intel" }));

    std::vector<ObjectId> streams;
    std::vector<AudioStreamRangedDescription> available;
    ASSERT_EQ (getPropertyList (system, ids[0], streamsAddress, streams), status::ok);
    ASSERT_EQ (streams.size(), 1u);
    EXPECT_EQ (getPropertyList (system, streams[0], availableAddress, available), status::ok);
    EXPECT_TRUE (available.empty());
}

TEST_F (AlsaAudioSystemTest, StreamsFormatsAndRateOfAUsbCard)
{
    write (proc / "cards", usbCardLines);
    addUsbCard (false);
    AlsaAudioSystem system (options());
    const auto device = deviceIds (system).at (0);

    std::vector<ObjectId> streams;
    ASSERT_EQ (getPropertyList (system, device, streamsAddress, streams), status::ok);
    ASSERT_EQ (streams.size(), 2u); // playback first, then capture

    std::vector<AudioStreamRangedDescription> playback, capture;
    ASSERT_EQ (getPropertyList (system, streams[0], availableAddress, playback), status::ok);
    ASSERT_EQ (getPropertyList (system, streams[1], availableAddress, capture), status::ok);

    ASSERT_EQ (playback.size(), 3u);
    // S32_LE with "Bits: 24" is expected as 32 bits in 4 bytes, so the container format decides.
    // Index 1 is the 48000 entry of 44100, 48000 and 96000.
    EXPECT_EQ (playback[1], makeFixedRateFormat (makeLinearPcmFormat (48000.0, 4, 32, 4)));
    ASSERT_EQ (capture.size(), 2u);
    // Range formats carry a rate of 0 in the base description, with the bounds given separately.
    EXPECT_EQ (capture[0], makeRateRangeFormat (makeLinearPcmFormat (0.0, 2, 16, 2), 8000.0, 96000.0));
    EXPECT_EQ (capture[1], makeRateRangeFormat (makeLinearPcmFormat (0.0, 2, 24, 3), 8000.0, 96000.0));

    // Only an open substream has a format; the device's rate is that stream's.
    AudioStreamBasicDescription format;
    // Playback's hw_params says "closed", so it has no format. Capture is open.
    EXPECT_EQ (getPropertyValue (system, streams[0], formatAddress, format), status::notRunning);
    ASSERT_EQ (getPropertyValue (system, streams[1], formatAddress, format), status::ok);
    EXPECT_EQ (format, makeLinearPcmFormat (96000.0, 2, 24, 3));

    double rate = 0;
    ASSERT_EQ (getPropertyValue (system, device, rateAddress, rate), status::ok);
    EXPECT_EQ (rate, 96000.0);

    // With capture closed too, no substream is open, so the device rate falls back to the default.
    addPcm (1, "pcm0c");
    ASSERT_EQ (getPropertyValue (system, device, rateAddress, rate), status::ok);
    EXPECT_EQ (rate, AlsaAudioSystem::defaultSampleRate);

    // Both values start at 99, so a reported 0 proves each was written.
    std::uint32_t clock = 99, clockListSize = 99;
    ASSERT_EQ (getPropertyValue (system, device, clockAddress, clock), status::ok);
    ASSERT_EQ (system.getPropertyDataSize (device, clockListAddress, clockListSize), status::ok);
    EXPECT_EQ (clock, 0u);
    EXPECT_EQ (clockListSize, 0u);
}

TEST_F (AlsaAudioSystemTest, SettersReportFailureAndChangeNothing)
{
    write (proc / "cards", usbCardLines);
    addUsbCard (false);
    AlsaAudioSystem system (options());
    const auto device = deviceIds (system).at (0);
    std::vector<ObjectId> streams;
    getPropertyList (system, device, streamsAddress, streams);
    ASSERT_EQ (streams.size(), 2u);

    const auto format = makeLinearPcmFormat (48000.0, 2, 24, 3);
    // Changing a format, clock or rate is refused as unsupported. The name is read-only, so
    // setting it is illegal. 0x7777 is no known object.
    EXPECT_EQ (setPropertyValue (system, streams[1], formatAddress, format), status::unsupportedOperation);
    EXPECT_EQ (setPropertyValue (system, device, clockAddress, std::uint32_t (0)), status::unsupportedOperation);
    EXPECT_EQ (setPropertyValue (system, device, rateAddress, 48000.0), status::unsupportedOperation);
    EXPECT_EQ (setPropertyValue (system, device, nameAddress, std::uint32_t (0)), status::illegalOperation);
    EXPECT_EQ (setPropertyValue (system, 0x7777, clockAddress, std::uint32_t (0)), status::badObject);

    double rate = 0;
    // The rate is still the open capture's 96000, so none of the refused setters changed anything.
    getPropertyValue (system, device, rateAddress, rate);
    EXPECT_EQ (rate, 96000.0);
}

TEST_F (AlsaAudioSystemTest, IdsStayWhileACardStaysListed)
{
    write (proc / "cards", pchCardLines + usbCardLines);
    addUsbCard (false);
    AlsaAudioSystem system (options());

    const auto first = deviceIds (system);
    ASSERT_EQ (first.size(), 2u);
    // Asking twice without a change returns the same ids.
    EXPECT_EQ (deviceIds (system), first);

    // The USB card goes; a different card takes its place.
    write (proc / "cards", pchCardLines);
    // The PCH card keeps its id, and the removed USB card's id no longer resolves.
    EXPECT_EQ (deviceIds (system), std::vector { first[0] });
    double rate = 0;
    EXPECT_EQ (getPropertyValue (system, first[1], rateAddress, rate), status::badObject);

    // A different card at the same index 1 gets a new id, not the old one.
    write (proc / "cards", pchCardLines + " 1 [Other          ]: USB-Audio - Other\n"
                                          "                      Other at usb-0000:00:14.0-3, full speed\n");
    const auto after = deviceIds (system);
    ASSERT_EQ (after.size(), 2u);
    EXPECT_EQ (after[0], first[0]);
    EXPECT_NE (after[1], first[1]);
}

TEST_F (AlsaAudioSystemTest, PollingReportsCardsComingAndRatesChangingOnItsOwnThread)
{
    write (proc / "cards", pchCardLines);
    AlsaAudioSystem system (options());

    ListenerProbe devicesProbe;
    ASSERT_EQ (system.addPropertyListener (systemObject, { selector::devices, scope::wildcard, element::wildcard },
                                           ListenerProbe::proc, &devicesProbe),
               status::ok);

    // The card's files are written before the cards list names it, so when the poller sees the new
    // line the rest is already there.
    addUsbCard (false);
    // This overwrites the open capture parameters addUsbCard wrote, so the device starts at the
    // default rate and the later open is a change.
    addPcm (1, "pcm0c");
    write (proc / "cards", pchCardLines + usbCardLines);
    ASSERT_TRUE (devicesProbe.waitForCalls (1));
    const auto heard = devicesProbe.calls().at (0);
    EXPECT_EQ (heard.objectId, systemObject);
    // The notification is reported with global scope and the main element, not with the wildcards
    // it was registered under.
    EXPECT_EQ (heard.addresses, (std::vector { PropertyAddress { selector::devices, scope::global, element::main } }));
    EXPECT_NE (heard.thread, std::this_thread::get_id());

    const auto kalmora = deviceIds (system).at (1);
    ListenerProbe rateProbe;
    ASSERT_EQ (system.addPropertyListener (kalmora, rateAddress, ListenerProbe::proc, &rateProbe), status::ok);
    // Opening the capture moves the rate from the default to 96000, which fires the rate listener.
    addPcm (1, "pcm0c", openParameters); // someone opens the stream at 96 kHz
    ASSERT_TRUE (rateProbe.waitForCalls (1));
    EXPECT_EQ (rateProbe.calls().at (0).objectId, kalmora);

    // Removal must use the same address, proc and client pointer as the matching add.
    EXPECT_EQ (system.removePropertyListener (kalmora, rateAddress, ListenerProbe::proc, &rateProbe), status::ok);
    EXPECT_EQ (system.removePropertyListener (systemObject, { selector::devices, scope::wildcard, element::wildcard },
                                              ListenerProbe::proc, &devicesProbe),
               status::ok);
}

} // namespace
