#pragma once

#include <ada/DeviceTypes.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ada::ardentis4thGen
{

/** A "singlePotData" reading: "potId" and "currentWiper" (missing ones read 0) on the 0-4095 scale. */
BoundedRotaryKnobPositionChanged readKnobPositionChange (const juce::var& value);

/** A "contPotData" reading: "potId", "polar" in degrees, "wiper1", "wiper2" and the sign of "arclength". */
ContinuousRotaryKnobAngleChanged readKnobAngleChange (const juce::var& value);

/** Turns the front panel's counters and knob readings into hardware events, remembering what it last
    reported so that a repeated reading says nothing. Owned by the fourth-generation strategy, used on
    its device's task thread. */
class FactoryTest
{
public:
    struct ContinuousPotPositionInformation
    {
        float angle = 0.0f;
        std::int32_t wiper1 = 0;
        std::int32_t wiper2 = 0;
        ContinuousRotaryKnobAngleChanged::Direction direction = ContinuousRotaryKnobAngleChanged::Direction::none;
    };

    /** The most clicks one counter change reports: a counter that ran ahead (one the device kept from
        before we zeroed it, or a wild value) must not flood the listeners. */
    static constexpr int maximumClicksPerChange = 8;

    /** One click per count above the remembered count, at most maximumClicksPerChange; the count is
        remembered. A counter that went down reports nothing and leaves the remembered count. */
    std::vector<HardwareUserInterfaceEvent> updateButtonClickCount (ButtonId button, int count);

    /** The reading's event unless the knob is already known at that position. */
    std::optional<BoundedRotaryKnobPositionChanged> updateRotaryKnobPosition (const juce::var& value);

    /** The reading's event unless the knob is already known at that angle. */
    std::optional<ContinuousRotaryKnobAngleChanged> updateRotaryKnobAngle (const juce::var& value);

private:
    std::unordered_map<ButtonId, int> buttonClickCounts;
    std::unordered_map<RotaryKnobId, int> knobPositions;
    std::unordered_map<RotaryKnobId, ContinuousPotPositionInformation> knobAngles;
};

} // namespace ada::ardentis4thGen
