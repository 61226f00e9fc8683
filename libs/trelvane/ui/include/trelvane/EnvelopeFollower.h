#pragma once

#include <utils/Level.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace trelvane
{

/** A 32-bit millisecond counter; differences are taken modulo 2^32. */
using MillisecondCounter = std::function<std::uint32_t()>;

/** The framework's counter: juce::Time::getMillisecondCounter. */
MillisecondCounter getSystemMillisecondCounter();

/** The level within the decibel range, mapped to 0..1 the range's way; levels of 0 or below, and
    levels under the range start, count as the range start. */
float normaliseLevel (utils::Level level, const juce::NormalisableRange<float>& decibelRange);

/** Peak ballistics for a meter bar: a louder level is taken at once, then the envelope falls linearly
    within the decibel range to its start over the release time. Keeps no timer: the envelope is
    computed from the counter when asked. A value owned by its bar; message thread. */
class EnvelopeFollower
{
public:
    explicit EnvelopeFollower (MillisecondCounter counter = getSystemMillisecondCounter());

    /** Attacks when the level is at least the current envelope; otherwise the fall goes on. */
    void setLevel (utils::Level level);

    /** The level becomes the peak, from now. */
    void applyAttack (utils::Level level);

    utils::Level getEnvelope() const;

    /** Milliseconds; a release of 0 counts as 1 ms, so the fall is never undefined. */
    void setReleaseTime (std::uint32_t milliseconds);

    /** In decibels. */
    void setLevelRange (const juce::NormalisableRange<float>& decibelRange);
    juce::NormalisableRange<float> getLevelRange() const;

private:
    utils::Level peak { 0.0f };
    std::uint32_t attackTime = 0;
    std::uint32_t releaseTime = 0;
    juce::NormalisableRange<float> levelRange { 0.0f, 1.0f };
    MillisecondCounter counter;
};

} // namespace trelvane
