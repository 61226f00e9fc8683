#pragma once

#include <utils/Level.h>

#include <map>

namespace kalmora::autoGain
{

/** The level an auto gain run brings the voice to. A plain value, used on any thread. */
class Target
{
public:
    /** Titled "Default", "Stream" and "Camera" where the user chooses. */
    enum Variant : int
    {
        defaultTarget = 0,
        stream = 1,
        camera = 2
    };

    Target() noexcept = default;

    Target (Variant targetVariant) noexcept
        : variant (targetVariant)
    {
    }

    Variant getVariant() const noexcept { return variant; }

    /** Throws std::out_of_range for a variant outside the three above. */
    utils::Level getLevel() const;

    /** The first target, in variant order, whose level is within 1e-4 of the given one; the default
        target when none is. */
    static Target fromLevel (const utils::Level& level);

    bool operator== (const Target& other) const noexcept { return variant == other.variant; }
    bool operator== (Variant other) const noexcept { return variant == other; }

    static const std::map<Variant, utils::Level> m_targetLevels;

private:
    Variant variant = defaultTarget;
};

} // namespace kalmora::autoGain
