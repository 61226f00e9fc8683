#include <utils/Level.h>

#include <juce_core/juce_core.h>

#include <cmath>

namespace utils
{

// Values read back from the state tree arrive as juce::var.
template Level Level::fromDecibels<juce::var> (const juce::var&, float);

bool Level::isApproximatelyEqualTo (const Level& other, float tolerance) const noexcept
{
    return std::abs (gain - other.gain) < tolerance;
}

std::ostream& operator<< (std::ostream& stream, const Level& level)
{
    return stream << gainToDecibels (level.toGain()) << "dB (" << level.toGain() << ")";
}

} // namespace utils
