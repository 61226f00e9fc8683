/*
 * Drives the emulated unit's USB face with plain libusb calls that land on the process-wide
 * usbshim::Bus, checking its descriptors, its command protocol and its fault knobs. Before each
 * test the fixture clears bus faults and unplugs everything, so plug finds exactly one device to
 * open. TearDown closes the handle, destroys the unit and exits libusb, then expects the shim's
 * exit report to be clean. Commands are class control requests to the vendor interface: 0 reads an
 * info block, 1 drops an unread answer, 2 sends a frame with a 16-byte header and 3 reads the
 * answer. An accepted command queues an interrupt word on the interrupt endpoint as its
 * acknowledgement, counted through the bus.
 */
#include <kalmora-emulator/UsbKalmora.h>

#include <libusb.h>
#include <usbshim/Bus.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using kalmora::emulator::AudioFace;
using kalmora::emulator::Model;
using kalmora::emulator::UsbFace;
using kalmora::emulator::UsbKalmora;

namespace
{

std::uint32_t read32 (const std::uint8_t* p)
{
    // Little-endian: bytes {0x02, 0x00, 0x05, 0x00} read as 0x00050002.
    return std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8) | (std::uint32_t (p[2]) << 16) |
           (std::uint32_t (p[3]) << 24);
}

void write32 (std::uint8_t* p, std::uint32_t v)
{
    // Stores v least significant byte first, the inverse of read32.
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t (v >> (8 * i));
}

/** One emulated unit on the bus, opened with plain libusb calls (no event loop: interrupt words stay
    queued on the endpoint, where the test reads their count). */
class UsbFaceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        bus().clearFaults();
        bus().unplugAll();
        ASSERT_EQ (libusb_init (&ctx), LIBUSB_SUCCESS);
    }

    void TearDown() override
    {
        closeDevice();
        unit.reset();
        libusb_exit (ctx);
        EXPECT_TRUE (usbshim::lastExitReport().clean()) << usbshim::lastExitReport().describe();
        bus().unplugAll();
    }

    void plug (Model model = Model::One)
    {
        unit = std::make_unique<UsbKalmora> (audio, UsbKalmora::Options { .model = model });
        unit->plug();
        libusb_device** list = nullptr;
        ASSERT_EQ (libusb_get_device_list (ctx, &list), 1);
        dev = libusb_ref_device (list[0]);
        libusb_free_device_list (list, 1);
        ASSERT_EQ (libusb_open (dev, &handle), LIBUSB_SUCCESS);
    }

    void closeDevice()
    {
        if (handle != nullptr)
            libusb_close (std::exchange (handle, nullptr));
        if (dev != nullptr)
            libusb_unref_device (std::exchange (dev, nullptr));
    }

    int control (std::uint8_t type, std::uint8_t request, std::vector<std::uint8_t>& data,
                 std::uint16_t index = UsbFace::vendorInterfaceNumber)
    {
        // Value is always 0 and index names the interface, the vendor one unless a test picks
        // another; an empty vector sends no buffer. Each transfer waits up to 800 ms and returns
        // libusb's result, a byte count or a negative error.
        return libusb_control_transfer (handle, type, request, 0, index, data.empty() ? nullptr : data.data(),
                                        std::uint16_t (data.size()), 800);
    }

    /** Sends a command frame (request 2) and returns the transfer's result. */
    int sendCommand (std::uint16_t category, std::uint16_t index, std::uint16_t sequence,
                     std::vector<std::uint8_t> payload = {})
    {
        std::vector<std::uint8_t> frame (16 + payload.size(), 0);
        // Word 0 holds category in bits 12–23 and index in bits 0–11; word 1 holds the sequence in
        // its top 16 bits and the payload length in its low 16. E.g. sendCommand (0, 2, 5) writes
        // 0x00000002 and 0x00050000, and bytes 8–15 stay zero.
        write32 (frame.data(), ((std::uint32_t (category) << 12) & 0xFFF000) | (index & 0xFFF));
        write32 (frame.data() + 4, (std::uint32_t (sequence) << 16) | std::uint32_t (payload.size()));
        std::ranges::copy (payload, frame.begin() + 16);
        // 0x21 is a class request from host to interface; success returns the 16 header bytes plus
        // the payload length.
        return control (0x21, 2, frame);
    }

    /** Reads a response frame (request 3); empty on failure. */
    std::vector<std::uint8_t> readResponse()
    {
        // Room for a 16-byte header plus 1024 payload bytes, the figure the info block reports at
        // offset 16.
        std::vector<std::uint8_t> buffer (1024 + 16, 0);
        const int n = control (0xA1, 3, buffer);
        if (n < 0)
            return {};
        // Trimmed to the bytes actually returned, so size() is the answer's length.
        buffer.resize (std::size_t (n));
        return buffer;
    }

    std::size_t queuedWords() const
    {
        const auto id = unit->usb().deviceId();
        // An unplugged unit has no id and counts as 0 queued words.
        return id ? bus().queuedInterruptPackets (*id, UsbFace::interruptEndpoint) : 0;
    }

    static usbshim::Bus& bus() { return usbshim::Bus::instance(); }

    // The fake audio system the unit publishes its audio device into; tests read and set that
    // device's properties through it.
    std::shared_ptr<audiosystem::FakeAudioSystem> audio = std::make_shared<audiosystem::FakeAudioSystem>();
    std::unique_ptr<UsbKalmora> unit;
    libusb_context* ctx = nullptr;
    libusb_device* dev = nullptr;
    libusb_device_handle* handle = nullptr;
};

