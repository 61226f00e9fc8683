/*
 * Holds one fixed level per target variant, set from decibels, and converts both ways: variant to
 * level by lookup, level to variant by approximate match.
 */
#include "autogain/Target.h"

#include <cmath>

namespace kalmora::autoGain
{

namespace
{
    utils::Level levelOfDecibels (double decibels)
    {
        // Amplitude is ten to the power of decibels over twenty, so -12 dB gives about 0.251.
        return utils::Level (static_cast<float> (std::pow (10.0, decibels * 0.05)));
    }
} // namespace

const std::map<Target::Variant, utils::Level> Target::m_targetLevels {
    { Target::defaultTarget, levelOfDecibels (-18.0) },
    { Target::stream, levelOfDecibels (-12.0) },
    { Target::camera, levelOfDecibels (-9.0) },
};

utils::Level Target::getLevel() const
{
    return m_targetLevels.at (variant);
}

Target Target::fromLevel (const utils::Level& level)
{
    // The map iterates in ascending key order, which is what makes the lowest-numbered matching
    // variant win.
    for (const auto& [targetVariant, targetLevel] : m_targetLevels)
        if (targetLevel.isApproximatelyEqualTo (level, 1.0e-4f))
            return Target (targetVariant);

    return Target();
}

} // namespace kalmora::autoGain
