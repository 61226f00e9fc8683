/*
 * Describes the third-generation models with a fixed, hand-laid member table and a small
 * ModelDescription. member builds each entry from an explicit offset and byte size, memberTable
 * lists the entries with the message names, and model fills in the meter, router and rate data. No
 * layout is computed and no metadata document is attached, so a Unit built from this description
 * publishes no metadata.
 */
#include "kalmora-emulator/other-family/ThirdGen.h"

namespace kalmora::emulator::otherfamily::thirdgen
{

namespace
{

    using appspace::Member;

    // Size is the member's total bytes, not its element size: a uint16 array of 6 takes 12. No
    // alignment is applied; the caller supplies the offset.
    Member member (std::string name, std::string type, std::uint32_t offset, std::uint32_t size,
                   std::vector<std::uint32_t> shape = {}, std::uint32_t notifyDevice = 0,
                   std::uint32_t notifyClient = 0)
    {
        Member m;
        m.name = std::move (name);
        m.typeName = std::move (type);
        m.offset = offset;
        m.size = size;
        m.shape = std::move (shape);
        m.notifyDevice = notifyDevice;
        m.notifyClient = notifyClient;
        return m;
    }

} // namespace

appspace::MemberTable memberTable()
{
    // Offsets are packed end to end, each being the previous offset plus its size, so
    // cueMixerCoefficients at 10 with 12 bytes puts the next member at 22. Changing a size means
    // moving every later offset. Only four members name a device message and a client
    // notification.
    std::vector<Member> members {
        member ("streamingModeSynchronous", "uint8", 0, 1),
        member ("webStreamingModeOn", "uint8", 1, 1),
        member ("accessiblityColour", "uint8", 2, 1),
        member ("enableUSBLoopback", "uint8", 3, 1),
        member ("enableMSD", "uint8", 4, 1),
        member ("enablePhantomPersist", "uint8", 5, 1),
        member ("enablePhantomPower", "uint8", 6, 1, {}, message::switchControl, switchesChanged),
        member ("enableDirectMonitor", "uint8", 7, 1, {}, message::audioControl, directMonitorChanged),
        member ("enableInstInput", "uint8", 8, 1, {}, message::inputSource, switchesChanged),
        member ("enableAirInput", "uint8", 9, 1, {}, message::inputControl, switchesChanged),
        member ("cueMixerCoefficients", "uint16", 10, 12, { 6 }),
        member ("enableDirectLEDMode", "uint8", 22, 1),
        member ("directLEDChannel", "uint8", 23, 2, { 2 }),
        member ("directLEDDevice", "uint8", 25, 1),
        member ("haloColours", "uint8", 26, 3, { 3 }),
    };
    std::vector<appspace::MessageName> messages {
        { "eNO_MESSAGE", message::none },
        { "eMSG_VOLUME", message::volume },
        { "eMSG_SWITCH", message::switchState },
        { "eMSG_SWITCH_CTRL", message::switchControl },
        { "eMSG_AUDIO_CTRL", message::audioControl },
        { "eSYNC_MODE", message::syncMode },
        { "eMSG_FLASH_CTRL", message::flashControl },
        { "eMSG_INPUT_SOURCE", message::inputSource },
        { "eMSG_INPUT_CONTROL", message::inputControl },
        { "eMSG_DIRECT_LED_CONTROL", message::directLedControl },
        { "eMSG_MONITORING_CONTROL", message::monitoringControl },
        { "eMSG_METER_COLOURS", message::meterColours },
        { "eMSG_CONTROL", message::control },
        { "eMSG_PREAMP_GAIN", message::preampGain },
        { "eMSG_END", message::end },
    };
    return appspace::MemberTable::custom ("Ardentis Duo 3rd Gen", std::move (members), std::move (messages));
}

ModelDescription model (std::uint32_t productId)
{
    ModelDescription description;
    description.productId = productId;
    // Every other id gets the plain name, while the member table keeps the Duo's name either way.
    description.productName = productId == ardentisDuo3rdGenProductId ? "Ardentis Duo 3rd Gen" : "Ardentis 3rd Gen";
    description.table = memberTable();
    description.peakCount = 4;
    // Only buffer 0 has slots, four of them, matching the four meters.
    description.routerSizes = { 4, 0, 0 };
    // Each of the first two analogue pins is routed to itself; the other two slots stay zero.
    description.initialRoutes = { wire::route (firstAnaloguePin, firstAnaloguePin),
                                  wire::route (firstAnaloguePin + 1, firstAnaloguePin + 1) };
    // The document, mixer counts, clock source and firmware version stay at ModelDescription's
    // defaults.
    description.sampleRates = { 44100, 48000, 88200, 96000, 176400, 192000 };
    return description;
}

} // namespace kalmora::emulator::otherfamily::thirdgen