TEST_F (UsbFaceTest, DescriptorsNameTheAudioDeviceAndTheVendorInterface)
{
    plug (Model::Two);
    libusb_device_descriptor d {};
    ASSERT_EQ (libusb_get_device_descriptor (dev, &d), LIBUSB_SUCCESS);
    EXPECT_EQ (d.idVendor, kalmora::emulator::vendorId);
    EXPECT_EQ (d.idProduct, kalmora::emulator::kalmoraTwoProductId);

    std::array<unsigned char, 256> text {};
    ASSERT_GT (libusb_get_string_descriptor_ascii (handle, d.iProduct, text.data(), int (text.size())), 0);
    const std::string product (reinterpret_cast<const char*> (text.data()));
    ASSERT_GT (libusb_get_string_descriptor_ascii (handle, d.iManufacturer, text.data(), int (text.size())), 0);
    const std::string maker (reinterpret_cast<const char*> (text.data()));

    std::string audioName;
    std::string audioMaker;
    const auto id = unit->audio().deviceId();
    // The USB product and manufacturer strings must match the name and maker the unit gave its
    // audio device.
    Pal::audio::getPropertyString (*audio, id, { Pal::audio::selector::name, Pal::audio::scope::wildcard, 0 },
                                   audioName);
    Pal::audio::getPropertyString (*audio, id, { Pal::audio::selector::manufacturer, Pal::audio::scope::wildcard, 0 },
                                   audioMaker);
    EXPECT_EQ (product, "Kalmora Two");
    EXPECT_EQ (product, audioName);
    EXPECT_EQ (maker, audioMaker);

    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ (libusb_get_active_config_descriptor (dev, &config), LIBUSB_SUCCESS);
    int vendorInterfaces = 0;
    // Only interfaces of class 0xFF, vendor-specific, are checked, and exactly one must exist; its
    // single endpoint must be the interrupt one, the low two bmAttributes bits giving the transfer
    // type.
    for (int i = 0; i < config->bNumInterfaces; ++i)
    {
        const auto& alt = config->interface[i].altsetting[0];
        if (alt.bInterfaceClass != 0xFF)
            continue;
        ++vendorInterfaces;
        EXPECT_EQ (alt.bInterfaceSubClass, 0x01);
        EXPECT_EQ (alt.bInterfaceNumber, UsbFace::vendorInterfaceNumber);
        ASSERT_EQ (alt.bNumEndpoints, 1);
        EXPECT_EQ (alt.endpoint[0].bEndpointAddress, UsbFace::interruptEndpoint);
        EXPECT_EQ (alt.endpoint[0].bmAttributes & 3, LIBUSB_TRANSFER_TYPE_INTERRUPT);
    }
    libusb_free_config_descriptor (config);
    EXPECT_EQ (vendorInterfaces, 1);
}

