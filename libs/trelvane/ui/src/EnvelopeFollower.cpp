/*
 * Follows a level with an envelope that jumps to any level at or above its current value, then
 * falls linearly on the range's normalised decibel scale to the range's bottom over the release
 * time. Time comes from an injectable millisecond counter, so a test clock can replace the system
 * one. Only the peak and its time are stored, and the envelope is recomputed on each read.
 */
#include <trelvane/EnvelopeFollower.h>

#include <utils/Decibels.h>

#include <algorithm>
#include <cmath>

namespace trelvane
{

MillisecondCounter getSystemMillisecondCounter()
{
    return [] { return juce::Time::getMillisecondCounter(); };
}

float normaliseLevel (utils::Level level, const juce::NormalisableRange<float>& decibelRange)
{
    const auto gain = level.toGain();
    // A gain of zero or below has no decibel value, so it maps to the range's bottom, as does
    // anything quieter than the range.
    const auto decibels = gain > 0.0f ? std::max (utils::gainToDecibels (gain), decibelRange.start) : decibelRange.start;

    return decibelRange.convertTo0to1 (decibelRange.snapToLegalValue (decibels));
}

EnvelopeFollower::EnvelopeFollower (MillisecondCounter counterToUse)
    : counter (std::move (counterToUse))
{
}

void EnvelopeFollower::setLevel (utils::Level level)
{
    // A quieter level is ignored, and the envelope keeps falling from the last peak.
    if (level >= getEnvelope())
        applyAttack (level);
}

void EnvelopeFollower::applyAttack (utils::Level level)
{
    peak = level;
    attackTime = counter();
}

utils::Level EnvelopeFollower::getEnvelope() const
{
    // Unsigned subtraction: a wrap of the counter does not disturb the elapsed time.
    const auto elapsed = static_cast<float> (static_cast<std::uint32_t> (counter() - attackTime));
    // A release of zero is treated as 1 ms, which avoids a division by zero and makes the envelope
    // drop at once.
    const auto release = static_cast<float> (std::max (releaseTime, std::uint32_t { 1 }));
    const auto factor = juce::jlimit (0.0f, 1.0f, 1.0f - elapsed / release);

    // Example: with a linear range of -60 to 0 dB, a peak at -12 dB normalises to 0.8; halfway
    // through the release the factor is 0.5, giving 0.4, which is -36 dB.
    const auto decibels = levelRange.convertFrom0to1 (normaliseLevel (peak, levelRange) * factor);
    return utils::Level::fromDecibels (decibels, utils::silenceDecibels);
}

void EnvelopeFollower::setReleaseTime (std::uint32_t milliseconds)
{
    releaseTime = milliseconds;
}

void EnvelopeFollower::setLevelRange (const juce::NormalisableRange<float>& decibelRange)
{
    levelRange = decibelRange;
}

juce::NormalisableRange<float> EnvelopeFollower::getLevelRange() const
{
    return levelRange;
}

} // namespace trelvane
