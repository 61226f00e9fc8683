// Meter levels as the model stores them: a one-line JSON array of linear gains, written as the
// framework's JSON writer would write it, without the cost of its stream formatting.

#include "model/Model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

std::vector<utils::Level> juce::VariantConverter<std::vector<utils::Level>>::fromVar (const juce::var& value)
{
    std::vector<utils::Level> levels;

    for (const auto gain : juce::varToVector<float> (juce::JSON::parse (value.toString())))
        levels.emplace_back (gain);

    return levels;
}

namespace
{
    /** One gain as the framework's JSON writer spells a double, without its stream formatting (the
        writer spends most of a meter frame's model update there): fixed notation with as many places as
        it chooses by magnitude, trailing zeros dropped but one. Outside the plain range it is left to
        the writer itself. */
    void appendGain (std::string& text, double gain)
    {
        // Silence, the commonest reading of all; the writer spells it in its scientific branch.
        static const auto zero = juce::JSON::toString (0.0).toStdString();
        if (gain == 0.0 && ! std::signbit (gain))
        {
            text += zero;
            return;
        }

        const auto magnitude = std::abs (gain);
        if (! std::isfinite (gain) || magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        {
            text += juce::JSON::toString (gain).toStdString();
            return;
        }

        const auto whole = static_cast<int> (gain);
        const auto places = [magnitude, isWhole = static_cast<double> (whole) == gain]
        {
            if (isWhole)
                return 1;
            if (magnitude < 1.0e-4)
                return 20;
            if (magnitude < 1.0e-3)
                return 19;
            if (magnitude < 1.0e-2)
                return 18;
            if (magnitude < 1.0e-1)
                return 17;
            if (magnitude < 1.0)
                return 16;
            if (magnitude < 1.0e1)
                return 15;
            if (magnitude < 1.0e2)
                return 14;
            if (magnitude < 1.0e3)
                return 13;
            if (magnitude < 1.0e4)
                return 12;
            if (magnitude < 1.0e5)
                return 11;
            return 10;
        }();

        std::array<char, 64> buffer {};
        const auto length = std::snprintf (buffer.data(), buffer.size(), "%.*f", places, gain);
        std::string_view digits (buffer.data(), static_cast<std::size_t> (std::max (0, length)));
        // Trailing zeros go, but the first place after the point stays.
        const auto point = digits.find ('.');
        if (point != std::string_view::npos)
            while (digits.size() > point + 2 && digits.back() == '0')
                digits.remove_suffix (1);
        text += digits;
    }
} // namespace

juce::var juce::VariantConverter<std::vector<utils::Level>>::toVar (const std::vector<utils::Level>& levels)
{
    // The framework's JSON writer's text for the gains as an array on one line.
    std::string text = "[";
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        if (i > 0)
            text += ", ";
        appendGain (text, static_cast<double> (levels[i].toGain()));
    }
    text += "]";
    return juce::String (text);
}