TEST_F (UsbFaceTest, CommandIsAcknowledgedAndItsAnswerEchoesOpcodeAndSequence)
{
    plug();
    std::vector<std::uint8_t> info (24, 0);
    // Request 0 reads a 24-byte info block whose word at offset 16 is 1024.
    ASSERT_EQ (control (0xA1, 0, info), 24);
    EXPECT_EQ (read32 (info.data() + 16), 1024u);

    // Category 0, index 2, sequence 5, no payload: the transfer takes the 16 header bytes.
    ASSERT_EQ (sendCommand (0, 2, 5), 16);
    EXPECT_EQ (queuedWords(), 1u); // the acknowledgement
    const auto response = readResponse();
    ASSERT_EQ (response.size(), 16u + 88u);
    // The answer echoes the opcode word 0x000002, carries sequence 5 and payload length 88 in word
    // 1, and a zero word 2.
    EXPECT_EQ (read32 (response.data()), 0x000002u);
    EXPECT_EQ (read32 (response.data() + 4), (5u << 16) | 88u);
    EXPECT_EQ (read32 (response.data() + 8), 0u);

    // A flush's answer carries sequence 0, whatever the request carried.
    ASSERT_EQ (sendCommand (0, 0, 9), 16);
    EXPECT_EQ (read32 (readResponse().data() + 4), 0u);
}

TEST_F (UsbFaceTest, EncodingMistakesStall)
{
    plug();
    std::vector<std::uint8_t> info (24, 0);
    // Each mistake stalls, which libusb reports as LIBUSB_ERROR_PIPE.
    EXPECT_EQ (control (0xA1, 0, info, 0), LIBUSB_ERROR_PIPE); // another interface
    EXPECT_EQ (control (0x21, 0, info), LIBUSB_ERROR_PIPE);    // wrong direction
    EXPECT_TRUE (readResponse().empty());                      // nothing to answer
    std::vector<std::uint8_t> frame (20, 0);
    write32 (frame.data() + 4, 7); // claims 7 payload bytes, carries 4
    EXPECT_EQ (control (0x21, 2, frame), LIBUSB_ERROR_PIPE);

    // A flush drops the answer nobody read.
    ASSERT_EQ (sendCommand (0, 2, 1), 16);
    std::vector<std::uint8_t> none;
    // Request 1 carries no data and succeeds with 0 bytes; the answer to the command above is gone
    // afterwards.
    EXPECT_EQ (control (0xA1, 1, none), 0);
    EXPECT_TRUE (readResponse().empty());
}

TEST_F (UsbFaceTest, ResetAnswersThenLeavesAndRejoinsTheBus)
{
    plug();
    const auto before = unit->usb().deviceId();
    // Index 3 is answered with a bare 16-byte header before the unit leaves the bus.
    ASSERT_EQ (sendCommand (0, 3, 1), 16);
    EXPECT_TRUE (unit->usb().isPlugged()); // not before the answer is read
    EXPECT_EQ (readResponse().size(), 16u);

    // Reading the answer set off one re-enumeration: the unit is back under a new id and the old
    // id is no longer plugged.
    EXPECT_EQ (unit->usb().reenumerations(), 1u);
    ASSERT_TRUE (unit->usb().isPlugged());
    EXPECT_NE (unit->usb().deviceId(), before);
    EXPECT_FALSE (bus().isPlugged (*before));
}

