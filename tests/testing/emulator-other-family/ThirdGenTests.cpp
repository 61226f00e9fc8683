/*
 * Drives a third-generation unit of the other family in two ways: through its UnitFace, the device
 * view a host uses, and directly through the Unit. It checks the app-space member table, message
 * handling, notification masks, identity, meters, routes and sample rate. Each test gets a fresh
 * fixture: the Unit is built from the model for a product id and wrapped in a UnitFace that
 * reports to a NotificationRecorder. Tests change state on one side and read it back on the other,
 * then call take() to see which client notification words a change raised. A subclass reruns a
 * check under a second product id.
 */
#include "OtherFamilyTestSupport.h"

#include <kalmora-emulator/other-family/ThirdGen.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kalmora::emulator::otherfamily::test
{
namespace
{

    /** A third-generation unit reached as a platform device, with the notifications it raises recorded. */
    struct ThirdGenFixture : ::testing::Test
    {
        // The default argument lets OtherThirdGen reuse all of this setup with another product id;
        // thirdgen::model picks the member table and identity for that id.
        explicit ThirdGenFixture (std::uint32_t productId = ardentisDuo3rdGenProductId)
            : unit (thirdgen::model (productId))
            , face (std::make_shared<UnitFace> (unit))
        {
            // The delegate is set before initialise so that anything initialise raises goes to the
            // recorder; delegate is declared before face, so it already exists here.
            face->setDelegate (&delegate);
            face->initialise();
            // Discards whatever initialise raised, so each test's take() returns only the words
            // caused by its own steps.
            delegate.take();
        }

        // The destructor body runs before the members are destroyed, so the face is shut down
        // while unit and delegate still exist.
        ~ThirdGenFixture() override { face->shutdown(); }

        // Declared before face because face is built from it in the initialiser list, and members
        // are initialised in declaration order.
        Unit unit;
        testsupport::NotificationRecorder delegate;
        std::shared_ptr<UnitFace> face;
    };

    // Checks each listed member's place and notify values, then checks that writes and reads
    // through the face address the same 29-byte image.
    TEST_F (ThirdGenFixture, LaysOutTheTwentyNineByteAppSpace)
    {
        struct Row
        {
            const char* member;
            std::uint32_t offset;
            std::uint32_t size;
            std::uint32_t notifyDevice;
            std::uint32_t notifyClient;
        };
        // Each row gives an offset, a size, a notify-device value and a notify-client mask. These
        // masks are the ones SwitchesOnTheDeviceRaiseTheirBits expects from the same members.
        // haloColours starts at 26 with size 3, so it ends at 29, the image size.
        const Row rows[] = {
            { "streamingModeSynchronous", 0, 1, 0, 0 },
            { "enableMSD", 4, 1, 0, 0 },
            { "enablePhantomPersist", 5, 1, 0, 0 },
            { "enablePhantomPower", 6, 1, 3, 0x800000 },
            { "enableDirectMonitor", 7, 1, 4, 0x1000000 },
            { "enableInstInput", 8, 1, 7, 0x800000 },
            { "enableAirInput", 9, 1, 8, 0x800000 },
            { "cueMixerCoefficients", 10, 12, 0, 0 },
            { "enableDirectLEDMode", 22, 1, 0, 0 },
            { "directLEDChannel", 23, 2, 0, 0 },
            { "directLEDDevice", 25, 1, 0, 0 },
            { "haloColours", 26, 3, 0, 0 },
        };
        const auto& table = unit.appSpace().table();
        EXPECT_EQ (table.imageSize(), 29u);
        // The table has 15 members but only 12 rows are listed, so three members are counted here
        // without being checked by name.
        EXPECT_EQ (table.members().size(), 15u);
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.member);
            const auto* member = table.find (row.member);
            ASSERT_NE (member, nullptr);
            EXPECT_EQ (member->offset, row.offset);
            EXPECT_EQ (member->size, row.size);
            EXPECT_EQ (member->notifyDevice, row.notifyDevice);
            EXPECT_EQ (member->notifyClient, row.notifyClient);
        }

        // A host's write lands at the member's offset, and the whole image reads back through the device.
        EXPECT_EQ (writeAppSpace (*face, 26, { 5, 6, 1 }), 0);
        // Element 1 of haloColours is the second byte written at offset 26, so reading 6 shows
        // that the host write landed at the member's offset.
        EXPECT_EQ (unit.get ("haloColours", { 1 }), 6);
        std::int32_t result = -1;
        // Reading exactly 29 bytes from 0 succeeds and sets result to 0; result starts at -1, so a
        // call that never writes it fails the check.
        EXPECT_EQ (readAppSpace (*face, 0, 29, &result).size(), 29u);
        EXPECT_EQ (result, 0);
        // Reading one byte past the image (30 bytes from 0) is refused with a nonzero result.
        readAppSpace (*face, 0, 30, &result);
        EXPECT_NE (result, 0);
    }

    TEST_F (ThirdGenFixture, PublishesNoMetadataAndAnswersItsOwnMessages)
    {
        std::size_t length = 4;
        std::uint8_t info[4] {};
        // Category 0x800 is not answered on this unit, so the metadata query returns
        // unknownCommand.
        EXPECT_EQ (face->vendorDcpCommand (0x800, 12, nullptr, 0, info, &length), result::unknownCommand);

        // The notify-device values are this firmware's; its flash message is 6, and 1 is the volume, which
        // names no member here.
        EXPECT_EQ (sendMessage (*face, thirdgen::message::switchControl), 0);
        EXPECT_EQ (sendMessage (*face, thirdgen::message::inputControl), 0);
        // The flash message asks for an immediate save, which is counted in
        // flashSaves().immediate.
        EXPECT_EQ (sendMessage (*face, thirdgen::message::flashControl), 0);
        EXPECT_EQ (unit.appSpace().flashSaves().immediate, 1);
        // The volume message fails, and the count stays at 1, so no save was counted on the way.
        EXPECT_NE (sendMessage (*face, thirdgen::message::volume), 0);
        EXPECT_EQ (unit.appSpace().flashSaves().immediate, 1);
    }

    TEST_F (ThirdGenFixture, SwitchesOnTheDeviceRaiseTheirBits)
    {
        struct Row
        {
            const char* what;
            std::function<void (Unit&)> act;
            const char* member;
            std::int64_t value;
            std::uint32_t mask;
        };
        // The rows run against the same unit in order, so bits set by earlier rows stay set, and
        // each row checks only its own member. The air row sets bit 1, giving the value 2; the
        // direct-monitor row writes 2 outright.
        const Row rows[] = {
            { "phantom power", [] (Unit& u) { u.set ("enablePhantomPower", { 0 }, 1); }, "enablePhantomPower", 1,
              0x800000 },
            { "air on input 2", [] (Unit& u) { u.setBit ("enableAirInput", 1, true); }, "enableAirInput", 2, 0x800000 },
            { "instrument on input 1", [] (Unit& u) { u.setBit ("enableInstInput", 0, true); }, "enableInstInput", 1,
              0x800000 },
            { "stereo direct monitor", [] (Unit& u) { u.set ("enableDirectMonitor", { 0 }, 2); }, "enableDirectMonitor",
              2, 0x1000000 },
            { "mass storage (no bits)", [] (Unit& u) { u.set ("enableMSD", { 0 }, 1); }, "enableMSD", 1, 0 },
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.what);
            row.act (unit);
            EXPECT_EQ (unit.get (row.member), row.value);
            // take() returns the recorded words and also clears them, so each row sees only what
            // its own action raised.
            const auto masks = delegate.take();
            // enableMSD has notify-client 0 in the table, so setting it raises no word.
            if (row.mask == 0)
            {
                EXPECT_TRUE (masks.empty());
            }
            else
            {
                ASSERT_EQ (masks.size(), 1u);
                EXPECT_EQ (masks[0], row.mask);
            }
        }
        // One bit at a time: air on input 1 keeps input 2's.
        unit.setBit ("enableAirInput", 0, true);
        // Bit 1 was set earlier by the air row; setting bit 0 gives 3, and clearing bit 1 then
        // leaves 1.
        unit.setBit ("enableAirInput", 1, false);
        EXPECT_EQ (unit.get ("enableAirInput"), 1);
    }

    TEST_F (ThirdGenFixture, ReportsIdentityPeaksRoutesAndRate)
    {
        EXPECT_EQ (face->getProductId(), ardentisDuo3rdGenProductId);
        EXPECT_EQ (face->getVendorId(), 0x31C7u);
        EXPECT_EQ (unit.description().productName, "Ardentis Duo 3rd Gen");

        ASSERT_EQ (face->numPeaks(), 4);
        unit.setPeak (2, 0x123456);
        std::uint32_t peaks[4] {};
        // Passing true as the last argument makes the read clear the held peaks, which the next
        // check sees as 0 on the unit.
        face->getPeaks (0, peaks, 4, true);
        EXPECT_EQ (peaks[2], 0x123456u);
        EXPECT_EQ (unit.peaks()[2], 0u);

        ASSERT_EQ (face->numRoutes (Pal::Device::DCP_ROUTER_BUFFER_0), 4);
        std::uint32_t routes[4] {};
        face->getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, routes, 4);
        // Routes are packed words that wire::sourcePin and wire::destinationPin unpack. The
        // default router maps pins 128 and 129 to themselves and leaves the other two entries at
        // 0.
        EXPECT_EQ (wire::sourcePin (routes[0]), 128u);
        EXPECT_EQ (wire::destinationPin (routes[0]), 128u);
        EXPECT_EQ (wire::sourcePin (routes[1]), 129u);
        EXPECT_EQ (wire::destinationPin (routes[1]), 129u);
        EXPECT_EQ (routes[2], 0u);
        // A route whose pins name no channel, as a test may plant it.
        unit.setRoutes (0, { wire::route (300, 301), 0, 0, 0 });
        face->getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, routes, 4);
        // The face hands the planted word back unchanged and does not check its pins.
        EXPECT_EQ (routes[0], wire::route (300, 301));

        // 192000 is accepted and 32000 is refused; the rate set through the face is seen both on
        // the face and on the unit.
        EXPECT_TRUE (face->canSampleRate (192000));
        EXPECT_FALSE (face->canSampleRate (32000));
        face->setSampleRate (96000);
        EXPECT_EQ (face->getSampleRate(), 96000u);
        EXPECT_EQ (unit.sampleRate(), 96000u);
    }

    // The same fixture, built for the second third-generation product id.
    struct OtherThirdGen : ThirdGenFixture
    {
        OtherThirdGen()
            : ThirdGenFixture (ardentis3rdGenOtherProductId)
        {
        }
    };

    TEST_F (OtherThirdGen, HasTheSameLayoutUnderItsOwnId)
    {
        EXPECT_EQ (face->getProductId(), ardentis3rdGenOtherProductId);
        EXPECT_EQ (unit.appSpace().table().imageSize(), 29u);
        unit.set ("enablePhantomPower", { 0 }, 1);
        // Under this id, phantom power raises the same client word, 0x800000, as under the first.
        EXPECT_EQ (delegate.take(), std::vector<std::uint32_t> { 0x800000 });
    }

} // namespace
} // namespace kalmora::emulator::otherfamily::test
