#pragma once

#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/Emulator.h>
#include <kalmora-emulator/app-space/AppSpace.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalmora::emulator::otherfamily
{

/** What tells one emulated model of the other family from another. */
struct ModelDescription
{
    std::uint32_t productId = 0;
    std::string productName;
    appspace::MemberTable table = appspace::MemberTable::custom ({}, {}, {});
    /** The metadata document the firmware publishes; none: the metadata commands are unknown. */
    std::optional<std::string> document;
    std::uint16_t peakCount = 0;
    /** Entries of router buffers 0, 1 and 2 (each has its own count). */
    std::array<std::uint16_t, 3> routerSizes {};
    /** Router buffer 0 as the unit powers up. */
    std::vector<std::uint32_t> initialRoutes;
    std::uint8_t mixerInputs = 0;
    std::uint8_t mixerOutputs = 0;
    std::vector<std::uint32_t> sampleRates;
    std::uint32_t initialSampleRate = 48000;
    std::uint32_t initialClockSource = 0;
    /** What the firmware reports in "versionStageRelease" and "versionBuildNr", where it has them. */
    FirmwareVersion firmwareVersion;
};

/** Router words as the firmware stores them: source pin in bits 12 to 23, destination pin in bits 0 to 11. */
namespace wire
{
    inline constexpr std::uint32_t route (std::uint32_t sourcePin, std::uint32_t destinationPin)
    {
        return (sourcePin & 0xFFF) << 12 | (destinationPin & 0xFFF);
    }
    inline constexpr std::uint32_t sourcePin (std::uint32_t route)
    {
        return (route >> 12) & 0xFFF;
    }
    inline constexpr std::uint32_t destinationPin (std::uint32_t route)
    {
        return route & 0xFFF;
    }
} // namespace wire

/** One emulated unit of the other family: the Kalmora emulator's command dispatcher and system
    categories, reshaped to the model, with its app space over the model's own member table. Lives on
    the thread that made it (a test's); every face over it must go before it. */
class Unit
{
public:
    explicit Unit (ModelDescription description, std::uint32_t serialNumber = 20261213);
    ~Unit();

    Unit (const Unit&) = delete;
    Unit& operator= (const Unit&) = delete;

    const ModelDescription& description() const { return model; }
    Emulator& emulator() { return *firmware; }
    appspace::AppSpace& appSpace() { return *space; }

    /** A change on the device itself: the element takes the value and its notification bits rise. */
    void set (const std::string& member, const appspace::AppSpace::Index& index, std::int64_t value);
    std::int64_t get (const std::string& member, const appspace::AppSpace::Index& index = { 0 }) const;
    /** One bit of a byte member that holds a switch per channel, set on the device. */
    void setBit (const std::string& member, int bit, bool on);
    /** Several fields of one struct element ("singlePotData", an element of "mixerState") changed on the
        device at once: every field takes its value, then the member's notification bits rise once, so
        the host never reads half of the change. */
    void setFields (const std::string& member, const appspace::AppSpace::Index& index,
                    const std::vector<std::pair<std::string, std::int64_t>>& fields);

    /** The rate chosen on the device's side (its front panel, another program): kept in the emulator's
        state, then reported through the sample-rate handler. */
    void changeSampleRate (std::uint32_t rate);

    /** Where the unit's notification bits go (the face takes them); empty: nowhere. Called on the thread
        that raised them, outside the unit's locks; it must not call back into the unit. */
    void setNotificationHandler (std::function<void (std::uint32_t)> handler);
    /** Told after every changeSampleRate, on the thread that made the change; empty: nobody. */
    void setSampleRateHandler (std::function<void()> handler);

    void setPeak (std::size_t meter, std::uint32_t value);
    std::vector<std::uint32_t> peaks() const;
    void setRoutes (int buffer, std::vector<std::uint32_t> routes);
    std::vector<std::uint32_t> routes (int buffer) const;

    /** The gain the host last wrote for that mixer input into that mixer output, 1 being unity. */
    float mixerCoefficient (std::uint32_t input, std::uint32_t output) const;

    std::uint32_t sampleRate() const;
    std::uint32_t clockSource() const;

private:
    struct Reports;

    const ModelDescription model;
    const std::shared_ptr<Reports> reports;
    std::unique_ptr<Emulator> firmware;
    std::unique_ptr<appspace::AppSpace> space;
};

/** The unit as a platform device, as the direct face gives the Kalmora: rate and clock source are kept
    in the emulator's state (the audio face's place for them), and the unit's notifications reach the
    device's delegate on the thread that raised them, and so does a rate changed on the unit's side
    (`sampleRateChanged`). A rate the host sets is only kept, as a driver that changed it itself would.
    One face over a unit at a time (it takes the unit's notification and sample-rate handlers); the unit
    must outlive it. A notification raised while the face goes either
    reaches the delegate before the destructor returns or not at all. */
class UnitFace : public DirectFace
{
public:
    explicit UnitFace (Unit& unit, Options options = Options::fast());
    ~UnitFace() override;

    bool canSampleRate (std::uint32_t rate) override;
    /** Both setters throw std::runtime_error "Unable to find audio device" while the audio device is lost. */
    void setSampleRate (std::uint32_t rate) override;
    std::uint32_t getSampleRate() override;
    void setClockSource (std::uint32_t clockSource) override;
    std::uint32_t getClockSource() override;

    /** The unit's audio device as the system sees it: lost, the rate and clock cannot be set. Any thread. */
    void loseAudioDevice (bool lost) { audioDeviceLost = lost; }

private:
    struct Link;

    void requireAudioDevice() const;

    Unit& unit;
    const std::shared_ptr<Link> link;
    std::atomic<bool> audioDeviceLost { false };
};

} // namespace kalmora::emulator::otherfamily
