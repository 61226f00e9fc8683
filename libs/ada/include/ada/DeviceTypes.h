#pragma once

#include <utils/Hertz.h>
#include <utils/Level.h>

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ada
{

//==============================================================================
// Identifiers

/** A channel number that may be absent. Two absent ids are equal whatever index they carry. */
class ChannelId
{
public:
    /** An absent id (index 0, not present). */
    constexpr ChannelId() noexcept = default;

    /** A present id. */
    constexpr explicit ChannelId (std::int32_t indexValue) noexcept
        : channelIndex (indexValue)
        , present (true)
    {
    }

    constexpr ChannelId (std::int32_t indexValue, bool isPresent) noexcept
        : channelIndex (indexValue)
        , present (isPresent)
    {
    }

    constexpr std::int32_t index() const noexcept { return channelIndex; }
    constexpr bool isPresent() const noexcept { return present; }

    constexpr bool operator== (const ChannelId& other) const noexcept
    {
        if (! present || ! other.present)
            return present == other.present;

        return channelIndex == other.channelIndex;
    }

private:
    std::int32_t channelIndex = 0;
    bool present = false;
};

/** A mixer bus of the device; ordered by index, so it can key ordered maps. */
struct MixId
{
    std::int32_t index = 0;

    constexpr auto operator<=> (const MixId&) const = default;
};

/** A hardware button, by the device's own number. */
struct ButtonId
{
    std::int32_t value = 0;

    constexpr bool operator== (const ButtonId&) const = default;
};

/** A hardware knob, by the device's own number. */
struct RotaryKnobId
{
    std::int32_t value = 0;

    constexpr bool operator== (const RotaryKnobId&) const = default;
};

/** A state of the gain ring light whose colour can be set: an index into the device's colour table. */
struct GainHaloState
{
    std::int32_t index = 0;

    constexpr auto operator<=> (const GainHaloState&) const = default;
};

//==============================================================================
// Descriptions

/** One input or output of the device. */
struct Channel
{
    enum class Type : std::int32_t
    {
        analogue = 0,
        headphones = 1,
        adat = 2,
        spdif = 3,
        host = 4,
        mixer = 5,
        dsp = 6
    };

    ChannelId id;
    Type type = Type::analogue;
    std::uint16_t routerPin = 0;
    std::string name;
    std::string shortName;

    bool operator== (const Channel&) const = default;
};

/** The short name of a channel: its name from the first decimal digit to the end ("1" for
    "USB 1"), empty when the name has no digit. */
std::string getShortNameFromName (std::string_view name);

/** A stereo pair of channels. */
struct ChannelLink
{
    ChannelId left;
    ChannelId right;
    std::string name;
    std::string shortName;

    bool operator== (const ChannelLink&) const = default;
};

/** One mixer bus. The two mixer indices come last so that a mix made from its id, name and
    sources alone is complete, with both indices 0. */
struct Mix
{
    MixId id;
    std::string name;
    ChannelId leftSource;
    ChannelId rightSource;
    std::uint32_t leftSourceMixerIndex = 0;
    std::uint32_t rightSourceMixerIndex = 0;

    bool operator== (const Mix&) const = default;
};

/** One clock source. `locked` is set only on the entry of the current source: 1 when the device
    reports the clock locked, 0 when not. */
struct Clock
{
    using Id = std::uint32_t;

    Id id = 0;
    std::string name;
    std::optional<std::uint32_t> locked;

    bool operator== (const Clock&) const = default;
};

//==============================================================================
// Firmware

/** The name of one updatable firmware segment, such as "App_Upgrade" or "ESP32". */
struct FirmwareSegment
{
    std::string name;

    auto operator<=> (const FirmwareSegment&) const = default;
};

/** A firmware version: its segment and four parts, most significant first (major, minor, ...). */
struct FirmwareVersion
{
    FirmwareSegment segment;
    std::array<std::uint16_t, 4> parts {};

    /** The part of the index 0 to 3; any other index throws ada::Exception
        "Invalid firmware segment access". */
    std::uint16_t& operator[] (std::size_t index);
    const std::uint16_t& operator[] (std::size_t index) const;
};

/** Orders by the major part, then the minor part; the other parts and the segment take no part. */
bool operator<(const FirmwareVersion& a, const FirmwareVersion& b);

//==============================================================================
// Audio values

/** One reading of one route of the device's router. */
struct MeterLevel
{
    ChannelId source;
    ChannelId destination;
    utils::Level level { 0.0f };

    bool operator== (const MeterLevel&) const = default;
};

/** One route of the device's router, from the source channel to the destination channel. An
    absent source means the destination is not routed. */
struct Routing
{
    ChannelId source;
    ChannelId destination;

    bool operator== (const Routing&) const = default;
};

/** The allowed preamp gain. */
struct GainRange
{
    utils::Level minimum { 1.0f };
    utils::Level maximum { 1.0f };

    bool operator== (const GainRange&) const = default;
};

/** -1 (left) to 1 (right) inclusive. */
using PanPosition = float;

/** The settings of one dynamics processor. */
struct DynamicsParameters
{
    enum class Role : std::int32_t
    {
        compression = 0
    };

    using Milliseconds = std::chrono::duration<std::int64_t, std::milli>;

    Role role = Role::compression;
    bool enable = false;
    utils::Level threshold { 1.0f };
    float ratio = 1.0f;
    utils::Level width { 1.0f };
    Milliseconds attack { 0 };
    Milliseconds release { 0 };
    utils::Level makeUpGain { 1.0f };

    bool operator== (const DynamicsParameters&) const = default;
};

namespace filters
{
    /** 1/sqrt(2) as a float: the default q, the reciprocal of a Butterworth quality factor. */
    inline constexpr float defaultQ = 0.70710677f;

    /** `q` holds the reciprocal of the filter's quality factor, in all three types. */
    struct Peaking
    {
        float frequency = 1.0f;
        float q = defaultQ;
        utils::Level gain { 1.0f };

        bool operator== (const Peaking&) const = default;
    };

    struct HighPass
    {
        float frequency = 1.0f;
        float q = defaultQ;

        bool operator== (const HighPass&) const = default;
    };

    struct HighShelf
    {
        float frequency = 1.0f;
        float q = defaultQ;
        utils::Level gain { 1.0f };

        bool operator== (const HighShelf&) const = default;
    };
} // namespace filters

/** The argument and value of the filter operations; a default one holds a default Peaking filter. */
using FilterParameters = std::variant<filters::Peaking, filters::HighPass, filters::HighShelf>;

/** The gain of a Peaking or HighShelf filter; none for a HighPass filter. */
std::optional<utils::Level> getLevel (FilterParameters filter);

//==============================================================================
// Enumerations. Values without a name are used by their number.

enum class InputType : std::int32_t
{
    line = 0,
    instrument = 1,
    microphone = 2
};

enum class AirMode : std::int32_t
{
    first = 0,
    second = 1
};

enum class AutoGainResult : std::int32_t
{
    failure = 0,
    success = 1,
    secondFailureKind = 2,
    thirdFailureKind = 3
};

enum class DirectMonitor : std::int32_t
{
    off = 0,
    mono = 1,
    stereo = 2
};

enum class DirectMonitorMode : std::int32_t
{
    mono = 1,
    stereo = 2
};

namespace directMonitorMode
{
    inline const std::map<DirectMonitorMode, std::string> directMonitorModeStringMap {
        { DirectMonitorMode::mono, "mono" },
        { DirectMonitorMode::stereo, "stereo" },
    };
} // namespace directMonitorMode

/** The device's low-power state value, as the device reports it. */
enum class PowerMode : std::uint8_t
{
    normal = 0
};

/** The colour of the gain ring for one state: bits 0, 1 and 2 of the device's colour value. */
struct GainHaloColour
{
    bool red = false;
    bool green = false;
    bool blue = false;

    bool operator== (const GainHaloColour&) const = default;
};

//==============================================================================
// Events of the device's own buttons and knobs

struct ButtonClicked
{
    ButtonId button;

    bool operator== (const ButtonClicked&) const = default;
};

struct BoundedRotaryKnobPositionChanged
{
    RotaryKnobId knob;
    std::int32_t minimum = 0;
    std::int32_t maximum = 4095;
    std::int32_t position = 0;

    bool operator== (const BoundedRotaryKnobPositionChanged&) const = default;
};

struct ContinuousRotaryKnobAngleChanged
{
    /** The sign of the turn's arc length. */
    enum class Direction : std::int32_t
    {
        negative = 0,
        positive = 1,
        none = 2
    };

    RotaryKnobId knob;
    float angle = 0.0f; // radians
    std::int32_t wiper1 = 0;
    std::int32_t wiper2 = 0;
    Direction direction = Direction::none;

    bool operator== (const ContinuousRotaryKnobAngleChanged&) const = default;
};

using HardwareUserInterfaceEvent =
    std::variant<ButtonClicked, BoundedRotaryKnobPositionChanged, ContinuousRotaryKnobAngleChanged>;

//==============================================================================

/** Every stored text of the device's environment store, by name. */
using EnvironmentVariables = std::map<std::string, std::string>;

} // namespace ada

template <>
struct std::hash<ada::ButtonId>
{
    std::size_t operator() (const ada::ButtonId& id) const noexcept { return std::hash<std::int32_t> {}(id.value); }
};

template <>
struct std::hash<ada::RotaryKnobId>
{
    std::size_t operator() (const ada::RotaryKnobId& id) const noexcept { return std::hash<std::int32_t> {}(id.value); }
};
