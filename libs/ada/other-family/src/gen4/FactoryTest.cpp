/*
 * Turns front-panel readings from a factory-test stream into hardware UI events. Each reading is a
 * juce::var object whose properties default to 0 when missing. Click counters are compared with
 * the last count seen for each button, and one click event is produced per increment, up to a cap.
 * The knob readers keep the last position or angle of each knob, and they yield an event only when
 * that value changes.
 */
#include "ada/other-family/FactoryTest.h"

#include <algorithm>

namespace ada::ardentis4thGen
{

namespace
{
    juce::var property (const juce::var& value, const char* name)
    {
        // A missing property, or a value that is no object, reads as 0.
        const auto found = value.getProperty (name, 0);
        return found.isVoid() ? juce::var (0) : found;
    }

    std::int32_t integerProperty (const juce::var& value, const char* name)
    {
        // The var's own integer conversion does the work, so a missing property gives 0.
        return static_cast<int> (property (value, name));
    }
} // namespace

BoundedRotaryKnobPositionChanged readKnobPositionChange (const juce::var& value)
{
    // The position is reported on a fixed 0 to 4095 scale taken from "currentWiper", and the knob
    // id comes from "potId".
    return { RotaryKnobId { integerProperty (value, "potId") }, 0, 4095, integerProperty (value, "currentWiper") };
}

ContinuousRotaryKnobAngleChanged readKnobAngleChange (const juce::var& value)
{
    using Direction = ContinuousRotaryKnobAngleChanged::Direction;
    const auto arcLength = static_cast<double> (property (value, "arclength"));
    // The sign of "arclength" picks the direction. For example, 2.5 gives positive, 0 gives none
    // and -1 gives negative.
    const auto direction = arcLength > 0.0    ? Direction::positive
                           : arcLength == 0.0 ? Direction::none
                                              : Direction::negative;
    // The angle is "polar" scaled by a constant factor. The two wiper readings are passed through
    // unchanged.
    return { RotaryKnobId { integerProperty (value, "potId") },
             static_cast<float> (property (value, "polar")) * 0.017453292f, integerProperty (value, "wiper1"),
             integerProperty (value, "wiper2"), direction };
}

std::vector<HardwareUserInterfaceEvent> FactoryTest::updateButtonClickCount (ButtonId button, int count)
{
    // operator[] starts an unseen button at 0, so its first report of 3 yields three clicks.
    auto& remembered = buttonClickCounts[button];
    // A count that is not above the remembered one gives no events and leaves the remembered value
    // unchanged. A counter that falls back therefore stays silent until it passes the old high.
    if (count <= remembered)
        return {};

    // Widened: a counter far above the remembered one must not overflow the difference.
    const auto clicks = static_cast<int> (
        std::min<std::int64_t> (static_cast<std::int64_t> (count) - remembered, maximumClicksPerChange));
    // For example, with 5 remembered and a count of 8, the result is three ButtonClicked events
    // and 8 is remembered.
    remembered = count;
    return std::vector<HardwareUserInterfaceEvent> (static_cast<std::size_t> (clicks), ButtonClicked { button });
}

std::optional<BoundedRotaryKnobPositionChanged> FactoryTest::updateRotaryKnobPosition (const juce::var& value)
{
    const auto event = readKnobPositionChange (value);
    const auto known = knobPositions.find (event.knob);
    // Only a position that differs from the last known one becomes an event. The first reading for
    // a knob always does.
    if (known != knobPositions.end() && known->second == event.position)
        return std::nullopt;
    knobPositions[event.knob] = event.position;
    return event;
}

std::optional<ContinuousRotaryKnobAngleChanged> FactoryTest::updateRotaryKnobAngle (const juce::var& value)
{
    const auto event = readKnobAngleChange (value);
    const auto known = knobAngles.find (event.knob);
    // Only the angle decides whether a reading is new. A reading with the same angle but different
    // wipers or direction is dropped, and the stored record is not updated.
    if (known != knobAngles.end() && known->second.angle == event.angle)
        return std::nullopt;
    knobAngles[event.knob] = { event.angle, event.wiper1, event.wiper2, event.direction };
    return event;
}

} // namespace ada::ardentis4thGen