TEST_F (UsbFaceTest, FaultKnobs)
{
    plug();

    // Each knob is set just before the request it affects; here the acknowledgement is dropped
    // while the answer is still kept.
    unit->usb().dropAcknowledgements (1);
    ASSERT_EQ (sendCommand (0, 2, 1), 16);
    EXPECT_EQ (queuedWords(), 0u);
    ASSERT_FALSE (readResponse().empty()); // the answer is there all the same

    // The sequence in the next answer's word 1 is altered, so its top 16 bits no longer read 2.
    unit->usb().corruptResponseSequence (1);
    ASSERT_EQ (sendCommand (0, 2, 2), 16);
    EXPECT_NE (read32 (readResponse().data() + 4) >> 16, 2u);

    // The arguments match the request the check then sends: request 3 fails with LIBUSB_ERROR_IO,
    // so readResponse returns empty.
    unit->usb().failControlRequest (3, LIBUSB_ERROR_IO);
    ASSERT_EQ (sendCommand (0, 2, 3), 16);
    EXPECT_TRUE (readResponse().empty());

    // The unit leaves the bus during the command of category 0, index 2, so the sending transfer
    // itself finds no device.
    unit->usb().unplugDuringCommand (0, 2);
    EXPECT_EQ (sendCommand (0, 2, 4), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_FALSE (unit->usb().isPlugged());
}

TEST_F (UsbFaceTest, AudioDeviceFollowsTheHostsClockSourceAndReportsTheLock)
{
    plug (Model::Two);
    const auto device = unit->audio().deviceId();
    // Words are counted relative to what plugging already queued.
    const auto words = queuedWords();

    // A clock source set through the audio system reaches the emulator's state once the
    // notifications are delivered.
    ASSERT_EQ (Pal::audio::setPropertyValue (*audio, device,
                                             { Pal::audio::selector::clockSource, Pal::audio::scope::global, 0 },
                                             AudioFace::clockSourceId (2)),
               Pal::audio::status::ok);
    ASSERT_TRUE (audio->waitForNotifications());
    EXPECT_EQ (unit->emulator().withState ([] (auto& s) { return s.clockSource; }), AudioFace::clockSourceId (2));
    EXPECT_EQ (queuedWords(), words + 1); // bit 3: the clock lock changed

    // A sample-rate change on the audio side travels the same way into the state.
    audio->changeSampleRate (device, 96000.0);
    ASSERT_TRUE (audio->waitForNotifications());
    EXPECT_EQ (unit->emulator().withState ([] (auto& s) { return s.sampleRate; }), 96000.0);
}

TEST_F (UsbFaceTest, TheFirstCommandAfterAnArrivalIsAcknowledged)
{
    // The host hears of the unit on its event thread and flushes at once, while the face holds its plug
    // open: a unit that did not know its id yet would drop the acknowledgement.
    struct Arrival
    {
        libusb_device* device = nullptr;
    } arrival;
    // Runs on the host thread during event handling and takes its own reference to the device,
    // which moves to dev below and is released by closeDevice in TearDown; returning 1 deregisters
    // it after the first arrival.
    const auto onArrival = [] (libusb_context*, libusb_device* d, libusb_hotplug_event, void* user) -> int
    {
        static_cast<Arrival*> (user)->device = libusb_ref_device (d);
        return 1; // one arrival is all this host waits for
    };
    libusb_hotplug_callback_handle callback = 0;
    ASSERT_EQ (libusb_hotplug_register_callback (ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0, LIBUSB_HOTPLUG_MATCH_ANY,
                                                 LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, onArrival,
                                                 &arrival, &callback),
               LIBUSB_SUCCESS);

    std::promise<std::size_t> acknowledged;
    const auto hostDone = acknowledged.get_future().share();
    // Handles events up to three times for 10 s each until the arrival is seen, then opens the
    // device and sends a flush (category 0, index 0) while the main thread is still inside plug.
    std::thread host (
        [&]
        {
            for (int i = 0; i < 3 && arrival.device == nullptr; ++i)
            {
                timeval tv { 10, 0 };
                libusb_handle_events_timeout_completed (ctx, &tv, nullptr);
            }
            dev = arrival.device;
            // Every path sets the promise: the plugging hook waits on it, so a path without it
            // would leave unit->plug() blocked for good.
            if (dev == nullptr || libusb_open (dev, &handle) != LIBUSB_SUCCESS || sendCommand (0, 0, 0) != 16)
            {
                acknowledged.set_value (0);
                return;
            }
            // The bus's first plugged device is this unit; one queued word means the
            // acknowledgement was sent.
            acknowledged.set_value (bus().queuedInterruptPackets (bus().pluggedDevices().at (0),
                                                                  UsbFace::interruptEndpoint));
        });

    unit = std::make_unique<UsbKalmora> (audio);
    // The hook holds the plugging transition until the host thread is done, so the flush lands
    // while the face is still mid-plug.
    unit->usb().setTransitionHook (
        [&] (UsbFace::Transition transition, usbshim::DeviceId)
        {
            if (transition == UsbFace::Transition::plugging)
                hostDone.wait();
        });
    unit->plug();
    host.join();

    // readResponse then reads through the handle the host thread opened.
    EXPECT_EQ (hostDone.get(), 1u);
    EXPECT_FALSE (readResponse().empty());
}

TEST_F (UsbFaceTest, AnAcknowledgedAnswerIsReadOrTheUnitIsGoneNeverAStall)
{
    // A host told that an answer is ready reads it; when the unit is pulled out meanwhile, the read finds
    // no device, as with a real unit, never a unit still on the bus that forgot its answer.
    enum class When
    {
        beforeTheUnplug,
        whileTheUnitLeaves,
        afterTheUnplug,
    };
    struct Case
    {
        const char* name;
        When when;
        int expected;
    };
    // Each case plugs a fresh unit and sends one command whose acknowledgement is queued, then
    // reads the answer at a different point around the unplug.
    for (const auto& c : { Case { "before the unplug", When::beforeTheUnplug, 16 + 88 },
                           Case { "while the unit leaves", When::whileTheUnitLeaves, LIBUSB_ERROR_NO_DEVICE },
                           Case { "after the unplug", When::afterTheUnplug, LIBUSB_ERROR_NO_DEVICE } })
    {
        plug();
        ASSERT_EQ (sendCommand (0, 2, 7), 16) << c.name;
        ASSERT_EQ (queuedWords(), 1u) << c.name;

        std::optional<int> result;
        // Stores the raw result of request 3, a byte count or an error; result stays empty if no
        // read happened, which fails the comparison.
        const auto read = [&]
        {
            std::vector<std::uint8_t> buffer (1024 + 16, 0);
            result = control (0xA1, 3, buffer);
        };
        // The hook runs during the unit's own unplug; only the middle case reads from inside it,
        // with the unit already leaving.
        unit->usb().setTransitionHook (
            [&] (UsbFace::Transition transition, usbshim::DeviceId)
            {
                if (transition == UsbFace::Transition::unplugging && c.when == When::whileTheUnitLeaves)
                    read();
            });
        if (c.when == When::beforeTheUnplug)
            read();
        unit->unplug();
        if (c.when == When::afterTheUnplug)
            read();

        // Before the unplug the whole 104-byte answer arrives; once leaving has begun only
        // LIBUSB_ERROR_NO_DEVICE is accepted, never a stall.
        EXPECT_EQ (result, c.expected) << c.name;
        EXPECT_FALSE (unit->usb().isPlugged()) << c.name;
        // Released each round so the next plug, which also replaces unit, opens its own handle.
        closeDevice();
    }
}

} // namespace
